/*
 * Turns a failed account request into the sentence the operator reads, and checks two forms before
 * anything is sent. An error is first read as the service's own error answer, whose code picks the
 * text. Otherwise login, registration and verification share one helper that tells a missing
 * token, an unreadable answer and no connection apart. In those three, a code with no text of its
 * own is appended to a general failure text.
 */
#include "internal/ui/account/AccountMessages.h"

#include "internal/billing/APIError.h"
#include "internal/core/Format.h"

namespace ui {

namespace {

// A failure that is not the service's error answer: an answer the program
// could not use, or none at all.
std::string withoutServiceError(const core::Error& err)
{
    // Tested before the unreadable case, so a login answered without a token gets its own text.
    // Whatever neither test matches reads as no connection.
    if (err.is(billing::errNoLoginToken))
        return std::string(NoLoginTokenText);
    if (billing::isUnreadableAnswer(err))
        return std::string(UnreadableAnswerText);
    return std::string(NoConnectionText);
}

} // namespace

std::string loginErrorMessage(const core::Error& err)
{
    const auto* api = billing::asAPIError(err);
    if (!api)
        return withoutServiceError(err);
    if (api->Code == "account_disabled")
        return "该账号已被封禁，请联系管理员";
    if (api->Code == "login_rate_limited") {
        // Rounds up to whole minutes: 61 seconds gives (61 + 59) / 60 = 2, and 60 gives 1. A wait
        // of 0 gives 0, which is raised to 1 below.
        int minutes = (api->RetryAfterSeconds + 59) / 60;
        if (minutes <= 0)
            minutes = 1;
        return core::sprintf("密码错误次数过多，请 %d 分钟后再试", minutes);
    }
    if (api->Code == "invalid_credentials")
        return "用户名或密码错误";
    return "登录失败：" + api->Code;
}

std::string registrationErrorMessage(const core::Error& err)
{
    const auto* api = billing::asAPIError(err);
    if (!api)
        return withoutServiceError(err);
    const auto& c = api->Code;
    if (c == "daily_cap" || c == "rate_limited" || c == "resend_cooldown") {
        if (api->RetryAfterSeconds > 0)
            return core::sprintf("操作过于频繁，请 %d 秒后再试", api->RetryAfterSeconds);
        return "操作过于频繁，请稍后再试";
    }
    if (c == "email_taken")
        return "该邮箱已注册过账号";
    if (c == "send_failed")
        return "验证码发送失败，请稍后重试";
    if (c == "invalid_email")
        return "请输入有效的邮箱地址";
    if (c == "weak_password")
        return "密码至少需要8位";
    if (c == "username_taken")
        return "该用户名已被使用，请更换一个";
    if (c == "invalid_username")
        return "用户名至少需要3个字符";
    if (c == "registration_disabled")
        return "当前未开放自助注册，请联系客服开通账号";
    return "注册失败：" + c;
}

std::string verificationErrorMessage(const core::Error& err)
{
    const auto* api = billing::asAPIError(err);
    if (!api)
        return withoutServiceError(err);
    const auto& c = api->Code;
    if (c == "code_expired")
        return "验证码已过期，请点击下方重新发送";
    if (c == "invalid_code")
        return "验证码错误，请重新输入";
    if (c == "username_taken")
        return "该用户名刚被占用，请返回上一步更换用户名后重试";
    if (c == "too_many_attempts")
        return "验证码错误次数过多，请点击下方重新发送";
    return "验证失败：" + c;
}

std::string changePasswordMessage(const core::Error& err)
{
    // An empty error must be caught first, or a successful change would fall through to the
    // failure text.
    if (err.ok())
        return "密码已修改，其它设备上的登录已自动下线";
    const auto* api = billing::asAPIError(err);
    if (api && api->Code == "invalid_old_password")
        return "旧密码不正确";
    return "修改失败，请检查网络后重试";
}

// Stops at the first failure. The first three texts repeat those for the codes invalid_username,
// invalid_email and weak_password, so the operator reads the same words whichever side refuses.
std::optional<std::string> registrationFormProblem(std::string_view username, std::string_view email,
    std::string_view password, std::string_view confirm)
{
    if (username.size() <= 2)
        return "用户名至少需要3个字符";
    if (email.find('@') == std::string_view::npos || email.find('.') == std::string_view::npos)
        return "请输入有效的邮箱地址";
    if (password.size() <= 7)
        return "密码至少需要8位";
    if (password != confirm)
        return "两次输入的密码不一致";
    return std::nullopt;
}

std::optional<std::string> changePasswordFormProblem(std::string_view oldPassword, std::string_view newPassword,
    std::string_view confirm)
{
    if (oldPassword.empty())
        return "请输入旧密码";
    if (newPassword.empty())
        return "新密码不能为空";
    if (newPassword != confirm)
        return "两次输入的新密码不一致";
    return std::nullopt;
}

} // namespace ui
