/*
 * Writes the script files that tests and benchmarks read: zip archives, Word documents, raw bytes
 * and a long markdown table. The archive writers all go through writeArchive, which registers
 * entries first and lets libzip pull their data when the archive is closed. Entry data must
 * therefore outlive that close, whether it is a caller's buffer or the Filled generator that makes
 * a huge part piece by piece.
 */
#include "tests/speechscript/DocxFixture.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

#include <zip.h>

namespace speechscript::fixtures {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    std::random_device rd;
    for (;;) {
        auto candidate = fs::temp_directory_path() / ("speechscript-" + std::to_string(rd()));
        // create_directory returns false for a folder that already exists, so a name in use leads
        // to another draw and an existing folder is never adopted.
        if (fs::create_directory(candidate)) {
            m_dir = candidate;
            return;
        }
    }
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

namespace {

// Writes an archive at `path` whose entries come from `add` (name, source
// maker) in order.
template<class Add>
void writeArchive(const fs::path& path, Add add)
{
    int err = 0;
    // ZIP_TRUNCATE drops the entries of an archive already at this path.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        throw std::runtime_error("zip_open failed");
    auto entry = [&](const std::string& name, zip_source_t* src) {
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
            // libzip takes over a source only when the add succeeds, so a refused one is freed
            // here. Discarding then releases the archive without writing it.
            zip_source_free(src);
            zip_discard(z);
            throw std::runtime_error("zip_file_add failed");
        }
    };
    add(z, entry);
    // This is where sources are read and the file is written. A failed close leaves the handle
    // open, so it still has to be discarded.
    if (zip_close(z) != 0) {
        zip_discard(z);
        throw std::runtime_error("zip_close failed");
    }
}

} // namespace

// The final 0 given to zip_source_buffer leaves the memory owned by `parts`.
void writeZip(const fs::path& path, const Parts& parts)
{
    writeArchive(path, [&](zip_t* z, auto& entry) {
        // libzip reads the buffer at zip_close, so it must stay alive until then.
        for (const auto& [name, data] : parts)
            entry(name, zip_source_buffer(z, data.data(), data.size(), 0));
    });
}

namespace {

// A virtual byte sequence of head, repeated fill and tail; `pos` is the next byte to hand out,
// counted over the whole sequence.
struct Filled {
    std::string head;
    std::string fill; // repeated fillCount times
    std::size_t fillCount;
    std::string tail;
    std::size_t pos = 0;

    std::size_t fillBytes() const { return fill.size() * fillCount; }
    std::size_t size() const { return head.size() + fillBytes() + tail.size(); }

    // Returns fewer than `n` bytes only when the sequence ends, and 0 once it is used up.
    std::size_t read(char* out, std::size_t n)
    {
        std::size_t done = 0;
        const std::size_t fillEnd = head.size() + fillBytes();
        while (done < n && pos < size()) {
            if (pos < head.size()) {
                out[done++] = head[pos++];
            } else if (pos < fillEnd) {
                // A one-byte fill is written in blocks, cut at the room left in `out` or at the
                // end of the fill, whichever comes first.
                if (fill.size() == 1) {
                    auto k = std::min(n - done, fillEnd - pos);
                    std::fill_n(out + done, k, fill[0]);
                    done += k;
                    pos += k;
                } else {
                    // With a 5-byte head and a 3-byte fill, position 9 gives (9 - 5) % 3 = 1, the
                    // second byte of the piece.
                    out[done++] = fill[(pos++ - head.size()) % fill.size()];
                }
            } else {
                out[done++] = tail[pos++ - fillEnd];
            }
        }
        return done;
    }
};

// The callback through which libzip drives a Filled passed as `user`.
zip_int64_t filledSource(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto& f = *static_cast<Filled*>(user);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        // Rewinding here lets the source be opened and read again from the start.
        f.pos = 0;
        return 0;
    case ZIP_SOURCE_READ:
        return static_cast<zip_int64_t>(f.read(static_cast<char*>(data), len));
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        // The size is known without producing any data.
        st->size = f.size();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(nullptr, data, len);
    case ZIP_SOURCE_FREE:
        // Nothing to release: the Filled belongs to the frame of writeDocxFilled.
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // The -1 ends the variable argument list.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        return -1;
    }
}

} // namespace

// A one-character string takes the block-filling branch of Filled::read.
void writeDocxFilled(const fs::path& path, std::string head, char fill, std::size_t fillCount, std::string tail)
{
    writeDocxFilled(path, std::move(head), std::string(1, fill), fillCount, std::move(tail));
}

void writeDocxFilled(const fs::path& path, std::string head, std::string fill, std::size_t fillCount, std::string tail)
{
    // Stays on this frame until writeArchive returns, which is after zip_close has read it.
    Filled filled { std::move(head), std::move(fill), fillCount, std::move(tail) };
    writeArchive(path, [&](zip_t* z, auto& entry) { entry("word/document.xml", zip_source_function(z, &filledSource, &filled)); });
}

std::string wordDocument(std::string_view bodyXml)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
           "<w:body>"
        + std::string(bodyXml) + "</w:body></w:document>";
}

void writeDocx(const fs::path& path, std::string_view documentXml)
{
    writeZip(path, { { "[Content_Types].xml", "<Types/>" }, { "word/document.xml", std::string(documentXml) } });
}

// A file that cannot be opened gives an empty string.
std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string largeBody(std::size_t bytes)
{
    std::string body;
    // Whole rows are added until the target is reached, so the result may overshoot by part of a
    // row. The spare room holds that last row without another allocation.
    body.reserve(bytes + 4096);
    int row = 0;
    while (body.size() < bytes) {
        body += "<w:p w:rsidR=\"00A1B2C3\"><w:pPr><w:jc w:val=\"left\"/></w:pPr>"
                "<w:r><w:rPr><w:b/></w:rPr><w:t>致辞人：</w:t></w:r>"
                "<w:r><w:t xml:space=\"preserve\">第 ";
        body += std::to_string(row);
        body += " 段 各位来宾，大家好。</w:t></w:r></w:p>"
                "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tr>"
                "<w:tc><w:p><w:r><w:t>欢迎各位来到今天的大会</w:t></w:r></w:p></w:tc>"
                "<w:tc><w:p><w:r><w:t>Welcome to today's conference</w:t></w:r><w:r><w:br/></w:r>"
                "<w:r><w:t>second line</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
        ++row;
    }
    return body;
}

void writeLongMarkdownScript(const fs::path& path, int rows)
{
    std::ofstream out(path, std::ios::binary);
    out << "| 中文 | 英语 |\n| --- | --- |\n";
    std::string zh;
    for (int i = 0; i < 10; ++i)
        zh += "各位来宾，欢迎参加本次年度技术大会，我们将介绍最新的研究成果，";
    std::string en;
    for (int i = 0; i < 6; ++i)
        en += "Dear guests, welcome to this annual technology conference on our latest research results, ";
    en += "thank you all very much and ";
    // The row number opens both cells, so no two rows are alike.
    for (int row = 0; row < rows; ++row)
        out << "| " << row << zh << " | " << row << ' ' << en << "|\n";
}

} // namespace speechscript::fixtures
