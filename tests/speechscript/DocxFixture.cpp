#include "tests/speechscript/DocxFixture.h"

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
        if (fs::create_directory(candidate)) {
            m_dir = candidate;
            return;
        }
    }
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

void writeZip(const fs::path& path, const Parts& parts)
{
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        throw std::runtime_error("zip_open failed");
    for (const auto& [name, data] : parts) {
        // libzip reads the buffer at zip_close, so it must stay alive until then.
        zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            zip_discard(z);
            throw std::runtime_error("zip_file_add failed");
        }
    }
    if (zip_close(z) != 0) {
        zip_discard(z);
        throw std::runtime_error("zip_close failed");
    }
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

} // namespace speechscript::fixtures
