#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "internal/core/Result.h"
#include "internal/speechscript/Script.h"

// The standard script template: a Word document with a title, a note and one
// table (a speaker column, one column per language, one row per unit, a dark
// spanning row where a section begins) that the table reader reads back.
// Pure apart from writing the one file, safe from any thread.
namespace speechscript {

// Writes the template of the script to `path`. The file appears complete or
// not at all: it is written under a temporary name in the same folder and
// renamed into place.
core::Result<> WriteTemplateDocx(const Script* script, const std::filesystem::path& path);

// The main document part of the template.
std::string templateDocumentXML(const Script& script);

// A table cell holding one paragraph per line of `text`; `span` above 1 and a
// non-empty `shading` are written only when given.
std::string templateCell(std::string_view text, int width, int span, std::string_view shading, int size, bool bold,
    std::string_view color);

// A paragraph with one run of `text` (none for an empty text).
std::string templatePara(std::string_view text, int size, bool bold, std::string_view color,
    std::string_view align = "left");

// Text for XML character data and attribute values: the five markup
// characters but the apostrophe as entities, characters XML forbids dropped.
std::string xmlEscape(std::string_view text);

} // namespace speechscript
