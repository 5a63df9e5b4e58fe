#pragma once

#include <string>
#include <vector>

namespace speechscript {

// A table cell is a list of lines; a row a list of cells.
using Cell = std::vector<std::string>;
using Row = std::vector<Cell>;

// One paragraph or one table of a script file, in document order. A
// paragraph block has an empty table; a table block has empty text fields.
struct Block {
    std::string para;    // the whole paragraph, trimmed; "\n" inside kept
    std::string heading; // Word: the bold lead-in of a paragraph going on in plain text
    std::string body;    // the text after the lead-in (Word) or the whole line (text files)
    bool allBold = false; // Word: all visible text bold; text files: a "#" heading
    std::vector<Row> table;

    friend bool operator==(const Block&, const Block&) = default;
};

} // namespace speechscript
