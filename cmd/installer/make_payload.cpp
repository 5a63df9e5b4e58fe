// Builds an installer archive at build time:
//   make_payload [--level=N] OUT.zip NAME=PATH...
// A file PATH is stored as the entry NAME; a folder PATH adds every file
// below it as NAME/<relative path>, links followed (a font link carries the
// font itself); a NAME ending in "/" with an empty PATH is a folder entry. A
// PATH that does not exist is skipped, so optional parts may be listed.
// Entries are deflated under UTF-8 names, in the order given (a folder's
// files sorted by name), at deflate level N (1 fastest .. 9 smallest; the
// library's default without it). Nothing checks the names: test archives
// need odd ones.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string name;
    fs::path source; // empty: a folder entry
};

bool addEntries(const std::string& name, const fs::path& source, std::vector<Entry>& out)
{
    std::error_code ec;
    if (source.empty()) {
        out.push_back({ name, {} });
        return true;
    }
    if (!fs::exists(source, ec))
        return true;
    if (!fs::is_directory(source, ec)) {
        out.push_back({ name, source });
        return true;
    }
    std::vector<Entry> found;
    for (auto it = fs::recursive_directory_iterator(source, fs::directory_options::follow_directory_symlink, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec))
            found.push_back({ name + "/" + it->path().lexically_relative(source).generic_string(), it->path() });
    }
    if (ec) {
        std::fprintf(stderr, "make_payload: %s: %s\n", source.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    out.insert(out.end(), found.begin(), found.end());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    zip_uint32_t level = 0;
    if (argc > 1 && std::string_view(argv[1]).starts_with("--level=")) {
        const std::string_view n = std::string_view(argv[1]).substr(8);
        if (n.size() != 1 || n[0] < '1' || n[0] > '9') {
            std::fprintf(stderr, "make_payload: --level takes 1 to 9: %s\n", argv[1]);
            return 2;
        }
        level = zip_uint32_t(n[0] - '0');
        first = 2;
    }
    if (argc < first + 1) {
        std::fprintf(stderr, "usage: make_payload [--level=N] OUT.zip NAME=PATH...\n");
        return 2;
    }
    const fs::path out = argv[first];
    std::vector<Entry> entries;
    for (int i = first + 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos || eq == 0) {
            std::fprintf(stderr, "make_payload: not NAME=PATH: %s\n", arg.c_str());
            return 2;
        }
        if (!addEntries(arg.substr(0, eq), arg.substr(eq + 1), entries))
            return 1;
    }

    const fs::path temp = out.string() + ".part";
    fs::remove(temp);
    int err = 0;
    zip_t* za = zip_open(temp.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        std::fprintf(stderr, "make_payload: %s: %s\n", temp.c_str(), zip_error_strerror(&ze));
        return 1;
    }
    for (const auto& e : entries) {
        zip_int64_t index;
        if (e.source.empty()) {
            index = zip_file_add(za, e.name.c_str(), zip_source_buffer(za, nullptr, 0, 0), ZIP_FL_ENC_UTF_8);
            if (index >= 0)
                zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, 040755u << 16);
        } else {
            zip_source_t* src = zip_source_file(za, e.source.c_str(), 0, -1);
            index = src ? zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
            if (index >= 0) {
                zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, level);
                struct stat st {};
                const bool exec = ::stat(e.source.c_str(), &st) == 0 && (st.st_mode & 0111);
                zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                    (exec ? 0100755u : 0100644u) << 16);
            }
        }
        if (index < 0) {
            std::fprintf(stderr, "make_payload: %s: %s\n", e.name.c_str(), zip_strerror(za));
            zip_discard(za);
            return 1;
        }
    }
    if (zip_close(za) != 0) {
        std::fprintf(stderr, "make_payload: %s: %s\n", temp.c_str(), zip_strerror(za));
        zip_discard(za);
        return 1;
    }
    std::error_code ec;
    fs::rename(temp, out, ec);
    if (ec) {
        std::fprintf(stderr, "make_payload: %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}
