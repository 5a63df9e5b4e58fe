/*
 * Exercises the .docx reader and the XML tree parser with generated documents, checking the blocks
 * read, the exact error texts and the size limits. Small helpers build WordprocessingML fragments,
 * which are wrapped into a document, zipped into a temporary directory and read back either as
 * bytes through docxBlocks or from disk through readScriptBlocks. The cases move from well-formed
 * documents to damaged, hostile and oversized ones. The XMLTree tests skip the zip and feed the
 * parser directly, with small limits where a cap is being measured. Most failures are compared by
 * message, so rewording an error breaks tests here.
 */
#include <gtest/gtest.h>

#include "internal/speechscript/Docx.h"
#include "internal/speechscript/ScriptFile.h"
#include "tests/speechscript/DocxFixture.h"

namespace speechscript {
namespace {

using fixtures::TempDir;
using fixtures::wordDocument;

// The text is pasted in unescaped, so callers must pass valid XML; the entities case depends on
// that. Run properties are written only when given, and xml:space keeps leading and trailing
// blanks for the reader to deal with.
std::string run(std::string_view text, std::string_view props = "")
{
    return "<w:r>" + (props.empty() ? std::string() : "<w:rPr>" + std::string(props) + "</w:rPr>") + "<w:t xml:space=\"preserve\">"
        + std::string(text) + "</w:t></w:r>";
}

// The argument may be any markup allowed inside a paragraph, not only runs. The leading w:pPr
// makes sure that paragraph properties are passed over without adding text.
std::string para(std::string_view runs) { return "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr>" + std::string(runs) + "</w:p>"; }

core::Result<std::vector<Block>> readBody(std::string_view body)
{
    // The lambda ends, and its TempDir with it, before docxBlocks starts, so the reader has only
    // the returned bytes to work on.
    return docxBlocks([&] {
        TempDir dir;
        fixtures::writeDocx(dir.path("a.docx"), wordDocument(body));
        return fixtures::readBytes(dir.path("a.docx"));
    }());
}

TEST(Docx, ParagraphLeadInsAndText)
{
    // A bold start followed by plain text splits into heading and body: 致辞人： and 张先生致辞. When all
    // the text is bold there is nothing to split, so heading stays empty, body holds everything
    // and allBold is set. Deleted text and field codes vanish while inserted runs stay, a tab
    // becomes a space, and the trailing w:cr is trimmed away.
    struct Case {
        std::string name, body;
        Block want;
    } cases[] = {
        { "bold lead-in", para(run("致辞人：", "<w:b/>") + run("张先生致辞")),
            { .para = "致辞人：张先生致辞", .heading = "致辞人：", .body = "张先生致辞", .allBold = false, .table = {} } },
        { "all bold", para(run(" 开场 ", "<w:b/>")),
            { .para = "开场", .heading = "", .body = "开场", .allBold = true, .table = {} } },
        { "bold false", para(run("甲", "<w:b w:val=\"false\"/>") + run("乙")),
            { .para = "甲乙", .heading = "", .body = "甲乙", .allBold = false, .table = {} } },
        { "bold off, upper case", para(run("甲", "<w:b w:val=\"OFF\"/>")),
            { .para = "甲", .heading = "", .body = "甲", .allBold = false, .table = {} } },
        { "bold 1", para(run("甲", "<w:b w:val=\"1\"/>")),
            { .para = "甲", .heading = "", .body = "甲", .allBold = true, .table = {} } },
        { "only the first rPr counts", para("<w:r><w:rPr/><w:rPr><w:b/></w:rPr><w:t>甲</w:t></w:r>"),
            { .para = "甲", .heading = "", .body = "甲", .allBold = false, .table = {} } },
        { "white space before bold counts for nothing", para(run(" ") + run("标题", "<w:b/>")),
            { .para = "标题", .heading = "", .body = "标题", .allBold = true, .table = {} } },
        { "deleted text and field codes",
            para(run("前") + "<w:del><w:r><w:delText>删掉</w:delText></w:r></w:del>"
                + "<w:r><w:instrText> PAGE </w:instrText></w:r><w:ins>" + run("后") + "</w:ins>"),
            { .para = "前后", .heading = "", .body = "前后", .allBold = false, .table = {} } },
        { "br and tab", para("<w:r><w:t>一</w:t><w:br/><w:t>二</w:t><w:tab/><w:t>三</w:t><w:cr/></w:r>"),
            { .para = "一\n二 三", .heading = "", .body = "一\n二 三", .allBold = false, .table = {} } },
        { "hyperlink and smart tag wrappers", para("<w:hyperlink>" + run("链接", "<w:b/>") + "</w:hyperlink><w:smartTag>" + run("文字") + "</w:smartTag>"),
            { .para = "链接文字", .heading = "链接", .body = "文字", .allBold = false, .table = {} } },
        { "entities", para(run("A&amp;B &#x4E2D;&#25991; &lt;br/&gt;")),
            { .para = "A&B 中文 <br/>", .heading = "", .body = "A&B 中文 <br/>", .allBold = false, .table = {} } },
    };
    for (const auto& c : cases) {
        auto blocks = readBody(c.body);
        ASSERT_TRUE(blocks) << c.name << ": " << blocks.error().message();
        // The size is asserted first because the next line indexes the first block.
        ASSERT_EQ(blocks->size(), 1u) << c.name;
        EXPECT_EQ((*blocks)[0], c.want) << c.name;
    }
}

TEST(Docx, TablesAndContentControls)
{
    auto cell = [](std::string_view inner) { return "<w:tc><w:tcPr/>" + std::string(inner) + "</w:tc>"; };
    // A table inside a cell makes no block or row of its own: its paragraphs become further lines
    // of the outer cell, giving 外, 内一, 内二.
    std::string nested = "<w:tbl><w:tr>" + cell(para(run("内一")) + para(run("内二"))) + "</w:tr></w:tbl>";
    // Covers three row shapes: a cell with an empty paragraph holds one empty line, a line break
    // splits a cell's text into two lines, and a row without cells stays as an empty row.
    std::string table = "<w:tbl><w:tblPr/>"
                        "<w:tr>" + cell(para(run("中文")) + para(run("第二段"))) + cell(para("")) + "</w:tr>"
                        "<w:tr>" + cell(para(run("外")) + nested) + cell(para("<w:r><w:t>a</w:t><w:br/><w:t>b</w:t></w:r>")) + "</w:tr>"
                        "<w:tr/>"
                        "</w:tbl>";
    // Content controls and customXml are looked through, so their contents appear as ordinary
    // blocks in document order. The bookmark and section properties make no block, which leaves
    // four: paragraph, table, paragraph, empty table.
    std::string body = para(run("前言")) + "<w:sdt><w:sdtPr/><w:sdtContent>" + table + "</w:sdtContent></w:sdt>"
        + "<w:customXml>" + para(run("尾声")) + "</w:customXml><w:bookmarkStart/><w:tbl/><w:sectPr/>";
    auto blocks = readBody(body);
    ASSERT_TRUE(blocks) << blocks.error().message();
    ASSERT_EQ(blocks->size(), 4u);
    EXPECT_EQ((*blocks)[0].para, "前言");
    EXPECT_TRUE((*blocks)[1].para.empty());
    EXPECT_EQ((*blocks)[1].table, (std::vector<Row> {
                                       { { "中文", "第二段" }, { "" } },
                                       { { "外", "内一", "内二" }, { "a", "b" } },
                                       {},
                                   }));
    EXPECT_EQ((*blocks)[2].para, "尾声");
    EXPECT_EQ((*blocks)[3], Block {}); // a table without rows
}

TEST(Docx, WordParagraphsMayHoldMarkdownTables)
{
    TempDir dir;
    fixtures::writeDocx(dir.path("t.docx"), wordDocument(para(run("| 中文 | English |")) + para(run("|---|---|")) + para(run("| 你好 | Hello |"))));
    auto blocks = readScriptBlocks(dir.path("t.docx"));
    ASSERT_TRUE(blocks) << blocks.error().message();
    ASSERT_EQ(blocks->size(), 1u);
    // Three paragraphs fold into one table block; the |---|---| line only marks the header, so two
    // rows remain.
    EXPECT_EQ((*blocks)[0].table.size(), 2u);
}

TEST(Docx, DamagedFiles)
{
    TempDir dir;
    auto good = dir.path("good.docx");
    fixtures::writeDocx(good, wordDocument(para(run("你好"))));
    // Kept in memory so that one case can cut it in half. A zip's central directory sits at the
    // end, so the first half has lost it.
    auto goodBytes = fixtures::readBytes(good);

    auto onlyOther = dir.path("other.docx");
    // Both names are near misses, one by a digit and one by letter case, so the part has to be
    // matched exactly.
    fixtures::writeZip(onlyOther, { { "word/document2.xml", wordDocument("") }, { "Word/document.xml", wordDocument("") } });
    auto noBody = dir.path("nobody.docx");
    // The root holds a paragraph but no w:body, which must be told apart from a document with an
    // empty body.
    fixtures::writeDocx(noBody, "<w:document xmlns:w=\"urn:w\"><w:p/></w:document>");
    auto malformed = dir.path("malformed.docx");
    fixtures::writeDocx(malformed, "<w:document xmlns:w=\"urn:w\"><w:body></w:document>");
    auto twice = dir.path("twice.docx");
    {
        // The zip writer refuses a second entry of the same name: write two
        // names of equal length and make them equal afterwards.
        fixtures::writeZip(twice, { { "word/document.xml", wordDocument(para(run("旧"))) }, { "word/documenT.xml", wordDocument(para(run("新"))) } });
        auto bytes = fixtures::readBytes(twice);
        // A zip stores each name in the local header and again in the central directory, so every
        // occurrence has to change. Offset 12 is the capital T in "word/documenT.xml"; once
        // replaced, that spot no longer matches, so searching from the start again comes to an
        // end.
        for (auto at = bytes.find("word/documenT.xml"); at != std::string::npos; at = bytes.find("word/documenT.xml"))
            bytes[at + 12] = 't';
        fixtures::writeBytes(twice, bytes);
    }

    struct Case {
        std::string name;
        std::string bytes;
        std::string wantPrefix;
    } cases[] = {
        { "not a zip", "PK but not really a zip archive at all", "不是有效的 .docx 文件：" },
        { "truncated zip", goodBytes.substr(0, goodBytes.size() / 2), "不是有效的 .docx 文件：" },
        { "no document part", fixtures::readBytes(onlyOther), "不是有效的 .docx 文件：缺少 word/document.xml" },
        { "no body", fixtures::readBytes(noBody), "读取 Word 内容失败：没有正文" },
        { "malformed", fixtures::readBytes(malformed), "读取 Word 内容失败：mismatched tag" },
    };
    // Counts this process's open descriptors through /proc, so it works on Linux only. The
    // descriptor used for listing the directory is itself included, but equally in both counts, so
    // it cancels out.
    auto openFiles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator {});
    };
    // Taken before the loop, so a descriptor left open by any failing case would show up in the
    // comparison afterwards.
    const auto filesBefore = openFiles();
    for (const auto& c : cases) {
        auto r = docxBlocks(c.bytes);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message().substr(0, c.wantPrefix.size()), c.wantPrefix) << c.name << ": " << r.error().message();
        // The same file read from disk fails the same way.
        auto path = dir.path("case.docx");
        fixtures::writeBytes(path, c.bytes);
        auto fromFile = readScriptBlocks(path);
        ASSERT_FALSE(fromFile) << c.name;
        EXPECT_EQ(fromFile.error().message(), r.error().message()) << c.name;
    }
    EXPECT_TRUE(readScriptBlocks(good));
    EXPECT_EQ(openFiles(), filesBefore); // every reading closes its file, failed or not
    // Callers can recognise this failure by its error value and need not compare the message text.
    EXPECT_TRUE(docxBlocks(fixtures::readBytes(noBody)).error().is(ErrNoBody));
    EXPECT_FALSE(docxBlocks("not a zip").error().cause().ok()); // the zip reader's error is kept as the cause

    auto last = docxBlocks(fixtures::readBytes(twice));
    ASSERT_TRUE(last) << last.error().message();
    // Of two entries with the same name the later one is read, and the two are not combined: one
    // block, 新 rather than 旧.
    ASSERT_EQ(last->size(), 1u);
    EXPECT_EQ((*last)[0].para, "新");
}

