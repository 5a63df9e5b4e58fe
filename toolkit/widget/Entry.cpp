/*
 * Edits and draws a text field. Edits and cursor moves change the model and end in edited or
 * moved, which request that the cursor be revealed and refresh; edited also runs the change
 * handler after a real change. EntryRenderer's layout wraps the text into visual lines, settles
 * the scroll position kept in the entry and builds objects for the visible rows. Handlers that
 * need positions ask the renderer, which answers from its last layout. The renderer counts offsets
 * in the drawn text, the model in the real text; toDisplay and fromDisplay convert.
 */
#include "toolkit/widget/Entry.h"

#include <algorithm>
#include <cmath>

#include "internal/core/Utf8.h"
#include "toolkit/Canvas.h"
#include "toolkit/Clipboard.h"
#include "toolkit/Container.h"
#include "toolkit/Shapes.h"
#include "toolkit/Text.h"
#include "toolkit/Theme.h"
#include "toolkit/text/TextLayout.h"
#include "toolkit/widget/ScrollBar.h"

namespace toolkit {

namespace {
constexpr std::string_view kBullet = "•";
// Also reserved when wrapping and scrolling, so the cursor still fits after the last character of
// a full line.
constexpr float kCursorWidth = 2;
}

// Shares m_scroll, m_scrollRange and m_reveal with its entry as a friend: handlers write the wish,
// layout corrects it and writes back the result.
class EntryRenderer : public SimpleRenderer {
public:
    explicit EntryRenderer(Entry& e)
        : m_entry(e)
    {
        m_clip = std::make_shared<Clip>();
        m_thumb->onDrag = [this](float d) {
            // Added unchecked; layout clamps the position to the scroll range.
            m_entry.m_scroll.y += d;
            m_entry.refresh();
        };
        m_objects = { m_background, m_clip, m_thumb };
    }

    float textSize() const { return currentTheme()->size(sizes::Text); }
    float lh() const { return lineHeight(textSize(), {}); }
    float pad() const { return currentTheme()->size(sizes::InnerPadding); }
    // The pad is taken whole on the left and right but halved at the top and bottom: 200 by 40
    // with pad 8 leaves 184 by 32. The clip offset in layout and the sums in hitTest must match
    // this.
    Size inner(Size size) const { return { std::max(0.f, size.width - 2 * pad()), std::max(0.f, size.height - pad()) }; }
    float wrapWidth(Size size) const
    {
        // Zero stands for no wrapping, and layout tests for it when it decides on sideways
        // scrolling.
        return m_entry.multiLine() && m_entry.wrapping() == TextWrap::Word ? inner(size).width - kCursorWidth : 0;
    }
    std::string_view line(size_t i) const
    {
        return std::string_view(m_display).substr(m_lines[i].start, m_lines[i].end - m_lines[i].start);
    }

    void refresh() override
    {
        auto theme = currentTheme();
        bool off = m_entry.disabled();
        m_background->fillColor = off ? theme->color(colors::DisabledButton) : theme->color(colors::InputBackground);
        m_background->cornerRadius = theme->size(sizes::InputRadius);
        m_background->strokeColor = m_entry.focused() ? theme->color(colors::Primary)
            : m_entry.hovered() && !off               ? theme->color(colors::Hover)
                                                      : theme->color(colors::InputBorder);
        // The outline is made fully opaque whatever alpha the hover colour has.
        if (!m_entry.focused() && m_entry.hovered() && !off)
            m_background->strokeColor.a = 255;
        m_background->strokeWidth = m_entry.focused() ? 2 : theme->size(sizes::InputBorder);
        // These three colours are only stored here; layout applies them to the pooled objects it
        // shows.
        m_textColor = off ? theme->color(colors::Disabled) : theme->color(colors::Foreground);
        m_placeholderColor = theme->color(colors::Placeholder);
        m_selectionColor = theme->color(colors::Selection);
        m_cursor->fillColor = theme->color(colors::Primary);
    }

    Size minSize() const override
    {
        int rows = m_entry.multiLine() ? std::max(1, m_entry.minRowsVisible()) : 1;
        return { textSize() * 6 + 2 * pad(), lh() * float(rows) + pad() };
    }

    // Which visual line holds a display offset: the last one starting at or
    // before it.
    size_t lineOf(size_t off) const
    {
        size_t i = 0;
        for (size_t k = 0; k < m_lines.size(); ++k)
            if (m_lines[k].start <= off)
                i = k;
        return i;
    }

