#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/core/Error.h"

// What the operator reads when an account request fails, and the checks made
// before a registration is sent. The service's error codes are compared
// exactly; lengths here count UTF-8 bytes, as the service does.
namespace ui {

inline constexpr std::string_view NoConnectionText = "无法连接服务器，请检查网络后重试";
// The service answered, with nothing the program can read.
inline constexpr std::string_view UnreadableAnswerText = "服务器返回了无法识别的内容，请稍后重试";
// The service answered a login without a token.
inline constexpr std::string_view NoLoginTokenText = "登录失败：服务器没有返回登录凭证，请稍后重试";

// A failed login.
std::string loginErrorMessage(const core::Error& err);
// A failed code request or resend of a registration.
std::string registrationErrorMessage(const core::Error& err);
// A failed check of the mailed code.
std::string verificationErrorMessage(const core::Error& err);
// The status of a password change: success (empty error) or its failure.
std::string changePasswordMessage(const core::Error& err);

// The first failed check of a registration form, or none. `username` and
// `email` are already trimmed; the passwords are as typed.
std::optional<std::string> registrationFormProblem(std::string_view username, std::string_view email,
    std::string_view password, std::string_view confirm);

// The first failed check of the password-change form, or none.
std::optional<std::string> changePasswordFormProblem(std::string_view oldPassword, std::string_view newPassword,
    std::string_view confirm);

} // namespace ui
