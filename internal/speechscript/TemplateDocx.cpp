/*
 * Exports a Script as a Word file that follows the table layout: a speaker column, one column per
 * language and a shaded row for a section title. WriteTemplateDocx checks its input and the target
 * folder, templateDocumentXML renders the main part through templateCell and templatePara, and
 * templateArchive packs it with two fixed parts into a zip held in memory. The entry times are
 * then zeroed in the raw bytes, so the moment of export leaves no trace in the archive. The file
 * is written last, once the archive is complete.
 */
#include "internal/speechscript/TemplateDocx.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <zip.h>

#include "internal/core/Files.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/speechscript/ScriptTables.h"

namespace speechscript {

namespace {

constexpr std::string_view XmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// The part name in the override must agree with the entry name in templateArchive and with the
// target in PackageRels; otherwise Word cannot find the document.
constexpr std::string_view ContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";

constexpr std::string_view PackageRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";

constexpr std::string_view TemplateNote =
    "标准讲稿模板：每行一句；深色行是环节名；括号里的舞台提示不念、不投屏。可以直接导入沐澜声讲稿模式。";

// In twentieths of a point, so 65 points. templateDocumentXML has this width worked into its
// constant 3568.
constexpr int SpeakerWidth = 1300;

// The flag marks a complex script, which makes templatePara enlarge the text and set the matching
// run property.
struct RunFont {
    std::string_view name;
    bool complex;
};

RunFont runFont(std::string_view text)
{
    // The first Thai or Myanmar character decides the font for the whole text. The Thai ranges
    // leave out the baht sign U+0E3F, so a price in Latin text keeps the default font.
    for (char32_t r : core::utf8::runes(text)) {
        if ((r >= 0x0E01 && r <= 0x0E3A) || (r >= 0x0E40 && r <= 0x0E5B))
            return { "Leelawadee UI", true };
        if (r >= 0x1000 && r <= 0x109F)
            return { "Myanmar Text", true };
    }
    return { "Microsoft YaHei", false };
}

// The character standing for a language: table A first, then table B, so
// every language the speaker note reader knows survives a round trip.
std::string initialOf(std::string_view lang)
{
    for (auto table : { initialsA(), initialsB() }) {
        for (const auto& i : table) {
            if (i.lang == lang)
                return core::utf8::encode(i.rune);
        }
    }
    // A language without an initial adds nothing to the speaker label.
    return {};
}

std::string speakerLabel(const Script& script)
{
    if (script.Spoken.empty())
        return {};
    // The middle dot matters: speakerLangs takes it as a marker and reads the initials that follow
    // back to back.
    std::string label = "讲者·";
    for (const auto& l : script.Spoken)
        label += initialOf(l);
    return label;
}

// The leading space lets calls be chained after an element name. The value goes in unescaped, so
// it must hold no quotes or markup.
std::string attr(std::string_view name, std::string_view value)
{
    return " w:" + std::string(name) + "=\"" + std::string(value) + "\"";
}

std::string num(int v)
{
    return std::to_string(v);
}

core::Error zipError(zip_error_t* err)
{
    // The message has to be taken before zip_error_fini releases what the error holds.
    core::Error e(zip_error_strerror(err));
    zip_error_fini(err);
    return e;
}

std::uint32_t le32(std::string_view b, std::size_t at)
{
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // higher bits. The caller makes sure that four bytes exist at the position.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]))
        | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8
        | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16
        | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t le16(std::string_view b, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Zeroes the date and time of every entry in the local and central headers.
// The zip writer keeps times as calendar times and has no way to store the
// all-zero DOS stamp, so the fields are cleared in the finished archive;
// no checksum covers them.
bool zeroEntryTimes(std::string& zip)
{
    constexpr std::size_t EndSize = 22;
    // The end record is looked for exactly 22 bytes from the end, which holds for an archive
    // without a comment; anything else is refused.
    if (zip.size() < EndSize || le32(zip, zip.size() - EndSize) != 0x06054b50)
        return false;
    std::size_t end = zip.size() - EndSize;
    // Within the end record, offset 10 holds the number of entries and offset 16 the start of the
    // central directory.
    std::size_t entries = le16(zip, end + 10);
    std::size_t at = le32(zip, end + 16);
    for (std::size_t i = 0; i < entries; ++i) {
        // A central header has 46 fixed bytes and must lie before the end record; its offset 42
        // leads to the local header. On failure some entries may already be changed, so the caller
        // must discard the buffer.
        if (at + 46 > end || le32(zip, at) != 0x02014b50)
            return false;
        std::size_t local = le32(zip, at + 42);
        if (local + 30 > zip.size() || le32(zip, local) != 0x04034b50)
            return false;
        // Time and date are two adjacent 16-bit fields, at offset 12 in the central header and
        // offset 10 in the local one.
        std::fill_n(zip.begin() + static_cast<std::ptrdiff_t>(at + 12), 4, '\0');
        std::fill_n(zip.begin() + static_cast<std::ptrdiff_t>(local + 10), 4, '\0');
        // Name, extra field and comment follow the fixed part. For word/document.xml, 17 bytes
        // long, with neither extra field nor comment, the step is 46 + 17 = 63.
        at += 46 + le16(zip, at + 28) + le16(zip, at + 30) + le16(zip, at + 32);
    }
    return true;
}

// The three parts as a zip archive in memory.
core::Result<std::string> templateArchive(const std::string& document)
{
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!buffer)
        return std::unexpected(zipError(&err));
    // Releases our own reference on each way out. If opening the archive fails, libzip has not
    // taken the source, so this is also what frees it then.
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(buffer, zip_source_free);
    zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
    if (!za)
        return std::unexpected(zipError(&err));
    // The archive gives up one reference when it is closed or discarded. Without this second one
    // the buffer would be gone before the bytes are read back below.
    zip_source_keep(buffer);
    const std::pair<const char*, std::string_view> parts[] = {
        { "[Content_Types].xml", ContentTypes },
        { "_rels/.rels", PackageRels },
        { "word/document.xml", document },
    };
    for (const auto& [name, data] : parts) {
        // With a last argument of 0 libzip does not own the bytes. They are read during zip_close,
        // so the constants and the caller's document must live until then.
        zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
        zip_int64_t index = s ? zip_file_add(za, name, s, ZIP_FL_OVERWRITE) : -1;
        // A successful add hands the source over to the archive; after a failed one it is still
        // ours to free.
        if (index < 0) {
            if (s)
                zip_source_free(s);
            core::Error e(zip_strerror(za));
            zip_discard(za);
            return std::unexpected(e);
        }
        auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 0) != 0) {
            core::Error e(zip_strerror(za));
            zip_discard(za);
            return std::unexpected(e);
        }
    }
    // Compression and writing into the buffer happen here. A failed close leaves the archive open,
    // so it still has to be discarded, after its message has been read.
    if (zip_close(za) != 0) {
        core::Error e(zip_strerror(za));
        zip_discard(za);
        return std::unexpected(e);
    }
    zip_stat_t st;
    if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0)
        return std::unexpected(core::Error(zip_error_strerror(zip_source_error(buffer))));
    std::string out(static_cast<std::size_t>(st.size), '\0');
    zip_int64_t n = zip_source_read(buffer, out.data(), out.size());
    zip_source_close(buffer);
    // The whole archive is expected from one read; a shorter result is an error, since the rest of
    // out would be zero bytes.
    if (n < 0 || static_cast<std::size_t>(n) != out.size())
        return std::unexpected(core::Error("zip: short read of the archive"));
    if (!zeroEntryTimes(out))
        return std::unexpected(core::Error("zip: unexpected archive layout"));
    return out;
}

} // namespace

