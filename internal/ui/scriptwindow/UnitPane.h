#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/speechscript/Script.h"
#include "toolkit/CanvasObject.h"
#include "toolkit/Container.h"

// The script window's unit pane: the unit list over a separator and a
// scrolled detail text showing one unit in every language, and the fields
// of the unit edit dialog. UI thread for the layout; the texts are pure.
namespace ui {

class SpeechScriptManager;

// What the pane reads of the pre-translations: the languages filled ahead
// of time and the text shown for one unit in one of them.
class ScriptTranslationsPort {
public:
    virtual ~ScriptTranslationsPort() = default;
    virtual std::vector<std::string> pretranslatedLangs() const = 0;
    virtual std::string translation(std::int64_t unit, std::string_view lang) const = 0;
};

// The manager seen as that port.
class ManagerTranslations final : public ScriptTranslationsPort {
public:
    explicit ManagerTranslations(const SpeechScriptManager& manager)
        : m_manager(manager)
    {
    }
    std::vector<std::string> pretranslatedLangs() const override;
    std::string translation(std::int64_t unit, std::string_view lang) const override;

private:
    const SpeechScriptManager& m_manager;
};

// Lays out the pane's three objects (list, separator, scroll around the
// detail): the detail takes the height it needs at the pane's width, never
// more than 70 % of what the separator and paddings leave; the list gets
// the rest.
class SpeechScriptDetailLayout final : public toolkit::Layout {
public:
    static constexpr float MinHeight = 240;
    static constexpr float DetailShare = 0.7F;

    SpeechScriptDetailLayout(std::shared_ptr<toolkit::CanvasObject> detailLabel, float padding, float separator)
        : detail(std::move(detailLabel))
        , m_padding(padding)
        , m_separator(separator)
    {
    }

    void layout(const std::vector<toolkit::ObjectPtr>& objects, toolkit::Size size) override;
    toolkit::Size minSize(const std::vector<toolkit::ObjectPtr>& objects) override;

    std::shared_ptr<toolkit::CanvasObject> detail;

private:
    float m_padding;
    float m_separator;
};

// The detail text of one unit: its label, then each script language's text
// and each pre-translated language the script leaves empty there.
std::string speechScriptUnitPreview(const ScriptTranslationsPort& translations, const speechscript::Script& script,
    std::int64_t unit);
std::string speechScriptUnitPreview(const SpeechScriptManager& manager, const speechscript::Script& script,
    std::int64_t unit);

// One field of the edit dialog.
struct SpeechScriptEditField {
    std::string lang;  // the language the text is saved under
    std::string label; // the caption beside the field
    std::string text;  // the text the field starts with
    bool pre = false;  // edits a pre-translation rather than the script
    friend bool operator==(const SpeechScriptEditField&, const SpeechScriptEditField&) = default;
};

// One field per script language (a pre-translation where the script's cell
// is empty), then one per pre-translated language outside the script.
std::vector<SpeechScriptEditField> speechScriptEditFields(const ScriptTranslationsPort& translations,
    const speechscript::Script& script, std::int64_t unit);
std::vector<SpeechScriptEditField> speechScriptEditFields(const SpeechScriptManager& manager,
    const speechscript::Script& script, std::int64_t unit);

// The edit dialog's entries show 3 lines each up to four fields, else 2;
// the dialog is 780 wide and this high.
int speechScriptEditRows(std::size_t fields);
float speechScriptEditHeight(std::size_t fields);
inline constexpr float SpeechScriptEditWidth = 780;

// A save of the edit dialog: one per field whose text changed beyond
// leading and trailing blanks, carrying the text as typed.
struct SpeechScriptEdit {
    std::string lang;
    std::string text;
    bool pre = false;
    friend bool operator==(const SpeechScriptEdit&, const SpeechScriptEdit&) = default;
};
std::vector<SpeechScriptEdit> speechScriptEdits(const std::vector<SpeechScriptEditField>& fields,
    const std::vector<std::string>& typed);
// Hands the edits of one unit to the manager.
void saveSpeechScriptEdits(SpeechScriptManager& manager, std::int64_t unit, const std::vector<SpeechScriptEdit>& edits);

} // namespace ui
