#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "internal/core/Files.h"
#include "internal/platform/DataProtector.h"

namespace {

namespace fs = std::filesystem;

std::string changedByte(std::string blob)
{
    blob[blob.size() / 2] ^= 0x40;
    return blob;
}

struct DataProtection : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("protect-test-" + std::to_string(std::random_device()()));
    fs::path key = dir / "data/.protect_key";
    fs::path machine = dir / "machine-id";
    std::unique_ptr<platform::DataProtector> p;

    void SetUp() override
    {
        ASSERT_TRUE(core::writeFileAtomic(machine, "a1b2c3d4e5f6a7b8c9d0a1b2c3d4e5f6\n"));
        p = platform::makeKeyFileProtector({ key, { dir / "missing", machine } });
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

TEST_F(DataProtection, RoundTripsAnyBytes)
{
    for (std::string data : { std::string(), std::string("saved login"), std::string("\0\xff\x01", 3), std::string(100000, 'z') }) {
        auto blob = p->protect(data, "entropy-one");
        ASSERT_TRUE(blob) << blob.error().message();
        EXPECT_EQ(blob->substr(0, 4), "STDP");
        EXPECT_EQ(blob->find("saved login"), std::string::npos);
        auto back = p->unprotect(*blob, "entropy-one");
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(*back, data);
    }
    // Two protects of the same bytes differ (fresh nonce).
    EXPECT_NE(p->protect("x", "e").value(), p->protect("x", "e").value());
}

TEST_F(DataProtection, OnlyTheSameKeyMachineAndEntropyOpen)
{
    std::string blob = p->protect("secret", "entropy-one").value();
    EXPECT_FALSE(p->unprotect(blob, "entropy-two"));
    EXPECT_FALSE(p->protect("x", ""));
    EXPECT_FALSE(p->unprotect(blob, ""));
    for (std::size_t i = 0; i < blob.size(); ++i) {
        std::string changed = blob;
        changed[i] ^= 0x40;
        EXPECT_FALSE(p->unprotect(changed, "entropy-one")) << "byte " << i;
    }
    EXPECT_FALSE(p->unprotect(blob.substr(0, blob.size() - 1), "entropy-one"));

    fs::path otherMachine = dir / "machine-2";
    ASSERT_TRUE(core::writeFileAtomic(otherMachine, "ffffffffffffffffffffffffffffffff"));
    EXPECT_FALSE(platform::makeKeyFileProtector({ key, { otherMachine } })->unprotect(blob, "entropy-one"));
    auto otherKey = platform::makeKeyFileProtector({ dir / "other/.protect_key", { machine } });
    EXPECT_FALSE(otherKey->unprotect(blob, "entropy-one"));
    EXPECT_FALSE(fs::exists(dir / "other/.protect_key")); // an unprotect never makes a key
    EXPECT_TRUE(otherKey->unprotect(blob, "entropy-one").error().is(platform::ErrKeyUnusable)) << "no key at all";
    auto noMachine = platform::makeKeyFileProtector({ key, { dir / "missing" } })->unprotect(blob, "entropy-one");
    ASSERT_FALSE(noMachine);
    EXPECT_TRUE(noMachine.error().is(platform::ErrKeyUnusable));
    // A usable key that does not open the blob: the blob's failure.
    auto foreign = platform::makeKeyFileProtector({ key, { otherMachine } })->unprotect(blob, "entropy-one");
    ASSERT_FALSE(foreign);
    EXPECT_FALSE(foreign.error().is(platform::ErrKeyUnusable)) << foreign.error().message();
    EXPECT_FALSE(p->unprotect(changedByte(blob), "entropy-one").error().is(platform::ErrKeyUnusable));
    EXPECT_FALSE(p->unprotect("no blob", "entropy-one").error().is(platform::ErrKeyUnusable));
}

TEST_F(DataProtection, RefusesAKeyFileOthersCouldTouch)
{
    std::string blob = p->protect("secret", "e").value();
    struct stat st {};
    ASSERT_EQ(::lstat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(key.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    auto e = p->unprotect(blob, "e");
    ASSERT_FALSE(e);
    EXPECT_NE(e.error().message().find("is open to other users (mode 0644)"), std::string::npos) << e.error().message();
    // The key's failure, told apart from the blob's: before the blob is
    // looked at, so even a blob that is no blob says it.
    EXPECT_TRUE(e.error().is(platform::ErrKeyUnusable));
    EXPECT_TRUE(p->unprotect("no blob", "e").error().is(platform::ErrKeyUnusable));
    EXPECT_FALSE(p->protect("x", "e"));
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    ASSERT_TRUE(p->unprotect(blob, "e"));

    // A link in place of the key is refused, and a protect does not replace it.
    fs::path real = dir / "real-key";
    fs::rename(key, real);
    fs::create_symlink(real, key);
    e = p->unprotect(blob, "e");
    ASSERT_FALSE(e);
    EXPECT_NE(e.error().message().find("symbolic link"), std::string::npos) << e.error().message();
    EXPECT_FALSE(p->protect("x", "e"));
    EXPECT_TRUE(fs::is_symlink(key));

    // A FIFO in place of the key is refused at once, by protect and
    // unprotect alike, and stays as it was.
    fs::remove(key);
    ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
    for (bool protect : { true, false }) {
        auto r = protect ? p->protect("x", "e") : p->unprotect(blob, "e");
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().message().find("not a regular file"), std::string::npos) << r.error().message();
        // The key's trouble as a kind, for the operator's words.
        ASSERT_TRUE(r.error().detail<core::KeyUnread>());
        EXPECT_EQ(r.error().detail<core::KeyUnread>()->key.why, core::UnreadWhy::NotRegular);
        EXPECT_TRUE(r.error().is(platform::ErrKeyUnusable));
    }
    EXPECT_TRUE(fs::is_fifo(key));

    // A key of the wrong size is refused too.
    fs::remove(key);
    ASSERT_TRUE(core::writeFileAtomic(key, "short"));
    EXPECT_FALSE(p->protect("x", "e"));
}

} // namespace
