/*
 * Keeps what the fake service knows in plain in-memory containers and declares the operations that
 * turn an HttpRequest into an Answer. One mutex, mu, guards it: serve locks it and then reads or
 * changes users, tokens, accounts and pending registrations. A token leads to a user id, and that
 * id leads to the Account with the user's settings, scenes and terms.
 */
#pragma once

// The web-service fake's shared state; only WebServiceFake's own files use it.

#include <array>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/fakes/WebServiceFake.h"

namespace fakes {

struct Answer {
    int status = 200;
    std::string body;
};

struct WebServiceFake::State {
    struct User {
        std::int64_t id = 0;
        std::string username, password, email;
        bool disabled = false;
    };
    struct Token {
        std::int64_t userID = 0;
        std::chrono::system_clock::time_point expires;
    };
    struct Account {
        std::map<std::string, nlohmann::json> settings;
        std::vector<nlohmann::json> scenes;
        std::vector<nlohmann::json> terminology;
        std::vector<nlohmann::json> asrTerms;
        nlohmann::json plan; // null: none
        std::chrono::seconds nextCheckIn { 600 };
    };
    // A registration waiting for its code; it becomes a User when the code matches.
    struct Pending {
        std::string username, password, email, code;
    };
    struct File {
        std::string bytes;
        std::int64_t generatedSize = -1;
    };

    mutable std::mutex mu;
    mutable std::condition_variable changed;
    bool released = false;
    std::array<std::map<std::string, WebFault>, 2> faults;
    std::array<std::vector<WebServiceCall>, 2> log;

    std::vector<User> users;
    std::map<std::string, Token> tokens;
    std::chrono::seconds tokenLifetime { 3600 };
    std::map<std::int64_t, Account> accounts;
    // What the plan answer counts next_check_at from.
    std::function<core::SysTime()> planNow;
    std::vector<Pending> pending;
    std::string registrationCode = "246810";
    int maxScenes = 6;
    std::int64_t nextID = 1;
    std::int64_t nextToken = 1;
    std::vector<nlohmann::json> corrections;
    std::map<std::string, bool> correctionIDs;
    int duplicateCorrections = 0;
    nlohmann::json latestVersion = nlohmann::json::object();
    nlohmann::json clientVersion = nlohmann::json::object();
    nlohmann::json providers = nlohmann::json::array();
    std::map<std::string, File> files;

    // Under mu.
    std::int64_t addUser(std::string username, std::string password, std::string email, bool disabled);
    std::string issueToken(std::int64_t userID);
    User* user(std::int64_t id);
    // Creates an empty Account for an id not seen before, so it does not show whether such a user
    // exists.
    Account& account(std::int64_t id) { return accounts[id]; }
    // Unlike the helpers above, it locks mu itself, so the caller must not hold it; std::mutex is
    // not recursive.
    std::optional<File> file(const std::string& path) const;

    // Serves one request of the service (takes mu itself).
    Answer serve(const HttpRequest& request);
};

} // namespace fakes
