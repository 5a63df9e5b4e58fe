#pragma once

#include <functional>
#include <string_view>

#include "internal/ui/account/AccountService.h"
#include "internal/ui/meeting/MeetingSceneSync.h"

namespace meetingtest {

// The meeting room's calls on the account service of the test's kit.
class AccountMeetingCalls final : public ui::MeetingCalls {
public:
    explicit AccountMeetingCalls(ui::AccountService& service)
        : m_service(service)
    {
    }
    void background(std::string_view name, std::function<void()> work) override { m_service.background(name, std::move(work)); }
    void toUI(std::string_view name, std::function<void()> fn) override { m_service.toUI(name, std::move(fn)); }

private:
    ui::AccountService& m_service;
};

} // namespace meetingtest
