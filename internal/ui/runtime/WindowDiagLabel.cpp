/*
 * Keeps window names in a map under a reader-writer lock: storing takes it exclusively, while
 * lookups share it and return a copy that needs no lock.
 */
#include "internal/ui/runtime/WindowDiagLabel.h"

#include <mutex>

namespace ui {

void WindowDiagLabels::set(const void* window, std::string_view label)
{
    if (!window || label.empty())
        return;
    std::unique_lock lk(m_mu);
    m_labels.insert_or_assign(window, std::string(label));
}

std::string WindowDiagLabels::of(const void* window) const
{
    if (!window)
        return "nil";
    std::shared_lock lk(m_mu);
    auto it = m_labels.find(window);
    return it == m_labels.end() ? std::string("unknown") : it->second;
}

} // namespace ui
