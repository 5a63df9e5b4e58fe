/*
 * Tests how a meeting plan is kept on disk: a JSON record of the plan in effect, with the settings
 * from before it, and a folder for each plan's script. Each test that touches files works in a
 * temporary home directory and reaches the code through an environment whose HOME points there.
 * Records are saved, loaded, damaged and cleared, and the raw bytes are compared as well as the
 * parsed state. The script tests treat names and digests as outside input, because they become
 * parts of paths, and deletion must stay within one plan's folder.
 */
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "internal/core/Sha256.h"
#include "internal/core/Utf8.h"
#include "internal/meetingplan/MeetingPlan.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A throwaway home directory. The members build on each other in declaration order, so path has to
// come first. Two random numbers in the name keep tests that run at the same time apart.
struct Home {
    fs::path path = fs::temp_directory_path()
        / ("meetingplan-test-" + std::to_string(std::random_device()()) + std::to_string(std::random_device()()));
    core::Environment env { { "HOME", path.string() } };
    fs::path data = path / ".simulTalk";
    fs::path plans = data / "meeting_plans";
    Home() { fs::create_directories(path); }
    ~Home()
    {
        // The overload with an error code does not throw on a failed removal; an exception leaving
        // a destructor would end the test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The stream is a temporary, so it is flushed and closed at the end of the statement and the text
// can be read back at once. Binary mode keeps the bytes as given.
void writeText(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A file that cannot be opened reads as "", so callers that care check separately that it exists.
std::string readText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The mask leaves the permission bits and drops the file type. stat follows links, so the mode is
// that of the target.
unsigned modeOf(const fs::path& p)
{
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// 64 hex digits, the length of a SHA-256. The first eight are of mixed case, so a folder name
// built from them shows whether the case was kept.
const std::string kDigest = "AbCdEf0123456789abcdef0123456789abcdef0123456789abcdef0123456789";

billing::MeetingPlan planWith(std::int64_t id, std::string sha, std::string name)
{
    billing::MeetingPlan p;
    p.ID = id;
    p.ScriptSHA256 = std::move(sha);
    p.ScriptName = std::move(name);
    return p;
}

} // namespace

TEST(MeetingPlanState, SavesKeysInOrderWithPrivateModesAndReadsBack)
{
    Home home;
    meetingplan::State s;
    s.User = "demo";
    s.PlanID = 12;
    s.PlanName = "年会";
    s.UpdatedAt = "2026-03-01T08:00:00Z";
    s.EndsAt = "2026-03-01T12:00:00+08:00";
    // In order: source language, target languages, script path, script enabled, script strict, as
    // in the JSON below.
    s.Before = { "中文", { "中文", "英语" }, "", true, false };

    ASSERT_TRUE(meetingplan::Save(home.env, s));
    const auto path = meetingplan::StatePath(home.env);
    // The whole text is compared from here on, so a change in key order, indentation or the end of
    // the file shows up, not just a changed value.
    EXPECT_EQ(path, home.data / "meeting_plan.json");
    // No "script_path" at the top for a plan without a script; always one in "before".
    EXPECT_EQ(readText(path),
        "{\n"
        "  \"user\": \"demo\",\n"
        "  \"plan_id\": 12,\n"
        "  \"plan_name\": \"年会\",\n"
        "  \"updated_at\": \"2026-03-01T08:00:00Z\",\n"
        "  \"ends_at\": \"2026-03-01T12:00:00+08:00\",\n"
        "  \"before\": {\n"
        "    \"source_lang\": \"中文\",\n"
        "    \"target_langs\": [\n"
        "      \"中文\",\n"
        "      \"英语\"\n"
        "    ],\n"
        "    \"script_path\": \"\",\n"
        "    \"script_enabled\": true,\n"
        "    \"script_strict\": false\n"
        "  }\n"
        "}");
    EXPECT_EQ(modeOf(path), 0600u);
    // Home creates just the outer directory, so this one was made by Save, and its mode is Save's
    // doing.
    EXPECT_EQ(modeOf(home.data), 0700u);
    EXPECT_EQ(meetingplan::Load(home.env), s);

    s.ScriptPath = (home.plans / "12_AbCdEf01" / "a.docx").string();
    s.Before.ScriptPath = "/srv/own.docx";
    ASSERT_TRUE(meetingplan::Save(home.env, s));
    const auto text = readText(path);
    // find returns the first match. With "script_path" before "before", that match is the plan's
    // own path and not the one nested inside.
    EXPECT_LT(text.find("\"ends_at\""), text.find("\"script_path\""));
    EXPECT_LT(text.find("\"script_path\""), text.find("\"before\""));
    EXPECT_EQ(meetingplan::Load(home.env), s);

    ASSERT_TRUE(meetingplan::Clear(home.env));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(meetingplan::Load(home.env));
    EXPECT_TRUE(meetingplan::Clear(home.env)) << "a missing file is no failure";
}

// The paths of scripts are the user's file names, kept byte for byte: a name
// in another encoding (GBK, as archives made on Chinese systems give) comes
// back as it was, not as U+FFFD, so the next start finds the file.
TEST(MeetingPlanState, ScriptPathsOfAnyBytesComeBackAsTheyWere)
{
    Home home;
    meetingplan::State s;
    s.User = "demo";
    s.PlanID = 9;
    // These four bytes are not valid UTF-8. The dot also ends the last hex escape; a hex digit in
    // its place would be read as part of it.
    s.ScriptPath = (home.plans / "9" / "\xbd\xb2\xb8\xe5.docx").string();
    s.Before.ScriptPath = "/srv/\xd7\xd4\xbc\xba.docx";
    ASSERT_TRUE(meetingplan::Save(home.env, s));
    EXPECT_EQ(meetingplan::Load(home.env), s);
}

// A record that does not read reads as no state and is set aside whole (it
// may hold the operator's settings from before a plan), named where it now
// is; one that reads and says no plan is left as it is.
TEST(MeetingPlanState, DamagedFilesAreSetAsideAndReadAsNoState)
{
    // `noPlan`: a file that reads and says no plan is in effect.
    const struct {
        const char* what;
        std::string text;
        bool noPlan = false;
    } cases[] = {
        { "not JSON", "{\"plan_id\": 3," },
        { "not an object", "[1, 2]" },
        { "plan 0", R"({"user":"demo","plan_id":0,"plan_name":"x"})", true },
        { "no plan id", R"({"user":"demo","plan_name":"x"})", true },
        { "plan id of the wrong type", R"({"plan_id":"7"})" },
        { "before of the wrong type", R"({"plan_id":7,"before":"x"})" },
        { "targets of the wrong type", R"({"plan_id":7,"before":{"target_langs":"英语"}})" },
        { "empty", "" },
    };
    for (const auto& c : cases) {
        // A fresh home for each case, so a ".bad" file left by one cannot influence the next.
        Home home;
        const auto path = meetingplan::StatePath(home.env);
        writeText(path, c.text);
        auto read = meetingplan::Read(home.env);
        EXPECT_FALSE(read.state) << c.what;
        // unread is set exactly when the record could not be understood, so its absence has to
        // match noPlan.
        EXPECT_EQ(!read.unread, c.noPlan) << c.what;
        if (read.unread) {
            // The suffix is added to the full name, giving meeting_plan.json.bad, and the content
            // moves along unchanged.
            EXPECT_EQ(read.unread->path, fs::path(path.string() + ".bad")) << c.what;
            EXPECT_EQ(readText(read.unread->path), c.text) << c.what;
            EXPECT_FALSE(fs::exists(path)) << c.what;
        } else {
            EXPECT_EQ(readText(path), c.text) << c.what;
        }
    }
    Home home;
    auto missing = meetingplan::Read(home.env);
    EXPECT_FALSE(missing.state);
    EXPECT_FALSE(missing.unread);
    // Makes a folder where the record should be. It cannot be read as a file, so it is moved aside
    // in the same way and is still a folder afterwards.
    fs::create_directories(meetingplan::StatePath(home.env));
    auto folder = meetingplan::Read(home.env);
    EXPECT_FALSE(folder.state) << "a folder in its place";
    ASSERT_TRUE(folder.unread) << "a folder in its place";
    EXPECT_TRUE(fs::is_directory(folder.unread->path));
}

// The plan's name comes from the service: what is stored of it is bounded,
// and a state its reader would refuse is never written over the old one.
TEST(MeetingPlanState, NothingIsWrittenThatLoadWouldRefuse)
{
    // 400000 characters of three bytes each are about 1.2 MB, enough to exceed the limit on the
    // state's size further down.
    std::string huge;
    for (int i = 0; i < 400000; ++i)
        huge += "方";
    const std::string name = meetingplan::PlanName(huge);
    // The extra one is the ellipsis put behind a cut name. A short name comes back unchanged.
    EXPECT_EQ(core::utf8::runeCount(name), meetingplan::MaxPlanNameRunes + 1);
    EXPECT_TRUE(name.ends_with("…"));
    EXPECT_EQ(meetingplan::PlanName("年会同传"), "年会同传");

    Home home;
    meetingplan::State s;
    s.User = "demo";
    s.PlanID = 7;
    s.PlanName = name;
    s.Before.TargetLangs = { "中文", "英语", "泰语" };
    ASSERT_TRUE(meetingplan::Save(home.env, s));
    EXPECT_EQ(meetingplan::Load(home.env), s);

    // The good record's bytes, to show that the refused save below leaves them alone.
    const std::string kept = readText(meetingplan::StatePath(home.env));
    meetingplan::State big = s;
    big.PlanName = huge;
    auto saved = meetingplan::Save(home.env, big);
    ASSERT_FALSE(saved);
    // The detail is a pointer that is null for other kinds of error, so it is asserted before the
    // next lines read through it.
    ASSERT_TRUE(saved.error().detail<core::NotWritten>()) << saved.error().message();
    EXPECT_EQ(saved.error().detail<core::NotWritten>()->why, core::NotWritten::Why::TooLarge);
    EXPECT_EQ(saved.error().detail<core::NotWritten>()->maxBytes, meetingplan::MaxStateBytes);
    EXPECT_EQ(readText(meetingplan::StatePath(home.env)), kept);
}

// A record the user keeps as a link (into a folder of their own) is read
// through it and saved through it: the link stays.
TEST(MeetingPlanState, ARecordKeptAsALinkStaysALink)
{
    Home home;
    const fs::path own = home.path / "dotfiles" / "meeting_plan.json";
    fs::create_directories(own.parent_path());
    fs::create_directories(home.data);
    meetingplan::State s;
    s.User = "demo";
    s.PlanID = 3;
    // Saves a real record first, then moves it away and puts a link in its place, so the link's
    // target is one that Load accepts.
    ASSERT_TRUE(meetingplan::Save(home.env, s));
    fs::rename(meetingplan::StatePath(home.env), own);
    fs::create_symlink(own, meetingplan::StatePath(home.env));
    ASSERT_EQ(meetingplan::Load(home.env), s);

    s.PlanID = 4;
    ASSERT_TRUE(meetingplan::Save(home.env, s));
    // Writing a new file and renaming it over this path would replace the link itself, which the
    // loads alone would not notice.
    EXPECT_TRUE(fs::is_symlink(meetingplan::StatePath(home.env)));
    EXPECT_EQ(meetingplan::Load(home.env), s);
    // No other value in this record contains a 4, so finding one means that the new plan id
    // reached the user's own file.
    EXPECT_NE(readText(own).find("4"), std::string::npos);
}

TEST(MeetingPlanState, ExpiresAtTheEndTime)
{
    const auto end = *core::parseRfc3339("2026-03-01T12:00:00+08:00");
    auto with = [](std::string ends) {
        meetingplan::State s;
        s.PlanID = 1;
        s.EndsAt = std::move(ends);
        return std::optional(s);
    };
    // With no plan, or with an end time that does not parse, nothing expires: a damaged time must
    // not end a plan.
    EXPECT_FALSE(meetingplan::Expired(std::nullopt, end));
    EXPECT_FALSE(meetingplan::Expired(with("tomorrow"), end));
    EXPECT_FALSE(meetingplan::Expired(with("2026-03-01T12:00:00+08:00"), end - 1s));
    // The end itself already counts as expired, one second earlier does not.
    EXPECT_TRUE(meetingplan::Expired(with("2026-03-01T12:00:00+08:00"), end));
    // 04:00 UTC is the same moment as 12:00 at +08:00, so times are compared as instants and not
    // as text.
    EXPECT_TRUE(meetingplan::Expired(with("2026-03-01T04:00:00Z"), end + 1s));
}

TEST(MeetingPlanScript, FileNames)
{
    // The last path component is taken, with both kinds of slash as separators, and must end in
    // ".docx" in any case. An empty component, another extension or a control character gives the
    // fixed name instead; the last case is U+0085, a control character of two bytes in UTF-8.
    const struct {
        const char* name;
        const char* want;
    } cases[] = {
        { "议程.DOCX", "议程.DOCX" },
        { "  发言稿.docx  ", "发言稿.docx" },
        { "发言稿.doc", "讲稿.docx" },
        { "发言稿", "讲稿.docx" },
        { "", "讲稿.docx" },
        { ".", "讲稿.docx" },
        { "docx", "讲稿.docx" },
        { "../../etc/x.docx", "x.docx" },
        { "C:\\Users\\a\\稿子.docx", "稿子.docx" },
        { "a/b/", "讲稿.docx" },
        { "bad\nname.docx", "讲稿.docx" },
        { "bad\x7fname.docx", "讲稿.docx" },
        { "bad\xc2\x85name.docx", "讲稿.docx" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(meetingplan::ScriptFileName(c.name), c.want) << c.name;
}

TEST(MeetingPlanScript, FolderPerPlanAndDigestAndOnlyHexDigestsAccepted)
{
    Home home;
    auto path = meetingplan::ScriptPath(home.env, planWith(12, kDigest, "稿.docx"));
    ASSERT_TRUE(path);
    // The first eight characters as the service sent them.
    EXPECT_EQ(*path, home.plans / "12_AbCdEf01" / "稿.docx");
    EXPECT_TRUE(meetingplan::IsPlanScript(home.env, *path));

    // One digit short, one too many, or the right length with a wrong character. "/../../." is
    // exactly eight characters, so that digest has 64 and only a check of the characters stops it.
    // Those eight would become part of the folder name and lead out of it.
    const std::string bad[] = {
        "../../x",
        kDigest.substr(0, 63),
        kDigest + "0",
        "/../../." + kDigest.substr(8),
        "g" + kDigest.substr(1),
    };
    for (const auto& sha : bad)
        EXPECT_FALSE(meetingplan::ScriptPath(home.env, planWith(12, sha, "稿.docx"))) << sha;

    // No digest: the script is not checked, and its folder is the plan's.
    EXPECT_EQ(meetingplan::ScriptPath(home.env, planWith(12, "", "稿.docx")).value(), home.plans / "12" / "稿.docx");
}

TEST(MeetingPlanScript, TellsPlanScriptsFromOthers)
{
    Home home;
    // Letter case in the folder name is ignored and ".." is resolved before comparing:
    // plans/x/../b.docx is still inside, plans/../a.docx is not. The folder itself is no script,
    // and "_old" shows that a shared prefix is not enough.
    const struct {
        fs::path path;
        bool want;
    } cases[] = {
        { home.plans / "3_abcdef01" / "a.docx", true },
        { fs::path(home.data.string() + "/MEETING_PLANS/3_x/a.docx"), true },
        { home.plans / "x" / ".." / "b.docx", true },
        { home.plans, false },
        { fs::path(home.plans.string() + "_old/a.docx"), false },
        { home.plans / ".." / "a.docx", false },
        { home.data / "a.docx", false },
        { "/tmp/a.docx", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(meetingplan::IsPlanScript(home.env, c.path), c.want) << c.path;
}

TEST(MeetingPlanScript, FileDigest)
{
    Home home;
    const auto file = home.path / "a.docx";
    writeText(file, "script bytes");
    EXPECT_EQ(meetingplan::FileSHA256(file), core::sha256Hex("script bytes"));
    // A missing file and a folder both give an empty digest instead of an error.
    EXPECT_EQ(meetingplan::FileSHA256(home.path / "missing.docx"), "");
    EXPECT_EQ(meetingplan::FileSHA256(home.path), "");
}

TEST(MeetingPlanScript, RemovesOnlyAPlanFolderDirectlyInsideThePlans)
{
    Home home;
    // Files that must survive the refused calls: one beside the plans folder, one outside the data
    // folder and two plans of which one is removed at the end.
    const auto own = home.data / "billing_session.json";
    const auto outside = home.path / "work" / "kept.docx";
    const auto plan = home.plans / "12_abcdef01" / "a.docx";
    writeText(own, "{}");
    writeText(outside, "x");
    writeText(plan, "x");
    writeText(home.plans / "13_abcdef01" / "b.docx", "x");

    // A script's parent folder is what gets deleted, so it must lie directly inside the plans
    // folder. plans/x.docx would take all plans with it, ".." could lead elsewhere, and "sub" is
    // one level too deep. The string with the NUL needs its length of 13, or it would stop there.
    const fs::path refused[] = {
        outside,
        home.data / "x.docx",
        home.plans / "x.docx",
        home.plans / "12_abcdef01" / ".." / ".." / "x.docx",
        home.plans / ".." / ".." / "work" / "kept.docx",
        home.plans / "12_abcdef01" / "sub" / "a.docx",
        "",
        // The system would cut the name at the NUL: plan 13's folder.
        home.plans / std::string("13_abcdef01\0x", 13) / "b.docx",
        home.plans / "13_abcdef01\n" / "b.docx",
    };
    for (const auto& p : refused)
        EXPECT_FALSE(meetingplan::RemoveScriptFolder(home.env, p)) << p;
    // Checked after the loop, so a call that returned false but deleted something anyway is
    // noticed too.
    EXPECT_TRUE(fs::exists(own));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(plan));

    // Takes the script's path and removes the folder around it; the neighbouring plan stays.
    ASSERT_TRUE(meetingplan::RemoveScriptFolder(home.env, plan));
    EXPECT_FALSE(fs::exists(plan.parent_path()));
    EXPECT_TRUE(fs::exists(home.plans / "13_abcdef01" / "b.docx"));
}
