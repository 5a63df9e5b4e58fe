/*
 * Presents a shared RecognizedTextState through the SourceTextSide interface, so translation code
 * can read and reset the recognised text without knowing the state class. Calls about committed
 * text, utterance ids and languages go straight to the state. Questions about the source box go to
 * the hooks instead, because the state does not hold the box.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "internal/ui/recognition/RecognizedTextState.h"
#include "internal/ui/translation/TranslationSeams.h"

namespace ui {

// The recognised text as the translation road reads and resets it. The
// source box belongs to the display side, which hands in its two readers;
// a refresh with debounce asks the dispatch for a translation.
class RecognizedSourceText final : public SourceTextSide {
public:
    // The two source box readers may be left unset; the accessors below then give a neutral
    // answer.
    struct Hooks {
        std::function<std::string()> sourceEntryText;
        std::function<bool()> sourceEntryWriteInProgress;
        std::function<void()> debounceTranslation;
    };

    RecognizedSourceText(std::shared_ptr<RecognizedTextState> text, Hooks hooks)
        : m_text(std::move(text))
        , m_hooks(std::move(hooks))
    {
    }

    std::string sourceCommitted() const override { return m_text->sourceCommitted(); }
    std::string sourceForTranslation() const override { return m_text->sourceForTranslation(); }
    void setSourceForTranslation(std::string text) override { m_text->setSourceForTranslation(std::move(text)); }
    // Calling an empty std::function throws, so an unset reader is checked first and gives empty
    // text.
    std::string sourceEntryText() const override { return m_hooks.sourceEntryText ? m_hooks.sourceEntryText() : std::string(); }
    bool sourceEntryWriteInProgress() const override
    {
        // An unset hook counts as no write under way.
        return m_hooks.sourceEntryWriteInProgress && m_hooks.sourceEntryWriteInProgress();
    }
    void clearSourceText() override { m_text->clearSourceText(); }
    void replaceSourceText(std::string visible, std::string committed, std::string history,
        std::string translationView) override
    {
        m_text->replaceSourceText(std::move(visible), std::move(committed), std::move(history), std::move(translationView));
    }
    void refreshTranslationSourceText(bool debounce) override
    {
        // The hook is not called here: it is handed on together with the flag.
        m_text->refreshTranslationSourceText(debounce, m_hooks.debounceTranslation);
    }
    std::uint64_t latestUtteranceID() const override { return m_text->latestUtteranceID(); }
    void resetLatestUtteranceID() override { m_text->resetLatestUtteranceID(); }
    std::string languageOfUtterance(std::uint64_t id) const override { return m_text->languageOfUtterance(id); }
    void forgetUtteranceLanguages() override { m_text->forgetUtteranceLanguages(); }

private:
    // Shared ownership keeps the state alive as long as this adapter. It is dereferenced
    // unchecked, so it must not be null.
    std::shared_ptr<RecognizedTextState> m_text;
    Hooks m_hooks;
};

} // namespace ui
