/*
 * Turns the blocks of a document into a Script, choosing a reader by trial: cue sheet first, then
 * paragraphs if no table is left after transposed ones are normalized, and otherwise TableReader.
 * TableReader makes two passes. The first walks the blocks in order, gathering section titles,
 * header names, spoken languages and cleaned rows; the second, finish, names the language columns
 * from the text of the whole document and cuts the rows into units. Column names must be settled
 * before units are built, because they are the keys of each unit's text.
 */
#include "internal/speechscript/TableScript.h"

#include <algorithm>
#include <map>
#include <optional>
#include <span>

#include "internal/core/Strings.h"
#include "internal/speechscript/CueScript.h"
#include "internal/speechscript/ParagraphScript.h"
#include "internal/speechscript/ScriptFile.h"
#include "internal/speechscript/ScriptRules.h"
#include "internal/speechscript/ScriptTables.h"
#include "internal/speechscript/StageDirections.h"

namespace speechscript {

namespace {

// One kept row, holding language columns alone. A section of -1 means no title came before it, and
// row counts from 1 within a section or table.
struct RawRow {
    std::int64_t section = -1;
    std::int64_t row = 0;
    std::vector<Cell> cells;
};

bool contains(const std::vector<std::size_t>& v, std::size_t x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}

// The columns as flags, looked up per cell: a wide row costs its width,
// not its square.
std::vector<bool> maskOf(const std::vector<std::size_t>& columns)
{
    // Ends at the highest listed column, so {0, 2} gives three flags and no columns give none;
    // callers compare the index with the size before looking.
    std::vector<bool> mask;
    for (auto c : columns) {
        if (c >= mask.size())
            mask.resize(c + 1, false);
        mask[c] = true;
    }
    return mask;
}

bool blankCell(const Cell& cell)
{
    return core::trimSpace(core::join(cell, "")).empty();
}

void addOnce(std::vector<std::string>& list, const std::string& v)
{
    if (std::find(list.begin(), list.end(), v) == list.end())
        list.push_back(v);
}

std::vector<std::string> trimmedLines(const Cell& cell)
{
    std::vector<std::string> out;
    for (const auto& line : cell) {
        auto t = core::trimSpace(line);
        if (!t.empty())
            out.emplace_back(t);
    }
    return out;
}

// The language of column c: a header names it only where detection cannot
// tell it apart (nothing found, a Latin-script language read as English,
// Cantonese read as Chinese).
std::string columnLang(const std::string& detected, const std::string& header)
{
    // Detection wins in the remaining cases: 日语 detected under a header 中文 stays 日语, while 中文
    // detected under 粤语 becomes 粤语.
    if (header.empty())
        return detected;
    if (detected.empty() || (detected == "英语" && isLatinScriptLang(header)) || (detected == "中文" && header == "粤语"))
        return header;
    return detected;
}

// The table reader: one column per language, one row per sentence.
class TableReader {
public:
    explicit TableReader(std::stop_token stop)
        : m_stop(std::move(stop))
    {
    }

    core::Result<Script> read(const std::vector<Block>& blocks)
    {
        for (const auto& block : blocks) {
            TRY(stillWanted(m_stop));
            if (block.table.empty())
                paragraph(block);
            else
                TRY(table(block.table));
        }
        // Must come before the limit check, which divides by the number of rows. Dividing rather
        // than multiplying also keeps the comparison from overflowing.
        if (m_rows.empty())
            return std::unexpected(ErrNoScriptTable);
        // Every unit gets a text for every column, so the script grows with
        // rows times columns: one wide row over many narrow ones is as
        // large as a full table of that width.
        if (m_width > MaxTableCells / m_rows.size())
            return std::unexpected(ErrTableTooLarge);
        return finish();
    }

private:
    void paragraph(const Block& block)
    {
        auto t = std::string(core::trimSpace(block.para));
        if (t.empty() || isStageDirection(t))
            return;
        // The latest paragraph wins as the heading of the next table, while the first one in the
        // document stays the candidate for its title.
        m_pending = t;
        if (!m_titleCandidate)
            m_titleCandidate = t;
    }

