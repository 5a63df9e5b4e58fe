// Stands in for the installed programs in the test installer's archive:
// when INSTALL_STUB_RECORD names a file, writes its working folder and its
// arguments there, one a line (to a temporary name first, so a reader never
// sees half of it).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* record = std::getenv("INSTALL_STUB_RECORD");
    if (!record || !*record)
        return 0;
    std::string text;
    char cwd[4096];
    text += ::getcwd(cwd, sizeof cwd) ? cwd : "?";
    text += "\n";
    for (int i = 0; i < argc; ++i)
        text += std::string(argv[i]) + "\n";
    const std::string temp = std::string(record) + ".part";
    FILE* f = std::fopen(temp.c_str(), "w");
    if (!f)
        return 1;
    std::fwrite(text.data(), 1, text.size(), f);
    if (std::fclose(f) != 0)
        return 1;
    return std::rename(temp.c_str(), record) == 0 ? 0 : 1;
}
