#pragma once

#include <cstddef>
#include <stop_token>

#include "internal/core/Context.h"
#include "internal/core/Error.h"
#include "internal/core/Result.h"
#include "internal/speechscript/Sentences.h"

namespace speechscript {

// The most blocks a script file may give. A long bilingual script has a few
// thousand; the cap keeps a file of millions of tiny paragraphs or lines
// (small on disk, under every byte cap) from costing gigabytes of blocks.
// The lines of table cells count here too: each is a paragraph of the cell.
inline constexpr std::size_t MaxScriptBlocks = 100000;

// The most cells one table row may have. Word keeps a table to 63 columns
// and a script's table has a few; without the cap one long line of bars
// would be millions of cells.
inline constexpr std::size_t MaxRowCells = 1000;

// The most lines one table cell may have, empty ones and those of tables
// nested in it included. A whole speech laid out in one cell has a few
// thousand.
inline constexpr std::size_t MaxCellLines = 10000;

// The most cells all tables of a script file may hold, an empty row
// counting as one; the table reader holds its table to the same number of
// rows times columns. A script's table has a few thousand rows of a few
// columns.
inline constexpr std::size_t MaxTableCells = 200000;

// The most sentences a script file may hold, every language counted, and
// the most units a script may have: each unit a reader makes holds a
// sentence of the file at least, so a file within the cap gives a script
// within it. A long speech has two thousand sentences a language, a whole
// day of sessions in three languages some tens of thousands; the cap keeps
// one paragraph of hundreds of thousands of short sentences (a few
// megabytes on disk) from costing hundreds of megabytes of units, trackers
// and saved state.
inline constexpr std::size_t MaxScriptUnits = 100000;

inline const core::Error ErrTooManyBlocks { "讲稿段落太多（超过 100000 段），请确认选的是讲稿" };
inline const core::Error ErrRowTooWide { "讲稿表格有一行超过 1000 格，请确认选的是讲稿" };
inline const core::Error ErrCellTooLong { "讲稿表格有一格超过 10000 行，请确认选的是讲稿" };
inline const core::Error ErrTableTooLarge { "讲稿表格太大（超过 200000 格），请确认选的是讲稿" };
inline const core::Error ErrTooManySentences { "讲稿句子太多（超过 100000 句），请确认选的是讲稿" };
inline const core::Error ErrTooManyUnits { "讲稿太长（超过 100000 段），请确认选的是讲稿" };

// The script's units within MaxScriptUnits, else ErrTooManyUnits.
inline core::Result<> checkUnits(std::size_t units)
{
    if (units > MaxScriptUnits)
        return std::unexpected(ErrTooManyUnits);
    return {};
}

// Ends a reading its caller no longer wants (the program quits, the window
// that asked closed) with core::ErrCanceled.
inline core::Result<> stillWanted(const std::stop_token& stop)
{
    if (stop.stop_requested())
        return std::unexpected(core::ErrCanceled);
    return {};
}

// What one reading of a script file has made so far, counted before each
// piece is made, so that no cap is passed by more than one piece. Each
// count asks first whether the reading is still wanted, so a reader stops
// within a piece of its stop.
class ScriptCounts {
public:
    explicit ScriptCounts(std::stop_token stop = {})
        : m_stop(std::move(stop))
    {
    }
    // One more block (a paragraph or a table).
    core::Result<> block() { return paragraphs(1); }
    // `n` more paragraphs: blocks, or lines kept in table cells.
    core::Result<> paragraphs(std::size_t n)
    {
        TRY(stillWanted(m_stop));
        if (n > MaxScriptBlocks - m_paragraphs)
            return std::unexpected(ErrTooManyBlocks);
        m_paragraphs += n;
        return {};
    }
    // The sentences of a paragraph or of a line of a cell, counted where the
    // text lies before anything is made of it.
    core::Result<> sentences(std::string_view text)
    {
        TRY(stillWanted(m_stop));
        const std::size_t left = MaxScriptUnits - m_sentences;
        const std::size_t n = countSentences(text, left);
        if (n > left)
            return std::unexpected(ErrTooManySentences);
        m_sentences += n;
        return {};
    }
    // A row of `cells` cells that is to be kept.
    core::Result<> row(std::size_t cells)
    {
        TRY(stillWanted(m_stop));
        if (cells > MaxRowCells)
            return std::unexpected(ErrRowTooWide);
        const std::size_t counted = cells == 0 ? 1 : cells;
        if (counted > MaxTableCells - m_cells)
            return std::unexpected(ErrTableTooLarge);
        m_cells += counted;
        return {};
    }

private:
    std::stop_token m_stop;
    std::size_t m_paragraphs = 0;
    std::size_t m_cells = 0;
    std::size_t m_sentences = 0;
};

} // namespace speechscript
