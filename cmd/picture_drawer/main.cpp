// The drawing helper: reads an SVG on its standard input, draws it as the
// background picture window holds it (the bound's width and height are its
// two arguments) and writes the answer on its standard output
// (toolkit/image/PictureWire.h). The program that started it keeps the time
// budget and ends it past it; the limits here only stop a helper whose
// program is gone.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <glib.h>

#include "toolkit/image/PictureWire.h"
#include "toolkit/image/Svg.h"

namespace {

void limit(int resource, rlim_t most)
{
    rlimit r { most, most };
    (void)setrlimit(resource, &r);
}

void quietLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) { }

bool writeOut(const void* data, std::size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(STDOUT_FILENO, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        static constexpr char usage[] = "usage: <bound width> <bound height>, the SVG on standard input\n";
        (void)::write(STDERR_FILENO, usage, sizeof usage - 1);
        return 2;
    }
    limit(RLIMIT_CPU, 60);
#if !defined(__SANITIZE_ADDRESS__)
    limit(RLIMIT_AS, rlim_t(2) << 30);
#endif
    g_log_set_default_handler(quietLog, nullptr);
    toolkit::PixelBound bound { std::atoi(argv[1]), std::atoi(argv[2]) };
    std::string svg;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (svg.size() + std::size_t(n) > toolkit::wire::MostSvgBytes) {
            toolkit::wire::writeAnswer(core::fail("image decode failed: the SVG is larger than 64 MiB"), writeOut);
            return 0;
        }
        svg.append(buf, std::size_t(n));
    }
    auto answer = bound.width > 0 && bound.height > 0 ? toolkit::drawSvgHeld(svg, bound)
                                                      : core::Result<toolkit::HeldPicture>(core::fail("bad bound"));
    return toolkit::wire::writeAnswer(answer, writeOut) ? 0 : 1;
}
