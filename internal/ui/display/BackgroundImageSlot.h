#pragma once

#include <atomic>

#include "internal/ui/display/BackgroundImageWindow.h"
#include "internal/ui/runtime/StringPrefs.h"

namespace ui {

struct SubtitleStyleHooks;
struct SubtitleWindowsDeps;
struct ProjectionSwitchesDeps;
class UITaskQueue;

// The display's parts reach the background image window through `slot`,
// read when they ask (null until it is attached). The after-login restore
// asks from a background task: it shows and clears on the UI queue.
using BackgroundImageSlot = std::atomic<BackgroundImageWindow*>;
void useBackgroundImage(SubtitleStyleHooks& hooks, const BackgroundImageSlot& slot);
void useBackgroundImage(SubtitleWindowsDeps& deps, const BackgroundImageSlot& slot);
void useBackgroundImage(ProjectionSwitchesDeps& deps, const BackgroundImageSlot& slot, UITaskQueue& ui,
    StringPreferenceStore* prefs);

} // namespace ui
