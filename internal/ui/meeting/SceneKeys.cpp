/*
 * Turns a meeting selection key into the domain a meeting runs with, names scenes and words their
 * errors. The validity check and the resolver both try the "scene:" form first; other keys go to
 * the built-in domains and the local custom scene. An account scene is built along the same
 * custom-scene path as the local one, then gets its own key and label. Nothing is kept between
 * calls.
 */
#include "internal/ui/meeting/SceneKeys.h"

#include <charconv>

#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/meetingdomain/Builtin.h"
#include "internal/meetingdomain/Terms.h"

namespace ui {

std::optional<std::int64_t> parseMeetingSceneKey(std::string_view key)
{
    constexpr std::string_view prefix = "scene:";
    std::string_view k = core::trimSpace(key);
    if (!k.starts_with(prefix))
        return std::nullopt;
    k.remove_prefix(prefix.size());
    // from_chars takes no "+" of its own.
    if (k.starts_with("+") && k.size() > 1 && k[1] != '-')
        k.remove_prefix(1);
    std::int64_t id = 0;
    auto [end, ec] = std::from_chars(k.data(), k.data() + k.size(), id, 10);
    // The end check refuses trailing text and `ec` refuses overflow, so "scene:12x" and
    // "scene:99999999999999999999" give nothing; "scene:0" parses but fails the test for a
    // positive id.
    if (k.empty() || ec != std::errc() || end != k.data() + k.size() || id <= 0)
        return std::nullopt;
    return id;
}

bool isKnownMeetingSelection(std::string_view key)
{
    return parseMeetingSceneKey(key).has_value() || meetingdomain::IsKnownKey(key);
}

meetingdomain::Domain meetingSceneDomain(const billing::MeetingScene& scene)
{
    std::vector<meetingdomain::TermGroup> groups;
    groups.reserve(scene.TermGroups.size());
    for (const auto& g : scene.TermGroups)
        groups.push_back(meetingdomain::TermGroup { g.Lang, g.Terms });
    std::string_view description = core::trimSpace(scene.Description);
    if (description.empty())
        description = scene.Name;
    meetingdomain::Domain d = meetingdomain::NewCustomScene(description, groups).Domain();
    // Replaces the key the custom scene came with, so that two account scenes stay distinct and
    // parseMeetingSceneKey can read the id back.
    d.Key = "scene:" + std::to_string(scene.ID);
    d.Label = scene.Name;
    const std::string_view templ = core::trimSpace(scene.Template);
    if (!templ.empty() && templ != "general") {
        if (auto [base, found] = meetingdomain::ByKey(templ); found) {
            // The template's hint goes first. The outer trim removes the blank line between them
            // when either hint is empty. Recognition terms, by contrast, are replaced and not
            // merged.
            d.TranslationHint = std::string(core::trimSpace(base.TranslationHint + "\n\n" + d.TranslationHint));
            d.RecognitionTerms = base.RecognitionTerms;
        }
    }
    return d;
}

meetingdomain::Domain resolveMeetingSelection(std::string_view key, const std::vector<billing::MeetingScene>& scenes,
    std::string_view customDescription, const std::vector<meetingdomain::TermGroup>& customGroups)
{
    if (auto id = parseMeetingSceneKey(key)) {
        for (const auto& s : scenes) {
            if (s.ID == *id)
                return meetingSceneDomain(s);
        }
        // A scene gone from the list ends here and never reaches Resolve, so the local custom
        // description is not used in its place.
        return meetingdomain::ByKey("general").first;
    }
    return meetingdomain::Resolve(key, meetingdomain::NewCustomScene(customDescription, customGroups));
}

std::string uniqueSceneName(std::string_view name, const std::vector<billing::MeetingScene>& scenes)
{
    auto taken = [&](std::string_view candidate) {
        for (const auto& s : scenes) {
            if (s.Name == candidate)
                return true;
        }
        return false;
    };
    if (!taken(name))
        return std::string(name);
    // With "A" and "A 2" taken this gives "A 3". The list is finite, so a free number is always
    // reached.
    for (int n = 2;; ++n) {
        std::string candidate = std::string(name) + " " + std::to_string(n);
        if (!taken(candidate))
            return candidate;
    }
}

std::string migratedSceneName(std::string_view description, const std::vector<meetingdomain::TermGroup>&,
    const std::vector<billing::MeetingScene>& scenes)
{
    const std::string_view d = core::trimSpace(description);
    // Counts code points, not bytes: 20 Chinese characters are 60 bytes in UTF-8 and still fit.
    const bool usable = !d.empty() && core::utf8::runeCount(d) <= 20;
    return uniqueSceneName(usable ? d : std::string_view("我的会议场景"), scenes);
}

std::string meetingSceneErrorText(const core::Error& err)
{
    // The specific codes must be tested before the general API branch below, which would show the
    // operator the raw code instead of an explanation.
    if (errSceneLimitReached.Is(err))
        return "最多只能建 6 个场景，请先删掉一个不用的场景";
    if (errSceneNameTaken.Is(err))
        return "已经有同名的场景了（也不能叫「通用」），请换一个名字";
    if (err.is(billing::errMeetingAIUnsupported))
        return "服务器暂不支持场景同步";
    // Refused here, before any request: a network message would send the
    // operator looking for a fault that is not there.
    if (err.is(errNotLoggedIn))
        return "当前未登录，请先登录";
    if (const auto* api = billing::asAPIError(err); api && !api->Code.empty())
        return "保存失败（" + api->Code + "）";
    return "网络异常，请稍后重试";
}

} // namespace ui