    void layout(Size size) override
    {
        // The text and its lines are replaced together, because the line offsets index into
        // m_display and line() returns views of it.
        m_display = m_entry.displayText();
        m_lines = wrapTextLines(m_display, wrapWidth(size), textSize(), {});
        const Size in = inner(size);
        const float h = lh();
        const size_t cur = m_entry.toDisplay(m_entry.cursor());
        const size_t ci = lineOf(cur);
        const float cx = textWidth(line(ci).substr(0, cur - m_lines[ci].start), textSize(), {});
        auto& scroll = m_entry.m_scroll;
        // Moves the view just far enough to show the cursor's row: with rows 20 high, a view of 60
        // and scroll 0, row 5 spans 100 to 120, so the scroll becomes 60. Done only on request, so
        // that the wheel and the thumb can leave the cursor out of view.
        if (m_entry.m_reveal) {
            float top = float(ci) * h;
            if (top < scroll.y)
                scroll.y = top;
            if (top + h > scroll.y + in.height)
                scroll.y = top + h - in.height;
            // Going left, the cursor lands a third of the way into the view, which keeps some of
            // the text before it visible.
            if (cx < scroll.x)
                scroll.x = std::max(0.f, cx - in.width / 3);
            if (cx + kCursorWidth > scroll.x + in.width)
                scroll.x = cx + kCursorWidth - in.width;
            m_entry.m_reveal = false;
        }
        float contentH = float(m_lines.size()) * h;
        m_entry.m_scrollRange = std::max(0.f, contentH - in.height);
        // Catches overshoot from the wheel or thumb, and a position left too far down after the
        // text became shorter.
        scroll.y = std::clamp(scroll.y, 0.f, m_entry.m_scrollRange);
        // Nothing to scroll sideways when the cursor's line fits.
        if (wrapWidth(size) > 0 || textWidth(line(ci), textSize(), {}) + kCursorWidth <= in.width)
            scroll.x = 0;
        scroll.x = std::max(0.f, scroll.x);

        m_background->move({});
        m_background->resize(size);
        m_clip->move({ pad(), pad() / 2 });
        m_clip->resize(in);

        // Only rows that touch the view get objects. With rows 20 high, scroll 50 and a view of
        // 60, these are rows 2 to 5, the first and last of them partly cut off.
        size_t first = size_t(std::max(0.f, std::floor(scroll.y / h)));
        size_t last = std::min(m_lines.size() - 1, size_t(std::max(0.f, std::floor((scroll.y + in.height) / h))));
        std::vector<ObjectPtr> kids;
        // Selection behind the text.
        auto [s0, s1] = m_entry.selection();
        s0 = m_entry.toDisplay(s0);
        s1 = m_entry.toDisplay(s1);
        size_t sel = 0;
        if (s0 != s1 && m_entry.focused()) {
            for (size_t i = first; i <= last && i < m_lines.size(); ++i) {
                auto& l = m_lines[i];
                if (s1 < l.start || s0 > l.end)
                    continue;
                // Cuts the selection to this line; the offsets become relative to the line's start
                // before they are measured.
                size_t a = std::max(s0, l.start), b = std::min(s1, l.end);
                float x0 = textWidth(line(i).substr(0, a - l.start), textSize(), {});
                float x1 = textWidth(line(i).substr(0, b - l.start), textSize(), {});
                if (s1 > l.end)
                    x1 += textSize() / 3; // the selected line break
                auto r = pooled(m_selection, sel++);
                r->fillColor = m_selectionColor;
                r->move({ x0 - scroll.x, float(i) * h - scroll.y });
                r->resize({ x1 - x0, h });
                kids.push_back(r);
            }
        }
        size_t t = 0;
        for (size_t i = first; i <= last && i < m_lines.size(); ++i) {
            auto txt = pooledText(m_texts, t++);
            txt->text = std::string(line(i));
            txt->color = m_textColor;
            txt->move({ -scroll.x, float(i) * h - scroll.y });
            // Widened by the scroll offset, so the right edge stays at the edge of the clip
            // although the text starts further left.
            txt->resize({ in.width + scroll.x, h });
            kids.push_back(txt);
        }
        if (m_entry.text().empty() && !m_entry.placeholder().empty()) {
            size_t p = 0;
            const auto& ph = m_entry.placeholder();
            for (auto l : wrapTextLines(ph, wrapWidth(size), textSize(), {})) {
                auto txt = pooledText(m_placeholders, p);
                txt->text = ph.substr(l.start, l.end - l.start);
                txt->color = m_placeholderColor;
                txt->move({ 0, float(p) * h });
                txt->resize({ in.width, h });
                kids.push_back(txt);
                ++p;
            }
        }
        // A disabled entry can still have the focus, but shows no cursor.
        if (m_entry.focused() && !m_entry.disabled()) {
            m_cursor->move({ cx - scroll.x, float(ci) * h - scroll.y });
            m_cursor->resize({ kCursorWidth, h });
            kids.push_back(m_cursor);
        }
        for (auto& k : kids)
            k->setParent(m_clip.get());
        // The pools hand out the same objects in the same order, so while the same number of rows
        // and selection parts shows, the list compares equal and the objects are only updated in
        // place.
        if (kids != m_clip->objects())
            m_clip->setObjects(std::move(kids));
        m_thumb->place(in.height, contentH, scroll.y, { size.width - 7, 2, 5, size.height - 4 });
    }

