/*
 * Seals and opens byte strings with AES-256-GCM, under a key derived from a 32-byte key file and
 * the machine id. Both protect and unprotect begin in key_, which under a mutex reads the key
 * file, creates it if it is missing and the caller is protect, and mixes in the machine id. The
 * derived key is not kept between calls. The two methods must agree on the blob layout: magic,
 * version, nonce, ciphertext, tag. The entropy is not in the blob, so the caller has to supply the
 * same one again.
 */
#include "internal/platform/DataProtector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "internal/core/Files.h"
#include "internal/core/UserFile.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// In a blob the magic takes bytes 0 to 3, the version byte 4, the nonce bytes 5 to 16, the
// ciphertext starts at 17 and the tag is the last 16 bytes. Ten bytes of data make a blob of 17 +
// 10 + 16 = 43 bytes.
constexpr std::string_view kMagic = "STDP";
constexpr char kVersion = 1;
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
// The 5 is the four magic bytes and the version byte. unprotect uses the same literal as the
// nonce's offset, so a magic of another length needs both changed.
constexpr std::size_t kHeaderBytes = 5 + kNonceBytes;
// An input of the key derivation: with one character changed, another key comes out and the blobs
// already written no longer open.
constexpr std::string_view kInfo = "simulTalk data protection v1";

using Key = std::array<unsigned char, kKeyBytes>;

// The key as the program keeps it: a secret core::UserFile of exactly
// kKeyBytes, never through a link, the user's own and open to nobody else;
// whatever is wrong with it the user mends where it is, so it is never
// moved or written over.
core::UserFileSpec keyFileSpec(const fs::path& path)
{
    return { .path = path, .maxBytes = kKeyBytes, .whenUnread = core::WhenUnread::KeepInPlace, .secret = true };
}

// Reads the key: checked on the open file itself, so a swap between check
// and read is harmless, and without blocking, so a FIFO in its place is
// refused, not waited on for a writer that never comes.
core::Result<Key> readKey(core::UserFile& file)
{
    Key key {};
    // The length must match exactly: 31 bytes are refused as well as 33. The copy below therefore
    // fills the whole key and cannot run past it.
    const auto found = file.read([&](std::string text) -> core::Result<> {
        if (text.size() != kKeyBytes)
            return core::fail(core::refuse(core::Error(core::sprintf("is not %d bytes", kKeyBytes)),
                { core::sprintf("它的长度不是 %d 字节", kKeyBytes), "原样留着；放回原来的密钥，或删除它（用它加密的文件就再也打不开了）", true }));
        std::copy(text.begin(), text.end(), key.begin());
        return {};
    });
    const std::string path = file.path().string();
    // A missing file keeps ErrNotExist, by which key_ tells a key that may be created from one
    // that is there but unusable.
    if (found == core::UserFile::Found::Missing)
        return core::fail(core::Error(core::sprintf("data protection: open %s: No such file or directory", path), core::ErrNotExist));
    if (found == core::UserFile::Found::Unread) {
        // What is wrong with the key, as kinds: the operator's words are the
        // window side's.
        const auto u = file.unread();
        // The cause travels as a KeyUnread detail, which key_ passes on with its own error kind.
        return core::fail(core::Error::withDetail(
            core::sprintf("data protection: key file %s not used: %s", path, u ? u->cause : std::string("not read")),
            core::KeyUnread { u.value_or(core::UnreadFile {}) }));
    }
    return key;
}

// Writes a fresh key beside the final name and links it into place, so a
// concurrent creator either wins or reads a complete key, never half a file.
core::Result<Key> createKey(core::UserFile& file)
{
    Key key {};
    // Without this check a failed generator would leave the key all zeros, and that would be
    // written as the lasting key.
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        return core::fail("data protection: no random bytes for a key");
    auto made = file.create(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
    if (!made)
        return core::fail(core::wrap("data protection", made.error()));
    // Another creator's key got there first. Reading that one, not returning ours, matters: a blob
    // sealed with a key that never reached the file could not be opened again.
    if (!*made)
        return readKey(file);
    return key;
}

// HKDF with SHA-256: the file's key is the input key and the machine id the salt. A key file
// copied to a machine with another id gives another key, so it does not open the first machine's
// blobs.
core::Result<Key> deriveKey(const Key& master, std::string_view machineId)
{
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf)
        return core::fail("data protection: HKDF unavailable");
    EVP_KDF_CTX* kctx = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the algorithm, so ours can go at once and no later
    // return has to free it.
    EVP_KDF_free(kdf);
    if (!kctx)
        return core::fail("data protection: HKDF unavailable");
    char digest[] = "SHA256";
    // The parameters only point at their data, so digest, master and machineId must live until the
    // derive call is done. The const_casts are there because the constructors take non-const
    // pointers; the derivation only reads. A size of 0 for the digest name means its length is
    // measured.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(master.data()), master.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(machineId.data()), machineId.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(kInfo.data()), kInfo.size()),
        OSSL_PARAM_construct_end(),
    };
    Key out {};
    int rc = EVP_KDF_derive(kctx, out.data(), out.size(), params);
    EVP_KDF_CTX_free(kctx);
    if (rc != 1)
        return core::fail("data protection: key derivation failed");
    return out;
}

