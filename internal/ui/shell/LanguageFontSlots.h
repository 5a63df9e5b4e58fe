#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ui/overlay/FontFolders.h"
#include "internal/ui/overlay/LanguageFontConfig.h"

// Each subtitle language draws with its own display font: the language's
// key gets a slot number (its texts use it as tab width), and the theme maps
// the slot to the font the language font configuration names.
namespace ui {

inline constexpr int firstLanguageFontSlot = 1000;

class LanguageFontSlots {
public:
    // The slot of a language label (any spelling of one language shares
    // it); 0 for a label without a language key. Any thread.
    int slotFor(std::string_view label);

    // For each target label: the configured font, resolved among the
    // display-font options, registered for its slot (an empty path when it
    // does not resolve).
    void registerAll(const std::vector<std::string>& labels, const LanguageFontConfig& config,
        const std::vector<DisplayFontOption>& options, const std::function<void(int slot, const std::string& path)>& setFont);

private:
    std::mutex m_mu;
    std::map<std::string, int> m_slots;
    int m_next = firstLanguageFontSlot;
};

} // namespace ui