std::string xmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::size_t w;
        char32_t r = core::utf8::decode(text, w);
        text.remove_prefix(w);
        // A single quote can stay as it is, because attributes here are written in double quotes.
        // Line breaks fall under the dropped control characters, so a\nb becomes ab; templateCell
        // splits on them beforehand.
        switch (r) {
        case U'&': out += "&amp;"; break;
        case U'<': out += "&lt;"; break;
        case U'>': out += "&gt;"; break;
        case U'"': out += "&quot;"; break;
        default:
            // XML has no place for other control characters nor for the two
            // noncharacters U+FFFE and U+FFFF; Word refuses a file holding them.
            if ((r < 0x20 && r != U'\t') || r == 0xFFFE || r == 0xFFFF)
                break;
            core::utf8::append(out, r);
        }
    }
    return out;
}

std::string templatePara(std::string_view text, int size, bool bold, std::string_view color, std::string_view align)
{
    std::string out = "<w:p><w:pPr><w:spacing w:before=\"40\" w:after=\"40\"/><w:jc" + attr("val", align) + "/></w:pPr>";
    // Empty text still yields a paragraph, without a run; a table cell in Word has to contain at
    // least one.
    if (!text.empty()) {
        auto font = runFont(text);
        // Sizes are in half-points: 24 means 12 points, and a complex script gets 26, or 13
        // points.
        int sz = size + (font.complex ? 2 : 0);
        out += "<w:r><w:rPr><w:rFonts" + attr("ascii", font.name) + attr("hAnsi", font.name) + attr("cs", font.name)
            + attr("eastAsia", "Microsoft YaHei") + "/>";
        if (bold)
            out += "<w:b/><w:bCs/>";
        if (font.complex)
            out += "<w:cs/>";
        if (!color.empty())
            out += "<w:color" + attr("val", color) + "/>";
        out += "<w:sz" + attr("val", num(sz)) + "/><w:szCs" + attr("val", num(sz)) + "/></w:rPr>";
        // Without xml:space, Word would trim blanks at either end of the text.
        out += "<w:t xml:space=\"preserve\">" + xmlEscape(text) + "</w:t></w:r>";
    }
    return out + "</w:p>";
}

