#pragma once

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "internal/core/Clock.h"
#include "internal/ui/account/AccountService.h"
#include "internal/ui/app/AppContext.h"
#include "internal/ui/runtime/StatusLine.h"
#include "tests/fakes/WebServiceFake.h"
#include "tests/ui/RecordingStatusLine.h"
#include "tests/ui/UITestSupport.h"

// The account side on the web-service fake: a context with inline tasks on a
// manual clock, so a service call runs when the test advances the clock and
// its result when the test pumps the UI queue.
struct AccountKit {
    fakes::WebServiceFake fake;
    core::ManualClock clock;
    std::unique_ptr<ui::AppContext> context = makeContext();
    std::shared_ptr<ui::AccountService> service = std::make_shared<ui::AccountService>(*context);
    std::int64_t alice = fake.addUser("alice", "pw-alice", "alice@example.com");
    std::int64_t bob = fake.addUser("bob", "pw-bob", "bob@example.com");

    std::unique_ptr<ui::AppContext> makeContext()
    {
        ui::AppContextOptions o;
        o.clock = &clock;
        o.inlineTasks = true;
        o.extraCaPem = fake.caPem();
        o.serviceURLs = billing::ServerConfig { fake.baseURL(fakes::WebPort::Primary), fake.baseURL(fakes::WebPort::Backup) };
        return std::make_unique<ui::AppContext>(std::move(o));
    }

    billing::Client& client() { return service->client(); }

    // Runs what is due now: tasks, then the UI tasks they posted, until
    // nothing is left.
    void settle() { (void)uitest::settle(clock, context->queue(), 50); }
    void advance(core::Duration d)
    {
        clock.advance(d);
        settle();
    }

    void logIn(std::int64_t user) { client().SetToken(fake.issueToken(user)); }
    std::size_t callsTo(const std::string& method, const std::string& path) const
    {
        std::size_t n = 0;
        for (auto port : { fakes::WebPort::Primary, fakes::WebPort::Backup })
            for (const auto& c : fake.calls(port))
                n += c.method == method && c.path == path;
        return n;
    }
};

// A status line that keeps every text it was given, and the failures apart.
class RecordedStatus final : public RecordingStatusLine { };

// A fresh folder under the temporary folder, removed with what it holds.
struct TempFolder {
    std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("account-test-" + std::to_string(std::random_device()()) + std::to_string(std::random_device()()));
    TempFolder() { std::filesystem::create_directories(path); }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
