/*
 * Implements the script host port by passing its calls to std::function members, so a test sets
 * only those its case needs. The host keeps its own Hooks object: assigning to the original
 * afterwards has no effect, while state the hooks capture by reference is shared with the test and
 * must outlive the calls. Calls and hooks match one to one except for the speaker switch, which
 * needs two hooks, and the saved-state report, which has none of its own.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/ui/script/ScriptHostPort.h"

// Script mode's host as a test fills it: one optional function per call of
// the port; an absent one answers empty and does nothing.
namespace scripttest {

struct Hooks {
    std::function<std::string()> sourceLang;
    std::function<std::vector<std::string>()> targetLangs;
    std::function<std::string()> engine;
    std::function<std::string()> displayBlock;
    std::function<void(std::string_view line)> diag;
    std::function<void(std::string_view name, std::function<void()> fn)> enqueue;
    std::function<std::optional<meetingdomain::LLMEndpoint>()> endpoint;
    std::function<void(const std::string& spoken, const std::vector<std::string>& targets)> applyLanguages;
    std::function<bool()> hideSpeaker;
    std::function<void(bool hide)> setHideSpeaker;
    std::function<void(const std::string& lang, std::uint64_t utterance, const std::string& text, bool hide)>
        applyOverride;
    std::function<std::uint64_t(const std::string& source, const std::map<std::string, std::string>& translations)>
        pushUnit;
    std::function<void(const std::string& text)> appendSource;
    std::function<void()> recognitionChanged;
    std::function<void()> onChange;
    std::function<void(const std::string& text)> notice;
    std::function<void(const core::UnreadFile&)> stateFileDamaged;
};

class HooksHost final : public ui::ScriptHostPort {
public:
    explicit HooksHost(Hooks hooks)
        : m_h(std::move(hooks))
    {
    }

    // The getters are const, yet their hooks may change captured state, since std::function can be
    // called through a const object.
    std::string speakerLanguage() const override { return m_h.sourceLang ? m_h.sourceLang() : std::string(); }
    std::vector<std::string> targets() const override
    {
        return m_h.targetLangs ? m_h.targetLangs() : std::vector<std::string> {};
    }
    std::string engine() const override { return m_h.engine ? m_h.engine() : std::string(); }
    std::string displayBlock() const override { return m_h.displayBlock ? m_h.displayBlock() : std::string(); }
    std::optional<meetingdomain::LLMEndpoint> endpoint() const override
    {
        return m_h.endpoint ? m_h.endpoint() : std::nullopt;
    }
    void diag(std::string_view line) override
    {
        // The hook receives a view, so one that keeps the line has to copy the text.
        if (m_h.diag)
            m_h.diag(line);
    }
    void post(std::string_view name, std::function<void()> fn) override
    {
        // Without the hook fn is discarded unrun. With it the host still does not call fn itself:
        // when and on which thread it runs is up to the hook.
        if (m_h.enqueue)
            m_h.enqueue(name, std::move(fn));
    }
    void applyLanguages(const std::string& spoken, const std::vector<std::string>& targets) override
    {
        if (m_h.applyLanguages)
            m_h.applyLanguages(spoken, targets);
    }
    // True only when the state can be both read and set. With just one of the two hooks this is
    // false, although speakerHidden() or setSpeakerHidden() still uses the one that is there.
    bool hasSpeakerSwitch() const override { return m_h.hideSpeaker && m_h.setHideSpeaker; }
    bool speakerHidden() const override { return m_h.hideSpeaker && m_h.hideSpeaker(); }
    void setSpeakerHidden(bool hide) override
    {
        if (m_h.setHideSpeaker)
            m_h.setHideSpeaker(hide);
    }
    void applyOverride(const std::string& lang, std::uint64_t utterance, const std::string& text, bool hide) override
    {
        if (m_h.applyOverride)
            m_h.applyOverride(lang, utterance, text, hide);
    }
    std::uint64_t pushUnit(const std::string& source, const std::map<std::string, std::string>& translations) override
    {
        return m_h.pushUnit ? m_h.pushUnit(source, translations) : 0;
    }
    void appendSource(const std::string& text) override
    {
        if (m_h.appendSource)
            m_h.appendSource(text);
    }
    void recognitionChanged() override
    {
        if (m_h.recognitionChanged)
            m_h.recognitionChanged();
    }
    void changed() override
    {
        if (m_h.onChange)
            m_h.onChange();
    }
    void notice(const std::string& text) override
    {
        if (m_h.notice)
            m_h.notice(text);
    }
    void stateSaved(const std::string& failure) override
    {
        // A failure text goes to the notice hook, while an empty one calls nothing. A test that
        // counts notices therefore sees save failures together with the texts from notice().
        if (!failure.empty() && m_h.notice)
            m_h.notice(failure);
    }
    void stateFileDamaged(const core::UnreadFile& unread) override
    {
        if (m_h.stateFileDamaged)
            m_h.stateFileDamaged(unread);
    }

private:
    Hooks m_h;
};

} // namespace scripttest
