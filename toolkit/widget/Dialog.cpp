#include "toolkit/widget/Dialog.h"

#include "toolkit/Layouts.h"
#include "toolkit/Theme.h"
#include "toolkit/widget/Label.h"

namespace toolkit {

Dialog::Dialog(std::string title, ObjectPtr content, Window& parent)
{
    auto heading = Label::make(std::move(title));
    heading->setStyle({ .bold = true });
    float pad = currentTheme()->size(sizes::Padding);
    auto body = makeContainer(std::make_shared<VBoxLayout>(pad), ObjectPtr(heading), std::move(content));
    auto padded = makeContainer(std::make_shared<PaddedLayout>(currentTheme()->size(sizes::InnerPadding)), ObjectPtr(body));
    m_popup = PopUp::makeModal(padded, parent.canvas());
}

void Dialog::setOnClosed(std::function<void()> fn)
{
    if (fn)
        m_onClosed.push_back(std::move(fn));
}

void Dialog::show() { m_popup->show(); }

void Dialog::hide() { close(std::nullopt); }

void Dialog::respond(bool response) { close(response); }

void Dialog::close(std::optional<bool> response)
{
    if (!m_popup->shown())
        return;
    m_popup->hide();
    for (auto& fn : m_onClosed)
        fn();
    if (response && m_callback)
        m_callback(*response);
}

} // namespace toolkit
