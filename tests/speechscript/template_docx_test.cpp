/*
 * Checks the Word template written from a script, from the zip container down to the escaping of
 * single characters. The archive is opened with libzip and its raw bytes are searched, while
 * layout is judged on the generated document XML, without a file. A round trip then shows that the
 * table reader recovers the script that was written. The last test covers refused scripts and
 * failed writes, which must leave no stray files in the folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <zip.h>

#include "internal/speechscript/TableScript.h"
#include "internal/speechscript/TemplateDocx.h"
#include "tests/speechscript/DocxFixture.h"

namespace speechscript {
namespace {

using Lines = std::vector<std::string>;

// The spaces around the title are deliberate input: the template trims them. Spoken names two of
// the three languages, so the speaker note can be told apart from the language list.
Script sample()
{
    Script s;
    s.Title = " 年会 ";
    s.Langs = { "中文", "英语", "法语" };
    s.Sections = { "开场", "致辞" };
    s.Spoken = { "中文", "法语" };
    s.Units = {
        { 0, 1, 0, { { "中文", "大家好" }, { "英语", "Hello everyone" }, { "法语", "Bonjour à tous" } } },
        { 0, 2, 0, { { "中文", "欢迎" }, { "英语", "Welcome" }, { "法语", "Bienvenue" } } },
        { 1, 1, 0, { { "中文", "谢谢" }, { "英语", "Thanks" }, { "法语", "Merci" } } },
    };
    return s;
}

std::size_t count(std::string_view hay, std::string_view needle)
{
    std::size_t n = 0;
    // The search moves on by one character, so overlapping matches would count too.
    for (auto at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

TEST(TemplateDocx, Archive)
{
    fixtures::TempDir dir;
    auto path = dir.path("模板.docx");
    // The target exists already, so writing has to replace it; leftover bytes would spoil the
    // archive.
    fixtures::writeBytes(path, "old content that is longer than nothing");
    auto script = sample();
    ASSERT_TRUE(WriteTemplateDocx(&script, path));

    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    ASSERT_TRUE(za);
    // The order of entries is fixed as well as their number, because the loop below compares names
    // by index.
    ASSERT_EQ(zip_get_num_entries(za, 0), 3);
    const char* names[] = { "[Content_Types].xml", "_rels/.rels", "word/document.xml" };
    Lines contents;
    for (zip_uint64_t i = 0; i < 3; ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(za, i, 0, &st), 0);
        EXPECT_STREQ(st.name, names[i]);
        EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
        // st.size is the uncompressed size, so one read of that length takes in the whole entry.
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, i, 0);
        ASSERT_TRUE(f);
        EXPECT_EQ(zip_fread(f, data.data(), data.size()), static_cast<zip_int64_t>(data.size()));
        zip_fclose(f);
        contents.push_back(data);
    }
    // The archive was only read, so it is closed without writing anything back.
    zip_discard(za);
    EXPECT_EQ(contents[0],
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)");
    EXPECT_EQ(contents[0].size(), 429u);
    EXPECT_EQ(contents[1],
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)");
    EXPECT_EQ(contents[1].size(), 297u);
    // A second call with an equal script must give the same XML, so the text cannot depend on time
    // or chance.
    EXPECT_EQ(contents[2], templateDocumentXML(sample()));

    // Every local and central header carries a zero date and time.
    auto bytes = fixtures::readBytes(path);
    std::size_t headers = 0;
    // Time and date take 4 bytes together. They start at byte 10 of a local header and at byte 12
    // of a central one, which has an extra 2-byte version field.
    for (auto [sig, off] : { std::pair { std::string_view("PK\x03\x04", 4), 10 }, std::pair { std::string_view("PK\x01\x02", 4), 12 } }) {
        for (auto at = bytes.find(sig); at != std::string::npos; at = bytes.find(sig, at + 1)) {
            ++headers;
            EXPECT_EQ(bytes.substr(at + static_cast<std::size_t>(off), 4), std::string(4, '\0'));
        }
    }
    // Three entries give 3 local and 3 central headers. Without this count, a search that found
    // nothing would pass.
    EXPECT_EQ(headers, 6u);
    // The finished file must stay writable for its owner, so that the user can fill in the
    // template.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write,
        std::filesystem::perms::owner_write);
}

TEST(TemplateDocx, Document)
{
    Script two;
    two.Langs = { "中文", "泰语" };
    two.Sections = { "一", "二" };
    // The units cover markup characters, dropped control characters, Burmese text in the 中文
    // column, a line break, a unit without a section and a unit without texts.
    two.Units = {
        { 0, 1, 0, { { "中文", "甲&<b>\"'" }, { "泰语", "สวัสดี" } } },
        { 0, 2, 0, { { "中文", "乙\r\v丙" } } },
        { 1, 1, 0, { { "中文", "ဗမာ 缅" } } },
        { -1, 1, 0, { { "中文", "两行\n第二行" } } },
        { 1, 2, 0, {} },
    };
    auto xml = templateDocumentXML(two);
    EXPECT_NE(xml.find(R"(<w:tblW w:w="9638" w:type="dxa"/>)"), std::string::npos);
    // The widths fill the table exactly: 1300 for the speaker and (9638 - 1300) / 2 = 4169 for
    // each language.
    EXPECT_NE(xml.find(R"(<w:tblGrid><w:gridCol w:w="1300"/><w:gridCol w:w="4169"/><w:gridCol w:w="4169"/></w:tblGrid>)"), std::string::npos);
    EXPECT_NE(xml.find(R"(<w:pgSz w:w="11906" w:h="16838"/>)"), std::string::npos);
    // This script has no title, so a default one is used.
    EXPECT_NE(xml.find(">讲稿</w:t>"), std::string::npos);
    EXPECT_NE(xml.find(R"(w:ascii="Leelawadee UI")"), std::string::npos);
    EXPECT_NE(xml.find(R"(<w:cs/><w:sz w:val="26"/><w:szCs w:val="26"/></w:rPr><w:t xml:space="preserve">สวัสดี<)"), std::string::npos);
    // The font follows the characters and not the column, since the Burmese text stands under 中文.
    EXPECT_NE(xml.find(R"(w:ascii="Myanmar Text")"), std::string::npos);
    EXPECT_NE(xml.find("甲&amp;&lt;b&gt;&quot;'<"), std::string::npos);
    EXPECT_NE(xml.find(">乙丙<"), std::string::npos);
    // A line break in a text ends the paragraph and starts another.
    EXPECT_NE(xml.find(">两行</w:t></w:r></w:p><w:p>"), std::string::npos);

    // Rows in order: header, then S(ection) and U(nit) rows.
    std::string rows;
    for (auto at = xml.find("<w:tr>"); at != std::string::npos; at = xml.find("<w:tr>", at + 1)) {
        auto end = xml.find("</w:tr>", at);
        auto row = std::string_view(xml).substr(at, end - at);
        // Rows are told apart by colour codes: one appears in the header row, another in section
        // rows, and a unit row has neither.
        rows += row.find("D9E2F3") != std::string_view::npos ? 'H' : row.find("1F3864") != std::string_view::npos ? 'S' : 'U';
        if (row.find("1F3864") != std::string_view::npos) {
            EXPECT_NE(row.find(R"(<w:tcW w:w="9638" w:type="dxa"/><w:gridSpan w:val="3"/>)"), std::string_view::npos);
        }
    }
    // A unit without a section adds no section row, but it does end the current section. After the
    // units 1, -1, 1 the second section's row is therefore written twice, and the unit without
    // texts still gets its own row.
    EXPECT_EQ(rows, "HSUUSUUSU");
    // No spoken languages: the first speaker cell is empty.
    auto firstUnit = xml.find("<w:tr>", xml.find("1F3864"));
    EXPECT_EQ(xml.substr(firstUnit, 200).find("讲者"), std::string::npos);

    auto three = templateDocumentXML(sample());
    // Three languages turn the page to landscape. (14570 - 1300) / 3 is 4423 with 1 left over, and
    // the remainder is not handed out.
    EXPECT_EQ(count(three, R"(<w:gridCol w:w="4423"/>)"), 3u);
    EXPECT_NE(three.find(R"(<w:pgSz w:w="16838" w:h="11906" w:orient="landscape"/>)"), std::string::npos);
    EXPECT_NE(three.find(R"(<w:tblW w:w="14570" w:type="dxa"/>)"), std::string::npos);
    // The note shortens the spoken languages 中文 and 法语 to one character each, a form speaker notes
    // are read back from.
    EXPECT_NE(three.find(">讲者·中法</w:t>"), std::string::npos);
    EXPECT_NE(three.find(">年会</w:t>"), std::string::npos);

    // Word requires a paragraph in every table cell, so empty text still yields one, just without
    // a run.
    EXPECT_EQ(count(templateCell("", 100, 1, "", 24, false, ""), "<w:p>"), 1u);
    EXPECT_EQ(count(templateCell("", 100, 1, "", 24, false, ""), "<w:r>"), 0u);
    EXPECT_EQ(templatePara("x", 20, true, "555555"),
        R"(<w:p><w:pPr><w:spacing w:before="40" w:after="40"/><w:jc w:val="left"/></w:pPr><w:r><w:rPr><w:rFonts w:ascii="Microsoft YaHei" w:hAnsi="Microsoft YaHei" w:cs="Microsoft YaHei" w:eastAsia="Microsoft YaHei"/><w:b/><w:bCs/><w:color w:val="555555"/><w:sz w:val="20"/><w:szCs w:val="20"/></w:rPr><w:t xml:space="preserve">x</w:t></w:r></w:p>)");

    // A tab survives, but other control characters go, newline included. U+FFFE and U+FFFF are not
    // allowed in XML and are dropped, while a byte that is not UTF-8 becomes U+FFFD. The literals
    // are split before b because it would otherwise be read as another hex digit.
    struct Case {
        std::string in, want;
    } cases[] = {
        { "a&b<c>\"d'", "a&amp;b&lt;c&gt;&quot;d'" },
        { "x\ry\vz\tw\n\x01", "xyz\tw" },
        { "a\xEF\xBF\xBE" "\xEF\xBF\xBF" "b", "ab" },
        { "a\xFF" "b", "a\xEF\xBF\xBD" "b" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(xmlEscape(c.in), c.want) << c.in;
}

TEST(TemplateDocx, ReadsBack)
{
    fixtures::TempDir dir;
    auto path = dir.path("t.docx");
    auto script = sample();
    ASSERT_TRUE(WriteTemplateDocx(&script, path));
    auto back = ParseDocx(path.string());
    ASSERT_TRUE(back) << back.error().message();
    // Two fields differ by design: the reader fills in the path, and the title comes back trimmed.
    // Everything else, Spoken and row numbers included, must survive the trip.
    script.Path = path.string();
    script.Title = "年会";
    EXPECT_EQ(*back, script);
}

TEST(TemplateDocx, Failures)
{
    fixtures::TempDir dir;
    Script empty;
    // No script and a script with nothing in it are refused with the same message. The casts give
    // both list elements one type, which the loop needs.
    for (const Script* s : { static_cast<const Script*>(nullptr), static_cast<const Script*>(&empty) }) {
        auto r = WriteTemplateDocx(s, dir.path("a.docx"));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "没有讲稿");
    }
    auto script = sample();
    auto missing = WriteTemplateDocx(&script, dir.path("no-such-folder") / "a.docx");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("No such file or directory"), std::string::npos) << missing.error().message();

    // A rename that fails at the end leaves no temporary file behind.
    std::filesystem::create_directory(dir.path("taken.docx"));
    EXPECT_FALSE(WriteTemplateDocx(&script, dir.path("taken.docx")));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path("")))
        ++entries;
    // The one entry is that directory. The earlier failures must not have left anything either, or
    // the count would be higher.
    EXPECT_EQ(entries, 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.path("a.docx")));
}

} // namespace
} // namespace speechscript