    core::Result<> table(const std::vector<Row>& all)
    {
        std::int64_t section = -1;
        std::span<const Row> rows(all);
        // A title inside the table takes precedence over the paragraph above it, and its row is
        // taken off so that the header becomes row 0.
        if (auto title = titleRow(all); !title.empty()) {
            m_script.Sections.push_back(title);
            section = lastSection();
            rows = rows.subspan(1);
        } else if (!m_pending.empty()) {
            m_script.Sections.push_back(m_pending);
            section = lastSection();
        }
        std::size_t width = 0;
        for (const auto& r : rows)
            width = std::max(width, r.size());
        // A table without a header inherits the note columns of the last header if it has the same
        // width, as when one long table is split in two. With another width, its columns are taken
        // as languages.
        std::vector<std::size_t> notes = width == m_noteWidth ? m_notes : std::vector<std::size_t> {};
        std::vector<bool> noteMask = maskOf(notes);
        std::int64_t counter = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            TRY(stillWanted(m_stop));
            const auto& row = rows[i];
            if (i == 0) {
                auto flat = flatCells(row);
                if (looksLikeHeader(flat)) {
                    header(flat, width);
                    notes = m_notes;
                    noteMask = maskOf(notes);
                    continue;
                }
            }
            std::vector<Cell> langCells;
            if (!notes.empty()) {
                if (auto title = sectionRowTitle(row, notes); !title.empty()) {
                    // No row has been kept since this section was opened, so its title is replaced
                    // instead of leaving an empty section behind. Two title rows in succession
                    // therefore yield one section with the second title.
                    if (counter == 0 && section >= 0 && section == lastSection()) {
                        m_script.Sections.back() = title;
                    } else {
                        m_script.Sections.push_back(title);
                        section = lastSection();
                    }
                    counter = 0;
                    continue;
                }
                for (std::size_t c = 0; c < row.size(); ++c) {
                    if (c < noteMask.size() && noteMask[c]) {
                        for (const auto& l : speakerLangs(core::join(row[c], " ")))
                            addOnce(m_spoken, l);
                    } else {
                        // Language cells close up to the left, giving the same numbering that
                        // header uses for its names: with column 0 a note, column 1 becomes
                        // language 0.
                        langCells.push_back(row[c]);
                    }
                }
            } else {
                langCells = row;
            }
            langCells = withoutStageDirections(langCells);
            // Also true for a row with no cells at all. Dropped rows do not advance the counter,
            // and a kept row has at least one cell, which makes m_width at least 1 in finish.
            if (std::all_of(langCells.begin(), langCells.end(), blankCell))
                continue;
            m_width = std::max(m_width, langCells.size());
            m_rows.push_back(RawRow { section, ++counter, std::move(langCells) });
        }
        // A heading serves one table; the next table without a title of its own starts with
        // section -1.
        m_pending.clear();
        return {};
    }

    void header(const std::vector<std::string>& flat, std::size_t width)
    {
        m_notes = noteColumns(flat);
        m_noteWidth = width;
        const auto noteMask = maskOf(m_notes);
        std::size_t index = 0;
        for (std::size_t c = 0; c < flat.size(); ++c) {
            if (c < noteMask.size() && noteMask[c])
                continue;
            // The first name given to a column stays when later tables carry headers too. The
            // index advances past unnamed columns as well, so names keep to their position.
            if (auto lang = headerLang(flat[c]); !lang.empty())
                m_headerLangs.try_emplace(index, lang);
            ++index;
        }
    }

    std::int64_t lastSection() const { return static_cast<std::int64_t>(m_script.Sections.size()) - 1; }

