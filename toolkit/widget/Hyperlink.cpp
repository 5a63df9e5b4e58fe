#include "toolkit/widget/Hyperlink.h"

#include "toolkit/MainThread.h"

namespace toolkit {

Hyperlink::Hyperlink(std::string text, std::function<void()> onTapped)
    : Label(std::move(text))
    , m_handler(std::move(onTapped))
{
    setImportance(Importance::High);
    setAlignment(TextAlign::Center);
}

void Hyperlink::tap()
{
    TOOLKIT_ASSERT_MAIN_THREAD();
    // A copy: the handler may replace itself (a page switch rebuilds).
    if (auto fn = m_handler)
        fn();
}

} // namespace toolkit
