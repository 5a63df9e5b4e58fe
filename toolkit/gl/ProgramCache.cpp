/*
 * Saves a set of linked GL programs in one file and restores them at a later start. loadOrLink()
 * first tries load(), which checks the file against a key of driver strings and sources and hands
 * the binaries to GL; failing that, it links the programs from source and calls keep(). keep()
 * needs the context and builds the file's content in m_pending, which write() later puts on disk
 * without GL. The set stands or falls as a whole: one bad record or refused program discards the
 * rest.
 */
#include "toolkit/gl/ProgramCache.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "internal/core/Files.h"
#include "internal/core/Sha256.h"
#include "toolkit/gl/GL.h"

namespace toolkit {

namespace {

constexpr std::string_view kMagic = "simultalk gl programs 1\n";
// Far above what the toolkit's few small programs take.
constexpr std::size_t kMaxFileBytes = 16 << 20;

std::string glString(GLenum name)
{
    // glGetString returns null on an error, and a std::string must not be built from null.
    const auto* s = reinterpret_cast<const char*>(glGetString(name));
    return s ? s : "";
}

bool driverGivesBinaries()
{
    // The extension string first: the count is not a valid query without it.
    if (glString(GL_EXTENSIONS).find("GL_ARB_get_program_binary") == std::string::npos)
        return false;
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    return formats > 0;
}

// What the binaries are only valid for: this driver and these sources.
std::string cacheKey(std::span<const ProgramSource> sources)
{
    // The NUL after each part keeps neighbours apart: "ab" then "c" gives other text than "a" then
    // "bc". The order of the sources counts too, since the file tells programs apart by position
    // alone.
    std::string text;
    for (GLenum name : { GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION })
        text += glString(name) + '\0';
    for (const auto& s : sources) {
        text += std::string(s.what) + '\0' + s.vertex + '\0' + s.fragment + '\0';
        for (const auto& [location, name] : s.attributes)
            text += std::to_string(location) + '=' + name + '\0';
    }
    return core::sha256Hex(text);
}

// Reads "<number><end>" at `at`, moving past it.
template <class T>
bool readNumber(std::string_view data, std::size_t& at, char end, T& out)
{
    // On failure `at` stays where it was. With "12 34" at 0 and a space as `end`, `out` becomes 12
    // and `at` 3.
    const char* first = data.data() + at;
    const char* last = data.data() + data.size();
    auto [ptr, ec] = std::from_chars(first, last, out);
    if (ec != std::errc() || ptr == last || *ptr != end)
        return false;
    at = std::size_t(ptr - data.data()) + 1;
    return true;
}

// The view points into the data given to parse(), which must outlive it.
struct Binary {
    GLenum format = 0;
    std::string_view bytes;
};

// The binaries of a file whose key is `key`, or nothing when it is not one.
std::optional<std::vector<Binary>> parse(std::string_view data, std::string_view key, std::size_t count)
{
    if (!data.starts_with(kMagic))
        return std::nullopt;
    std::size_t at = kMagic.size();
    if (data.substr(at, key.size()) != key || data.size() <= at + key.size() || data[at + key.size()] != '\n')
        return std::nullopt;
    at += key.size() + 1;
    std::size_t n = 0;
    // Comparing with `count` before the vector is made keeps a damaged number from asking for a
    // huge allocation.
    if (!readNumber(data, at, '\n', n) || n != count)
        return std::nullopt;
    std::vector<Binary> out(n);
    for (auto& b : out) {
        std::size_t length = 0;
        // `at` is at most data.size() here, so the subtraction cannot wrap, where at + length
        // could.
        if (!readNumber(data, at, ' ', b.format) || !readNumber(data, at, '\n', length) || length == 0
            || length > data.size() - at)
            return std::nullopt;
        b.bytes = data.substr(at, length);
        at += length;
    }
    if (at != data.size())
        return std::nullopt;
    return out;
}

} // namespace

ProgramCache::ProgramCache(std::filesystem::path file)
    : m_file(std::move(file))
{
}

bool ProgramCache::usable() const { return !m_file.empty() && driverGivesBinaries(); }

std::optional<std::vector<unsigned>> ProgramCache::load(std::span<const ProgramSource> sources)
{
    if (m_file.empty() || !driverGivesBinaries())
        return std::nullopt;
    auto data = core::readRegularFile(m_file, kMaxFileBytes);
    if (!data)
        return std::nullopt;
    auto binaries = parse(*data, cacheKey(sources), sources.size());
    if (!binaries)
        return std::nullopt;
    std::vector<unsigned> programs;
    for (const auto& b : *binaries) {
        GLuint program = glCreateProgram();
        // Pushed before the link check, so the failure path deletes this one too.
        programs.push_back(program);
        glProgramBinary(program, b.format, b.bytes.data(), GLsizei(b.bytes.size()));
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            // Another build of the driver, or a damaged binary: compiled anew.
            for (GLuint p : programs)
                glDeleteProgram(p);
            // A refused binary can raise a GL error; it is drained so that a later glGetError()
            // does not report it.
            while (glGetError() != GL_NO_ERROR) { }
            return std::nullopt;
        }
    }
    return programs;
}

std::vector<unsigned> ProgramCache::loadOrLink(std::span<const ProgramSource> sources)
{
    if (auto cached = load(sources))
        return std::move(*cached);
    const bool retrievable = usable();
    std::vector<unsigned> programs;
    for (const auto& s : sources)
        programs.push_back(linkProgram(s, retrievable));
    if (retrievable)
        keep(sources, programs);
    return programs;
}

void ProgramCache::keep(std::span<const ProgramSource> sources, std::span<const unsigned> programs)
{
    // Cleared first, so an early return leaves nothing from an earlier set to be written.
    m_pending.clear();
    if (m_file.empty() || sources.size() != programs.size() || !driverGivesBinaries())
        return;
    std::string out(kMagic);
    out += cacheKey(sources) + '\n' + std::to_string(programs.size()) + '\n';
    for (GLuint program : programs) {
        GLint ok = 0, length = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
        if (!ok || length <= 0)
            return;
        std::string bytes(std::size_t(length), '\0');
        GLenum format = 0;
        GLsizei written = 0;
        glGetProgramBinary(program, length, &written, &format, bytes.data());
        if (written <= 0)
            return;
        // The driver may write less than it announced, and the recorded length must match the
        // bytes that follow.
        bytes.resize(std::size_t(written));
        out += std::to_string(format) + ' ' + std::to_string(bytes.size()) + '\n' + bytes;
    }
    m_pending = std::move(out);
}

core::Result<> ProgramCache::write()
{
    if (m_pending.empty())
        return {};
    // Taken out before the write: after a failure pending() is false and the same data is not
    // tried again.
    std::string data = std::move(m_pending);
    m_pending.clear();
    return core::writeFileAtomic(m_file, data);
}

} // namespace toolkit
