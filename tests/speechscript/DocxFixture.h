#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Word files made at run time for the script-reading tests and benchmarks.
namespace speechscript::fixtures {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path path(std::string_view name) const { return m_dir / name; }

private:
    std::filesystem::path m_dir;
};

using Parts = std::vector<std::pair<std::string, std::string>>;

// A zip archive at `path` holding the parts in order, deflated.
void writeZip(const std::filesystem::path& path, const Parts& parts);

// A .docx at `path` whose document part is `head`, then `fillCount` copies
// of `fill`, then `tail`, made while the archive is written, so a huge part
// never sits in memory.
void writeDocxFilled(const std::filesystem::path& path, std::string head, char fill, std::size_t fillCount,
    std::string tail);
// The same with `fill` a piece of markup repeated `fillCount` times.
void writeDocxFilled(const std::filesystem::path& path, std::string head, std::string fill, std::size_t fillCount,
    std::string tail);

// A document part whose body holds `bodyXml` (with the w: prefix bound).
std::string wordDocument(std::string_view bodyXml);

// A .docx at `path` whose word/document.xml is `documentXml`.
void writeDocx(const std::filesystem::path& path, std::string_view documentXml);

std::string readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, std::string_view bytes);

// A body of about `bytes` bytes of document markup: tables and paragraphs
// with bold lead-ins, as Word writes them.
std::string largeBody(std::size_t bytes);

// A markdown table script of `rows` rows under a 中文 | 英语 header, each
// row a Chinese and an English cell of one long sentence, about 1.5 KB:
// 41,640 rows make 60 MiB, a script the reader takes whole.
void writeLongMarkdownScript(const std::filesystem::path& path, int rows);

} // namespace speechscript::fixtures
