#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/Result.h"
#include "internal/speechscript/Script.h"
#include "internal/ui/script/ScriptCore.h"
#include "internal/ui/script/ScriptPretranslation.h"
#include "internal/ui/script/ScriptState.h"

// Getting a usable script: loading what the rules read, the model's
// analysis when they read too little, splitting long units, appending a
// further file and exporting the template. Threads: any.
namespace ui {

class ScriptPreparer {
public:
    ScriptPreparer(ScriptCore& core, ScriptState& state, ScriptPretranslator& pretranslator);
    ScriptPreparer(const ScriptPreparer&) = delete;
    ScriptPreparer& operator=(const ScriptPreparer&) = delete;

    // The file's script loaded as a plan loads one.
    core::Result<> load(const std::string& path);
    void loadScript(speechscript::Script script, const std::vector<std::string>& spoken);
    // On the caller's thread (a background task of the window).
    void analyzeNow();
    core::Result<> appendParsed(const std::string& path, std::optional<speechscript::Script> script,
        const core::Error& readErr, const std::vector<std::string>& spoken);
    core::Result<std::string> exportTemplate();

private:
    using ScriptPtr = ScriptRecord::ScriptPtr;

    void autoAnalyze(ScriptPtr script, std::uint64_t id);
    void splitLong(ScriptPtr script, std::uint64_t id);
    void analyze(ScriptPtr script, std::uint64_t id, std::vector<std::string> files, std::string reason,
        bool automatic);
    void installAnalyzed(std::uint64_t id, const std::string& prefix, speechscript::Script result,
        const std::string& splitNote);
    std::string splitAnalyzedLongUnits(const core::Context& ctx, const speechscript::ModelService& svc,
        std::uint64_t id, const std::string& prefix, speechscript::Script& result);
    void splitAppendedLongUnits(const std::string& path, speechscript::Script& script,
        std::optional<meetingdomain::LLMEndpoint>& ep);
    // Starts an analysis or splitting job: false when one runs.
    static bool beginAIJob(ScriptRecord& r, std::uint64_t id, core::Context& ctx);
    static void endAIJob(ScriptRecord& r);
    static void setAIProgress(ScriptRecord& r, std::uint64_t id, std::string note, int done, int total);
    void replaceByJob(ScriptRecord& r, ScriptPtr result, std::vector<core::Context>& cancel);

    ScriptCore& m_core;
    ScriptState& m_state;
    ScriptPretranslator& m_pretranslator;
};

} // namespace ui
