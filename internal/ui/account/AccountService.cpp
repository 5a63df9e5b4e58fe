#include "internal/ui/account/AccountService.h"

#include <algorithm>

#include "internal/billing/ServerConfig.h"
#include "internal/core/Log.h"
#include "internal/core/MainThread.h"
#include "internal/ui/app/AppContext.h"

namespace ui {

AccountService::AccountService(AppContext& context)
    : m_context(context)
    , m_calls(core::Context::background(context.clock()).withCancel())
    , m_inFlight(std::make_shared<InFlight>())
    , m_deadline(context.sharedQuitDeadline())
{
    // Without a usable address every call fails with the client's own
    // "no server URL" error, which the pages show as a connection failure.
    std::vector<std::string> urls;
    if (auto loaded = billing::LoadServerBaseURLs(context.serviceURLs()))
        urls = std::move(*loaded);
    else
        core::logf("[billing] server config: %v", loaded.error().message());
    m_client = billing::NewClientWithFailover(urls, options());
}

billing::ClientOptions AccountService::options() const
{
    return billing::ClientOptions { m_context.providers().client.get(), std::chrono::seconds(8), m_calls };
}

std::shared_ptr<billing::Client> AccountService::clientWithToken(std::string token) const
{
    std::shared_ptr<billing::Client> c = billing::NewClientWithFailover(m_client->baseURLs(), options());
    c->SetToken(std::move(token));
    return c;
}

void AccountService::endSession()
{
    std::string leaving = m_client->Token();
    m_client->SetToken("");
    background("account_logout", [client = m_client, leaving = std::move(leaving)] { (void)client->Logout(leaving); });
}

struct AccountService::InFlight {
    std::mutex mu;
    // The calls running, by name.
    std::vector<std::string> running;
    bool closed = false;
    // Set once closed with no call running.
    std::shared_ptr<core::Event> drained = std::make_shared<core::Event>();
};

AccountService::~AccountService() { close(); }

void AccountService::background(std::string_view name, std::function<void()> work)
{
    m_context.tasks().post(name, core::ShutdownFate::Cancel, [state = m_inFlight, name = std::string(name), work = std::move(work)] {
        {
            std::lock_guard lk(state->mu);
            if (state->closed)
                return;
            state->running.push_back(name);
        }
        work();
        std::lock_guard lk(state->mu);
        state->running.erase(std::find(state->running.begin(), state->running.end(), name));
        if (state->closed && state->running.empty())
            state->drained->set();
    });
}

void AccountService::toUI(std::string_view name, std::function<void()> fn)
{
    m_context.queue().enqueueUI(name, std::move(fn));
}

void AccountService::close()
{
    m_calls.cancel();
    {
        std::lock_guard lk(m_inFlight->mu);
        m_inFlight->closed = true;
        if (m_inFlight->running.empty())
            m_inFlight->drained->set();
    }
    // A cancelled call returns at once; the wait is for its last steps, under
    // the quit's deadline.
    auto names = [state = m_inFlight] {
        std::lock_guard lk(state->mu);
        return state->running;
    };
    // The service may outlive the context (a timer's task holds it).
    if (auto deadline = m_deadline.lock())
        deadline->waitFor(m_inFlight->drained, names);
    else
        m_inFlight->drained->wait();
}

} // namespace ui