// Hostile documents: each must fail quickly with the read-failure text and
// a cause naming what was refused, with nothing expanded or loaded.
TEST(Docx, HostileDocuments)
{
    TempDir dir;
    // A marker file for the external entity and external document type cases: if its content were
    // ever loaded, it could surface in the error message, which is searched for it below.
    auto secret = dir.path("secret.txt");
    fixtures::writeBytes(secret, "TOP-SECRET-CONTENT");

    // Each entity refers ten times to the one before it, with lol1 using the unnumbered lol. Fully
    // expanded, lol9 would be 10^9 copies of a three-letter word, about 3 GB from a tiny document.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
            laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        laughs += "\">";
    }
    // An XML declaration may stand only at the very start, so the one from wordDocument is cut off
    // before its output follows the DOCTYPE. The cut goes by length, so this literal must stay as
    // long as the declaration that wordDocument writes.
    laughs += "]>" + wordDocument("<w:p><w:r><w:t>&lol9;</w:t></w:r></w:p>").substr(std::string_view("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n").size());

    std::string external = "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY xxe SYSTEM \"file://" + secret.string() + "\">]>"
        "<w:document xmlns:w=\"urn:w\"><w:body><w:p><w:r><w:t>&xxe;</w:t></w:r></w:p></w:body></w:document>";
    std::string externalDtd = "<?xml version=\"1.0\"?><!DOCTYPE w:document SYSTEM \"file://" + secret.string() + "\">"
        "<w:document xmlns:w=\"urn:w\"><w:body/></w:document>";
    // The same reference without any document type, so it gets past the DOCTYPE refusal and has to
    // fail as an undefined entity instead.
    std::string undefined = wordDocument("<w:p><w:r><w:t>&xxe;</w:t></w:r></w:p>");

    std::string deep;
    constexpr int levels = 100000;
    // An opening and a closing tag take 7 + 8 = 15 bytes per level, so 24 per level is more than
    // enough and the string never has to grow while it is built.
    deep.reserve(levels * 24 + 200);
    for (int i = 0; i < levels; ++i)
        deep += "<w:sdt>";
    for (int i = 0; i < levels; ++i)
        deep += "</w:sdt>";

    struct Case {
        std::string name, xml, cause;
    } cases[] = {
        { "billion laughs", laughs, "document type declarations are not accepted" },
        { "external entity", external, "document type declarations are not accepted" },
        { "external document type", externalDtd, "document type declarations are not accepted" },
        { "undefined entity", undefined, "undefined entity" },
        { "100000 nested sdt", wordDocument(deep), "nested deeper than" },
    };
    for (const auto& c : cases) {
        auto path = dir.path("hostile.docx");
        fixtures::writeDocx(path, c.xml);
        auto r = readScriptBlocks(path);
        ASSERT_FALSE(r) << c.name;
        const auto& msg = r.error().message();
        // rfind with position 0 can match only at the start, so this is a prefix test that does
        // not search the rest of the message.
        EXPECT_EQ(msg.rfind("读取 Word 内容失败：", 0), 0u) << c.name << ": " << msg;
        EXPECT_NE(msg.find(c.cause), std::string::npos) << c.name << ": " << msg;
        EXPECT_EQ(msg.find("TOP-SECRET"), std::string::npos) << c.name;
        EXPECT_FALSE(r.error().cause().ok()) << c.name;
    }
}

