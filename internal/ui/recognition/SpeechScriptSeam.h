#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

// What recognition asks of speech-script mode. This base answers as script
// mode that is switched off (nothing taken, nothing routed, no extra
// languages); script mode overrides it. Called from the UI thread and from
// the recognition session tasks, so an override guards its own state.
class SpeechScriptSeam {
public:
    virtual ~SpeechScriptSeam() = default;

    virtual bool Enabled() const { return false; }
    // The interim text and whether it is to be shown live.
    virtual std::pair<std::string, bool> InterimText(std::string_view text, std::string_view /*language*/)
    {
        return { std::string(text), true };
    }
    // Whether script mode takes a final text (it is then not committed).
    virtual bool MatchFinalDrops(std::string_view /*text*/, std::string_view /*language*/) { return false; }
    // The spoken language a committed text is routed to; "" when not routed.
    virtual std::string UtteranceLanguage(std::string_view /*language*/, std::string_view /*text*/) { return {}; }
    virtual bool LooksLikeScript(std::string_view /*text*/, std::string_view /*language*/) const { return false; }
    // The languages spoken in the script; more than one means several.
    virtual std::vector<std::string> MultiLanguageSpeech() const { return {}; }
    // The script's spoken languages while script mode is on.
    virtual std::vector<std::string> RecognitionLanguages() const { return {}; }
    virtual void EnsurePretranslations() {}
};

} // namespace ui
