#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "internal/billing/Client.h"
#include "internal/core/Clock.h"
#include "internal/net/HttpClient.h"
#include "tests/fakes/WebServiceFake.h"

// A client on the web-service fake's two ports, timed by a manual clock: an
// exchange's limit passes only when a test advances the clock.
struct ClientFixture : ::testing::Test {
    static constexpr auto kLimit = std::chrono::seconds(8);
    using Port = fakes::WebPort;

    fakes::WebServiceFake fake;
    net::HttpClient http { net::HttpClientOptions { fake.caPem() } };
    core::ManualClock clock;
    std::unique_ptr<billing::Client> client = makeClient(fake.baseURLs());
    std::int64_t alice = fake.addUser("alice", "pw-alice", "alice@example.com");

    std::unique_ptr<billing::Client> makeClient(const std::vector<std::string>& urls)
    {
        return billing::NewClientWithFailover(urls, billing::ClientOptions { &http, kLimit, core::Context::background(clock) });
    }

    void logIn() { client->SetToken(fake.issueToken(alice)); }

    std::size_t callsOn(Port p) const { return fake.calls(p).size(); }
};
