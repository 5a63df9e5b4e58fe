#pragma once

#include <memory>
#include <string_view>

#include "internal/translate/SensitiveWords.h"
#include "internal/ui/live/LiveJoint.h"
#include "tests/ui/FakeTranslators.h"
#include "tests/ui/translation/RoadFakes.h"

// The translation road's recording neighbours and a scripted translator, as
// a test hands them to a live joint. A fixture derives from it, so the
// neighbours are its own members.
namespace livetest {

struct RecordingJointNeighbours {
    translate::ProtectionLists protection;
    roadtest::RecordingDisplays displays;
    roadtest::RecordingVoice voice;
    roadtest::RecordingLabels labels;
    roadtest::RecordingWindowOps windowOps;
    roadtest::RecordingArrivals arrivals;
    std::shared_ptr<roadtest::ScriptedTranslator> translator = std::make_shared<roadtest::ScriptedTranslator>("scripted");

    // The neighbours into `parts`; the provider "scripted" is the translator.
    void fillParts(ui::LiveJointParts& parts)
    {
        parts.recognition.testAudioEnabled = [] { return false; };
        parts.translation.protection = &protection;
        parts.translation.displays = &displays;
        parts.translation.voice = &voice;
        parts.translation.labels = &labels;
        parts.translation.windowOps = &windowOps;
        parts.translation.subtitleWindows = &arrivals;
        parts.translators = uitest::fakeTranslators({ "scripted" },
            [this](std::string_view) -> core::Result<std::shared_ptr<translate::Translator>> {
                return std::shared_ptr<translate::Translator>(translator);
            });
    }
};

} // namespace livetest
