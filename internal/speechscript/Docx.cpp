/*
 * Turns a .docx, given as bytes or as a path, into blocks. Both entry points open a read-only
 * archive and hand it to blocksOfArchive, which streams the main part through the XML parser and
 * passes the body element to collectBlocks. One ScriptCounts then travels through collectInto,
 * tableCells and cellLines, so its counts run over the whole document and not over one table.
 * Paragraph text comes from paragraphText, while headingAndBody walks the runs a second time to
 * tell a bold lead-in from plain text. The first failure ends the reading.
 */
#include "internal/speechscript/Docx.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include <zip.h>

#include "internal/core/Strings.h"
#include "internal/speechscript/FileAccess.h"

namespace speechscript {

namespace {

struct ZipCloser {
    // Discarding closes the archive without writing anything back and, unlike zip_close, cannot
    // fail and leave it open.
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

core::Error zipError(int code)
{
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    // The text belongs to e, so it is copied into the error before zip_error_fini releases it.
    core::Error out(zip_error_strerror(&e));
    zip_error_fini(&e);
    return out;
}

core::Error notDocx(const core::Error& cause)
{
    return core::Error(std::string(NotDocxPrefix) + cause.message(), cause);
}

core::Error wordRead(const core::Error& cause)
{
    return core::Error(std::string(WordReadPrefix) + cause.message(), cause);
}

core::Result<std::vector<Block>> blocksOfArchive(zip_t* archive, const std::stop_token& stop)
{
    zip_int64_t entry = -1;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // The raw flag compares the name as stored, with no character set conversion.
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (name && std::strcmp(name, "word/document.xml") == 0)
            entry = i; // the last one of several
    }
    if (entry < 0)
        return std::unexpected(ErrNoDocumentPart);
    // Declared inside this function, so the entry is closed before the caller's Archive is
    // discarded.
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, static_cast<zip_uint64_t>(entry), 0));
    if (!file)
        return core::fail(zip_error_strerror(zip_get_error(archive)));

    zip_stat_t st;
    // The size is the archive's own statement, so it serves only as a hint, cut to the cap; it
    // stays 0 when unknown. The loop below counts the real bytes.
    std::size_t hint = 0;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(entry), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
        hint = static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, MaxDocumentPartBytes));
    XMLTreeParser parser({}, hint);
    std::string buffer(1u << 20, '\0');
    std::size_t total = 0;
    while (total < MaxDocumentPartBytes) {
        // Shortens the last read so that total never passes the cap; reaching it ends the loop
        // without an error, and finish() judges what was fed.
        auto want = std::min(buffer.size(), MaxDocumentPartBytes - total);
        zip_int64_t n = zip_fread(file.get(), buffer.data(), want);
        if (n < 0)
            return core::fail(zip_file_strerror(file.get()));
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
        TRY(stillWanted(stop));
        if (auto fed = parser.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !fed)
            return std::unexpected(wordRead(fed.error()));
    }
    auto tree = parser.finish();
    if (!tree)
        return std::unexpected(wordRead(tree.error()));
    auto body = tree->root().find("body");
    if (!body)
        return std::unexpected(ErrNoBody);
    return collectBlocks(*body, stop);
}

// Elements that LeadIn::walk descends into to find runs; a name added here makes its runs count
// for heading and body.
bool isRunWrapper(std::string_view name)
{
    return name == "ins" || name == "sdt" || name == "smartTag" || name == "customXml" || name == "fldSimple"
        || name == "hyperlink" || name == "sdtContent";
}

bool isBold(XMLNode run)
{
    for (auto child : run.children()) {
        if (child.name() != "rPr")
            continue;
        // Only the first rPr counts.
        for (auto p : child.children()) {
            if (p.name() != "b")
                continue;
            auto v = core::toLowerAscii(p.val());
            // The element alone switches bold on; only 0, off or false, in any letter case,
            // switches it off.
            return v != "0" && v != "off" && v != "false";
        }
        return false;
    }
    return false;
}

// Collects runs in order, into lead until the first visible run that is not bold, then into body
// for good. Bold "A:", plain "hello", bold "!" give the lead "A:" and the body "hello!".
struct LeadIn {
    std::string lead;
    std::string body;
    bool visible = false;
    bool plain = false;

    void walk(XMLNode node)
    {
        for (auto child : node.children()) {
            if (child.name() == "r")
                run(child);
            else if (isRunWrapper(child.name()))
                walk(child);
        }
    }

    void run(XMLNode r)
    {
        auto text = paragraphText(r);
        // A run of white space changes no flag and joins the side in use, so a plain space between
        // two bold words does not end the lead-in.
        if (!core::trimSpace(text).empty()) {
            visible = true;
            if (!isBold(r))
                plain = true;
        }
        (plain ? body : lead) += text;
    }
};

void appendText(XMLNode node, std::string& out)
{
    for (auto child : node.children()) {
        auto name = child.name();
        if (name == "t")
            out += child.text();
        else if (name == "br" || name == "cr")
            out += '\n';
        else if (name == "tab")
            out += ' ';
        else if (name != "delText" && name != "instrText")
            appendText(child, out);
    }
}