TEST(XMLTree, ElementCountAndDepthCaps)
{
    // The innermost t adds a level of its own: nested(9) is 10 deep and just fits a depth limit of
    // 10, while nested(10) is 11 deep and fails.
    auto nested = [](int levels) {
        std::string xml;
        for (int i = 0; i < levels; ++i)
            xml += "<a>";
        xml += "<t>x</t>";
        for (int i = 0; i < levels; ++i)
            xml += "</a>";
        return xml;
    };
    // The count includes r, which is why the loop starts at 1: wide(100) is r plus 99 children,
    // exactly at a limit of 100.
    auto wide = [](int elements) {
        std::string xml = "<r>";
        for (int i = 1; i < elements; ++i)
            xml += "<a/>";
        return xml + "</r>";
    };
    struct Case {
        std::string xml;
        XMLLimits limits;
        std::string failure; // empty: read
    } cases[] = {
        { nested(MaxXMLDepth - 1), {}, "" },
        { nested(MaxXMLDepth), {}, "elements nested deeper than 256 levels" },
        { nested(9), { .depth = 10, .elements = 100 }, "" },
        { nested(10), { .depth = 10, .elements = 100 }, "elements nested deeper than 10 levels" },
        { wide(100), { .depth = 10, .elements = 100 }, "" },
        { wide(101), { .depth = 10, .elements = 100 }, "more than 100 elements" },
    };
    for (const auto& c : cases) {
        auto tree = parseXMLTree(c.xml, c.limits);
        if (c.failure.empty()) {
            ASSERT_TRUE(tree) << tree.error().message();
            // A walk down the deepest document still finds its text.
            if (auto t = tree->root().find("t")) {
                // Only the nested documents contain a t; the wide ones read successfully without
                // it, so its absence is no failure here.
                EXPECT_EQ(t->text(), "x");
            }
        } else {
            ASSERT_FALSE(tree) << c.failure;
            EXPECT_EQ(tree.error().message(), c.failure);
        }
    }
}

