#pragma once

#include <optional>
#include <string>

namespace ui {

// The control window's status line ("状态：..."), the one place both roads
// and recognition control write their state to. Three kinds of write: a
// plain status replaces whatever shows; a held status (an authentication
// refused, a target language failing) is one the operator must see, so
// routine progress (the translation state, a request's summary) does not
// replace it, while the next plain status does. UI thread.
class StatusLine {
public:
    virtual ~StatusLine() = default;
    virtual void setStatusText(const std::string& text) = 0;
    virtual void holdStatusText(const std::string& text) { setStatusText(text); }
    virtual void setProgressText(const std::string& text) { setStatusText(text); }
    // Lets the held text go when it is still `text`; what shows stays until
    // the next write.
    virtual void releaseStatusText(const std::string& text) { (void)text; }
};

// The hold rule, for a status line over whatever shows the text: each call
// says whether the text is to be shown.
class StatusHold {
public:
    bool plain()
    {
        m_held.reset();
        return true;
    }
    bool hold(const std::string& text)
    {
        m_held = text;
        return true;
    }
    bool progress() const { return !m_held; }
    void release(const std::string& text)
    {
        if (m_held == text)
            m_held.reset();
    }
    bool holding() const { return m_held.has_value(); }

private:
    std::optional<std::string> m_held;
};

} // namespace ui