    core::Result<Script> finish()
    {
        // A first paragraph that already became the first section title is not repeated as the
        // script's title.
        if (m_titleCandidate && !(!m_script.Sections.empty() && *m_titleCandidate == m_script.Sections.front()))
            m_script.Title = *m_titleCandidate;
        for (std::size_t c = 0; c < m_width; ++c) {
            std::vector<std::string> texts;
            for (const auto& r : m_rows) {
                if (c < r.cells.size())
                    texts.insert(texts.end(), r.cells[c].begin(), r.cells[c].end());
            }
            TRY(stillWanted(m_stop));
            auto h = m_headerLangs.find(c);
            auto detected = detectLang(texts, m_stop);
            TRY(stillWanted(m_stop));
            auto name = columnLang(detected, h != m_headerLangs.end() ? h->second : std::string());
            // Names must be unique since they key the text of a unit. Two columns detected as 中文
            // become 中文 and 中文2, the suffix being the column number counted from 1.
            if (name.empty())
                name = "第" + std::to_string(c + 1) + "列";
            if (std::find(m_script.Langs.begin(), m_script.Langs.end(), name) != m_script.Langs.end())
                name += std::to_string(c + 1);
            m_script.Langs.push_back(name);
        }
        const auto& langs = m_script.Langs;
        for (const auto& r : m_rows) {
            TRY(stillWanted(m_stop));
            std::vector<std::vector<std::string>> lines(langs.size());
            for (std::size_t c = 0; c < langs.size() && c < r.cells.size(); ++c)
                lines[c] = trimmedLines(r.cells[c]);
            std::size_t n = lines[0].size();
            // A row is split when its columns have equal line counts above one: 2 and 2 lines give
            // parts 1 and 2 of the same row, while 2 and 1 give a single unit with part 0 and
            // joined lines. A missing cell counts as zero lines and so prevents the split. A lone
            // column splits by its own lines.
            bool split = n > 1 && std::all_of(lines.begin() + 1, lines.end(), [&](const auto& l) { return l.size() == n; });
            if (split) {
                for (std::size_t k = 0; k < n; ++k) {
                    Unit unit { .Section = r.section, .Row = r.row, .Part = static_cast<std::int64_t>(k) + 1, .Text = {} };
                    for (std::size_t c = 0; c < langs.size(); ++c)
                        unit.Text[langs[c]] = lines[c][k];
                    m_script.Units.push_back(std::move(unit));
                }
                continue;
            }
            Unit unit { .Section = r.section, .Row = r.row, .Part = 0, .Text = {} };
            for (std::size_t c = 0; c < langs.size(); ++c)
                unit.Text[langs[c]] = JoinText(lines[c], langs[c]);
            m_script.Units.push_back(std::move(unit));
        }
        for (const auto& l : m_spoken) {
            // Speaker notes can name a language that has no column; such names are left out, so
            // Spoken refers to existing columns.
            if (std::find(langs.begin(), langs.end(), l) != langs.end())
                m_script.Spoken.push_back(l);
        }
        m_script.ByParagraph = false;
        return std::move(m_script);
    }

    std::stop_token m_stop;
    Script m_script;
    std::vector<RawRow> m_rows;
    // Keyed by language column, counted without the note columns.
    std::map<std::size_t, std::string> m_headerLangs;
    std::vector<std::size_t> m_notes;
    std::size_t m_noteWidth = 0;
    std::string m_pending;
    std::optional<std::string> m_titleCandidate;
    std::vector<std::string> m_spoken;
    std::size_t m_width = 0;
};

} // namespace

std::string titleRow(const std::vector<Row>& table)
{
    // The size test comes first because the second row is read next; without a header there, a
    // lone filled cell might be ordinary text.
    if (table.size() < 2 || !looksLikeHeader(flatCells(table[1])))
        return {};
    std::string title;
    int filled = 0;
    for (const auto& cell : flatCells(table[0])) {
        auto t = core::trimSpace(cell);
        if (!t.empty()) {
            ++filled;
            title = t;
        }
    }
    return filled == 1 ? title : std::string();
}

std::vector<std::size_t> noteColumns(const std::vector<std::string>& header)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (isNoteHeader(header[i]))
            out.push_back(i);
    }
    // If every column heads notes, none is treated as one, since no language column would remain.
    if (out.size() == header.size())
        out.clear();
    return out;
}

std::string sectionRowTitle(const Row& row, const std::vector<std::size_t>& notes)
{
    if (!contains(notes, 0))
        return {};
    auto flat = flatCells(row);
    if (flat.empty())
        return {};
    for (std::size_t i = 1; i < flat.size(); ++i) {
        if (!core::trimSpace(flat[i]).empty())
            return {};
    }
    auto title = std::string(core::trimSpace(flat[0]));
    // A speaker note such as 主持人（中英） can stand alone in the first column when the texts are blank,
    // so it is not taken for a section.
    if (title.empty() || isStageDirection(title) || !speakerLangs(title).empty())
        return {};
    return title;
}

core::Result<Script> buildScript(std::vector<Block> blocks, std::stop_token stop)
{
    // Has to look at the blocks before they are moved into the normalization below.
    if (auto cue = buildCueScript(blocks))
        return std::move(*cue);
    TRY(stillWanted(stop));
    // Moved along, not copied: a long table is tens of megabytes.
    auto normalized = normalizeTransposedTables(std::move(blocks));
    TRY(stillWanted(stop));
    bool anyTable = std::any_of(normalized.begin(), normalized.end(), [](const Block& b) { return !b.table.empty(); });
    if (!anyTable)
        return buildParagraphScript(normalized, stop);
    return TableReader(std::move(stop)).read(normalized);
}

core::Result<Script> ParseDocx(const std::string& path, std::stop_token stop)
{
    auto script = TRY(buildScript(TRY(readScriptBlocks(path, stop)), stop));
    TRY(checkUnits(script.Units.size()));
    script.Path = path;
    return script;
}

} // namespace speechscript