TEST(Docx, PartInflatingPastTheCapIsCut)
{
    TempDir dir;
    auto path = dir.path("big.docx");
    // White space between elements: cheap to parse, so the test stays quick.
    std::string head = wordDocument("<w:p/>");
    // Drops the closing tags so that the filler lands inside the body; the same tags are handed
    // over again as the tail.
    head.resize(head.size() - std::string_view("</w:body></w:document>").size());
    // The filler alone is as long as the cap, so the markup around it pushes the part over.
    fixtures::writeDocxFilled(path, head, ' ', MaxDocumentPartBytes, "</w:body></w:document>");
    EXPECT_LT(std::filesystem::file_size(path), 1u << 20); // small on disk
    auto r = readScriptBlocks(path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message().rfind("读取 Word 内容失败：", 0), 0u) << r.error().message();
}

// Small on disk, under the part and element caps, and still no work or
// memory beyond what a script needs: paragraphs without text make no block,
// more blocks than a script has are refused, and one token (an attribute,
// a text run) is cut long before the part's cap.
TEST(Docx, FloodsOfParagraphsAndHugeTokens)
{
    TempDir dir;
    std::string head = wordDocument("");
    head.resize(head.size() - std::string_view("</w:body></w:document>").size());
    const std::string tail = "</w:body></w:document>";
    const std::string filled = "<w:p><w:r><w:t>句</w:t></w:r></w:p>";
    // The part is head, then fill repeated count times, then tail. Blank paragraphs cost no
    // blocks, so a document holding nothing else reads as an empty list and not as an error. A
    // table without rows does count as a block, which is why a single one is refused after
    // MaxScriptBlocks paragraphs. The 8 MiB pieces are twice the 4 MiB token cap.
    struct Case {
        std::string name;
        std::string head, fill;
        std::size_t count;
        std::string tail;
        std::size_t blocks;  // when read
        std::string failure; // else the whole message
    } cases[] = {
        { "4,000,000 empty paragraphs", head, "<w:p/>", 4000000, para(run("最后一句")) + tail, 1, "" },
        { "blank text and empty runs", head, "<w:p><w:r><w:t xml:space=\"preserve\"> </w:t></w:r><w:r/></w:p>", 1000,
            tail, 0, "" },
        { "at the block cap", head, filled, MaxScriptBlocks, tail, MaxScriptBlocks, "" },
        { "one block past it", head, filled, MaxScriptBlocks + 1, tail, 0, "讲稿段落太多（超过 100000 段），请确认选的是讲稿" },
        { "one table past it", head, filled, MaxScriptBlocks, "<w:tbl/>" + tail, 0,
            "讲稿段落太多（超过 100000 段），请确认选的是讲稿" },
        { "an attribute of 8 MiB", head + "<w:p w:val=\"", "A", 8u << 20, "\"/>" + tail, 0,
            "读取 Word 内容失败：one piece of markup longer than 4 MiB" },
        { "a text run of 8 MiB", head + "<w:p><w:r><w:t>", "A", 8u << 20, "</w:t></w:r></w:p>" + tail, 0,
            "读取 Word 内容失败：a text run longer than 4 MiB" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir.path("flood.docx");
        fixtures::writeDocxFilled(path, c.head, c.fill, c.count, c.tail);
        EXPECT_LT(std::filesystem::file_size(path), 2u << 20); // small on disk
        // Each case overwrites the same file, so the reading has to happen inside the loop, before
        // the next case is written.
        auto r = readScriptBlocks(path);
        if (c.failure.empty()) {
            ASSERT_TRUE(r) << r.error().message();
            EXPECT_EQ(r->size(), c.blocks);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.failure);
        }
    }
}

