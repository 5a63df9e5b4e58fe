// Builds the archive of a test installer that must refuse it:
//   hostile_payload KIND OUT.zip
// The product's files in a new version (the programs, the fonts file and a
// new asset), then one entry of KIND that the installer refuses: "link" (a
// symbolic link), "fifo", "crc" (content that fails its CRC), "encrypted",
// "longname" (a name of 4,096 bytes).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>
#include <zip.h>

namespace {

struct Entry {
    std::string name;
    std::string content;
    std::uint32_t mode = 0100644;
    bool stored = false;
    bool encrypted = false;
};

const std::string damagedContent = "new content that the archive damages after writing it";

bool write(const char* out, const std::vector<Entry>& entries)
{
    int err = 0;
    zip_t* za = zip_open(out, ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        return false;
    for (const auto& e : entries) {
        zip_source_t* s = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
        const zip_int64_t i = zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
        if (i < 0)
            return false;
        const auto index = static_cast<zip_uint64_t>(i);
        zip_set_file_compression(za, index, e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX, e.mode << 16);
        if (e.encrypted && zip_file_set_encryption(za, index, ZIP_EM_AES_256, "secret") != 0)
            return false;
    }
    return zip_close(za) == 0;
}

// Changes one byte of the stored content in the written archive.
bool damage(const char* out)
{
    std::ifstream in(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto at = bytes.find(damagedContent);
    if (at == std::string::npos)
        return false;
    bytes[at + damagedContent.size() / 2] ^= 0x20;
    std::ofstream(out, std::ios::binary | std::ios::trunc) << bytes;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: hostile_payload KIND OUT.zip\n");
        return 2;
    }
    const std::string_view kind = argv[1];
    std::vector<Entry> entries = {
        { "沐澜声AI同传翻译", "#!/bin/sh\necho new main program\n", 0100755 },
        { "卸载沐澜声AI同传翻译", "#!/bin/sh\necho new uninstaller\n", 0100755 },
        { "configs/language_fonts.json", "{\"new\": true}\n" },
        { "assets/app_icon/added.txt", "a new asset\n" },
    };
    if (kind == "link")
        entries.push_back({ "assets/link", "/etc/passwd", 0120777 });
    else if (kind == "fifo")
        entries.push_back({ "assets/fifo", "", 0010644 });
    else if (kind == "crc")
        entries.push_back({ "assets/damaged.bin", damagedContent, 0100644, true });
    else if (kind == "encrypted")
        entries.push_back({ "assets/secret.bin", "secret", 0100644, false, true });
    else if (kind == "longname")
        entries.push_back({ std::string(4096, 'n'), "long" });
    else {
        std::fprintf(stderr, "hostile_payload: unknown kind %s\n", argv[1]);
        return 2;
    }
    if (!write(argv[2], entries) || (kind == "crc" && !damage(argv[2]))) {
        std::fprintf(stderr, "hostile_payload: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
