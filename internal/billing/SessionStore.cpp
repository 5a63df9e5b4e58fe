#include "internal/billing/SessionStore.h"

#include <nlohmann/json.hpp>

#include "internal/billing/Protect.h"
#include "internal/core/Base64.h"
#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "internal/core/JsonFields.h"
#include "internal/core/Strings.h"

namespace billing {

namespace jf = core::json_fields;
namespace fs = std::filesystem;

SessionStore::SessionStore(std::filesystem::path path, platform::DataProtector& protector)
    : m_path(std::move(path))
    , m_protector(protector)
{
}

std::filesystem::path DefaultSessionPath(const core::Environment& env)
{
    auto home = core::homeDir(env);
    if (!home || core::trimSpace(home->string()).empty())
        return "./billing_session.json";
    return *home / ".simulTalk" / "billing_session.json";
}

SessionStore NewSessionStore(const core::Environment& env, std::string_view path, platform::DataProtector& protector)
{
    if (core::trimSpace(path).empty())
        return SessionStore(DefaultSessionPath(env), protector);
    return SessionStore(std::filesystem::path(path), protector);
}

core::Result<std::string> SessionStore::protectSession(std::string_view data)
{
    return dpapiWith(m_protector, data, kSavedLoginEntropy, true);
}

core::Result<std::string> SessionStore::unprotectSession(std::string_view blob)
{
    return dpapiWith(m_protector, blob, kSavedLoginEntropy, false);
}

core::Result<std::pair<std::string, std::string>> SessionStore::Load()
{
    using Pair = std::pair<std::string, std::string>;
    m_refused = {};
    auto bytes = core::readRegularFile(m_path, MaxSavedLoginBytes);
    if (!bytes) {
        if (bytes.error().is(core::ErrNotExist))
            return Pair();
        m_refused = bytes.error();
        return core::fail(bytes.error());
    }
    // The protected form: {"v": 2, "protected": "<Base64>"}.
    if (auto j = jf::parseObject(*bytes)) {
        std::string protectedText;
        if (jf::read(*j, "protected", protectedText) && !protectedText.empty()) {
            // A blob from another user or machine, or a damaged one, reads as
            // nothing saved; the file stays as it is.
            auto blob = core::base64Decode(protectedText);
            if (!blob)
                return Pair();
            auto plain = unprotectSession(*blob);
            if (!plain)
                return Pair();
            auto session = jf::parseObject(*plain);
            Pair out;
            if (!session || !jf::read(*session, "username", out.first) || !jf::read(*session, "password", out.second))
                return Pair();
            return out;
        }
    }
    // The older plain form: {"username": ..., "password": ...}.
    auto legacy = jf::parseObject(*bytes);
    if (!legacy) {
        m_refused = legacy.error();
        return core::fail(legacy.error());
    }
    Pair out;
    auto read = [&]() -> core::Result<> {
        TRY(jf::read(*legacy, "username", out.first));
        return jf::read(*legacy, "password", out.second);
    }();
    if (!read) {
        m_refused = read.error();
        return core::fail(read.error());
    }
    if (!out.first.empty() || !out.second.empty())
        (void)Save(out.first, out.second);
    return out;
}

core::Result<> SessionStore::Save(std::string_view username, std::string_view password)
{
    TRY(core::makeDirs(m_path.parent_path(), std::filesystem::perms(0700)));
    nlohmann::ordered_json session { { "username", username }, { "password", password } };
    std::string blob = TRY(protectSession(session.dump()));
    nlohmann::ordered_json file { { "v", 2 }, { "protected", core::base64Encode(blob) } };
    auto text = file.dump(2);
    // Never write what Load would refuse.
    if (text.size() > MaxSavedLoginBytes)
        return core::fail(core::sprintf("saved login: more than %d bytes", MaxSavedLoginBytes));
    // Nor over what it refused: that is kept aside.
    if (!m_refused.ok()) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(m_path, ec))) {
            auto kept = core::setAside(m_path);
            if (!kept)
                return core::fail(core::Error(
                    core::sprintf("saved login: not saved over %s, which could not be read: %s", m_path.string(),
                        kept.error().message()),
                    kept.error()));
        }
        m_refused = {};
    }
    return core::writeFileAtomic(core::writeTarget(m_path), text, std::filesystem::perms(0600), std::filesystem::perms(0700));
}

} // namespace billing
