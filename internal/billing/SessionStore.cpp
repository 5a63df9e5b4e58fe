/*
 * Keeps the saved login in one file, protected by the data protector. Save puts name and password
 * in an inner JSON object, protects its text and wraps the result as Base64 in an outer object;
 * decode undoes these steps and also accepts the older plain form. The file itself is handled by
 * core::UserFile, which calls decode both when loading and when judging a file already in place
 * before a write.
 */
#include "internal/billing/SessionStore.h"

#include <nlohmann/json.hpp>

#include "internal/billing/Protect.h"
#include "internal/core/Base64.h"
#include "internal/core/UserFile.h"
#include "internal/core/Format.h"
#include "internal/core/JsonFields.h"
#include "internal/core/Strings.h"

namespace billing {

namespace jf = core::json_fields;
namespace fs = std::filesystem;

SessionStore::SessionStore(std::filesystem::path path, platform::DataProtector& protector)
    : m_file({ .path = std::move(path), .maxBytes = MaxSavedLoginBytes })
    , m_protector(protector)
{
}

std::filesystem::path DefaultSessionPath(const core::Environment& env)
{
    // Without a usable home directory the login file goes in the current working directory.
    auto home = core::homeDir(env);
    if (!home || core::trimSpace(home->string()).empty())
        return "./billing_session.json";
    return *home / ".simulTalk" / "billing_session.json";
}

std::filesystem::path SessionPathOr(const core::Environment& env, std::string_view path)
{
    if (core::trimSpace(path).empty())
        return DefaultSessionPath(env);
    // Trimming serves only the blank test; a path that is not blank is used exactly as given.
    return std::filesystem::path(path);
}

SessionStore NewSessionStore(const core::Environment& env, std::string_view path, platform::DataProtector& protector)
{
    return SessionStore(SessionPathOr(env, path), protector);
}

core::Result<std::string> SessionStore::protectSession(std::string_view data)
{
    // The entropy must be the one unprotectSession uses, or Load could not open what Save wrote.
    return dpapiWith(m_protector, data, kSavedLoginEntropy, true);
}

core::Result<std::string> SessionStore::unprotectSession(std::string_view blob)
{
    return dpapiWith(m_protector, blob, kSavedLoginEntropy, false);
}

namespace {

// Why a protected login cannot be opened, as the rule of files the program
// cannot read takes it: a key that is gone or cannot be used now leaves the
// login unread, one the key opens not is another user's or machine's.
core::Error unopened(const core::Error& err)
{
    if (err.is(platform::ErrKeyMissing))
        return core::refuse(err, { "加密它的密钥 .protect_key 不见了",
            "已改名保留；把原来的密钥放回原处后改回原名，下次启动时读取" });
    if (err.is(platform::ErrKeyUnusable))
        return core::refuse(err, { "加密它的密钥 .protect_key 现在不能用", "原样留着；修好密钥后下次启动时读取", true });
    return core::refuse(err, { "它不是这台电脑上这个用户保存的，或已损坏" });
}

} // namespace

core::Result<> SessionStore::decode(std::string_view bytes, std::pair<std::string, std::string>& out, bool& legacy)
{
    // The protected form: {"v": 2, "protected": "<Base64>"}.
    if (auto j = jf::parseObject(bytes)) {
        std::string protectedText;
        // Without a non-empty "protected" text the bytes are tried as the plain form below. Once
        // there is one, every failure is final and the plain form is not tried.
        if (jf::read(*j, "protected", protectedText) && !protectedText.empty()) {
            auto blob = core::base64Decode(protectedText);
            if (!blob)
                return core::fail(core::refuse(blob.error(), { "内容已损坏" }));
            auto plain = unprotectSession(*blob);
            if (!plain)
                return core::fail(unopened(plain.error()));
            auto session = jf::parseObject(*plain);
            // The username is read before the password, so a failure can leave out half filled;
            // Load returns it only when the file was read.
            if (!session || !jf::read(*session, "username", out.first) || !jf::read(*session, "password", out.second))
                return core::fail(core::refuse(core::Error("saved login: not a login"), { "内容已损坏" }));
            return {};
        }
    }
    // The older plain form: {"username": ..., "password": ...}.
    auto plain = TRY(jf::parseObject(bytes));
    TRY(jf::read(plain, "username", out.first));
    TRY(jf::read(plain, "password", out.second));
    // Set last, after both fields were read, so a failed decode never marks the file for
    // rewriting.
    legacy = true;
    return {};
}

core::Result<std::pair<std::string, std::string>> SessionStore::Load()
{
    using Pair = std::pair<std::string, std::string>;
    Pair out;
    bool legacy = false;
    const auto found = m_file.read([&](std::string bytes) { return decode(bytes, out, legacy); });
    if (found != core::UserFile::Found::Read) {
        // A recorded reason makes this an error. Otherwise the empty pair is returned as a
        // success, so callers must take empty fields to mean that no login is saved.
        if (auto u = m_file.unread())
            return core::fail(core::Error::withDetail("saved login not read: " + u->cause, *u));
        return Pair();
    }
    // Rewrites a plain login in the protected form as soon as it is read. The result is dropped
    // because the login in out is usable either way; a plain file that remains is tried again at
    // the next Load.
    if (legacy && (!out.first.empty() || !out.second.empty()))
        (void)Save(out.first, out.second);
    return out;
}

core::Result<> SessionStore::Save(std::string_view username, std::string_view password,
    std::optional<core::UnreadFile>* setAside)
{
    return m_file.write(
        [&]() -> core::Result<std::string> {
            nlohmann::ordered_json session { { "username", username }, { "password", password } };
            // The whole inner object is protected, so neither the name nor the password appears in
            // the file. The blob is arbitrary bytes, which JSON text cannot hold directly, hence
            // the Base64.
            std::string blob = TRY(protectSession(session.dump()));
            nlohmann::ordered_json file { { "v", 2 }, { "protected", core::base64Encode(blob) } };
            return file.dump(2);
        },
        // A login the user put back while the program ran is theirs: it
        // stays, and this login is said not to be remembered.
        core::UserFile::keepTheirs([this](std::string bytes) -> core::Result<> {
            // Only the verdict of decode matters here, so the pair is thrown away; a file in the
            // older plain form counts as readable too.
            std::pair<std::string, std::string> ignored;
            bool legacy = false;
            return decode(bytes, ignored, legacy);
        }),
        setAside);
}

} // namespace billing