std::string templateCell(std::string_view text, int width, int span, std::string_view shading, int size, bool bold,
    std::string_view color)
{
    std::string out = "<w:tc><w:tcPr><w:tcW" + attr("w", num(width)) + attr("type", "dxa") + "/>";
    if (span > 1)
        out += "<w:gridSpan" + attr("val", num(span)) + "/>";
    if (!shading.empty())
        out += "<w:shd" + attr("val", "clear") + attr("color", "auto") + attr("fill", shading) + "/>";
    out += "</w:tcPr>";
    // One paragraph per line, as xmlEscape would otherwise drop the breaks and run the lines
    // together.
    for (const auto& line : core::split(text, "\n"))
        out += templatePara(line, size, bold, color);
    return out + "</w:tc>";
}

std::string templateDocumentXML(const Script& script)
{
    int n = static_cast<int>(script.Langs.size());
    // From three languages on, the A4 page is turned to landscape to keep the columns readable.
    bool landscape = n >= 3;
    int pageW = landscape ? 16838 : 11906;
    int pageH = landscape ? 11906 : 16838;
    // 2268 is twice the side margin of 1134, and 3568 adds the speaker column of 1300. With two
    // languages a column is (11906 - 3568) / 2 = 4169 wide, and 1300 + 2 * 4169 = 9638 equals the
    // table width. The divisor of at least 1 covers a script without languages.
    int tableW = pageW - 2268;
    int colW = (pageW - 3568) / (n > 1 ? n : 1);

    std::string out(XmlDeclaration);
    out += R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
    auto title = core::trimSpace(script.Title);
    out += templatePara(title.empty() ? "讲稿" : title, 32, true, "", "center");
    out += templatePara(TemplateNote, 20, false, "666666");

    out += "<w:tbl><w:tblPr><w:tblW" + attr("w", num(tableW)) + attr("type", "dxa") + "/><w:tblLayout"
        + attr("type", "fixed") + "/><w:tblBorders>";
    for (auto side : { "top", "left", "bottom", "right", "insideH", "insideV" }) {
        out += std::string("<w:") + side + attr("val", "single") + attr("sz", "4") + attr("space", "0")
            + attr("color", "999999") + "/>";
    }
    out += "</w:tblBorders><w:tblCellMar><w:left" + attr("w", "80") + attr("type", "dxa") + "/><w:right"
        + attr("w", "80") + attr("type", "dxa") + "/></w:tblCellMar></w:tblPr>";
    // The grid has n + 1 columns. Each row must fill them, either with that many cells or with one
    // cell spanning them.
    out += "<w:tblGrid><w:gridCol" + attr("w", num(SpeakerWidth)) + "/>";
    for (int i = 0; i < n; ++i)
        out += "<w:gridCol" + attr("w", num(colW)) + "/>";
    out += "</w:tblGrid>";

    // tblHeader repeats this row at the top of each page the table reaches, and cantSplit keeps a
    // row from breaking across pages.
    out += "<w:tr><w:trPr><w:tblHeader/><w:cantSplit/></w:trPr>";
    out += templateCell("讲者", SpeakerWidth, 1, "D9E2F3", 22, true, "");
    for (const auto& l : script.Langs)
        out += templateCell(l, colW, 1, "D9E2F3", 22, true, "");
    out += "</w:tr>";

    auto speaker = speakerLabel(script);
    std::int64_t previous = -1;
    bool first = true;
    for (const auto& unit : script.Units) {
        bool valid = unit.Section >= 0 && unit.Section < static_cast<std::int64_t>(script.Sections.size());
        // A title row is written when the section changes, so units in sections 0, 0, 1 get one
        // before the first and one before the third. An index outside Sections gets no title but
        // still counts as a change, so returning to a section repeats its title.
        if (unit.Section != previous && valid) {
            out += "<w:tr><w:trPr><w:cantSplit/></w:trPr>";
            out += templateCell(script.Sections[static_cast<std::size_t>(unit.Section)], tableW, n + 1, "1F3864", 24,
                true, "FFFFFF");
            out += "</w:tr>";
        }
        previous = unit.Section;
        out += "<w:tr><w:trPr><w:cantSplit/></w:trPr>";
        // The label appears on the first unit alone; later rows keep an empty cell so that the
        // grid stays filled.
        out += templateCell(first ? speaker : std::string(), SpeakerWidth, 1, "", 20, false, "555555");
        for (const auto& l : script.Langs) {
            auto it = unit.Text.find(l);
            // A language missing from the unit also gets an empty cell, since leaving it out would
            // shift the following texts one column to the left.
            out += templateCell(it != unit.Text.end() ? it->second : std::string(), colW, 1, "", 24, false, "");
        }
        out += "</w:tr>";
        first = false;
    }
    out += "</w:tbl>";

    // Width and height are already swapped for landscape; orient just states it. The side margins
    // here must match the 2268 taken off the page width above.
    out += "<w:sectPr><w:pgSz" + attr("w", num(pageW)) + attr("h", num(pageH));
    if (landscape)
        out += attr("orient", "landscape");
    out += "/><w:pgMar" + attr("top", "1134") + attr("right", "1134") + attr("bottom", "1134") + attr("left", "1134")
        + attr("header", "567") + attr("footer", "567") + attr("gutter", "0") + "/></w:sectPr>";
    out += "</w:body></w:document>";
    return out;
}

core::Result<> WriteTemplateDocx(const Script* script, const std::filesystem::path& path)
{
    if (!script || script->Units.empty())
        return std::unexpected(ErrNoScript);
    // The folder must exist already: exporting never makes folders.
    auto dir = path.parent_path();
    std::error_code ec;
    // A bare file name has no parent and skips this test. Passing ec keeps the check from
    // throwing; when it reports no error itself, the message tells a path that is no folder from
    // one that does not exist.
    if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) {
        int err = ec ? ec.value() : (std::filesystem::exists(dir, ec) ? ENOTDIR : ENOENT);
        return std::unexpected(core::Error("open " + path.string() + ": " + std::strerror(err)));
    }
    // The archive is finished in memory first, so a failure while building it leaves an existing
    // file at the path untouched.
    auto archive = TRY(templateArchive(templateDocumentXML(*script)));
    return core::writeFileAtomic(path, archive, std::filesystem::perms(0644));
}

} // namespace speechscript
