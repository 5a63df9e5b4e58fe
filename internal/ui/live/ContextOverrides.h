#pragma once

#include "internal/billing/ServiceOverrides.h"
#include "internal/ui/app/AppContext.h"

namespace ui {

// Points the context about to be built at the services the overrides file
// names: region hosts and workspaces, translation endpoints, the web
// service's base URLs, and the extra certificate every client trusts. A
// client already in the options was made without that certificate, so it
// is replaced when the file brings one.
void applyServiceOverrides(AppContextOptions& options, const billing::ServiceOverrides& overrides);

} // namespace ui
