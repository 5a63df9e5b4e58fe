#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "internal/ui/display/AudienceDisplayRoad.h"
#include "internal/ui/display/SubtitleStyles.h"
#include "internal/ui/display/SubtitleWindows.h"
#include "internal/ui/translation/TranslationSeams.h"

// How the two roads reach the subtitle displays: the translation road
// through its display side, the recognised text through the one call the
// shell hands recognition (the display room does not see recognition).
namespace ui {

class TranslationDisplayAdapter final : public TranslationDisplayPort {
public:
    // `clearSubtitleDisplays` and `applyLanguageDisplayFont` belong to the
    // styles; without them they do nothing.
    TranslationDisplayAdapter(AudienceDisplayRoad& road, SubtitleWindows& windows, HideRules& hide,
        AudienceStreamPreviewGate* previewGate, SubtitleStyles* styles = nullptr);

    DisplayMode displayMode() const override { return m_road.displayMode(); }
    void updateAudienceDisplay(const std::string& language, const std::string& text, const std::string& preview,
        std::uint64_t utteranceID, bool final, bool last) override;
    void refreshFollowReadAfterFailure(const std::string& language, std::uint64_t utteranceID) override;
    void invalidateProjectionTranslation(const std::string& language) override;
    void showProjectionTranslationImmediate(const std::string& language, const std::string& text) override;
    std::vector<std::string> displayLanguages() const override;
    bool hasDisplay(const std::string& language) const override;
    bool hasLanguageWindow(const std::string& language) const override;
    bool languageWindowShown(const std::string& language) const override;
    void markLanguageWindowShown(const std::string& language) override;
    bool projectionVisible() const override;
    bool singleWindowEnabled() const override;
    bool languageWindowHidden(const std::string& language) const override;
    void showTranslationWindowOnArrival(const std::string& language) override;
    void ensureTranslationWindow(const std::string& language) override;
    void refreshWindowOptions(const std::string& language) override;
    void clearSubtitleDisplays() override;
    void updateSourceDisplay() override;
    void resetFingerprintMemo() override;
    void forgetRecordedLatencies() override;
    void resetStreamPreview() override;
    void applyLanguageDisplayFont(const std::string& language) override;
    void refreshLanguageWindowContent(const std::string& language) override;

private:
    AudienceDisplayRoad& m_road;
    SubtitleWindows& m_windows;
    HideRules& m_hide;
    AudienceStreamPreviewGate* m_previewGate;
    SubtitleStyles* m_styles;
};

// What the recognised text asks of the audience display: the parts of a
// language's display that repeat the locked text are dropped.
using DedupeDisplayPartsFn = std::function<void(const std::string& language, const std::string& locked,
    const std::string& live, std::uint64_t id, bool final)>;
DedupeDisplayPartsFn dedupeDisplayPartsOf(AudienceDisplayRoad& road);

} // namespace ui