// Frees the cipher context on each return path. The allocation may fail and leave p null, so the
// users test it before the first call; freeing null does nothing.
struct CipherCtx {
    EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The mutex covers only key_; the cipher work runs on locals, so two threads can seal at the same
// time.
class KeyFileProtector final : public DataProtector {
public:
    // m_keyFile is built from m_options, not from `o`, which is already moved from by then. This
    // relies on m_options being declared first.
    explicit KeyFileProtector(KeyFileProtectorOptions o)
        : m_options(std::move(o))
        , m_keyFile(keyFileSpec(m_options.keyFile))
    {
    }

    std::optional<core::UnreadFile> keyUnread() const override { return m_keyFile.unread(); }

    core::Result<std::string> protect(std::string_view data, std::string_view entropy) override
    {
        if (entropy.empty())
            return core::fail(ErrEmptyEntropy);
        Key key = TRY(key_(true));
        std::string out;
        out.reserve(kHeaderBytes + data.size() + kTagBytes);
        out.append(kMagic);
        out.push_back(kVersion);
        // A fresh nonce for each call: GCM loses its protection when one repeats under the same
        // key. It is stored in clear because unprotect needs it.
        std::array<unsigned char, kNonceBytes> nonce {};
        if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1)
            return core::fail("data protection: no random bytes for a nonce");
        out.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
        CipherCtx c;
        int n = 0;
        // GCM ciphertext is as long as the data, so the tag goes right behind it: for ten bytes of
        // data, ciphertext at 0 to 9 and tag at 10 to 25.
        std::string ct(data.size() + kTagBytes, '\0');
        auto* ctp = reinterpret_cast<unsigned char*>(ct.data());
        // The order matters: the cipher, then the nonce length, and only then key and nonce. An
        // update without an output buffer feeds the entropy in as authenticated but unencrypted
        // data, and must come before the real data. The data's update overwrites n, so `ctp + n`
        // is the end of the ciphertext. The tag exists only after the final call.
        if (!c.p || EVP_EncryptInit_ex(c.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
            || EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1
            || EVP_EncryptInit_ex(c.p, nullptr, nullptr, key.data(), nonce.data()) != 1
            || EVP_EncryptUpdate(c.p, nullptr, &n, bytes(entropy), static_cast<int>(entropy.size())) != 1
            || EVP_EncryptUpdate(c.p, ctp, &n, bytes(data), static_cast<int>(data.size())) != 1
            || EVP_EncryptFinal_ex(c.p, ctp + n, &n) != 1
            || EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_GET_TAG, kTagBytes, ctp + data.size()) != 1)
            return core::fail("data protection: encryption failed");
        out += ct;
        return out;
    }

