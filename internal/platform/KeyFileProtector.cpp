#include "internal/platform/DataProtector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "STDP";
constexpr char kVersion = 1;
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
constexpr std::size_t kHeaderBytes = 5 + kNonceBytes;
constexpr std::string_view kInfo = "simulTalk data protection v1";

using Key = std::array<unsigned char, kKeyBytes>;

core::Error sysError(std::string_view op, const fs::path& p, int err)
{
    return core::Error(core::sprintf("data protection: %s %s: %s", op, p.string(), std::strerror(err)));
}

// Reads the key through a descriptor opened without following links, and
// checks the open file itself, so a swap between check and read is harmless.
core::Result<Key> readKey(const fs::path& path)
{
    // Without blocking: a FIFO put in the key's place must be refused, not
    // waited on for a writer that never comes.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        if (e == ELOOP)
            return core::fail(core::sprintf("data protection: key file %s is a symbolic link", path.string()));
        if (e == ENOENT)
            return core::fail(core::Error(sysError("open", path, e).message(), core::ErrNotExist));
        return core::fail(sysError("open", path, e));
    }
    struct stat st {};
    Key key {};
    core::Error problem;
    if (::fstat(fd, &st) != 0)
        problem = sysError("stat", path, errno);
    else if (!S_ISREG(st.st_mode))
        problem = core::Error(core::sprintf("data protection: key file %s is not a regular file", path.string()));
    else if (st.st_uid != ::geteuid())
        problem = core::Error(core::sprintf("data protection: key file %s belongs to another user", path.string()));
    else if ((st.st_mode & 077) != 0)
        problem = core::Error(core::sprintf("data protection: key file %s is open to other users (mode %04o)", path.string(),
            static_cast<int>(st.st_mode & 07777)));
    else if (st.st_size != static_cast<off_t>(kKeyBytes))
        problem = core::Error(core::sprintf("data protection: key file %s is not %d bytes", path.string(), kKeyBytes));
    else {
        std::size_t got = 0;
        while (got < kKeyBytes) {
            ssize_t n = ::read(fd, key.data() + got, kKeyBytes - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                problem = n < 0 ? sysError("read", path, errno)
                                : core::Error(core::sprintf("data protection: key file %s is short", path.string()));
                break;
            }
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    if (!problem.ok())
        return core::fail(problem);
    return key;
}

// Writes a fresh key beside the final name and links it into place, so a
// concurrent creator either wins or reads a complete key, never half a file.
core::Result<Key> createKey(const fs::path& path)
{
    TRY(core::makeDirs(path.parent_path(), fs::perms(0700)));
    Key key {};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        return core::fail("data protection: no random bytes for a key");
    fs::path tmp = path;
    tmp += core::sprintf(".%d.new", static_cast<int>(::getpid()));
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return core::fail(sysError("create", tmp, errno));
    bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size())
        && ::fsync(fd) == 0;
    int e = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(tmp.c_str());
        return core::fail(sysError("write", tmp, e));
    }
    int linked = ::link(tmp.c_str(), path.c_str());
    e = errno;
    ::unlink(tmp.c_str());
    if (linked != 0) {
        if (e == EEXIST)
            return readKey(path);
        return core::fail(sysError("link", path, e));
    }
    return key;
}

core::Result<Key> deriveKey(const Key& master, std::string_view machineId)
{
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf)
        return core::fail("data protection: HKDF unavailable");
    EVP_KDF_CTX* kctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    if (!kctx)
        return core::fail("data protection: HKDF unavailable");
    char digest[] = "SHA256";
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

struct CipherCtx {
    EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

class KeyFileProtector final : public DataProtector {
public:
    explicit KeyFileProtector(KeyFileProtectorOptions o)
        : m_options(std::move(o))
    {
    }

    core::Result<std::string> protect(std::string_view data, std::string_view entropy) override
    {
        if (entropy.empty())
            return core::fail(ErrEmptyEntropy);
        Key key = TRY(key_(true));
        std::string out;
        out.reserve(kHeaderBytes + data.size() + kTagBytes);
        out.append(kMagic);
        out.push_back(kVersion);
        std::array<unsigned char, kNonceBytes> nonce {};
        if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1)
            return core::fail("data protection: no random bytes for a nonce");
        out.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
        CipherCtx c;
        int n = 0;
        std::string ct(data.size() + kTagBytes, '\0');
        auto* ctp = reinterpret_cast<unsigned char*>(ct.data());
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
        if (blob.size() < kHeaderBytes + kTagBytes || blob.substr(0, kMagic.size()) != kMagic)
            return core::fail("data protection: not a protected blob");
        if (blob[kMagic.size()] != kVersion)
            return core::fail(core::sprintf("data protection: unknown blob version %d", static_cast<int>(blob[kMagic.size()])));
        std::string_view nonce = blob.substr(5, kNonceBytes);
        std::string_view body = blob.substr(kHeaderBytes, blob.size() - kHeaderBytes - kTagBytes);
        std::string tag(blob.substr(blob.size() - kTagBytes));
        std::string out(body.size(), '\0');
        auto* op = reinterpret_cast<unsigned char*>(out.data());
        CipherCtx c;
        int n = 0;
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
        auto unusable = [](const core::Error& e) { return std::unexpected(core::Error(e.message(), ErrKeyUnusable)); };
        std::lock_guard lock(m_mu);
        auto master = readKey(m_options.keyFile);
        if (!master && create && master.error().is(core::ErrNotExist))
            master = createKey(m_options.keyFile);
        if (!master)
            return unusable(master.error());
        auto machine = readMachineId(m_options.machineIdPaths);
        if (!machine)
            return unusable(machine.error());
        auto derived = deriveKey(*master, *machine);
        if (!derived)
            return unusable(derived.error());
        return derived;
    }

    KeyFileProtectorOptions m_options;
    std::mutex m_mu;
};

} // namespace

std::vector<fs::path> defaultMachineIdPaths() { return { "/etc/machine-id", "/var/lib/dbus/machine-id" }; }

core::Result<std::string> readMachineId(const std::vector<fs::path>& paths)
{
    core::Error last("machine id: no file to read");
    for (const auto& p : paths) {
        auto text = core::readFile(p);
        if (!text) {
            last = text.error();
            continue;
        }
        auto id = core::trimSpace(*text);
        if (id.empty()) {
            last = core::Error(core::sprintf("machine id: %s is empty", p.string()));
            continue;
        }
        return std::string(id);
    }
    return core::fail(last);
}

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
