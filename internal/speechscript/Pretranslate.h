#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "internal/core/Context.h"
#include "internal/core/Result.h"
#include "internal/speechscript/Chat.h"
#include "internal/speechscript/Script.h"

// Translating the units a script lacks in one target language ahead of the
// talk, in batches of ten with the script's other languages as approved
// references. A batch whose reply has the wrong form is tried once more and
// then halved, down to single units.
namespace speechscript {

inline constexpr std::size_t PretranslateBatchSize = 10;
inline constexpr std::size_t PretranslateInFlight = 4;

// (units delivered, units to translate).
using ProgressFn = std::function<void(int done, int total)>;

struct PretranslateResult {
    // One string per unit of the script, empty where nothing arrived.
    std::vector<std::string> translations;
    // The first failure delivered (empty when none): it may come together
    // with every translation that did arrive.
    core::Error err;
};

// One unit's work: its source text and the reference texts, keyed
// "<language>译稿（参考）", in the script's language order.
struct PretranslateItem {
    std::string source;
    std::vector<std::pair<std::string, std::string>> refs;
};

PretranslateResult Pretranslate(const core::Context& ctx, const ModelService& svc, const Script* script,
    std::string_view target, const ProgressFn& progress = nullptr);

// The items of the units that lack the target, with their unit indexes.
std::vector<std::pair<std::size_t, PretranslateItem>> pretranslateItems(const Script& script, std::string_view target);

std::string pretranslateBatchMessage(std::string_view source, std::string_view target,
    const std::vector<PretranslateItem>& items);
std::string pretranslateOneMessage(std::string_view source, std::string_view target, const PretranslateItem& item);

core::Result<std::vector<std::string>> pretranslateRequest(const core::Context& ctx, const ModelService& svc,
    std::string_view source, std::string_view target, const std::vector<PretranslateItem>& items);
core::Result<std::string> pretranslateOne(const core::Context& ctx, const ModelService& svc, std::string_view source,
    std::string_view target, const PretranslateItem& item);

// `want` translations read from a reply; the wrong count or form is
// errBadOutput (the count wrapped as "…（要 %d 段，返回 %d 段）").
core::Result<std::vector<std::string>> parseTranslationArray(std::string_view reply, std::size_t want,
    const LogHook* log = nullptr);

// The strings of a reply object or array, or nothing when its shape is not
// usable. Objects are read in document order.
std::optional<std::vector<std::string>> stringsFromObject(const nlohmann::ordered_json& object);
std::optional<std::vector<std::string>> stringsOf(const nlohmann::ordered_json& array);

// A reply with a leading ```json or ``` fence and a trailing ``` cut, trimmed.
std::string stripCodeFence(std::string_view reply);

} // namespace speechscript
