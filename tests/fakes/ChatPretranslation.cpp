/*
 * Reads the target and the source texts back out of a chat request's user message and builds an
 * echo answer from them. pretranslationAsk checks the request's kind, cuts labelled lines out of
 * the message and, for a batch, parses the JSON array behind a marker. pretranslationEcho works on
 * that result, and a request that cannot be read yields nothing from either.
 */
#include "tests/fakes/ChatPretranslation.h"

#include <string_view>

#include <nlohmann/json.hpp>

namespace fakes {

std::optional<PretranslationAsk> pretranslationAsk(const ChatCall& call)
{
    const ChatKind kind = kindOf(call);
    if (kind != ChatKind::PretranslateBatch && kind != ChatKind::PretranslateOne)
        return std::nullopt;
    // The line after `key`, up to its end.
    auto lineAfter = [&](std::string_view key) -> std::optional<std::string> {
        auto at = call.user.find(key);
        if (at == std::string::npos)
            return std::nullopt;
        at += key.size();
        // On the last line find gives npos; the count is then still larger than what is left, and
        // substr stops at the end of the text.
        return call.user.substr(at, call.user.find('\n', at) - at);
    };
    PretranslationAsk ask;
    ask.batch = kind == ChatKind::PretranslateBatch;
    ask.target = lineAfter("\n译成：").value_or("");
    if (!ask.batch) {
        ask.sources.push_back(lineAfter("\n原文：").value_or(""));
        return ask;
    }
    // The items follow the line that ends with "个：".
    constexpr std::string_view marker = "个：\n";
    auto at = call.user.find(marker);
    if (at == std::string::npos)
        return std::nullopt;
    // Parsing without exceptions turns broken JSON into a discarded value, which the array check
    // rejects. An empty array passes and gives a batch without sources.
    auto items = nlohmann::json::parse(call.user.substr(at + marker.size()), nullptr, false);
    if (!items.is_array())
        return std::nullopt;
    for (const auto& item : items) {
        if (!item.is_object() || !item.contains("原文") || !item["原文"].is_string())
            return std::nullopt;
        ask.sources.push_back(item["原文"].get<std::string>());
    }
    return ask;
}

std::optional<std::string> pretranslationEcho(const ChatCall& call)
{
    auto ask = pretranslationAsk(call);
    if (!ask)
        return std::nullopt;
    // A single request carries exactly one source, possibly empty, so front() is valid here.
    if (!ask->batch)
        return "[" + ask->target + "] " + ask->sources.front();
    nlohmann::json out = nlohmann::json::array();
    for (const auto& s : ask->sources)
        out.push_back("[" + ask->target + "] " + s);
    return nlohmann::json { { "translations", out } }.dump();
}

} // namespace fakes
