#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/ui/meeting/CompactList.h"
#include "internal/ui/meeting/MeetingAIPanel.h"
#include "internal/ui/meeting/MeetingAIPanelTexts.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/Scroll.h"
#include "toolkit/widget/Select.h"
#include "toolkit/widget/Tabs.h"

// The console's third tab, "本场术语": the meeting's translation terms with
// a search, a form to add or change one, and deletion; the meeting scene's
// own terms in grey beside them. UI thread.
namespace ui {

class MeetingTermsTab : public std::enable_shared_from_this<MeetingTermsTab> {
public:
    static constexpr int tabIndex = 2;

    // Builds the widgets; `tabs` is set once the console's tabs exist.
    static std::shared_ptr<MeetingTermsTab> make(std::shared_ptr<MeetingAIPanelPort> port);
    const toolkit::ObjectPtr& content() const { return m_content; }
    void setTabs(const std::shared_ptr<toolkit::Tabs>& tabs) { m_tabs = tabs; }

    void refreshTermList();
    void refreshLanguageChoices();
    void clearForm();
    // The form filled from another tab, which then switches to this one.
    void openForm(const std::string& sourceTerm, const std::string& targetTerm, const std::string& sourceLang,
        const std::string& targetLang, const std::string& note);
    std::string signature() const;

private:
    explicit MeetingTermsTab(std::shared_ptr<MeetingAIPanelPort> port);
    void build();
    void editRow(const billing::Terminology& term);
    void deleteRow(const billing::Terminology& term);
    void save();
    // Every status answers the operator: it and the save button are
    // scrolled into view.
    void setStatus(std::string text);
    void revealActions();
    MeetingAIPanelPort::Done statusOnFailure(std::string prefix);

    std::shared_ptr<MeetingAIPanelPort> m_port;
    std::vector<MeetingTermItem> m_rows;
    std::optional<billing::Terminology> m_editing;

    toolkit::ObjectPtr m_content;
    std::weak_ptr<toolkit::Tabs> m_tabs;
    std::shared_ptr<toolkit::Entry> m_search;
    std::optional<CompactList> m_list;
    std::shared_ptr<toolkit::Label> m_note;
    std::shared_ptr<toolkit::Select> m_sourceLang;
    std::shared_ptr<toolkit::Select> m_targetLang;
    std::shared_ptr<toolkit::Entry> m_sourceTerm;
    std::shared_ptr<toolkit::Entry> m_targetTerm;
    std::shared_ptr<toolkit::Select> m_keep;
    std::shared_ptr<toolkit::Label> m_status;
    std::shared_ptr<toolkit::Container> m_actions; // the save button and the status
    std::shared_ptr<toolkit::Scroll> m_formScroll;
};

} // namespace ui
