#pragma once

#include <string>
#include <vector>

#include "internal/speechscript/Block.h"

// Blocks written out in the tests of the script readers.
namespace speechscript::fixtures {

inline Block paragraph(std::string text, bool allBold = false)
{
    Block b;
    b.para = text;
    b.body = std::move(text);
    b.allBold = allBold;
    return b;
}

// A paragraph with a bold lead-in that goes on in plain text.
inline Block leadIn(std::string heading, std::string body)
{
    Block b;
    b.para = heading + body;
    b.heading = std::move(heading);
    b.body = std::move(body);
    return b;
}

inline Block table(std::vector<Row> rows)
{
    Block b;
    b.table = std::move(rows);
    return b;
}

} // namespace speechscript::fixtures
