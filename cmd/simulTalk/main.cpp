#include <cstdio>

int main()
{
    std::fputs("沐澜声AI同传翻译: the control console is not built yet.\n", stdout);
    return 0;
}
