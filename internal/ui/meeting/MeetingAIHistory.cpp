/*
 * Collects recent sentences and translations in bounded lists, one for recognition and one per
 * normalised target language. Both add methods trim their input, drop what is empty and raise a
 * version number after a change, so a poller can compare numbers before it asks for the lists
 * again.
 */
#include "internal/ui/meeting/MeetingAIHistory.h"


#include "internal/core/Strings.h"
#include "internal/translate/Languages.h"

namespace ui {

namespace {

template<class T>
void keepLast(std::vector<T>& list, std::size_t n)
{
    // The lists are oldest first, so the surplus goes from the front: 21 entries with n = 20 lose
    // the first one. Without the test the unsigned subtraction would wrap for a short list.
    if (list.size() > n)
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - n));
}

template<class T>
std::vector<T> newestFirst(const std::vector<T>& list)
{
    return { list.rbegin(), list.rend() };
}

} // namespace

void MeetingAIHistory::addRecognized(std::string_view language, std::string_view text)
{
    const std::string t(core::trimSpace(text));
    if (t.empty())
        return;
    const auto now = m_clock.now();
    std::lock_guard lk(m_mu);
    // A repeat of the last sentence leaves the version alone. Just the last entry is compared, so
    // A, B, A keeps three entries.
    if (!m_recognized.empty() && m_recognized.back().Text == t)
        return;
    m_recognized.push_back({ t, std::string(language), now });
    keepLast(m_recognized, maxEntries);
    ++m_version;
}

void MeetingAIHistory::addTranslation(std::string_view sourceLang, std::string_view targetLang, std::string_view source,
    std::string_view translated)
{
    const std::string src(core::trimSpace(source)), out(core::trimSpace(translated));
    const std::string key = translate::normalizedLangKey(targetLang);
    if (src.empty() || out.empty() || key.empty())
        return;
    const auto now = m_clock.now();
    std::lock_guard lk(m_mu);
    auto& list = m_translated[key];
    if (!list.empty() && list.back().Source == src) {
        // One entry per sentence when it is translated again.
        list.back().Translated = out;
        list.back().At = now;
    } else {
        list.push_back({ src, out, std::string(sourceLang), std::string(targetLang), now });
        keepLast(list, maxEntries);
    }
    // Raised for a replaced translation too, or a reader that compares versions would keep showing
    // the old wording.
    ++m_version;
}

std::uint64_t MeetingAIHistory::Version() const
{
    std::lock_guard lk(m_mu);
    return m_version;
}

std::vector<MeetingAIRecognized> MeetingAIHistory::recognized() const
{
    std::lock_guard lk(m_mu);
    return newestFirst(m_recognized);
}

std::vector<MeetingAITranslation> MeetingAIHistory::translations(std::string_view targetLang) const
{
    const std::string key = translate::normalizedLangKey(targetLang);
    std::lock_guard lk(m_mu);
    auto it = m_translated.find(key);
    if (it == m_translated.end())
        return {};
    return newestFirst(it->second);
}

} // namespace ui
