/*
 * Gives each language key a lasting slot number and registers the font configured for each label
 * under that number.
 */
#include "internal/ui/shell/LanguageFontSlots.h"

#include "internal/translate/Languages.h"

namespace ui {

int LanguageFontSlots::slotFor(std::string_view label)
{
    const std::string key = translate::normalizedLangKey(label);
    if (key.empty())
        return 0;
    std::lock_guard lk(m_mu);
    // The first key gets 1000 and the next new one 1001; asking for the first again finds its
    // entry, returns 1000 and leaves m_next alone.
    auto [it, added] = m_slots.try_emplace(key, m_next);
    if (added)
        ++m_next;
    return it->second;
}

void LanguageFontSlots::registerAll(const std::vector<std::string>& labels, const LanguageFontConfig& config,
    const std::vector<DisplayFontOption>& options, const std::function<void(int slot, const std::string& path)>& setFont)
{
    for (const auto& label : labels) {
        const int slot = slotFor(label);
        if (slot <= 0 || !setFont)
            continue;
        auto resolved = resolveDisplayFont(options, config.get(label));
        setFont(slot, resolved.found ? resolved.path : std::string());
    }
}

} // namespace ui
