#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "internal/billing/Client.h"
#include "internal/core/Context.h"
#include "internal/core/QuitDeadline.h"

namespace ui {

class AppContext;

// How the account side runs a web-service call: the call off the UI thread
// as a named task, its result back as a named UI task. Tests give their own.
class AccountCalls {
public:
    virtual ~AccountCalls() = default;
    virtual void background(std::string_view name, std::function<void()> work) = 0;
    virtual void toUI(std::string_view name, std::function<void()> fn) = 0;
};

// The program's one web-service client, built from the context's base URLs
// (billing.json or the overrides) and its HTTP client. Calls run on the
// context's task runner (dropped or cancelled at quit) and report through
// its UI queue. close() ends them; the shell calls it at quit.
class AccountService final : public AccountCalls {
public:
    explicit AccountService(AppContext& context);
    ~AccountService() override;
    AccountService(const AccountService&) = delete;
    AccountService& operator=(const AccountService&) = delete;

    billing::Client& client() { return *m_client; }
    // Held by the calls in flight, so one that ends after the shell still has it.
    const std::shared_ptr<billing::Client>& sharedClient() const { return m_client; }
    // A client of its own on the same addresses, holding `token`, as another
    // computer signed into that account would have.
    std::shared_ptr<billing::Client> clientWithToken(std::string token) const;
    // Logout at the service: the token leaves the client at once, so nothing
    // after it (a timer, an open window) acts as the account that left; the
    // service is told in the background, with that token, on the client's
    // active address like every other call. Its result is not awaited.
    void endSession();
    void background(std::string_view name, std::function<void()> work) override;
    void toUI(std::string_view name, std::function<void()> fn) override;
    // Ends calls in flight, drops the ones not started and refuses new
    // ones, then waits for those running to return, under the quit's
    // deadline (which names them when it passes).
    void close();

private:
    struct InFlight;
    billing::ClientOptions options() const;

    AppContext& m_context;
    core::Context m_calls;
    std::shared_ptr<billing::Client> m_client;
    std::shared_ptr<InFlight> m_inFlight;
    std::weak_ptr<core::QuitDeadline> m_deadline;
};

} // namespace ui
