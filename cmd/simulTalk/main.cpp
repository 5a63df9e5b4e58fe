#include <cstdio>

#include "internal/ui/live/AppContext.h"

int main()
{
    // The one application context: every part below gets what it needs
    // from here, nothing from process-wide state.
    ui::AppContextOptions options;
    options.displayProfiles = ui::LoadDisplayProfiles("");
    ui::AppContext context(std::move(options));
    std::fputs("沐澜声AI同传翻译: the control console is not built yet.\n", stdout);
    return 0;
}
