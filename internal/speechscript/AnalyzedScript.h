#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"
#include "internal/speechscript/Script.h"

// Turning the model's analysed units into a script read by paragraph, and
// measuring how much of a file's text a script holds per language. Pure
// functions, safe from any thread.
namespace speechscript {

// One numbered line of a script file: the trimmed, non-blank text, and for a
// table cell where it stands ("表%d 第%d行第%d列"), empty for a paragraph.
struct AnalyzeLine {
    std::string Text;
    std::string Where;
    friend bool operator==(const AnalyzeLine&, const AnalyzeLine&) = default;
};

// One unit read from a model reply: every line it quotes and its texts.
struct AnalyzedUnit {
    int first = -1;            // the smallest line index quoted
    std::vector<int> lineIdx;  // every accepted line index, in reading order
    std::string section;       // the model's section title, trimmed
    std::map<std::string, std::string> texts;
    friend bool operator==(const AnalyzedUnit&, const AnalyzedUnit&) = default;
};

inline const core::Error ErrNoSentencesFound { "模型没有找到稿子里的句子" };

core::Result<Script> buildAnalyzedScript(const std::vector<AnalyzeLine>& lines, std::vector<AnalyzedUnit> units);

// The languages in byte order, 中文 first when present.
std::vector<std::string> alignOrder(const std::map<std::string, std::string>& texts);

// A short line starting like a section heading: a clock time, 一、, 第二部分,
// Ⅲ. or "IV. ".
bool isSectionHeading(std::string_view text);
// The heading's title: cut before a "--" that follows its first character.
std::string sectionTitleText(std::string_view text);
// The table and row part of a cell's place ("表1 第2行"), or nothing.
std::optional<std::string> tableRowKey(std::string_view where);

struct CoverageReport {
    // Languages of the file the script holds too little of, in byte order.
    std::vector<std::string> missing;
    // The script's share of the file's text, 0 to 1.
    double ratio = 0;
};

// How much of the file at `path` the script (absent: none) holds. Fails only
// when the file cannot be read.
core::Result<CoverageReport> Coverage(const std::string& path, const Script* script, std::stop_token stop = {});
// The same on lines already read.
CoverageReport coverageOfLines(
    const std::vector<AnalyzeLine>& lines, const Script* script, const std::stop_token& stop = {});

} // namespace speechscript
