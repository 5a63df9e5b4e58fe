#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/meetingai/Corrections.h"
#include "internal/translate/SensitiveWords.h"
#include "internal/ui/console/SettingsSyncPort.h"
#include "internal/ui/meeting/MeetingAIHistory.h"
#include "internal/ui/meeting/MeetingSceneSync.h"
#include "internal/ui/runtime/StatusLine.h"
#include "internal/ui/runtime/StringPrefs.h"

// What the meeting AI console's corrections do: the changed fragments go to
// the outbox as anonymous records, and a recognition correction may also
// become scene hot words and replacement rules. UI thread.
namespace ui {

// What a correction record says about the running system.
class CorrectionFacts {
public:
    virtual ~CorrectionFacts() = default;
    // correctionSceneName of the current meeting domain.
    virtual std::string sceneName() const = 0;
    // The recognition engine id ("none" without one) and its model.
    virtual std::string asrEngine() const = 0;
    virtual std::string asrModel() const = 0;
    virtual std::string translationProvider() const = 0;
    virtual std::string translatorName() const = 0;
};

struct MeetingAICorrectionParts {
    meetingai::CorrectionOutbox* outbox = nullptr; // required
    const CorrectionFacts* facts = nullptr;        // required
    MeetingSceneSync* sync = nullptr;
    // Asks recognition for a reconnect with a reason.
    std::function<void(std::string_view reason)> requestASRReconnect;
    StringPreferenceStore* prefs = nullptr;
    translate::ProtectionLists* lists = nullptr;
    // The audience displays show the rules' effect at once.
    std::function<void()> refreshTranslationDisplays;
    SettingsSyncPort* settingsSync = nullptr;
    StatusLine* status = nullptr;
};

class MeetingAICorrections {
public:
    explicit MeetingAICorrections(MeetingAICorrectionParts parts);

    // Uploads every fragment with a correct side; the chosen ones become hot
    // words of `sceneID` (0: general) and, when asked, replacement rules.
    // Returns the message for the console.
    std::string recordASRCorrection(std::string_view language, const std::vector<meetingai::CorrectionFragment>& all,
        const std::vector<meetingai::CorrectionFragment>& chosen, std::int64_t sceneID, bool saveHotwords, bool addRules);
    // The message and the first fragment recorded.
    std::pair<std::string, std::optional<meetingai::CorrectionFragment>> recordTranslationCorrection(
        const MeetingAITranslation& translation, std::string_view corrected);
    // Saves a new term through scene sync and records it as a "terminology"
    // correction at once, whatever the later result.
    void saveMeetingTerm(billing::Terminology term, std::function<void(const core::Error&)> done);

private:
    MeetingAICorrectionParts m_parts;
};

} // namespace ui
