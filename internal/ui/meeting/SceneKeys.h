#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/billing/APIError.h"
#include "internal/billing/Records.h"
#include "internal/core/Error.h"
#include "internal/meetingdomain/Domain.h"

// The meeting selection keys (a built-in domain key, "custom", or "scene:"
// and an account scene's id), how a key becomes a domain, the names of
// migrated scenes and the operator's texts for scene errors. Pure functions.
namespace ui {

// The service's scene errors, compared by their code only.
inline const billing::APIError errSceneLimitReached { 409, "scene_limit_reached" };
inline const billing::APIError errSceneNameTaken { 409, "scene_name_taken" };
inline const billing::APIError errSceneNotFound { 404, "not_found" };
inline const core::Error errNotLoggedIn { "not logged in" };

// The id of a trimmed "scene:<id>" key with a positive base-10 id.
std::optional<std::int64_t> parseMeetingSceneKey(std::string_view key);
// A scene key, "custom", a built-in key or an empty key.
bool isKnownMeetingSelection(std::string_view key);

// An account scene as a domain: its description (or name) as a custom
// scene, keyed "scene:<id>" and labelled with its name, behind the hint and
// with the recognition terms of a built-in template.
meetingdomain::Domain meetingSceneDomain(const billing::MeetingScene& scene);
// A scene key looks the scene up in `scenes` (general when it is missing);
// any other key resolves against the built-in domains and the local scene.
meetingdomain::Domain resolveMeetingSelection(std::string_view key, const std::vector<billing::MeetingScene>& scenes,
    std::string_view customDescription, const std::vector<meetingdomain::TermGroup>& customGroups);

// `name`, or "<name> 2", "<name> 3" ... whichever no scene bears.
std::string uniqueSceneName(std::string_view name, const std::vector<billing::MeetingScene>& scenes);
// The local description (when it has 1 to 20 characters) or "我的会议场景",
// made unique among `scenes`.
std::string migratedSceneName(std::string_view description, const std::vector<meetingdomain::TermGroup>& groups,
    const std::vector<billing::MeetingScene>& scenes);

// What the operator reads for a failed scene or term call.
std::string meetingSceneErrorText(const core::Error& err);

} // namespace ui