// Word tables small on disk and under the element cap, yet past what a
// script's tables hold: a row's cells are counted before the row is made,
// a cell's lines before they are split, and every cell and line of the
// document against the table and paragraph caps.
TEST(Docx, TablesPastTheirCapsAreRefused)
{
    TempDir dir;
    std::string head = wordDocument("");
    head.resize(head.size() - std::string_view("</w:body></w:document>").size());
    const std::string tail = "</w:body></w:document>";
    // The prefixes open table and row, then a cell, and the matching ends close them in reverse.
    // Each case can thus repeat its filler at exactly the level whose cap it tests.
    const std::string row = head + "<w:tbl><w:tr>";
    const std::string rowEnd = "</w:tr></w:tbl>" + tail;
    const std::string cell = row + "<w:tc>";
    const std::string cellEnd = "</w:tc>" + rowEnd;
    // One row with a single cell of 1000 empty paragraphs. Repeated 101 times it makes 101,000
    // lines, past the 100,000 paragraphs of a script, though each cell is far below 10,000 lines
    // and the table has only 101 cells.
    std::string thousandLines = "<w:tr><w:tc>";
    for (int i = 0; i < 1000; ++i)
        thousandLines += "<w:p/>";
    thousandLines += "</w:tc></w:tr>";
    // Limits are tried at the cap and one past it. Line breaks count towards a cell's lines just
    // as paragraphs do, and a row without cells still counts against the table's cell cap, so
    // MaxTableCells empty rows pass and one more is refused.
    struct Case {
        std::string name;
        std::string head, fill;
        std::size_t count;
        std::string tail;
        std::string failure; // else one table
    } cases[] = {
        { "the widest row", row, "<w:tc>" + para(run("格")) + "</w:tc>", MaxRowCells, rowEnd, "" },
        { "a cell more", row, "<w:tc>" + para(run("格")) + "</w:tc>", MaxRowCells + 1, rowEnd,
            "讲稿表格有一行超过 1000 格，请确认选的是讲稿" },
        { "a cell of the most paragraphs", cell, "<w:p/>", MaxCellLines, cellEnd, "" },
        { "a paragraph more", cell, "<w:p/>", MaxCellLines + 1, cellEnd, "讲稿表格有一格超过 10000 行，请确认选的是讲稿" },
        { "a million line breaks in a cell", cell + "<w:p><w:r>", "<w:br/>", 1000000, "</w:r></w:p>" + cellEnd,
            "讲稿表格有一格超过 10000 行，请确认选的是讲稿" },
        { "the most empty rows", head + "<w:tbl>", "<w:tr/>", MaxTableCells, "</w:tbl>" + tail, "" },
        { "an empty row more", head + "<w:tbl>", "<w:tr/>", MaxTableCells + 1, "</w:tbl>" + tail,
            "讲稿表格太大（超过 200000 格），请确认选的是讲稿" },
        { "more lines in cells than a script has paragraphs", head + "<w:tbl>", thousandLines, 101, "</w:tbl>" + tail,
            "讲稿段落太多（超过 100000 段），请确认选的是讲稿" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir.path("tables.docx");
        fixtures::writeDocxFilled(path, c.head, c.fill, c.count, c.tail);
        EXPECT_LT(std::filesystem::file_size(path), 2u << 20); // small on disk
        auto r = readScriptBlocks(path);
        if (c.failure.empty()) {
            ASSERT_TRUE(r) << r.error().message();
            ASSERT_EQ(r->size(), 1u);
            EXPECT_FALSE(r->front().table.empty());
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.failure);
        }
    }
}