    core::Result<std::string> unprotect(std::string_view blob, std::string_view entropy) override
    {
        if (entropy.empty())
            return core::fail(ErrEmptyEntropy);
        // The key first: a blob judged without a usable key is not known to
        // be foreign.
        Key key = TRY(key_(false));
        // The least size is 33 bytes, a blob of empty data. Passing this keeps the version index
        // and the subtraction for the body below in range.
        if (blob.size() < kHeaderBytes + kTagBytes || blob.substr(0, kMagic.size()) != kMagic)
            return core::fail("data protection: not a protected blob");
        if (blob[kMagic.size()] != kVersion)
            return core::fail(core::sprintf("data protection: unknown blob version %d", static_cast<int>(blob[kMagic.size()])));
        std::string_view nonce = blob.substr(5, kNonceBytes);
        std::string_view body = blob.substr(kHeaderBytes, blob.size() - kHeaderBytes - kTagBytes);
        // A copy, because setting the tag takes a non-const pointer and the blob is a read-only
        // view.
        std::string tag(blob.substr(blob.size() - kTagBytes));
        std::string out(body.size(), '\0');
        auto* op = reinterpret_cast<unsigned char*>(out.data());
        CipherCtx c;
        int n = 0;
        // The same order as in protect, with the tag set before the final call, which compares it.
        // Until that call succeeds `out` holds unverified bytes, so it is returned only
        // afterwards. A mismatch does not say whether key, entropy or blob was at fault, hence the
        // one message for all.
        if (!c.p || EVP_DecryptInit_ex(c.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
            || EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1
            || EVP_DecryptInit_ex(c.p, nullptr, nullptr, key.data(), bytes(nonce)) != 1
            || EVP_DecryptUpdate(c.p, nullptr, &n, bytes(entropy), static_cast<int>(entropy.size())) != 1
            || EVP_DecryptUpdate(c.p, op, &n, bytes(body), static_cast<int>(body.size())) != 1
            || EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1
            || EVP_DecryptFinal_ex(c.p, op + n, &n) != 1)
            return core::fail("data protection: the blob cannot be opened here (other user, machine, key or entropy, or damaged)");
        return out;
    }

private:
    // Only a protect may create the key: an unprotect without one has
    // nothing it could open.
    core::Result<Key> key_(bool create)
    {
        // Gives an error the kind ErrKeyUnusable with its message unchanged, and carries the
        // KeyUnread detail over when there is one.
        auto unusable = [](const core::Error& e) {
            if (const auto* k = e.detail<core::KeyUnread>())
                return std::unexpected(core::Error::withDetail(e.message(), ErrKeyUnusable, *k));
            return std::unexpected(core::Error(e.message(), ErrKeyUnusable));
        };
        // Held over both read and creation, so a second thread here finds the first one's key
        // instead of making its own.
        std::lock_guard lock(m_mu);
        auto master = readKey(m_keyFile);
        // Only an absent file leads to a new key. Replacing one that is merely unreadable would
        // make the blobs sealed with it impossible to open.
        if (!master && create && master.error().is(core::ErrNotExist))
            master = createKey(m_keyFile);
        if (!master && master.error().is(core::ErrNotExist))
            return std::unexpected(core::Error(master.error().message(), ErrKeyMissing));
        if (!master)
            return unusable(master.error());
        // Read after the key, so an absent key is reported as missing even when there is no
        // machine id either.
        auto machine = readMachineId(m_options.machineIdPaths);
        if (!machine)
            return unusable(machine.error());
        auto derived = deriveKey(*master, *machine);
        if (!derived)
            return unusable(derived.error());
        return derived;
    }

    KeyFileProtectorOptions m_options;
    core::UserFile m_keyFile;
    std::mutex m_mu;
};

} // namespace

// In order of preference: readMachineId takes the first that yields an id.
std::vector<fs::path> defaultMachineIdPaths() { return { "/etc/machine-id", "/var/lib/dbus/machine-id" }; }

// Unreadable and blank files are passed over. When no path gives an id, the error is that of the
// last one tried, or the initial one for an empty list.
core::Result<std::string> readMachineId(const std::vector<fs::path>& paths)
{
    core::Error last("machine id: no file to read");
    for (const auto& p : paths) {
        auto text = core::readFile(p);
        if (!text) {
            last = text.error();
            continue;
        }
        // The id salts the key, so a trailing newline must not count: with or without it the same
        // key has to come out.
        auto id = core::trimSpace(*text);
        if (id.empty()) {
            last = core::Error(core::sprintf("machine id: %s is empty", p.string()));
            continue;
        }
        return std::string(id);
    }
    return core::fail(last);
}

// Without a home folder the path is relative and so depends on the working directory.
fs::path defaultProtectKeyPath(const core::Environment& env)
{
    auto home = core::homeDir(env);
    fs::path base = home && !home->empty() ? *home : fs::path();
    return base / ".simulTalk" / ".protect_key";
}

std::unique_ptr<DataProtector> makeKeyFileProtector(KeyFileProtectorOptions options)
{
    return std::make_unique<KeyFileProtector>(std::move(options));
}

} // namespace platform