    // The display offset under a point of the widget.
    size_t hitTest(Position p) const
    {
        if (m_lines.empty())
            return 0;
        float h = lh();
        float y = p.y - pad() / 2 + m_entry.m_scroll.y;
        // Points above or below the text count as its first or last row. With pad 8, rows 20 high
        // and scroll 40, a point at y 30 gives 30 - 4 + 40 = 66, which is row 3.
        size_t row = size_t(std::clamp(std::floor(y / h), 0.f, float(m_lines.size() - 1)));
        float x = p.x - pad() + m_entry.m_scroll.x;
        return m_lines[row].start + offsetAtX(line(row), x, textSize(), {});
    }

    // The display offset `rows` visual lines away from `off`, at the same x.
    size_t verticalMove(size_t off, int rows) const
    {
        if (m_lines.empty())
            return off;
        size_t ci = lineOf(off);
        float x = textWidth(line(ci).substr(0, off - m_lines[ci].start), textSize(), {});
        // A page of 10 rows from row 3 of 6 stops at row 5. If the cursor cannot leave its row, it
        // goes to the start or end of the text instead. The x comes from the current offset on
        // each call, so a pass through a short line loses the former column.
        long target = std::clamp(long(ci) + rows, 0L, long(m_lines.size()) - 1);
        if (target == long(ci))
            return rows < 0 ? m_lines.front().start : m_lines.back().end;
        return m_lines[size_t(target)].start + offsetAtX(line(size_t(target)), x, textSize(), {});
    }

    std::pair<size_t, size_t> lineBounds(size_t off) const
    {
        if (m_lines.empty())
            return { 0, 0 };
        auto& l = m_lines[lineOf(off)];
        return { l.start, l.end };
    }

    // Rows cut off at the bottom do not count (70 over 20 gives 3), and the minimum of 1 keeps the
    // page keys moving in a very low field.
    int visibleRows() const { return std::max(1, int(inner(m_entry.size()).height / lh())); }

private:
    // Grows the pool up to index i and never shrinks it; layout reuses the objects from index 0
    // each time.
    std::shared_ptr<Rectangle> pooled(std::vector<std::shared_ptr<Rectangle>>& pool, size_t i)
    {
        while (pool.size() <= i)
            pool.push_back(std::make_shared<Rectangle>());
        return pool[i];
    }
    std::shared_ptr<Text> pooledText(std::vector<std::shared_ptr<Text>>& pool, size_t i)
    {
        while (pool.size() <= i)
            pool.push_back(std::make_shared<Text>());
        return pool[i];
    }

