/*
 * Keeps the record of the meeting plan in effect and manages the folders its scripts are stored
 * in. A State travels through encode into JSON text and back through readState, with
 * decodeStateFile turning plan 0 into no state. StateFile wraps the file access; Save and Clear
 * read through a fresh StateFile before they change anything, since its writes and removals go by
 * the file as last read. ScriptPath builds the folder layout that IsPlanScript recognises and
 * RemoveScriptFolder insists on, so the three must change together.
 */
#include "internal/meetingplan/MeetingPlan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/JsonFields.h"
#include "internal/core/JsonWriter.h"
#include "internal/core/Sha256.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"

namespace meetingplan {

namespace {

namespace jf = core::json_fields;

constexpr std::string_view kDefaultScriptName = "讲稿.docx";

// A path of the user's, kept byte for byte (see core::bytesJson).
core::Result<> readPath(const jf::Json& obj, std::string_view key, std::string& out)
{
    return jf::forEachMatch(obj, key, [&](const jf::Json& v) -> core::Result<> {
        // A null leaves `out` as it was, while a value that cannot be turned into bytes fails the
        // whole read.
        if (v.is_null())
            return {};
        auto bytes = core::bytesFromJson(v);
        if (!bytes)
            return std::unexpected(jf::typeError(key, v, "string"));
        out = std::move(*bytes);
        return {};
    });
}

core::Result<> readSettings(const jf::Json& obj, Settings& out)
{
    if (!obj.is_object())
        return core::fail("meeting plan: \"before\" is not an object");
    TRY(jf::read(obj, "source_lang", out.SourceLang));
    TRY(jf::read(obj, "target_langs", out.TargetLangs));
    TRY(readPath(obj, "script_path", out.ScriptPath));
    TRY(jf::read(obj, "script_enabled", out.ScriptEnabled));
    TRY(jf::read(obj, "script_strict", out.ScriptStrict));
    return {};
}

core::Result<State> readState(std::string_view text)
{
    const auto obj = TRY(jf::parseObject(text));
    State s;
    TRY(jf::read(obj, "user", s.User));
    TRY(jf::read(obj, "plan_id", s.PlanID));
    TRY(jf::read(obj, "plan_name", s.PlanName));
    TRY(jf::read(obj, "updated_at", s.UpdatedAt));
    TRY(jf::read(obj, "ends_at", s.EndsAt));
    TRY(readPath(obj, "script_path", s.ScriptPath));
    // A null "before" leaves the default Settings in place; any other value that is not an object
    // is an error, and the state is not used in part.
    TRY(jf::forEachMatch(obj, "before", [&](const jf::Json& v) -> core::Result<> {
        if (v.is_null())
            return {};
        return readSettings(v, s.Before);
    }));
    return s;
}

// Must use the same keys as readState and readSettings. ordered_json writes keys in the order they
// are assigned here, so moving a line changes the file's layout. The plan's own script_path is
// left out when empty, but the one in "before" is written even then.
nlohmann::ordered_json encode(const State& s)
{
    nlohmann::ordered_json before;
    before["source_lang"] = s.Before.SourceLang;
    before["target_langs"] = s.Before.TargetLangs;
    before["script_path"] = core::bytesJson<nlohmann::ordered_json>(s.Before.ScriptPath);
    before["script_enabled"] = s.Before.ScriptEnabled;
    before["script_strict"] = s.Before.ScriptStrict;
    nlohmann::ordered_json j;
    j["user"] = s.User;
    j["plan_id"] = s.PlanID;
    j["plan_name"] = s.PlanName;
    j["updated_at"] = s.UpdatedAt;
    j["ends_at"] = s.EndsAt;
    if (!s.ScriptPath.empty())
        j["script_path"] = core::bytesJson<nlohmann::ordered_json>(s.ScriptPath);
    j["before"] = std::move(before);
    return j;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

fs::path baseDir(const core::Environment& env)
{
    auto home = core::homeDir(env);
    // A home path of nothing but white space counts as unknown too; the relative folder then
    // depends on the working directory.
    if (!home || core::trimSpace(home->string()).empty())
        return fs::path(".simulTalk");
    return *home / ".simulTalk";
}

fs::path StatePath(const core::Environment& env) { return baseDir(env) / "meeting_plan.json"; }

fs::path PlansDir(const core::Environment& env) { return baseDir(env) / "meeting_plans"; }

core::UserFileSpec stateFileSpec(const core::Environment& env)
{
    return { .path = StatePath(env), .maxBytes = MaxStateBytes };
}

namespace {

// What a state file holds; plan 0 is none.
core::Result<std::optional<State>> decodeStateFile(const std::string& text)
{
    std::optional<State> out = TRY(readState(text));
    // Plan 0 is a successful read without a state, not an error, so such a file is not treated as
    // unreadable.
    if (out && out->PlanID == 0)
        out.reset();
    return out;
}

} // namespace

StateFile::StateFile(const core::Environment& env)
    : m_file(stateFileSpec(env))
{
}

// The outcome of the inner read is dropped because a failure is picked up from m_file.unread()
// afterwards, which is why that call comes second. The callback assigns the state only once
// decoding has succeeded, so a bad file leaves it empty.
ReadState StateFile::read()
{
    ReadState r;
    (void)m_file.read([&](std::string text) -> core::Result<> {
        r.state = TRY(decodeStateFile(text));
        return {};
    });
    r.unread = m_file.unread();
    if (r.unread)
        r.unread->note = "它可能记着会议方案之前的设置：这次把现在的设置当作方案之前的设置";
    return r;
}

namespace {

// Decodes only to learn whether the text reads and throws the state away. save and clear pass it
// on to judge a file that changed on disk.
core::Result<> checkStateFile(std::string text)
{
    TRY(decodeStateFile(text));
    return {};
}

} // namespace

core::Result<> StateFile::save(const State& state, std::optional<core::UnreadFile>* setAside)
{
    return m_file.write(
        [&]() -> core::Result<std::string> {
            // With the replace handler, bytes that are not UTF-8 in a name become U+FFFD; the
            // default handler would throw. The `false` leaves Chinese text unescaped.
            return encode(state).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        },
        core::UserFile::keepTheirs(checkStateFile), setAside);
}

core::Result<> StateFile::clear(std::optional<core::UnreadFile>* setAside) { return m_file.remove(checkStateFile, setAside); }

ReadState Read(const core::Environment& env) { return StateFile(env).read(); }

std::optional<State> Load(const core::Environment& env) { return Read(env).state; }

core::Result<> Save(const core::Environment& env, const State& state)
{
    StateFile f(env);
    // Read first: a file that does not read is set aside, never written
    // over (one that cannot be moved fails the save).
    (void)f.read();
    return f.save(state);
}

std::string PlanName(std::string_view name)
{
    const std::string_view kept = core::utf8::firstRunes(name, MaxPlanNameRunes);
    // Compares byte lengths to learn whether anything was cut. A name of 201 characters comes back
    // as 200 and the "…", thus 201 again.
    if (kept.size() == name.size())
        return std::string(name);
    return std::string(kept) + "…";
}

core::Result<> Clear(const core::Environment& env)
{
    // A new StateFile has not seen the file yet, so the read has to come before clear.
    StateFile f(env);
    (void)f.read();
    return f.clear();
}

bool Expired(const std::optional<State>& state, core::SysTime now)
{
    if (!state)
        return false;
    auto ends = core::parseRfc3339(state->EndsAt);
    // An end that cannot be parsed never expires the plan here.
    if (!ends)
        return false;
    // The end itself already counts as over: a plan ending at 10:00:00 is expired at 10:00:00.
    return now >= *ends;
}

// Upper-case digits pass as well, whereas FileSHA256 returns lower case, so a comparison of the
// two has to ignore case.
bool ValidScriptDigest(std::string_view sha256)
{
    if (sha256.size() != 64)
        return false;
    for (char c : sha256) {
        if (!isHexDigit(c))
            return false;
    }
    return true;
}

std::string ScriptFileName(std::string_view scriptName)
{
    std::string_view name = core::trimSpace(scriptName);
    // Cuts at both kinds of slash, so "C:\docs\talk.docx" gives "talk.docx". A name ending in a
    // slash is left empty and gets the default.
    if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    if (name.empty() || core::hasControlCharacter(name))
        return std::string(kDefaultScriptName);
    // Only the last dot counts: "talk.docx.exe" gets the default name, and so does "..", which
    // keeps the result from naming a parent folder.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || core::toLowerAscii(name.substr(dot)) != ".docx")
        return std::string(kDefaultScriptName);
    return std::string(name);
}

core::Result<fs::path> ScriptPath(const core::Environment& env, const billing::MeetingPlan& plan)
{
    if (!plan.ScriptSHA256.empty() && !ValidScriptDigest(plan.ScriptSHA256))
        return core::fail(core::sprintf("meeting plan %d: script digest %q is not 64 hexadecimal digits", plan.ID,
            plan.ScriptSHA256));
    // Plan 12 with a digest starting "ab12cd34" gets the folder "12_ab12cd34". The digest was
    // checked for length above, so substr has its 8 digits.
    std::string folder = std::to_string(plan.ID);
    if (!plan.ScriptSHA256.empty())
        folder += "_" + plan.ScriptSHA256.substr(0, 8);
    return PlansDir(env) / folder / ScriptFileName(plan.ScriptName);
}

// Compares text only, after resolving "." and ".." in it. The slash at the end of the prefix keeps
// a neighbour such as "meeting_plans_old" from matching.
bool IsPlanScript(const core::Environment& env, const fs::path& path)
{
    const std::string prefix = core::toLower(PlansDir(env).lexically_normal().string()) + "/";
    return core::toLower(path.lexically_normal().string()).starts_with(prefix);
}

std::string FileSHA256(const fs::path& path)
{
    // Non-blocking open and a regular-file check: a FIFO in the script's
    // place must not stall the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat st {};
    // fstat asks about the open descriptor, so the file checked is the one read below, even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    core::Sha256 digest;
    std::string buf(64 * 1024, '\0');
    for (;;) {
        // A read interrupted by a signal is tried again. Any other error returns an empty string,
        // so a digest over part of the file is never handed out; 0 bytes mark the end.
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return {};
        }
        if (n == 0)
            break;
        digest.update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return digest.hexDigest();
}

core::Result<> RemoveScriptFolder(const core::Environment& env, const fs::path& scriptPath)
{
    std::error_code ec;
    // Both paths are made absolute and normalised as text, so that the comparison below does not
    // depend on how they were written.
    const auto plans = fs::absolute(PlansDir(env), ec).lexically_normal();
    if (ec)
        return core::fail(core::sprintf("meeting plan: %s", ec.message()));
    auto script = fs::absolute(scriptPath, ec).lexically_normal();
    if (ec || scriptPath.empty())
        return core::fail(core::sprintf("meeting plan: %q is not a plan script", scriptPath.string()));
    // A trailing slash leaves an empty last part, and parent_path would then drop only that.
    // Without this step "meeting_plans/12/" would pass as a script inside folder 12; with it the
    // folder becomes "meeting_plans", which is refused below.
    if (!script.has_filename())
        script = script.parent_path();
    const auto folder = script.parent_path();
    const auto name = folder.filename();
    // Exactly one level is accepted: "meeting_plans/12/talk.docx" passes, while a file directly in
    // "meeting_plans" or one a level deeper fails. This guards the recursive removal that follows.
    if (folder.parent_path() != plans || name.empty() || name == "." || name == ".."
        || core::hasControlCharacter(name.string()))
        return core::fail(core::sprintf("meeting plan: %q is not in a plan's script folder", scriptPath.string()));
    // A folder that is already gone is no error, so calling this again succeeds.
    fs::remove_all(folder, ec);
    if (ec)
        return core::fail(core::sprintf("meeting plan: remove %q: %s", folder.string(), ec.message()));
    return {};
}

} // namespace meetingplan
