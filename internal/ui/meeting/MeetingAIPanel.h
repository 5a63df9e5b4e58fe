#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/billing/Records.h"
#include "internal/core/Clock.h"
#include "internal/core/Result.h"
#include "internal/meetingai/Terms.h"
#include "internal/ui/meeting/MeetingAIHistory.h"
#include "internal/ui/runtime/UITaskQueue.h"
#include "toolkit/Application.h"
#include "toolkit/Window.h"

// The meeting AI console "会议 AI 控制台": the operator picks a recent
// sentence or translation, corrects it, and the changed words become
// anonymous corrections, hot words, replacement rules or meeting terms.
// Everything runs on the UI thread; the only other work is a clock tick
// that posts the once-a-second refresh.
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

struct MeetingAIPanelParts {
    std::shared_ptr<MeetingAIHistory> History; // required
    UITaskQueue* Enqueue = nullptr;            // required: where the refresh runs
    core::Clock* clock = nullptr;              // required: ticks the refresh
    std::shared_ptr<MeetingAIPanelPort> port;  // required
};

// A new console window, laid out, not yet shown. Its refresh ends when it
// closes.
std::shared_ptr<toolkit::Window> createMeetingAIPanel(toolkit::Application& app, MeetingAIPanelParts deps);

} // namespace ui
