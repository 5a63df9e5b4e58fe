/*
 * Implements the script host port with answers fixed at construction and calls that do nothing, so
 * code driven through it needs no window, model endpoint or task queue. The one state that changes
 * is a push counter: pushUnit raises it and hands the new value back, and pushes reads it.
 */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "internal/ui/script/ScriptHostPort.h"

// Script mode's host for the benchmarks: fixed languages and engine, pushes
// numbered, nothing shown, nothing posted.
namespace benchutil {

class ScriptBenchHost final : public ui::ScriptHostPort {
public:
    ScriptBenchHost(std::string speaker, std::vector<std::string> targets, std::string engine = {})
        : m_speaker(std::move(speaker))
        , m_targets(std::move(targets))
        , m_engine(std::move(engine))
    {
    }
    std::string speakerLanguage() const override { return m_speaker; }
    std::vector<std::string> targets() const override { return m_targets; }
    std::string engine() const override { return m_engine; }
    std::string displayBlock() const override { return {}; }
    std::optional<meetingdomain::LLMEndpoint> endpoint() const override { return std::nullopt; }
    void diag(std::string_view) override { }
    // The function is dropped, not queued: work handed over here does not run, so a benchmark must
    // not wait for its effect.
    void post(std::string_view, std::function<void()>) override { }
    void applyLanguages(const std::string&, const std::vector<std::string>&) override { }
    bool hasSpeakerSwitch() const override { return false; }
    bool speakerHidden() const override { return false; }
    void setSpeakerHidden(bool) override { }
    void applyOverride(const std::string&, std::uint64_t, const std::string&, bool) override { }
    // Numbers start at 1 and the texts are not kept: after three calls the caller has had 1, 2 and
    // 3, and pushes() is 3.
    std::uint64_t pushUnit(const std::string&, const std::map<std::string, std::string>&) override { return ++m_pushed; }
    void appendSource(const std::string&) override { }
    void recognitionChanged() override { }
    void changed() override { }
    void notice(const std::string&) override { }
    void stateSaved(const std::string&) override { }
    void stateFileDamaged(const core::UnreadFile&) override { }

    std::uint64_t pushes() const { return m_pushed; }

private:
    std::string m_speaker;
    std::vector<std::string> m_targets;
    std::string m_engine;
    std::uint64_t m_pushed = 0;
};

} // namespace benchutil
