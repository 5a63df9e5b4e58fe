#pragma once

#include <functional>
#include <memory>
#include <string>

#include "toolkit/widget/Dialog.h"

namespace toolkit {

class Entry;
class Slider;
class Rectangle;

// A colour dialog. The simple form offers a grid of basic colours: a tap
// answers with that colour. The advanced form adds red, green, blue and
// alpha sliders, a "#RRGGBBAA" field and a preview; its confirm button
// answers with the colour shown. The callback runs only with a chosen
// colour; cancelling runs the dialog's close hooks only.
class ColorPicker : public std::enable_shared_from_this<ColorPicker> {
public:
    static std::shared_ptr<ColorPicker> make(const std::string& title, const std::string& message,
        std::function<void(Color)> callback, Window& parent);

    bool advanced() const { return m_advanced; }
    void setAdvanced(bool a);
    // The colour the advanced form starts from.
    void setColor(Color c);
    Color color() const { return m_color; }
    void show();
    void hide();
    const std::shared_ptr<Dialog>& dialog() const { return m_dialog; }
    // Answers with a colour as a tap on a swatch or the confirm button does.
    void pick(Color c);

    // The basic colours of the simple form.
    static const std::vector<Color>& basicColors();
    // "#RRGGBBAA" (upper case) and its reading ("#RGB..." with 6 or 8 digits,
    // "#" optional).
    static std::string toHex(Color c);
    static std::optional<Color> fromHex(std::string_view text);

    ColorPicker(const std::string& title, const std::string& message, std::function<void(Color)> callback,
        Window& parent);

private:
    void build();
    void sync(bool fromHexField);

    std::function<void(Color)> m_callback;
    std::shared_ptr<Dialog> m_dialog;
    std::shared_ptr<Container> m_advancedBox;
    std::shared_ptr<Slider> m_channels[4];
    std::shared_ptr<Entry> m_hex;
    std::shared_ptr<Rectangle> m_preview;
    Color m_color { 255, 255, 255, 255 };
    bool m_advanced = false;
    bool m_syncing = false;
    std::shared_ptr<ColorPicker> m_self;
};

} // namespace toolkit
