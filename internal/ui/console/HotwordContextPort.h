#pragma once

#include <string>
#include <vector>

namespace ui {

// What the operator's hot words are merged with and who follows the merged
// list: the meeting scene's recognition terms, and the recognition context
// once the engines took the list. UI thread.
class HotwordContextPort {
public:
    virtual ~HotwordContextPort() = default;
    virtual std::vector<std::string> sceneTerms() const = 0;
    // The engines took the list: the recognition context follows.
    virtual void hotwordsApplied(const std::vector<std::string>& list) = 0;
};

} // namespace ui
