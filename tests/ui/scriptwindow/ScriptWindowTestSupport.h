#pragma once

#include <string>
#include <utility>
#include <vector>

#include "internal/speechscript/Script.h"

// Scripts for the script window's tests: a few units in chosen columns.
namespace scriptwindowtest {

// `rows` gives each unit's cells in the order of `langs`; "" leaves a cell blank.
inline speechscript::Script scriptOf(std::vector<std::string> langs, const std::vector<std::vector<std::string>>& rows,
    std::string path = "/data/稿子.docx")
{
    speechscript::Script s;
    s.Path = std::move(path);
    s.Langs = std::move(langs);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        speechscript::Unit u;
        u.Row = static_cast<std::int64_t>(i + 1);
        for (std::size_t j = 0; j < s.Langs.size() && j < rows[i].size(); ++j)
            u.Text[s.Langs[j]] = rows[i][j];
        s.Units.push_back(std::move(u));
    }
    return s;
}

inline speechscript::Script chineseEnglish(std::string path = "/data/稿子.docx")
{
    return scriptOf({ "中文", "英语" }, { { "大家好", "Hello everyone" }, { "欢迎", "Welcome" } }, std::move(path));
}

} // namespace scriptwindowtest
