#pragma once

#include <functional>
#include <string>

#include "toolkit/widget/Disableable.h"
#include "toolkit/widget/EntryModel.h"
#include "toolkit/widget/Label.h"

namespace toolkit {

// A text field: one line (optionally a password) or several lines with a
// fixed number of visible rows, wrapping at words or scrolling sideways. It
// takes typed and input-method text, the usual editing keys, selection with
// Shift or the mouse, and Control+A/C/X/V with the clipboard.
//
// setText runs the change handler when the text changes; setTextQuietly
// does not, for callers that write the field from code. Return runs the
// submit handler of a single-line entry (and is left to the dialog around it
// when there is none); in a multi-line entry it starts a new line.
class Entry : public InteractiveWidget, public Tappable, public Draggable, public Scrollable {
public:
    Entry() = default;
    static std::shared_ptr<Entry> make() { return std::make_shared<Entry>(); }
    static std::shared_ptr<Entry> makeMultiLine(int rows = 3);
    static std::shared_ptr<Entry> makePassword();

    const std::string& text() const { return m_model.text(); }
    void setText(std::string text);
    void setTextQuietly(std::string text);
    // Inserts at the cursor as typing would (replacing the selection).
    void insertText(std::string_view text);

    const std::string& placeholder() const { return m_placeholder; }
    // May hold "\n": each line shows on its own row.
    void setPlaceholder(std::string p);
    bool multiLine() const { return m_model.multiLine(); }
    void setMultiLine(bool m);
    // Visible rows of a multi-line entry (its minimum height).
    int minRowsVisible() const { return m_rows; }
    void setMinRowsVisible(int rows);
    TextWrap wrapping() const { return m_wrap; }
    void setWrapping(TextWrap w);
    bool password() const { return m_password; }
    void setPassword(bool p);

    const std::function<void(const std::string&)>& changeHandler() const { return m_onChanged; }
    void setChangeHandler(std::function<void(const std::string&)> fn) { m_onChanged = std::move(fn); }
    const std::function<void(const std::string&)>& submitHandler() const { return m_onSubmitted; }
    void setSubmitHandler(std::function<void(const std::string&)> fn) { m_onSubmitted = std::move(fn); }

    size_t cursor() const { return m_model.cursor(); }
    void setCursor(size_t offset, bool extend = false);
    std::string selectedText() const { return m_model.selectedText(); }
    std::pair<size_t, size_t> selection() const { return m_model.selection(); }
    void select(size_t anchor, size_t cursor);
    void selectAll();

    // Clipboard actions (copy and cut do nothing for a password).
    void copy();
    void cut();
    void paste();

    // The text as drawn (bullets for a password).
    std::string displayText() const;

    void onTapped(const PointEvent& e) override;
    void onDragged(const DragEvent& e) override;
    void onDragEnd() override { m_dragging = false; }
    void onScrolled(const ScrollEvent& e) override;
    // Only a multi-line field whose text can move that way.
    bool takesScroll(Position delta) const override;
    void onFocusGained() override;
    void onTypedRune(char32_t c) override;
    void onTypedKey(const KeyEvent& e) override;
    bool onShortcut(const KeyEvent& e) override;
    bool acceptsKey(const KeyEvent& e) const override;

protected:
    std::unique_ptr<WidgetRenderer> createRenderer() override;

private:
    friend class EntryRenderer;
    void edited(bool changed);
    void moved();
    // Offsets between the text and what is drawn (they differ for passwords).
    size_t toDisplay(size_t offset) const;
    size_t fromDisplay(size_t offset) const;

    EntryModel m_model;
    std::string m_placeholder;
    int m_rows = 1;
    TextWrap m_wrap = TextWrap::Off;
    bool m_password = false;
    std::function<void(const std::string&)> m_onChanged, m_onSubmitted;
    bool m_dragging = false;
    // Scrolled so the cursor shows at the next layout.
    bool m_reveal = true;
    Position m_scroll;
    // How far the text scrolls down, as of the last layout.
    float m_scrollRange = 0;
};

} // namespace toolkit
