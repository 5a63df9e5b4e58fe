/*
 * Builds the colour dialog and keeps its controls in step with one current colour. Slider and hex
 * field edits meet in sync(), which updates m_color and carries it to the other controls, while
 * m_syncing stops the change handlers from re-entering. A swatch tap goes through pick(), which
 * sets the colour and answers the dialog as confirmed. show() makes the picker hold itself, and
 * the dialog's callback releases that hold for either answer before passing on a confirmed colour.
 */
#include "toolkit/dialogs/ColorPicker.h"

#include "internal/core/Format.h"
#include "internal/core/Strings.h"
#include "toolkit/Layouts.h"
#include "toolkit/Shapes.h"
#include "toolkit/UiContext.h"
#include "toolkit/widget/Entry.h"
#include "toolkit/widget/Label.h"
#include "toolkit/widget/Slider.h"

namespace toolkit {

namespace {

// A tappable square of one colour.
class Swatch : public Rectangle, public Tappable {
public:
    Swatch(Color c, std::function<void(Color)> onTap)
        : Rectangle(c)
        , m_onTap(std::move(onTap))
    {
        setMinSize({ 32, 32 });
        cornerRadius = 4;
        strokeColor = { 255, 255, 255, 90 };
        strokeWidth = 1;
    }
    void onTapped(const PointEvent&) override
    {
        if (m_onTap)
            m_onTap(fillColor);
    }

private:
    std::function<void(Color)> m_onTap;
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Setting bit 0x20 folds ASCII capitals to small letters: 'F' (0x46) becomes 'f' (0x66) and
    // yields 15. Digits have returned by now, and whatever is outside a to f gives -1.
    c = char(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

const std::vector<Color>& ColorPicker::basicColors()
{
    static const std::vector<Color> colors {
        { 244, 67, 54, 255 }, { 233, 30, 99, 255 }, { 156, 39, 176, 255 }, { 103, 58, 183, 255 },
        { 63, 81, 181, 255 }, { 33, 150, 243, 255 }, { 0, 188, 212, 255 }, { 0, 150, 136, 255 },
        { 76, 175, 80, 255 }, { 205, 220, 57, 255 }, { 255, 235, 59, 255 }, { 255, 152, 0, 255 },
        { 121, 85, 72, 255 }, { 158, 158, 158, 255 }, { 255, 255, 255, 255 }, { 0, 0, 0, 255 },
    };
    return colors;
}

// Two digits per channel with leading zeros, so the text has a fixed length that fromHex() reads
// back: { 0, 150, 136, 255 } gives "#009688FF".
std::string ColorPicker::toHex(Color c) { return core::sprintf("#%02X%02X%02X%02X", c.r, c.g, c.b, c.a); }

std::optional<Color> ColorPicker::fromHex(std::string_view text)
{
    text = core::trimSpace(text);
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8)
        return std::nullopt;
    // Alpha starts opaque, so six digits leave it at 255. "#2196F3" fills the rest with 2*16+1 =
    // 33, 9*16+6 = 150 and 15*16+3 = 243.
    uint8_t v[4] = { 0, 0, 0, 255 };
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        v[i / 2] = uint8_t(hi * 16 + lo);
    }
    return Color { v[0], v[1], v[2], v[3] };
}

std::shared_ptr<ColorPicker> ColorPicker::make(const std::string& title, const std::string& message,
    std::function<void(Color)> callback, Window& parent)
{
    return std::make_shared<ColorPicker>(title, message, std::move(callback), parent);
}

ColorPicker::ColorPicker(const std::string& title, const std::string& message, std::function<void(Color)> callback,
    Window& parent)
    : m_callback(std::move(callback))
{
    std::vector<ObjectPtr> swatches;
    for (auto c : basicColors())
        swatches.push_back(std::make_shared<Swatch>(c, [this](Color c) { pick(c); }));
    auto grid = newGrid(8, swatches);

    static const char* names[4] = { "R", "G", "B", "A" };
    std::vector<ObjectPtr> rows;
    for (int i = 0; i < 4; ++i) {
        // The range matches a colour channel, which the uint8_t casts in sync() rely on.
        m_channels[i] = Slider::make(0, 255, 1);
        m_channels[i]->setChangeHandler([this](double) { sync(false); });
        rows.push_back(newBorder(nullptr, nullptr, Label::make(names[i]), nullptr, { m_channels[i] }));
    }
    m_hex = Entry::make();
    m_hex->setChangeHandler([this](const std::string&) { sync(true); });
    m_preview = std::make_shared<Rectangle>();
    m_preview->setMinSize({ 64, 32 });
    m_preview->cornerRadius = 4;
    m_preview->strokeColor = { 255, 255, 255, 120 };
    m_preview->strokeWidth = 1;
    rows.push_back(newBorder(nullptr, nullptr, nullptr, m_preview, { m_hex }));
    m_advancedBox = newVBox(rows);
    m_advancedBox->hide();

    auto message_ = Label::make(message);
    message_->setWrapping(TextWrap::Word);
    auto body = newVBox({ message_, grid, m_advancedBox });
    m_dialog = Dialog::make(title, body, parent);
    m_dialog->setDismissText(currentUiContext().dialogTexts().cancel);
    m_dialog->setCallback([this](bool ok) {
        // Moving m_self into a local ends the self-hold but keeps the picker alive until this
        // lambda returns; it may be destroyed right after, when nobody else holds it.
        auto keep = std::move(m_self);
        if (ok && m_callback)
            m_callback(m_color);
    });
    // Has to come last: it goes through sync(), which uses the sliders, the hex field, the preview
    // and the dialog.
    setColor(m_color);
}

void ColorPicker::setAdvanced(bool a)
{
    m_advanced = a;
    if (a) {
        m_advancedBox->show();
        m_dialog->setConfirmText(currentUiContext().dialogTexts().ok);
    } else {
        m_advancedBox->hide();
    }
}

void ColorPicker::setColor(Color c)
{
    m_color = c;
    // Blocks the slider handlers while the four values go in. Otherwise the first change would run
    // sync(), which reads all sliders and would overwrite m_color with a mix of new and old
    // channels.
    m_syncing = true;
    const uint8_t v[4] = { c.r, c.g, c.b, c.a };
    for (int i = 0; i < 4; ++i)
        m_channels[i]->setValue(v[i]);
    m_syncing = false;
    sync(false);
}

void ColorPicker::sync(bool fromHexField)
{
    if (m_syncing)
        return;
    m_syncing = true;
    if (fromHexField) {
        // Text that does not parse, such as a half-typed value, leaves the colour and the sliders
        // as they were.
        if (auto c = fromHex(m_hex->text())) {
            m_color = *c;
            const uint8_t v[4] = { c->r, c->g, c->b, c->a };
            for (int i = 0; i < 4; ++i)
                m_channels[i]->setValue(v[i]);
        }
    } else {
        m_color = { uint8_t(m_channels[0]->value()), uint8_t(m_channels[1]->value()), uint8_t(m_channels[2]->value()),
            uint8_t(m_channels[3]->value()) };
        m_hex->setTextQuietly(toHex(m_color));
    }
    m_preview->fillColor = m_color;
    m_preview->refresh();
    // There may be no confirm button yet, as in the simple form. It is disabled only while the
    // typed text is unreadable; a slider move rewrites the text and enables it again.
    if (auto& c = m_dialog->confirmButton()) {
        if (fromHexField && !fromHex(m_hex->text()))
            c->disable();
        else
            c->enable();
    }
    m_syncing = false;
}

void ColorPicker::show()
{
    // Keeps the picker alive while shown, since the handlers reach it through a plain `this`. It
    // must already be owned by a shared_ptr, as make() arranges; otherwise shared_from_this()
    // throws.
    m_self = shared_from_this();
    m_dialog->show();
}

void ColorPicker::hide()
{
    // Answers as a cancel rather than just hiding, so the dialog's callback also gets to release
    // m_self.
    if (m_dialog->shown())
        m_dialog->respond(false);
}

void ColorPicker::pick(Color c)
{
    // A tap that arrives after the dialog has closed is dropped and leaves the colour alone.
    if (!m_dialog->shown())
        return;
    // Must precede respond(), because the dialog's callback hands out m_color.
    m_color = c;
    m_dialog->respond(true);
}

} // namespace toolkit
