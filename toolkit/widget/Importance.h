#pragma once

#include "toolkit/Theme.h"

namespace toolkit {

// How strongly a button or label stands out. The theme decides the colours.
enum class Importance { Medium, High, Low, Danger, Success, Warning };

// The colour that carries an importance: the fill of a button, the colour of
// a label's text (Medium: none for buttons, the foreground for text).
Color importanceColor(const Theme& theme, Importance importance);
// Colour of a label's text at that importance (Low is the muted placeholder
// colour, Medium the foreground).
Color importanceTextColor(const Theme& theme, Importance importance);

} // namespace toolkit