// Markup just under the token cap reads; the cap holds whatever the size of
// the pieces the tokenizer is fed.
TEST(XMLTree, TokenCap)
{
    // One copy fits under the 1500-byte cap and two together do not. The first case holds two
    // copies in separate tokens and still reads, because the cap applies to each token and not to
    // their sum.
    const std::string big(1000, 'v');
    struct Case {
        std::string xml;
        std::string failure;
    } cases[] = {
        { "<r><t>" + big + "</t><a val=\"" + big + "\"/></r>", "" },
        { "<r><a val=\"" + big + big + "\"/></r>", "one piece of markup longer than 1500 bytes" },
        { "<r><!--" + big + big + "--></r>", "one piece of markup longer than 1500 bytes" },
        { "<r><t>" + big + big + "</t></r>", "a text run longer than 1500 bytes" },
        { "<r><b>" + big + big + "</b></r>", "" }, // text outside "t" is not kept
    };
    for (const auto& c : cases) {
        // The first three sizes are shorter than one copy of the filler, so a token always spans
        // several feeds; the last size hands over the whole document at once.
        for (std::size_t piece : { std::size_t(1), std::size_t(7), std::size_t(700), c.xml.size() }) {
            XMLTreeParser parser({ .depth = 10, .elements = 100, .token = 1500 });
            std::string_view rest(c.xml);
            core::Result<> fed;
            // Feeding stops at the first refusal, and finish() must still report that same failure
            // afterwards.
            while (!rest.empty() && fed) {
                fed = parser.feed(rest.substr(0, piece));
                // The last piece may be shorter than the step, and remove_prefix must not be given
                // more than what is left.
                rest.remove_prefix(std::min(piece, rest.size()));
            }
            auto tree = parser.finish();
            if (c.failure.empty()) {
                EXPECT_TRUE(tree) << piece << ": " << tree.error().message();
            } else {
                ASSERT_FALSE(tree) << c.failure;
                EXPECT_EQ(tree.error().message(), c.failure) << piece;
            }
        }
    }
}

