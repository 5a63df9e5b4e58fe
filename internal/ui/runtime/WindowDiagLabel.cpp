#include "internal/ui/runtime/WindowDiagLabel.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace ui {

namespace {
struct LabelTable {
    std::shared_mutex mu;
    std::unordered_map<const void*, std::string> labels;
};

LabelTable& table()
{
    // Never destroyed: windows may be labelled from threads still running at exit.
    static auto* t = new LabelTable;
    return *t;
}
}

void setWindowDiagLabel(const void* window, std::string_view label)
{
    if (!window || label.empty())
        return;
    auto& t = table();
    std::unique_lock lk(t.mu);
    t.labels.insert_or_assign(window, std::string(label));
}

std::string windowDiagLabel(const void* window)
{
    if (!window)
        return "nil";
    auto& t = table();
    std::shared_lock lk(t.mu);
    auto it = t.labels.find(window);
    return it == t.labels.end() ? std::string("unknown") : it->second;
}

} // namespace ui
