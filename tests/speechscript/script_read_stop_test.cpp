// Every way of reading a script file ends with core::ErrCanceled once its
// caller asked it to stop (the program quits, the window that asked closed),
// instead of reading on: each reader, the rules that build a script from
// what was read and the checks against the file.
// How soon a stop lands in the middle of a long read is measured in
// bench/script_read_stop_bench.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <stop_token>
#include <string>

#include "internal/core/Context.h"
#include "internal/speechscript/Analyze.h"
#include "internal/speechscript/AnalyzedScript.h"
#include "internal/speechscript/Docx.h"
#include "internal/speechscript/LangCheck.h"
#include "internal/speechscript/ScriptFile.h"
#include "internal/speechscript/TableScript.h"
#include "tests/speechscript/DocxFixture.h"

namespace {

using namespace speechscript;

// A token whose stop was asked for before any reading begins, so the tests do not depend on
// timing.
std::stop_token stopped()
{
    // Copies of a stop_source share one state, so the request made on s also holds for source. The
    // lambda runs once, at the first call.
    static std::stop_source source = [] {
        std::stop_source s;
        s.request_stop();
        return s;
    }();
    return source.get_token();
}

// Each file is first read without a stop, which proves that the later failures come from the token
// and not from the file.
TEST(ScriptReadingStop, EveryReaderEndsAsCancelledOnceAskedToStop)
{
    fixtures::TempDir dir;
    fixtures::writeBytes(dir.path("table.md"), "| 中文 | 英语 |\n| --- | --- |\n| 大家好。 | Hello. |\n| 谢谢。 | Thanks. |\n");
    fixtures::writeBytes(dir.path("paragraphs.txt"), "大家好，欢迎参加今天的会议。\nGood morning and welcome.\n");
    // These bytes are not valid UTF-8, so this file takes the reader through the GB18030
    // conversion as well.
    fixtures::writeBytes(dir.path("gb18030.txt"), std::string("\xB4\xF3\xBC\xD2\xBA\xC3\xA1\xA3\n", 9));
    fixtures::writeDocx(dir.path("table.docx"),
        fixtures::wordDocument("<w:tbl><w:tr><w:tc><w:p><w:r><w:t>中文</w:t></w:r></w:p></w:tc>"
                               "<w:tc><w:p><w:r><w:t>英语</w:t></w:r></w:p></w:tc></w:tr>"
                               "<w:tr><w:tc><w:p><w:r><w:t>大家好。</w:t></w:r></w:p></w:tc>"
                               "<w:tc><w:p><w:r><w:t>Hello.</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"));
    for (const char* name : { "table.md", "paragraphs.txt", "gb18030.txt", "table.docx" }) {
        SCOPED_TRACE(name);
        const std::string path = dir.path(name).string();
        ASSERT_TRUE(ParseDocx(path)) << "the file reads without a stop";
        // The three entry points are asked one after another, as each must pass the token on by
        // itself.
        auto blocks = readScriptBlocks(path, stopped());
        ASSERT_FALSE(blocks);
        EXPECT_TRUE(blocks.error().is(core::ErrCanceled)) << blocks.error().message();
        auto script = ParseDocx(path, stopped());
        ASSERT_FALSE(script);
        EXPECT_TRUE(script.error().is(core::ErrCanceled)) << script.error().message();
        auto lines = DocxLines(path, stopped());
        ASSERT_FALSE(lines);
        EXPECT_TRUE(lines.error().is(core::ErrCanceled));
    }
}

// Here the files are read without a stop and the token goes to the later steps alone, so a
// cancelled result must come from the building or checking itself.
TEST(ScriptReadingStop, WhatIsBuiltFromTheBlocksEndsAsCancelledToo)
{
    fixtures::TempDir dir;
    const std::string table = "| 中文 | 英语 |\n| --- | --- |\n| 大家好，欢迎参加今天的会议。我们开始吧。 | Welcome to the meeting. Let us begin. |\n";
    fixtures::writeBytes(dir.path("table.md"), table);
    const std::string path = dir.path("table.md").string();
    auto blocks = readScriptBlocks(path);
    ASSERT_TRUE(blocks);
    // The blocks hold a table, while the call below gets plain paragraphs, so both ways of
    // building a script are stopped.
    auto tables = buildScript(*blocks, stopped());
    ASSERT_FALSE(tables);
    EXPECT_TRUE(tables.error().is(core::ErrCanceled));
    auto paragraphs = buildScript(*textBlocks("大家好。\nHello.\n"), stopped());
    ASSERT_FALSE(paragraphs);
    EXPECT_TRUE(paragraphs.error().is(core::ErrCanceled));

    // Both checks compare a finished script with its file, so one is made first without a stop.
    auto script = ParseDocx(path);
    ASSERT_TRUE(script);
    // The checks read the file again, and a stop must come back as an error, not as a finding
    // about the script.
    auto verified = VerifyAgainstOriginal(&*script, path, stopped());
    ASSERT_FALSE(verified);
    EXPECT_TRUE(verified.error().is(core::ErrCanceled));
    auto coverage = Coverage(path, &*script, stopped());
    ASSERT_FALSE(coverage);
    EXPECT_TRUE(coverage.error().is(core::ErrCanceled));
}

} // namespace