TEST(XMLTree, LocalNamesValuesAndFind)
{
    auto tree = parseXMLTree("<x:doc xmlns:x=\"urn:a\" xmlns:y=\"urn:b\"><x:p y:val=\"1\" val=\"2\"><y:t>a<!-- c -->b<?pi x?></y:t></x:p>"
                             "<x:q><x:body val=\"in\"/></x:q><x:body val=\"out\"/></x:doc>");
    ASSERT_TRUE(tree) << tree.error().message();
    auto root = tree->root();
    // The tree's root is a nameless node above the document element, so a search from it can also
    // find the outermost element.
    EXPECT_EQ(root.name(), "");
    auto p = root.find("p");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->val(), "2"); // the last attribute named val, whatever its prefix
    auto t = root.find("t");
    ASSERT_TRUE(t);
    // The comment and the processing instruction split the character data, but the pieces are
    // joined without a gap and neither leaves text behind.
    EXPECT_EQ(t->text(), "ab");
    EXPECT_EQ(root.find("body")->val(), "in"); // depth first: children before later siblings
    EXPECT_FALSE(p->find("p"));                // the node itself is not tested
    // Counts doc, p, t, q and the two body elements; the nameless root is not included.
    EXPECT_EQ(tree->elementCount(), 6u);
}

TEST(XMLTree, FloodOfDistinctNamesStaysReadable)
{
    std::string xml = "<r>";
    // Gives 10,000 different names and as many different values, far more than the 4096 strings
    // that the tree may intern.
    for (int i = 0; i < 10000; ++i)
        xml += "<n" + std::to_string(i) + " val=\"v" + std::to_string(i) + "\"/>";
    xml += "<t>end</t></r>";
    auto tree = parseXMLTree(xml);
    ASSERT_TRUE(tree) << tree.error().message();
    EXPECT_LE(tree->internedCount(), 4096u);
    // Strings that come after the intern table is full must still read back correctly, so both a
    // late element and an early one, n17, are looked up.
    auto last = tree->root().find("n9999");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->val(), "v9999");
    EXPECT_EQ(tree->root().find("n17")->val(), "v17");
    EXPECT_EQ(tree->root().find("t")->text(), "end");
}

} // namespace
} // namespace speechscript
