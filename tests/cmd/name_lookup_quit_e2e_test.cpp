// A name server that never answers holds no quit. The program runs in a
// mount namespace of its own whose resolv.conf names a local "name server"
// that takes every query and answers none (with timeouts far beyond the
// hang guard), while the web service or the recognition regions are behind
// host names. A quit during the login, while the start's region probe waits
// for its name, and while the probe after a region switch waits, ends with
// status 0 and nothing reported: nothing the quit stops waits on a lookup.
// Each quit comes once the name server saw the query it is about. Root
// only (the mount namespace).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "tests/cmd/ProgramFixture.h"
#include "tests/fakes/FakeServices.h"

using cmdtest::Json;

namespace {

// Port 53 on an address of the loopback range of its own, where resolv.conf
// can name it (it takes no port).
class SilentNameServer {
public:
    SilentNameServer()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        for (int attempt = 0; attempt < 200 && m_address.empty(); ++attempt) {
            const int n = (::getpid() + attempt * 7919) % 60000;
            const std::string address = core::sprintf("127.53.%d.%d", n / 250, n % 250 + 1);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_port = htons(53);
            ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                m_address = address;
        }
    }
    ~SilentNameServer() { ::close(m_fd); }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    const std::string& address() const { return m_address; }
    // Drops the queries taken so far.
    void forget()
    {
        char buf[1500];
        while (::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
    }
    // Whether a query that names `label` came within the hang guard.
    bool queried(const std::string& label)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            pollfd p { m_fd, POLLIN, 0 };
            if (::poll(&p, 1, 1000) != 1)
                continue;
            char buf[1500];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n > 0 && std::string_view(buf, static_cast<std::size_t>(n)).find(label) != std::string_view::npos)
                return true;
        }
        return false;
    }

private:
    int m_fd = -1;
    std::string m_address;
};

// The hosts behind the silent name server: one label each, as the queries
// carry them.
constexpr const char* kWebLabel = "svc-web";
constexpr const char* kRegionLabel = "svc-asr";

class NameLookupQuitE2E : public cmdtest::OfflineFixture {
protected:
    void SetUp() override
    {
        OfflineFixture::SetUp();
        if (IsSkipped())
            return;
        if (!cmdtest::nameServersHeld())
            GTEST_SKIP() << "needs root and a mount namespace of its own";
        ASSERT_FALSE(ns.address().empty()) << "no loopback address took port 53";
        // A lookup waits 30 s for each of 5 tries: far past the hang guard.
        std::ofstream(home.path / "resolv.conf") << "nameserver " << ns.address() << "\noptions timeout:30 attempts:5\n";
    }

    // The web service, or the recognition regions, behind the silent names.
    void behindNames(bool web, bool regions)
    {
        const std::filesystem::path file = home.path / "overrides.json";
        Json o = Json::parse(core::readFile(file).value());
        if (web) {
            o["server_base_url"] = std::string("https://") + kWebLabel + ".example.test";
            o["server_backup_url"] = std::string("https://") + kWebLabel + "-backup.example.test";
        }
        if (regions) {
            for (const char* region : { "beijing", "singapore" })
                o["regions"][region] = Json { { "default_host", std::string(kRegionLabel) + "." + region + ".example.test" },
                    { "workspace_host_suffix", std::string(kRegionLabel) + ".example.test" },
                    { "default_workspace_id", region } };
        }
        std::ofstream(file, std::ios::trunc) << o.dump(2);
    }

    std::unique_ptr<cmdtest::ChildProgram> startBehindNames()
    {
        return start({ .resolvConf = home.path / "resolv.conf" });
    }

    SilentNameServer ns;
};

TEST_F(NameLookupQuitE2E, AQuitDuringTheLoginEndsWithZero)
{
    behindNames(true, false);
    auto child = startBehindNames();
    ASSERT_TRUE(child);
    const auto page = waitLoginPage(*child);
    ASSERT_FALSE(page.empty());
    for (auto [placeholder, text] : { std::pair { "请输入用户名", fakes::FakeCredentials::webUser },
             std::pair { "请输入密码", fakes::FakeCredentials::webPassword } }) {
        auto typed = child->request(
            { { "cmd", "type" }, { "window", cmdtest::consoleTitle }, { "placeholder", placeholder }, { "text", std::string(text) } });
        ASSERT_TRUE(typed && typed->value("ok", false)) << placeholder << "\n" << child->log();
    }
    ns.forget();
    ASSERT_TRUE(tap(*child, "登录"));
    ASSERT_TRUE(ns.queried(kWebLabel)) << child->log();
    ASSERT_NO_FATAL_FAILURE(quit(*child));
    expectNoReports(child->log());
}

TEST_F(NameLookupQuitE2E, AQuitWhileTheStartsRegionProbeLooksUpItsNameEndsWithZero)
{
    behindNames(false, true);
    auto child = startBehindNames();
    ASSERT_TRUE(child);
    ASSERT_TRUE(ns.queried(kRegionLabel)) << child->log();
    ASSERT_TRUE(waitShown(*child, cmdtest::consoleTitle));
    ASSERT_NO_FATAL_FAILURE(quit(*child));
    expectNoReports(child->log());
}

TEST_F(NameLookupQuitE2E, AQuitWhileTheProbeAfterARegionSwitchLooksUpItsNameEndsWithZero)
{
    behindNames(false, true);
    auto child = startBehindNames();
    ASSERT_TRUE(child);
    waitSignedIn(*child);
    ASSERT_TRUE(ns.queried(kRegionLabel)) << child->log();
    // From whichever region is chosen to the other.
    ns.forget();
    bool switched = false;
    for (auto [from, to] : { std::pair { "新加坡", "北京" }, std::pair { "北京", "新加坡" } }) {
        auto picked = child->request(
            { { "cmd", "pick" }, { "window", cmdtest::consoleTitle }, { "caption", from }, { "option", to } });
        if (picked && picked->value("ok", false)) {
            switched = true;
            break;
        }
    }
    ASSERT_TRUE(switched) << everyWindowsTexts(*child);
    ASSERT_TRUE(ns.queried(kRegionLabel)) << child->log();
    ASSERT_NO_FATAL_FAILURE(quit(*child));
    expectNoReports(child->log());
}

} // namespace
