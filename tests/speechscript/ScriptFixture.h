#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Utf8.h"
#include "internal/speechscript/Script.h"

// Scripts for tracker tests and benchmarks, built in memory.
namespace speechscript::fixtures {

// `s` written `n` times.
inline std::string repeated(std::string_view s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// A script in one language; an empty text leaves the unit without text in it.
inline Script oneLanguage(const std::string& lang, const std::vector<std::string>& texts)
{
    Script s;
    s.Langs = { lang };
    for (const auto& t : texts) {
        Unit u;
        if (!t.empty())
            u.Text[lang] = t;
        s.Units.push_back(std::move(u));
    }
    return s;
}

// `count` distinct Han characters from `from` on; none is a numeral, so each
// normalises to itself.
inline std::string distinctHan(int from, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        core::utf8::append(out, static_cast<char32_t>(0x6000 + from + i));
    return out;
}

// A small deterministic generator, the same on every platform.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) { }
    std::uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return static_cast<std::uint32_t>(m_state >> 11);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }

private:
    std::uint64_t m_state;
};

// Text of `runes` letters: Han from a 4096-character block (no numerals), or
// Latin words of 2 to 9 letters separated by spaces.
inline std::string randomText(Rng& rng, bool cjk, int runes)
{
    std::string out;
    if (cjk) {
        for (int i = 0; i < runes; ++i)
            core::utf8::append(out, static_cast<char32_t>(0x6000 + rng.below(4096)));
        return out;
    }
    int word = rng.between(2, 9);
    for (int i = 0; i < runes; ++i) {
        if (word-- == 0) {
            out += ' ';
            word = rng.between(2, 9);
        }
        out += static_cast<char>('a' + rng.below(26));
    }
    return out;
}

// A script of about `total` letters in units of 5 to 120 letters, each unit
// ending with a full stop.
inline Script randomScript(Rng& rng, const std::string& lang, bool cjk, int total)
{
    std::vector<std::string> texts;
    for (int done = 0; done < total;) {
        int len = rng.between(5, 120);
        texts.push_back(randomText(rng, cjk, len) + (cjk ? "。" : "."));
        done += len;
    }
    return oneLanguage(lang, texts);
}

} // namespace speechscript::fixtures
