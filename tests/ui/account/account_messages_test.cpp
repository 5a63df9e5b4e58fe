/*
 * Checks the functions that turn account errors and form input into the words a user reads. A
 * plain core::Error stands for a failed connection, a billing::APIError for a refusal by the
 * service, and an error carrying billing::UnreadableAnswer for a reply that could not be used. The
 * tables compare whole texts, so a change of wording has to be made here as well.
 */
#include <gtest/gtest.h>

#include "internal/billing/APIError.h"
#include "internal/ui/account/AccountMessages.h"

namespace {

using ui::changePasswordFormProblem;
using ui::changePasswordMessage;
using ui::loginErrorMessage;
using ui::registrationErrorMessage;
using ui::registrationFormProblem;
using ui::verificationErrorMessage;

// The arguments run code, retry, status, while APIError takes status, code, retry: a status given
// as the second argument here would become the wait.
core::Error api(std::string code, int retry = 0, int status = 400)
{
    return billing::APIError { status, std::move(code), retry }.error();
}

const core::Error transport { "connect: refused" };
// A 200 whose body did not read, and one that read without a token.
const core::Error unreadable = core::Error::withDetail(
    "billing: decode answer of POST /api/v1/login: parse error", core::Error("parse error"), billing::UnreadableAnswer { 200 });
// Carries the same detail as `unreadable`; only the wrapped cause, errNoLoginToken, sets it apart
// and earns it a text of its own in the login table.
const core::Error noToken = core::Error::withDetail(
    "billing: decode answer of POST /api/v1/login: " + billing::errNoLoginToken.message(), billing::errNoLoginToken,
    billing::UnreadableAnswer { 200 });

TEST(AccountMessages, LoginTableCoversEveryCode)
{
    struct Case {
        core::Error err;
        std::string text;
    };
    // The wait is told in minutes, rounded up and at least one: 61 seconds give 2, 60 give 1, and
    // 0 or -30 still give 1. Codes match by exact case, so Invalid_Credentials gets the general
    // text with the code appended, and an empty code leaves nothing after the colon.
    const std::vector<Case> cases {
        { transport, "无法连接服务器，请检查网络后重试" },
        { core::Error("billing: no server URL configured"), "无法连接服务器，请检查网络后重试" },
        { api("account_disabled", 0, 403), "该账号已被封禁，请联系管理员" },
        { api("login_rate_limited", 61, 429), "密码错误次数过多，请 2 分钟后再试" },
        { api("login_rate_limited", 60, 429), "密码错误次数过多，请 1 分钟后再试" },
        { api("login_rate_limited", 0, 429), "密码错误次数过多，请 1 分钟后再试" },
        { api("login_rate_limited", -30, 429), "密码错误次数过多，请 1 分钟后再试" },
        { api("invalid_credentials", 0, 401), "用户名或密码错误" },
        { api("", 0, 500), "登录失败：" },
        { api("Invalid_Credentials"), "登录失败：Invalid_Credentials" },
        { unreadable, "服务器返回了无法识别的内容，请稍后重试" },
        { noToken, "登录失败：服务器没有返回登录凭证，请稍后重试" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(loginErrorMessage(c.err), c.text) << c.err.message();
}

TEST(AccountMessages, RegistrationTableCoversEveryCode)
{
    struct Case {
        core::Error err;
        std::string text;
    };
    // Here the wait stays in seconds, and zero or a negative wait drops the number from the text.
    // The last row ends in a blank: codes are not trimmed before they are matched, so it gets the
    // general text, blank included.
    const std::vector<Case> cases {
        { transport, "无法连接服务器，请检查网络后重试" },
        { unreadable, "服务器返回了无法识别的内容，请稍后重试" },
        { api("daily_cap", 3600), "操作过于频繁，请 3600 秒后再试" },
        { api("rate_limited", 0), "操作过于频繁，请稍后再试" },
        { api("resend_cooldown", 45), "操作过于频繁，请 45 秒后再试" },
        { api("resend_cooldown", -1), "操作过于频繁，请稍后再试" },
        { api("email_taken"), "该邮箱已注册过账号" },
        { api("send_failed"), "验证码发送失败，请稍后重试" },
        { api("invalid_email"), "请输入有效的邮箱地址" },
        { api("weak_password"), "密码至少需要8位" },
        { api("username_taken"), "该用户名已被使用，请更换一个" },
        { api("invalid_username"), "用户名至少需要3个字符" },
        { api("registration_disabled"), "当前未开放自助注册，请联系客服开通账号" },
        { api("email_taken "), "注册失败：email_taken " },
    };
    for (const auto& c : cases)
        EXPECT_EQ(registrationErrorMessage(c.err), c.text) << c.err.message();
}

TEST(AccountMessages, VerificationAndPasswordTables)
{
    EXPECT_EQ(verificationErrorMessage(transport), "无法连接服务器，请检查网络后重试");
    EXPECT_EQ(verificationErrorMessage(api("code_expired")), "验证码已过期，请点击下方重新发送");
    EXPECT_EQ(verificationErrorMessage(api("invalid_code")), "验证码错误，请重新输入");
    // The same code has another text at this step, because the name can only be changed by going
    // back a card.
    EXPECT_EQ(verificationErrorMessage(api("username_taken")), "该用户名刚被占用，请返回上一步更换用户名后重试");
    EXPECT_EQ(verificationErrorMessage(api("too_many_attempts")), "验证码错误次数过多，请点击下方重新发送");
    EXPECT_EQ(verificationErrorMessage(api("weird")), "验证失败：weird");

    // An empty error means success, so one function words both outcomes.
    EXPECT_EQ(changePasswordMessage(core::Error {}), "密码已修改，其它设备上的登录已自动下线");
    EXPECT_EQ(changePasswordMessage(api("invalid_old_password", 0, 403)), "旧密码不正确");
    EXPECT_EQ(changePasswordMessage(api("other")), "修改失败，请检查网络后重试");
    EXPECT_EQ(changePasswordMessage(transport), "修改失败，请检查网络后重试");
}

TEST(AccountMessages, RegistrationChecksCountBytesInOrder)
{
    struct Case {
        std::string user, email, password, confirm;
        std::optional<std::string> problem;
    };
    // An address needs both an @ and a dot and nothing more: a@bc lacks the dot, ab.c lacks the @.
    // The last row breaks all four rules and is answered for its name, the first one checked.
    const std::vector<Case> cases {
        { "ab", "a@b.c", "12345678", "12345678", "用户名至少需要3个字符" },
        { "张", "a@b.c", "12345678", "12345678", std::nullopt }, // three bytes
        { "abc", "a@bc", "12345678", "12345678", "请输入有效的邮箱地址" },
        { "abc", "a.b@c", "12345678", "12345678", std::nullopt }, // order does not matter
        { "abc", "ab.c", "12345678", "12345678", "请输入有效的邮箱地址" },
        { "abc", "a@b.c", "1234567", "1234567", "密码至少需要8位" },
        { "abc", "a@b.c", "密码密", "密码密", std::nullopt }, // nine bytes
        { "abc", "a@b.c", "12345678", "12345679", "两次输入的密码不一致" },
        { "ab", "x", "1", "2", "用户名至少需要3个字符" }, // the first failure wins
    };
    for (const auto& c : cases)
        EXPECT_EQ(registrationFormProblem(c.user, c.email, c.password, c.confirm), c.problem) << c.user << " " << c.email;

    // Each call gets past one more check than the call before: old password, new password, then
    // the repeat.
    EXPECT_EQ(changePasswordFormProblem("", "", ""), "请输入旧密码");
    EXPECT_EQ(changePasswordFormProblem("old", "", ""), "新密码不能为空");
    EXPECT_EQ(changePasswordFormProblem("old", "n", "m"), "两次输入的新密码不一致");
    EXPECT_EQ(changePasswordFormProblem("old", "n", "n"), std::nullopt); // one character is the service's to judge
}

} // namespace
