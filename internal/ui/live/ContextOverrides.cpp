/*
 * Copies the overrides into the context options before the context is built from them.
 */
#include "internal/ui/live/ContextOverrides.h"

#include "internal/core/Strings.h"
#include "internal/net/HttpClient.h"

namespace ui {

void applyServiceOverrides(AppContextOptions& options, const billing::ServiceOverrides& overrides)
{
    overrides.applyTo(options.providers.hosts);
    if (auto urls = overrides.serverOverride())
        options.serviceURLs = *urls;
    // A blank certificate leaves the existing client in place, or leaves its creation to the
    // context's constructor.
    if (core::trimSpace(overrides.extraCaPem).empty())
        return;
    options.extraCaPem = overrides.extraCaPem;
    options.providers.client = std::make_shared<net::HttpClient>(net::HttpClientOptions { options.extraCaPem });
}

} // namespace ui
