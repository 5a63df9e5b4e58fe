#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ui/script/ScriptCore.h"
#include "internal/ui/script/ScriptFunctions.h"
#include "internal/ui/script/ScriptState.h"

// Pre-translation: the target languages the script does not cover,
// translated ahead of the talk by one job per language, with their
// progress, stop and retry; and the operator's edits of unit texts.
// Threads: any.
namespace ui {

class ScriptPretranslator {
public:
    ScriptPretranslator(ScriptCore& core, ScriptState& state);
    ScriptPretranslator(const ScriptPretranslator&) = delete;
    ScriptPretranslator& operator=(const ScriptPretranslator&) = delete;

    // A unit's text in a language: the script's own, else its
    // pre-translation.
    std::string translation(std::int64_t unit, std::string_view lang) const;
    // The targets pre-translated (those the script leaves gaps in).
    std::vector<std::string> langs() const;
    void set(std::int64_t unit, const std::string& lang, std::string_view text);
    // An edit: of the script's column where it has one, else of the
    // pre-translation.
    void setUnitText(std::int64_t unit, const std::string& lang, std::string_view text);
    std::string note() const;
    // Starts the languages still missing; after a push, a language whose
    // last run failed is left to the other triggers.
    void ensure(bool afterPush);
    bool missing() const;
    void retry();
    // The running jobs' figures, the analysis's among them.
    std::vector<SpeechScriptProgress> progress() const;
    // Ends every running job, the analysis too, as a passed deadline would.
    void stop();

private:
    void run(ScriptRecord::ScriptPtr script, std::uint64_t id, std::string lang, core::Context ctx,
        std::optional<meetingdomain::LLMEndpoint> endpoint);
    void finish(std::uint64_t id, const std::string& lang, std::optional<std::vector<std::string>> list,
        const core::Error& err);

    ScriptCore& m_core;
    ScriptState& m_state;
};

} // namespace ui
