#include "internal/speechscript/ScriptFile.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <re2/re2.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/speechscript/Docx.h"
#include "internal/speechscript/FileAccess.h"

namespace speechscript {

namespace {

std::string decodeUTF16(std::string_view bytes, bool bigEndian)
{
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    std::size_t units = bytes.size() / 2; // an odd last byte is ignored
    auto unit = [&](std::size_t i) -> char32_t {
        auto a = static_cast<unsigned char>(bytes[2 * i]);
        auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return bigEndian ? (char32_t(a) << 8 | b) : (char32_t(b) << 8 | a);
    };
    for (std::size_t i = 0; i < units; ++i) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            char32_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                core::utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A lone surrogate has no UTF-8 form.
        core::utf8::append(out, (u >= 0xD800 && u <= 0xDFFF) ? core::utf8::RuneError : u);
    }
    return out;
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// GB18030 through ICU, stopping at the first invalid sequence rather than
// substituting it, so that a failure can be told apart.
std::optional<std::string> decodeGB18030(std::string_view bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open("gb18030", &status));
    if (U_FAILURE(status))
        return std::nullopt;
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::u16string utf16(bytes.size() + 1, u'\0');
    int32_t n = ucnv_toUChars(conv.get(), utf16.data(), static_cast<int32_t>(utf16.size()), bytes.data(),
        static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::string out(static_cast<std::size_t>(n) * 3, '\0');
    int32_t length = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(), n, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The text of a heading line ("#" to "######" and white space), else nothing.
std::optional<std::string_view> headingText(std::string_view line)
{
    std::size_t marks = 0;
    while (marks < line.size() && line[marks] == '#')
        ++marks;
    if (marks < 1 || marks > 6 || marks == line.size())
        return std::nullopt;
    std::size_t w;
    if (!core::isSpace(core::utf8::decode(line.substr(marks), w)))
        return std::nullopt;
    return core::trimSpace(line.substr(marks));
}

bool isSeparatorCell(std::string_view cell)
{
    static const RE2 separator(R"(^:?-{2,}:?$)");
    return RE2::FullMatch(re2::StringPiece(cell.data(), cell.size()), separator);
}

// Calls f with each cell of a table line's inside, split at "|", as views
// into the line: nothing is made of a cell that is not kept.
template<class F>
void forEachCell(std::string_view inside, F&& f)
{
    for (;;) {
        auto bar = inside.find('|');
        f(inside.substr(0, bar));
        if (bar == std::string_view::npos)
            return;
        inside.remove_prefix(bar + 1);
    }
}

// The lines of a cell: its text cut at every line-break tag and line feed,
// each piece without "**" and trimmed, empty pieces left out. Only kept
// lines are made, each counted before it is; a cell written with more than
// MaxCellLines lines, empty ones included, is refused once its line past
// the cap is reached, so a cell of millions of tags costs one pass.
core::Result<Cell> cellLinesOf(std::string_view cell, ScriptCounts& counts)
{
    static const RE2 lineBreak(R"((?i)<br\s*/?\s*>)");
    Cell lines;
    std::size_t written = 0;
    std::string cleaned;
    auto keep = [&](std::string_view piece) -> core::Result<> {
        if (++written > MaxCellLines)
            return std::unexpected(ErrCellTooLong);
        if (piece.find("**") != std::string_view::npos) {
            cleaned = core::replaceAll(piece, "**", "");
            piece = cleaned;
        }
        auto line = core::trimSpace(piece);
        if (line.empty())
            return {};
        TRY(counts.paragraphs(1));
        lines.emplace_back(line);
        return {};
    };
    // The text between two tags, cut again at its line feeds (a Word
    // paragraph keeps its breaks as line feeds).
    auto between = [&](std::string_view text) -> core::Result<> {
        for (;;) {
            auto feed = text.find('\n');
            TRY(keep(text.substr(0, feed)));
            if (feed == std::string_view::npos)
                return {};
            text.remove_prefix(feed + 1);
        }
    };
    const re2::StringPiece whole(cell.data(), cell.size());
    std::size_t at = 0;
    re2::StringPiece tag;
    // Tags are found left to right, each search going on after the last
    // tag, as a global replacement finds them.
    while (at < cell.size() && lineBreak.Match(whole, at, cell.size(), RE2::UNANCHORED, &tag, 1)) {
        const auto start = static_cast<std::size_t>(tag.data() - cell.data());
        TRY(between(cell.substr(at, start - at)));
        at = start + tag.size();
    }
    TRY(between(cell.substr(at)));
    return lines;
}

std::string flattenRow(const Row& row)
{
    std::vector<std::string> cells;
    cells.reserve(row.size());
    for (const auto& c : row)
        cells.push_back(core::join(c, " "));
    return core::join(cells, "|");
}

// A table block passed through (a Word table) counted as one read here.
core::Result<> countTable(const std::vector<Row>& table, ScriptCounts& counts)
{
    TRY(counts.block());
    for (const auto& row : table) {
        TRY(counts.row(row.size()));
        for (const auto& cell : row) {
            if (cell.size() > MaxCellLines)
                return std::unexpected(ErrCellTooLong);
            TRY(counts.paragraphs(cell.size()));
        }
    }
    return {};
}

} // namespace

std::string scriptExtension(std::string_view path)
{
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    auto slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos && slash > dot)
        return {};
    return core::toLowerAscii(path.substr(dot));
}

core::Result<std::vector<Block>> readScriptBlocks(const std::string& path, std::stop_token stop)
{
    auto ext = scriptExtension(path);
    if (ext == ".doc")
        return std::unexpected(ErrOldDoc);
    if (ext == ".docx")
        return markdownTables(TRY(docxFileBlocks(path, stop)), stop);
    if (ext != ".txt" && ext != ".md")
        return std::unexpected(ErrUnsupportedType);
    auto bytes = TRY(readFileCapped(path, MaxTextFileBytes, ErrTextTooLarge, stop));
    // Plain UTF-8, the usual case, is read where it lies.
    if (!startsWith(bytes, "\xEF\xBB\xBF") && !startsWith(bytes, "\xFF\xFE") && !startsWith(bytes, "\xFE\xFF")
        && core::utf8::valid(bytes))
        return markdownTables(TRY(textBlocks(bytes, stop)), stop);
    auto text = decodeText(bytes);
    TRY(stillWanted(stop));
    return markdownTables(TRY(textBlocks(text, stop)), stop);
}

std::string decodeText(std::string_view bytes)
{
    if (startsWith(bytes, "\xEF\xBB\xBF"))
        return core::utf8::toValid(bytes.substr(3));
    if (startsWith(bytes, "\xFF\xFE"))
        return decodeUTF16(bytes.substr(2), false);
    if (startsWith(bytes, "\xFE\xFF"))
        return decodeUTF16(bytes.substr(2), true);
    if (core::utf8::valid(bytes))
        return std::string(bytes);
    if (auto gb = decodeGB18030(bytes))
        return *gb;
    return core::utf8::toValid(bytes);
}

core::Result<std::vector<Block>> textBlocks(std::string_view text, std::stop_token stop)
{
    std::vector<Block> out;
    ScriptCounts counts(std::move(stop));
    std::string cleaned;
    // Line by line over the text itself: no copy of the whole, nor of each line.
    while (!text.empty()) {
        auto end = text.find('\n');
        auto raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        std::string_view line = raw;
        if (raw.find("**") != std::string_view::npos) {
            cleaned = core::replaceAll(raw, "**", "");
            line = cleaned;
        }
        line = core::trimSpace(line);
        if (line.empty() || startsWith(line, "```"))
            continue;
        bool heading = false;
        if (auto h = headingText(line)) {
            if (h->empty())
                continue;
            line = *h;
            heading = true;
        }
        TRY(counts.block());
        TRY(counts.sentences(line));
        Block b;
        b.allBold = heading;
        b.para = std::string(line);
        b.body = b.para;
        out.push_back(std::move(b));
    }
    return out;
}

core::Result<MarkdownLine> markdownRow(const Block& block, ScriptCounts& counts)
{
    if (!block.table.empty())
        return MarkdownLine {};
    auto line = core::replaceAll(core::trimSpace(block.para), "｜", "|");
    if (!startsWith(line, "|") || std::count(line.begin(), line.end(), '|') < 2)
        return MarkdownLine {};
    std::string_view inside(line);
    inside.remove_prefix(1);
    if (!inside.empty() && inside.back() == '|')
        inside.remove_suffix(1);
    // Counted before anything is split: a line of millions of bars is
    // refused after one pass over it.
    const std::size_t cells = static_cast<std::size_t>(std::count(inside.begin(), inside.end(), '|')) + 1;
    if (cells > MaxRowCells)
        return std::unexpected(ErrRowTooWide);
    MarkdownLine out { .tableLine = true, .row = {} };
    bool separator = true;
    forEachCell(inside, [&](std::string_view c) {
        auto t = core::trimSpace(c);
        separator = separator && (t.empty() || isSeparatorCell(t));
    });
    if (separator)
        return out;
    TRY(counts.row(cells));
    out.row.reserve(cells);
    core::Result<> made;
    forEachCell(inside, [&](std::string_view c) {
        if (!made)
            return;
        auto lines = cellLinesOf(c, counts);
        if (!lines)
            made = std::unexpected(lines.error());
        else
            out.row.push_back(std::move(*lines));
    });
    TRY(std::move(made));
    return out;
}

core::Result<MarkdownLine> markdownRow(const Block& block)
{
    ScriptCounts counts;
    return markdownRow(block, counts);
}

core::Result<std::vector<Block>> markdownTables(std::vector<Block> blocks, std::stop_token stop)
{
    ScriptCounts counts(std::move(stop));
    std::vector<Block> out;
    out.reserve(blocks.size());
    std::vector<Row> pending;
    std::string firstRow;
    auto close = [&] {
        if (pending.empty())
            return;
        Block table;
        table.table = std::move(pending);
        out.push_back(std::move(table));
        pending.clear();
    };
    for (auto& b : blocks) {
        auto line = TRY(markdownRow(b, counts));
        if (!line.tableLine) {
            close();
            if (b.table.empty())
                TRY(counts.block());
            else
                TRY(countTable(b.table, counts));
            out.push_back(std::move(b));
            continue;
        }
        if (line.row.empty())
            continue;
        auto flat = flattenRow(line.row);
        if (pending.empty()) {
            TRY(counts.block());
            firstRow = flat;
        } else if (flat == firstRow) {
            continue;
        }
        pending.push_back(std::move(line.row));
    }
    close();
    return out;
}

} // namespace speechscript
