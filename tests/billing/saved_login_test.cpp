/*
 * Checks how a saved login is written, read back, refused and migrated, and how the machine
 * fingerprint is made. Most tests build a protector from a key file and a machine-id file, then a
 * session store over it: Save protects the login and Load undoes that. The blob opens only with
 * the same key file, machine ID and entropy. A saved file that Load refuses is moved to the same
 * path plus .bad and described by unread(), which leaves the path free for the next Save.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "internal/billing/Protect.h"
#include "internal/billing/SessionStore.h"
#include "internal/core/Base64.h"
#include "internal/core/Files.h"
#include "internal/core/Sha256.h"
#include "internal/hwid/MachineFingerprint.h"
#include "tests/billing/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Permission bits of p, or -1 when stat fails; no real mode equals -1, so the comparison then
// fails. Links are followed.
int modeOf(const fs::path& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

struct SavedLogin : ::testing::Test {
    // Declared first: the paths below are built from it, and members initialise in declaration
    // order.
    TempDir dir;
    fs::path machineId = dir / "machine-id";
    // In the same folder as the session file, so clearing that folder removes the key too.
    fs::path keyFile = dir / "home/.simulTalk/.protect_key";
    fs::path sessionPath = dir / "home/.simulTalk/billing_session.json";

    // The trailing newline matters to the fingerprint test: the hash must come out as if it were
    // not there.
    void SetUp() override { ASSERT_TRUE(core::writeFileAtomic(machineId, "0123456789abcdef0123456789abcdef\n")); }

    std::unique_ptr<platform::DataProtector> protector(fs::path key, fs::path machine)
    {
        return platform::makeKeyFileProtector({ std::move(key), { std::move(machine) } });
    }
    std::unique_ptr<platform::DataProtector> own() { return protector(keyFile, machineId); }
    std::string file() { return core::readFile(sessionPath).value_or("<none>"); }
};

TEST_F(SavedLogin, SavesProtectedAndReadsBack)
{
    auto p = own();
    auto store = billing::NewSessionStore(core::Environment {}, sessionPath.string(), *p);
    // No file yet is a success with two empty strings, not an error.
    auto none = store.Load();
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::make_pair(std::string(), std::string()));
    EXPECT_FALSE(fs::exists(keyFile)); // made by the first protect only

    // Neither the folder nor the key file exists yet; both are made during this Save.
    ASSERT_TRUE(store.Save("张三", "p@ss \"word\""));
    auto got = store.Load();
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->first, "张三");
    EXPECT_EQ(got->second, "p@ss \"word\"");

    std::string text = file();
    EXPECT_TRUE(text.starts_with("{\n  \"v\": 2,\n  \"protected\": \"")) << text;
    EXPECT_NE(text.back(), '\n');
    auto j = nlohmann::json::parse(text);
    EXPECT_EQ(j.size(), 2u);
    EXPECT_EQ(j["v"], 2);
    // Looks beneath the Base64, where a login that was merely encoded would still show its name.
    auto blob = core::base64Decode(j["protected"].get<std::string>());
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->find("张三"), std::string::npos);
    EXPECT_EQ(modeOf(sessionPath.parent_path()), 0700);
    EXPECT_EQ(modeOf(sessionPath), 0600);
    EXPECT_EQ(modeOf(keyFile), 0600);

    // A file that cannot be read is an error, with nothing filled in.
    fs::create_directories(dir / "a folder");
    auto unreadable = billing::NewSessionStore(core::Environment {}, (dir / "a folder").string(), *p).Load();
    EXPECT_FALSE(unreadable);
}

// A saved login that cannot be opened here (another user's or machine's,
// damaged) reads as nothing, is set aside whole and named, and the next
// login saves its own.
TEST_F(SavedLogin, UnreadableHereReadsAsNothingAndIsSetAsideWhole)
{
    {
        auto p = own();
        ASSERT_TRUE(billing::NewSessionStore(core::Environment {}, sessionPath.string(), *p).Save("alice", "secret"));
    }
    const std::string saved = file();
    fs::path otherMachine = dir / "other-machine-id";
    ASSERT_TRUE(core::writeFileAtomic(otherMachine, "fedcba9876543210fedcba9876543210"));
    {
        // Another user's key file (made by its own first protect).
        auto other = protector(dir / "other/.protect_key", machineId);
        // Without this the case would meet a missing key file instead of a wrong key.
        ASSERT_TRUE(other->protect("x", "e"));
    }
    // Flips the lowest bit of one byte and encodes the blob again, so the Base64 stays valid and
    // the refusal comes from opening the blob. The modulo keeps any index in range.
    auto damaged = [&](std::size_t at) {
        auto j = nlohmann::json::parse(saved);
        std::string blob = *core::base64Decode(j["protected"].get<std::string>());
        blob[at % blob.size()] ^= 0x01;
        j["protected"] = core::base64Encode(blob);
        return j.dump(2);
    };
    // The first two cases leave the file alone and change who reads it; the others keep the reader
    // and change the file.
    struct Case {
        const char* name;
        fs::path key, machine;
        std::string content;
    } cases[] = {
        { "other key file", dir / "other/.protect_key", machineId, saved },
        { "other machine", keyFile, otherMachine, saved },
        { "changed magic", keyFile, machineId, damaged(0) },
        { "changed nonce", keyFile, machineId, damaged(8) },
        { "changed ciphertext", keyFile, machineId, damaged(30) },
        { "changed tag", keyFile, machineId, damaged(static_cast<std::size_t>(-1)) },
        { "not Base64", keyFile, machineId, R"({"v":2,"protected":"%%%"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(core::writeFileAtomic(sessionPath, c.content));
        auto p = protector(c.key, c.machine);
        auto store = billing::NewSessionStore(core::Environment {}, sessionPath.string(), *p);
        auto got = store.Load();
        EXPECT_FALSE(got);
        ASSERT_TRUE(store.unread());
        const fs::path aside = sessionPath.string() + ".bad";
        EXPECT_EQ(store.unread()->path, aside);
        EXPECT_EQ(core::readFile(aside).value_or(""), c.content) << "not a byte lost";
        EXPECT_FALSE(fs::exists(sessionPath));
        fs::remove(aside);
    }
    // Another entropy (the pending-corrections one) does not open it either.
    auto p = own();
    auto blob = *core::base64Decode(nlohmann::json::parse(saved)["protected"].get<std::string>());
    // Opening with the right entropy first proves the blob and key are good, so the second refusal
    // comes from the entropy alone.
    EXPECT_TRUE(billing::dpapiWith(*p, blob, billing::kSavedLoginEntropy, false));
    EXPECT_FALSE(billing::dpapiWith(*p, blob, billing::kLocalDataEntropy, false));
}

// What is not a small regular file is refused at once, unread and left as
// it is: a padded file, a FIFO nobody writes to, a link to an endless
// device. The login saved after such a start sets the file aside first.
// A saved login kept as a link to a file of the user's is read through it.
TEST_F(SavedLogin, OnlyASmallRegularFileIsRead)
{
    auto p = own();
    auto store = billing::NewSessionStore(core::Environment {}, sessionPath.string(), *p);
    fs::path aside_;
    // Valid JSON pushed past the cap by spaces before the closing brace, so size is the sole
    // ground for refusing it.
    const std::string padded = R"({"username": "a", "password": "b")" + std::string(billing::MaxSavedLoginBytes, ' ') + "}";
    // Why each is refused, as the kind the window side words (the cap, a
    // FIFO, a device, what is no login).
    struct Case {
        const char* name;
        std::function<void()> make;
        core::UnreadWhy why;
        unsigned kind;
        // Checks the file through sessionPath, which the loop points at the set-aside copy first.
        std::function<bool()> kept;
    } cases[] = {
        { "padded past the cap", [&] { ASSERT_TRUE(core::writeFileAtomic(sessionPath, padded)); }, core::UnreadWhy::TooLarge, 0,
            [&] { return file() == padded; } },
        { "FIFO", [&] { ASSERT_EQ(::mkfifo(sessionPath.c_str(), 0600), 0); }, core::UnreadWhy::NotRegular, S_IFIFO,
            [&] { return fs::is_fifo(sessionPath); } },
        { "link to /dev/zero", [&] { fs::create_symlink("/dev/zero", sessionPath); }, core::UnreadWhy::NotRegular, S_IFCHR,
            [&] { return fs::is_symlink(sessionPath); } },
        { "not JSON", [&] { ASSERT_TRUE(core::writeFileAtomic(sessionPath, "{\"username\": ")); }, core::UnreadWhy::Refused, 0,
            [&] { return file() == "{\"username\": "; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the last case left: its login, and the key file beside it. The folder must
        // then be back before make(), since mkfifo and create_symlink do not create parents.
        fs::remove_all(sessionPath.parent_path());
        fs::create_directories(sessionPath.parent_path());
        c.make();
        auto got = store.Load();
        ASSERT_FALSE(got);
        ASSERT_TRUE(store.unread());
        EXPECT_EQ(store.unread()->why, c.why) << got.error().message();
        if (c.kind != 0) {
            EXPECT_EQ(store.unread()->mode & S_IFMT, c.kind);
        }
        if (c.why == core::UnreadWhy::TooLarge) {
            EXPECT_EQ(store.unread()->maxBytes, billing::MaxSavedLoginBytes);
        }
        const fs::path aside = sessionPath.string() + ".bad";
        EXPECT_EQ(store.unread()->path, aside);
        // symlink_status looks at the link itself; exists(sessionPath) alone would follow it to
        // its target.
        EXPECT_FALSE(fs::exists(fs::symlink_status(sessionPath))) << "set aside at once";
        // kept() and file() read the member sessionPath, so it is switched to the .bad path while
        // they run. aside_ holds the real path meanwhile, and the second swap puts it back for the
        // next case.
        std::swap(aside_ = aside, sessionPath);
        EXPECT_TRUE(c.kept()) << "the set-aside copy is the file as it was";
        std::swap(aside_, sessionPath);
        // The next login saves its own.
        ASSERT_TRUE(store.Save("a", "b"));
        EXPECT_EQ(*store.Load(), std::make_pair(std::string("a"), std::string("b")));
        // After a Save and a good Load no record of the earlier refusal remains.
        EXPECT_FALSE(store.unread());
    }

    // Through a link to the user's own file.
    fs::remove_all(sessionPath.parent_path());
    const fs::path dotfiles = dir / "dotfiles/billing_session.json";
    fs::create_directories(dotfiles.parent_path());
    fs::create_directories(sessionPath.parent_path());
    // Saved as a regular file first and then moved, so the link leads to a login this protector
    // can open.
    ASSERT_TRUE(store.Save("linked", "pw"));
    fs::rename(sessionPath, dotfiles);
    fs::create_symlink(dotfiles, sessionPath);
    auto linked = store.Load();
    ASSERT_TRUE(linked) << linked.error().message();
    EXPECT_EQ(linked->first, "linked");
    // Save never writes what Load would refuse.
    fs::remove(sessionPath);
    // The password alone fills the cap, so the file around it would exceed it. Save must fail and
    // leave no file behind.
    EXPECT_FALSE(store.Save("a", std::string(billing::MaxSavedLoginBytes, 'x')));
    EXPECT_FALSE(fs::exists(sessionPath));
}

TEST_F(SavedLogin, OlderPlainFileIsMigrated)
{
    auto p = own();
    auto store = billing::NewSessionStore(core::Environment {}, sessionPath.string(), *p);
    // rewritten marks the files Load replaces with the protected form: those with a name or
    // password in plain text. Files with nothing to protect keep their bytes.
    struct Case {
        const char* name;
        std::string content;
        std::pair<std::string, std::string> want;
        bool rewritten;
        bool error;
    } cases[] = {
        { "plain", R"({"username":"bob","password":"pw"})", { "bob", "pw" }, true, false },
        { "user only", R"({"username":"bob"})", { "bob", "" }, true, false },
        { "both empty", R"({"username":"","password":""})", { "", "" }, false, false },
        { "empty protected", R"({"v":2,"protected":""})", { "", "" }, false, false },
        { "not JSON", "username=bob", { "", "" }, false, true },
        { "wrong type", R"({"username":5})", { "", "" }, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(core::writeFileAtomic(sessionPath, c.content));
        auto got = store.Load();
        EXPECT_EQ(!got, c.error);
        if (got) {
            EXPECT_EQ(*got, c.want);
        }
        if (c.error) {
            // Set aside whole, named; nothing of it lost.
            const fs::path aside = sessionPath.string() + ".bad";
            EXPECT_EQ(core::readFile(aside).value_or(""), c.content);
            fs::remove(aside);
            continue;
        }
        if (!c.rewritten) {
            EXPECT_EQ(file(), c.content);
            continue;
        }
        auto j = nlohmann::json::parse(file());
        EXPECT_EQ(j["v"], 2);
        EXPECT_EQ(store.Load().value(), c.want);
    }
}

TEST_F(SavedLogin, DefaultPathsAndFingerprint)
{
    EXPECT_EQ(billing::DefaultSessionPath(core::Environment {}).filename(), "billing_session.json");
    auto p = own();
    // A blank path falls back to the default; only the path is compared, so this test loads and
    // saves nothing there.
    EXPECT_EQ(billing::NewSessionStore(core::Environment {}, "  ", *p).path(), billing::DefaultSessionPath(core::Environment {}));

    // Hashed without the newline that SetUp wrote, as the ID is trimmed first. SHA-256 gives 32
    // bytes, hence 64 hex digits.
    const std::string want = core::sha256Hex("0123456789abcdef0123456789abcdef");
    auto fp = hwid::MachineFingerprint({ machineId });
    ASSERT_TRUE(fp);
    EXPECT_EQ(*fp, want);
    EXPECT_EQ(fp->size(), 64u);
    // Files are tried in order, and a missing one is passed over.
    EXPECT_EQ(hwid::MachineFingerprint({ dir / "missing", machineId }).value(), want);
    ASSERT_TRUE(core::writeFileAtomic(dir / "blank", " \n"));
    // A file of whitespace alone counts as holding no ID, so with the other one missing there is
    // nothing to hash.
    EXPECT_FALSE(hwid::MachineFingerprint({ dir / "missing", dir / "blank" }));
    EXPECT_EQ(hwid::MachineFingerprint({ dir / "missing" }).value_or(""), "");
}

} // namespace
