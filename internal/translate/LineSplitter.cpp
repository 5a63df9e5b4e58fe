/*
 * Complete lines go to the handler as chunks arrive, while feed keeps the unfinished tail in
 * m_pending until a later chunk brings its line feed. After the last chunk, finish delivers that
 * tail. The view a handler gets is good only during the call, as it points into the chunk or into
 * a buffer emptied or destroyed afterwards.
 */
#include "internal/translate/LineSplitter.h"

#include "internal/core/Format.h"

namespace translate {

namespace {
std::string_view dropCR(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}
}

LineSplitter::LineSplitter(std::size_t maxLine)
    : m_maxLine(maxLine)
{
    m_pending.reserve(std::min(InitialBuffer, maxLine));
}

core::Result<bool> LineSplitter::feed(std::string_view bytes, const LineFn& onLine)
{
    while (!bytes.empty()) {
        auto nl = bytes.find('\n');
        if (nl == std::string_view::npos) {
            if (m_pending.size() + bytes.size() > m_maxLine)
                return tooLong();
            m_pending.append(bytes);
            return false;
        }
        std::string_view part = bytes.substr(0, nl);
        bytes.remove_prefix(nl + 1);
        if (m_pending.size() + dropCR(part).size() > m_maxLine)
            return tooLong();
        bool stop;
        if (m_pending.empty()) {
            stop = onLine(dropCR(part));
        } else {
            m_pending.append(part);
            // The carriage return may have ended an earlier chunk, so it is dropped from the
            // joined line, not from part.
            stop = onLine(dropCR(m_pending));
            m_pending.clear();
        }
        if (stop)
            return true;
    }
    return false;
}

core::Result<bool> LineSplitter::tooLong()
{
    m_pending.clear();
    return core::fail(core::Error(core::sprintf("%s (over %d bytes)", ErrLineTooLong.message(), m_maxLine), ErrLineTooLong));
}

core::Result<bool> LineSplitter::finish(const LineFn& onLine)
{
    if (m_pending.empty())
        return false;
    std::string last = std::move(m_pending);
    // A moved-from string has an unspecified value; clearing it makes a second finish deliver
    // nothing.
    m_pending.clear();
    return onLine(dropCR(last));
}

} // namespace translate