// A cell's lines: each paragraph's text cut at its line feeds, counted
// before they are made.
core::Result<> cellLines(XMLNode node, Cell& lines, ScriptCounts& counts)
{
    for (auto child : node.children()) {
        auto name = child.name();
        if (name == "p") {
            auto text = paragraphText(child);
            // One more than the line feeds: "a\nb" counts 2, and a paragraph without text still
            // counts 1.
            const auto n = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
            // Written as a subtraction that cannot wrap: each earlier paragraph passed this same
            // test, so lines never holds more than the cap.
            if (n > MaxCellLines - lines.size())
                return std::unexpected(ErrCellTooLong);
            TRY(counts.paragraphs(n));
            for (auto& line : core::split(text, "\n")) {
                TRY(counts.sentences(line));
                lines.push_back(std::move(line));
            }
        } else if (name == "tc" || name == "tr" || name == "sdt" || name == "tbl" || name == "customXml"
            || name == "sdtContent") {
            // Nested tables add to the same lines, under the outer cell's cap; their rows and
            // cells do not go through counts.row.
            TRY(cellLines(child, lines, counts));
        }
    }
    return {};
}

core::Result<> collectInto(XMLNode node, std::vector<Block>& out, ScriptCounts& counts)
{
    for (auto child : node.children()) {
        auto name = child.name();
        if (name == "p") {
            // Every builder passes over an empty paragraph: it makes no block.
            auto text = paragraphText(child);
            auto para = core::trimSpace(text);
            if (para.empty())
                continue;
            TRY(counts.block());
            TRY(counts.sentences(para));
            Block b;
            b.para = std::string(para);
            // Works from the element and not from para, because the bold marks are on the runs.
            auto hb = headingAndBody(child);
            b.heading = std::move(hb.heading);
            b.body = std::move(hb.body);
            b.allBold = hb.allBold;
            out.push_back(std::move(b));
        } else if (name == "tbl") {
            TRY(counts.block());
            Block b;
            b.table = TRY(tableCells(child, counts));
            out.push_back(std::move(b));
        } else if (name == "sdt" || name == "customXml" || name == "sdtContent") {
            // Sharing out and counts keeps the inner blocks in document order and under the same
            // limits.
            TRY(collectInto(child, out, counts));
        }
    }
    return {};
}

} // namespace

std::string paragraphText(XMLNode node)
{
    std::string out;
    appendText(node, out);
    return out;
}

HeadingAndBody headingAndBody(XMLNode paragraph)
{
    LeadIn l;
    l.walk(paragraph);
    if (l.plain)
        return { std::string(core::trimSpace(l.lead)), std::string(core::trimSpace(l.body)), false };
    // No visible plain run was met, so lead holds all the text and becomes the body, with no
    // heading. visible keeps a paragraph without visible runs from being called all bold.
    return { {}, std::string(core::trimSpace(l.lead)), l.visible };
}

core::Result<std::vector<Row>> tableCells(XMLNode table, ScriptCounts& counts)
{
    std::vector<Row> rows;
    for (auto tr : table.children()) {
        if (tr.name() != "tr")
            continue;
        // A first pass counts the cells, so that a row over the limit is refused before memory is
        // reserved for it.
        std::size_t cells = 0;
        for (auto tc : tr.children())
            cells += tc.name() == "tc" ? 1 : 0;
        TRY(counts.row(cells));
        Row row;
        row.reserve(cells);
        for (auto tc : tr.children()) {
            if (tc.name() != "tc")
                continue;
            Cell lines;
            TRY(cellLines(tc, lines, counts));
            row.push_back(std::move(lines));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

core::Result<std::vector<Block>> collectBlocks(XMLNode body, std::stop_token stop)
{
    std::vector<Block> out;
    ScriptCounts counts(std::move(stop));
    TRY(collectInto(body, out, counts));
    return out;
}

core::Result<std::vector<Block>> docxBlocks(std::string_view bytes, std::stop_token stop)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads the caller's bytes in place, so they
    // must stay valid until the blocks are built, which happens before this function returns.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        core::Error e(zip_error_strerror(&error));
        zip_error_fini(&error);
        return std::unexpected(notDocx(e));
    }
    Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        core::Error e(zip_error_strerror(&error));
        zip_error_fini(&error);
        // Only a successful open hands the source to the archive; after a failure it still has to
        // be freed here.
        zip_source_free(source);
        return std::unexpected(notDocx(e));
    }
    zip_error_fini(&error);
    return blocksOfArchive(archive.get(), stop);
}

core::Result<std::vector<Block>> docxFileBlocks(const std::filesystem::path& path, std::stop_token stop)
{
    int fd = TRY(openForReading(path));
    int code = 0;
    Archive archive(zip_fdopen(fd, ZIP_RDONLY, &code));
    // libzip takes over the descriptor only when the open succeeds, so it is closed here on
    // failure and must not be closed after success.
    if (!archive) {
        ::close(fd);
        return std::unexpected(notDocx(zipError(code)));
    }
    return blocksOfArchive(archive.get(), stop);
}

} // namespace speechscript
