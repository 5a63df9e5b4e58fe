#pragma once

#include <memory>
#include <vector>

#include "internal/ui/overlay/AppFontTheme.h"
#include "toolkit/Resource.h"
#include "toolkit/Theme.h"

// The application font theme and the toolkit's theme joined both ways: the
// toolkit's default theme is the application theme's base, and the toolkit
// reads its colours, sizes and fonts through the application theme. The
// toolkit asks for fonts from whichever thread lays out text.
namespace ui {

// A font the application found, as the toolkit's resource (its bytes shared,
// not copied); null for none.
toolkit::ResourcePtr toolkitFontResource(const FontResourcePtr& font);
std::vector<toolkit::ResourcePtr> toolkitFontResources(const std::vector<FontResourcePtr>& fonts);

// The toolkit's default theme as the application theme's base.
std::shared_ptr<BaseTheme> toolkitBaseTheme();

// The application theme as the toolkit reads it.
std::shared_ptr<toolkit::Theme> toolkitTheme(std::shared_ptr<AppFontTheme> app);

} // namespace ui
