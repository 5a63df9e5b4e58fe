#include <cstdio>

#include "internal/ui/live/AppContext.h"

int main()
{
    // The one application context: every part below gets what it needs
    // from here, nothing from process-wide state.
    ui::AppContext context;
    std::fputs("沐澜声AI同传翻译: the control console is not built yet.\n", stdout);
    return 0;
}
