#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/billing/Records.h"
#include "internal/core/Environment.h"
#include "internal/core/Result.h"
#include "internal/core/Rfc3339.h"
#include "internal/core/UserFile.h"

// The local side of the account's meeting plans: the state file that says
// which plan is in effect and what the operator had set before it, and the
// folders the plans' scripts are downloaded into. Plain files, no threads;
// the callers decide when to read and write.
namespace meetingplan {

namespace fs = std::filesystem;

// The settings a plan replaces and its end puts back.
struct Settings {
    std::string SourceLang;
    // The selected targets as the pipeline holds them (the speaker language
    // among them), in the order of the target labels.
    std::vector<std::string> TargetLangs;
    // The loaded script, empty when none.
    std::string ScriptPath;
    bool ScriptEnabled = false;
    bool ScriptStrict = false;

    bool operator==(const Settings&) const = default;
};

// The plan in effect, written while it lasts.
struct State {
    std::string User;
    std::int64_t PlanID = 0;
    std::string PlanName;
    // Both as the service sent them: updated_at is compared as text.
    std::string UpdatedAt;
    std::string EndsAt;
    // The plan's script, empty for a plan without one.
    std::string ScriptPath;
    // What was set before the first plan of an unbroken run of plans.
    Settings Before;

    bool operator==(const State&) const = default;
};

// ~/.simulTalk, or the relative ".simulTalk" when no home folder is known.
fs::path baseDir(const core::Environment& env);
fs::path StatePath(const core::Environment& env);
// <data>/meeting_plans: every plan's script folder sits directly inside.
fs::path PlansDir(const core::Environment& env);

// The most a state file may hold: Load takes no more, and Save writes no more.
inline constexpr std::size_t MaxStateBytes = 1 << 20;
// The most characters of a plan's name kept in the state and shown.
inline constexpr std::size_t MaxPlanNameRunes = 200;

// The state file as the program keeps it: a core::UserFile of at most
// MaxStateBytes (0700 folder, 0600 file), set aside when it cannot be read.
// The paths of scripts in it are kept byte for byte.
core::UserFileSpec stateFileSpec(const core::Environment& env);

struct ReadState {
    // The state in effect: none when there is no file, the file names plan
    // 0, or the file does not read.
    std::optional<State> state;
    // A file that was there and did not read (unreadable, not a regular
    // file, larger than MaxStateBytes, not a JSON object of the right
    // shape): set aside at once, for it may hold the operator's settings
    // from before a plan in effect, and named here; the plans go on as if
    // there were none.
    std::optional<core::UnreadFile> unread;
};
// The state file of one run: every save and clear is of the file as this
// run last read or wrote it. A file that changed since (a record put back or
// edited by hand) is the user's: it stays, and the save or clear fails with
// core::ErrChangedOnDisk; one that changed into one that does not read is
// set aside on the way and named in `setAside`. Not shared between threads.
class StateFile {
public:
    explicit StateFile(const core::Environment& env);
    ReadState read();
    // Writes the state whole (two-space indent, keys in the file's order),
    // the folder 0700 and the file 0600, through a link in its place. A state
    // whose text would be larger than MaxStateBytes is refused and the file
    // left as it was.
    core::Result<> save(const State& state, std::optional<core::UnreadFile>* setAside = nullptr);
    // Removes the state file.
    core::Result<> clear(std::optional<core::UnreadFile>* setAside = nullptr);

private:
    core::UserFile m_file;
};

// Each through a StateFile of its own: read, then saved or cleared.
ReadState Read(const core::Environment& env);
// The state of Read.
std::optional<State> Load(const core::Environment& env);
core::Result<> Save(const core::Environment& env, const State& state);
// The plan's name as it is stored and shown: its first MaxPlanNameRunes
// characters, with "…" when cut.
std::string PlanName(std::string_view name);
core::Result<> Clear(const core::Environment& env);
// Whether the plan of `state` has ended at `now`; false for no state and for
// an end that does not read as RFC 3339.
bool Expired(const std::optional<State>& state, core::SysTime now);

// The service's script digest is used in a folder name and checked against
// the file: only 64 hexadecimal digits are taken.
bool ValidScriptDigest(std::string_view sha256);
// The file name a plan's script is stored under: the base name of the
// script's name when it is a .docx (any case), else "讲稿.docx".
std::string ScriptFileName(std::string_view scriptName);
// <data>/meeting_plans/<id>_<first 8 digits of the digest>/<file name>, or
// <data>/meeting_plans/<id>/<file name> for a script sent without a digest
// (not checked). Fails for a digest that is present and not 64 hexadecimal
// digits, so nothing the service sends can steer the path.
core::Result<fs::path> ScriptPath(const core::Environment& env, const billing::MeetingPlan& plan);
// Whether `path` lies under <data>/meeting_plans (ignoring letter case):
// a plan's script rather than one the operator chose.
bool IsPlanScript(const core::Environment& env, const fs::path& path);
// The file's SHA-256 as 64 lower-case hexadecimal digits; empty when it
// cannot be read.
std::string FileSHA256(const fs::path& path);

// Removes the folder holding a plan's script with everything in it, but
// only when that folder, read without following links, is a direct child of
// <data>/meeting_plans; any other path (a damaged or edited state file) is
// refused with an error and nothing is touched.
core::Result<> RemoveScriptFolder(const core::Environment& env, const fs::path& scriptPath);

} // namespace meetingplan