    Entry& m_entry;
    std::shared_ptr<Rectangle> m_background = std::make_shared<Rectangle>();
    std::shared_ptr<Clip> m_clip;
    std::shared_ptr<Rectangle> m_cursor = std::make_shared<Rectangle>();
    std::shared_ptr<ScrollBarThumb> m_thumb = std::make_shared<ScrollBarThumb>(true);
    std::vector<std::shared_ptr<Rectangle>> m_selection;
    std::vector<std::shared_ptr<Text>> m_texts, m_placeholders;
    Color m_textColor, m_placeholderColor, m_selectionColor;
    // What the last layout drew; the offsets taken and returned by hitTest, verticalMove and
    // lineBounds refer to it.
    std::string m_display;
    std::vector<TextLine> m_lines;
};

std::shared_ptr<Entry> Entry::makeMultiLine(int rows)
{
    auto e = make();
    e->m_model.setMultiLine(true);
    // Kept as given; minSize raises anything below 1.
    e->m_rows = rows;
    return e;
}

std::shared_ptr<Entry> Entry::makePassword()
{
    auto e = make();
    e->m_password = true;
    return e;
}

// The handler comes last, when the model already holds the new text, and runs from a copy so that
// it may replace itself.
void Entry::edited(bool changed)
{
    m_reveal = true;
    refresh();
    if (changed)
        if (auto fn = m_onChanged)
            fn(m_model.text());
}

void Entry::moved()
{
    m_reveal = true;
    refresh();
}

void Entry::setText(std::string text)
{
    // Compared with what the model holds afterwards rather than with the argument, so the handler
    // runs only if the stored text really differs.
    std::string before = m_model.text();
    m_model.setText(std::move(text));
    edited(m_model.text() != before);
}

void Entry::setTextQuietly(std::string text)
{
    m_model.setText(std::move(text));
    edited(false);
}

void Entry::insertText(std::string_view text) { edited(m_model.insert(text)); }

void Entry::setPlaceholder(std::string p)
{
    m_placeholder = std::move(p);
    refresh();
}

void Entry::setMultiLine(bool m)
{
    std::string before = m_model.text();
    m_model.setMultiLine(m);
    // An entry still at one row grows to 3, while a count of 2 or more stays. Back in single-line
    // mode the count is kept, but minSize ignores it.
    if (m && m_rows < 2)
        m_rows = 3;
    edited(m_model.text() != before);
}

void Entry::setMinRowsVisible(int rows)
{
    m_rows = std::max(1, rows);
    refresh();
}

void Entry::setWrapping(TextWrap w)
{
    m_wrap = w;
    m_scroll.x = 0;
    refresh();
}

void Entry::setPassword(bool p)
{
    m_password = p;
    refresh();
}

void Entry::setCursor(size_t offset, bool extend)
{
    m_model.setCursor(offset, extend);
    moved();
}

void Entry::select(size_t anchor, size_t cursor)
{
    m_model.select(anchor, cursor);
    moved();
}

void Entry::selectAll()
{
    m_model.selectAll();
    moved();
}

void Entry::copy()
{
    // Unlike cut, this works on a disabled entry, since it changes nothing.
    if (!m_password && m_model.hasSelection())
        setClipboardText(m_model.selectedText());
}

void Entry::cut()
{
    if (m_password || disabled() || !m_model.hasSelection())
        return;
    // Must come before the deletion, which removes the selection it reads.
    setClipboardText(m_model.selectedText());
    edited(m_model.deleteSelection());
}

void Entry::paste()
{
    if (disabled())
        return;
    std::string text = clipboardText();
    if (!text.empty())
        edited(m_model.insert(text));
}

std::string Entry::displayText() const
{
    if (!m_password)
        return m_model.text();
    std::string out;
    for (size_t i = core::utf8::runeCount(m_model.text()); i > 0; --i)
        out += kBullet;
    return out;
}

size_t Entry::toDisplay(size_t offset) const
{
    if (!m_password)
        return offset;
    // Each rune is drawn as one bullet, whose UTF-8 form has 3 bytes. In a password of "n" and "é"
    // the end is byte 3 of the text, but 2 runes make it display offset 6.
    return core::utf8::runeCount(std::string_view(m_model.text()).substr(0, offset)) * kBullet.size();
}

size_t Entry::fromDisplay(size_t offset) const
{
    if (!m_password)
        return offset;
    // The way back: display offset 6 over 3 is 2 runes, and the byte length of those first 2 runes
    // is the text offset.
    return core::utf8::firstRunes(m_model.text(), offset / kBullet.size()).size();
}

void Entry::onTapped(const PointEvent& e)
{
    // A tap that arrives during a drag would collapse the selection being made.
    if (disabled() || m_dragging)
        return;
    auto& r = static_cast<EntryRenderer&>(renderer());
    m_model.setCursor(fromDisplay(r.hitTest(e.position)));
    moved();
}

void Entry::onDragged(const DragEvent& e)
{
    if (disabled())
        return;
    auto& r = static_cast<EntryRenderer&>(renderer());
    if (!m_dragging) {
        m_dragging = true;
        // The position less the movement is where the drag began; the anchor goes there, and the
        // extending setCursor below selects from it. Focus is needed as well, because layout draws
        // the selection only in a focused entry.
        m_model.setCursor(fromDisplay(r.hitTest(e.position - e.delta)));
        if (auto c = canvas())
            c->focus(shared_from_this());
    }
    m_model.setCursor(fromDisplay(r.hitTest(e.position)), true);
    moved();
}

void Entry::onScrolled(const ScrollEvent& e)
{
    if (!multiLine())
        return;
    // No reveal is requested, so the view may move away from the cursor.
    m_scroll.y -= e.delta.y;
    refresh();
}

bool Entry::takesScroll(Position delta) const
{
    if (!multiLine())
        return false;
    // False once the end in that direction is reached, and for a text that fits, where the range
    // is 0.
    return (delta.y > 0 && m_scroll.y > 0) || (delta.y < 0 && m_scroll.y < m_scrollRange);
}

void Entry::onFocusGained()
{
    // Set before setFocused, which refreshes.
    m_reveal = true;
    setFocused(true);
}

void Entry::onTypedRune(char32_t c)
{
    // Control characters are not text here; Return, BackSpace and Delete are handled by name in
    // onTypedKey.
    if (disabled() || c < 0x20 || c == 0x7f)
        return;
    edited(m_model.insert(core::utf8::encode(c)));
}

bool Entry::acceptsKey(const KeyEvent& e) const
{
    if (e.name == "Escape")
        return false;
    if ((e.name == "Return" || e.name == "Enter") && !multiLine())
        return bool(m_onSubmitted);
    return true;
}

void Entry::onTypedKey(const KeyEvent& e)
{
    if (disabled())
        return;
    auto& r = static_cast<EntryRenderer&>(renderer());
    const bool shift = e.modifiers & ModShift;
    const std::string& k = e.name;
    if (k == "BackSpace") {
        edited(m_model.backspace());
    } else if (k == "Delete") {
        edited(m_model.deleteForward());
    } else if (k == "Left") {
        m_model.moveLeft(shift);
        moved();
    } else if (k == "Right") {
        m_model.moveRight(shift);
        moved();
    } else if (k == "Home" || k == "End") {
        // These are the bounds of the visual line, so in wrapped text Home and End stay within the
        // wrapped row; with Control, onShortcut goes to the ends of the whole text.
        auto [a, b] = r.lineBounds(toDisplay(m_model.cursor()));
        m_model.setCursor(fromDisplay(k == "Home" ? a : b), shift);
        moved();
    } else if (k == "Up" || k == "Down" || k == "Prior" || k == "Next") {
        if (!multiLine())
            return;
        int rows = k == "Up" ? -1 : k == "Down" ? 1 : k == "Prior" ? -r.visibleRows() : r.visibleRows();
        m_model.setCursor(fromDisplay(r.verticalMove(toDisplay(m_model.cursor()), rows)), shift);
        moved();
    } else if (k == "Return" || k == "Enter") {
        if (multiLine()) {
            edited(m_model.insert("\n"));
        } else if (auto fn = m_onSubmitted) {
            fn(m_model.text());
        }
    } else if (k == "Space") {
        // Space arrives as text too (onTypedRune); nothing to do here.
    }
}

bool Entry::onShortcut(const KeyEvent& e)
{
    // Shift may accompany Control, but Alt or Super makes it a different combination, which is
    // reported as not handled.
    if (!(e.modifiers & ModControl) || (e.modifiers & (ModAlt | ModSuper)))
        return false;
    const bool shift = e.modifiers & ModShift;
    const std::string& k = e.name;
    if (k == "A") {
        selectAll();
    } else if (k == "C" || k == "Insert") {
        copy();
    } else if (k == "X") {
        cut();
    } else if (k == "V") {
        paste();
    } else if (k == "Left" || k == "Right") {
        if (k == "Left")
            m_model.moveLeft(shift, true);
        else
            m_model.moveRight(shift, true);
        moved();
    } else if (k == "BackSpace" && !disabled()) {
        edited(m_model.backspace(true));
    } else if (k == "Delete" && !disabled()) {
        edited(m_model.deleteForward(true));
    } else if (k == "Home" || k == "End") {
        m_model.setCursor(k == "Home" ? 0 : m_model.text().size(), shift);
        moved();
    } else {
        return false;
    }
    // Also reached when the action did nothing, such as a copy without a selection: the
    // combination still counts as handled.
    return true;
}

std::unique_ptr<WidgetRenderer> Entry::createRenderer() { return std::make_unique<EntryRenderer>(*this); }

} // namespace toolkit
