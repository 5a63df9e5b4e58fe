#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/billing/Records.h"
#include "internal/core/Result.h"
#include "internal/meetingai/TermRecords.h"
#include "internal/ui/meeting/MeetingAIHistory.h"

namespace ui {

// What the console reads of the running meeting and where its corrections
// and terms go. Called on the UI thread.
class MeetingAIPanelPort {
public:
    using Done = std::function<void(const core::Error&)>;
    virtual ~MeetingAIPanelPort() = default;

    // The current meeting domain's label.
    virtual std::string sceneLabel() const = 0;
    // The selected account scene, 0 without one.
    virtual std::int64_t userSceneID() const = 0;
    virtual std::string speakerLang() const = 0;
    virtual std::vector<std::string> targetLangs() const = 0;

    // The message for the status label.
    virtual std::string applyASRCorrection(std::string_view language, const std::vector<meetingai::CorrectionFragment>& all,
        const std::vector<meetingai::CorrectionFragment>& chosen, std::int64_t sceneID, bool saveHotwords, bool addRules)
        = 0;
    // The message and the first fragment recorded.
    virtual std::pair<std::string, std::optional<meetingai::CorrectionFragment>> applyTranslationCorrection(
        const MeetingAITranslation& translation, std::string_view corrected) = 0;

    // The account's translation terms.
    virtual std::vector<billing::Terminology> terms() const = 0;
    // The meeting scene's own term lines; none when the scene has no such view.
    virtual std::optional<std::vector<std::string>> sceneTerms() const = 0;
    virtual void saveTerm(billing::Terminology term, Done done) = 0;
    virtual void updateTerm(billing::Terminology term, std::string_view newSource, std::string_view newTarget, Done done) = 0;
    virtual void deleteTerm(billing::Terminology term, Done done) = 0;
};

} // namespace ui
