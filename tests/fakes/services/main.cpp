// The fake-services program: every service the console talks to, on
// 127.0.0.1, until SIGTERM or SIGINT. It writes the overrides file, the test
// CA and a sample recording into the folder it is given and prints the
// shell lines that point the program at them.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "internal/core/Files.h"
#include "internal/core/Format.h"
#include "tests/fakes/FakeServices.h"

namespace {

std::string shellQuoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "simultalk_fake_services: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return fail("usage: simultalk_fake_services <folder>");
    // Blocked before any server thread starts, so every thread leaves the
    // two signals to the wait below.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(argv[1], ec);
    if (ec)
        return fail(core::sprintf("%s: %s", argv[1], ec.message()));
    if (auto made = core::makeDirs(folder, std::filesystem::perms(0700)); !made)
        return fail(made.error().message());

    fakes::FakeServices services;
    const auto overrides = folder / "overrides.json";
    const auto ca = folder / "ca.pem";
    const auto audio = folder / "sample.wav";
    for (const auto& [path, bytes] : { std::pair { overrides, services.overridesJSON() }, std::pair { ca, services.caPem() },
             std::pair { audio, fakes::sampleSpeechWAV() } }) {
        if (auto w = core::writeFileAtomic(path, bytes); !w)
            return fail(w.error().message());
    }

    using C = fakes::FakeCredentials;
    const std::pair<std::string, std::string> exports[] = {
        { "SIMULTALK_SERVICE_OVERRIDES", overrides.string() },
        { "SIMULTALK_TEST_AUDIO", audio.string() },
        { "DASHSCOPE_API_KEY", std::string(C::dashScopeKey) },
        { "OPENAI_API_KEY", std::string(C::openAIKey) },
        { "DEEPL_API_KEY", std::string(C::deepLKey) },
        { "BAIDU_SECRET_KEY", std::string(C::baiduSecret) },
        { "YOUDAO_APP_ID", std::string(C::youdaoAppID) },
        { "YOUDAO_SECRET_KEY", std::string(C::youdaoSecret) },
    };
    for (const auto& [name, value] : exports)
        std::printf("export %s=%s\n", name.c_str(), shellQuoted(value).c_str());
    std::printf("# baidu app_id (settings only): %s\n", std::string(C::baiduAppID).c_str());
    std::printf("# web service login: %s / %s\n", std::string(C::webUser).c_str(), std::string(C::webPassword).c_str());
    std::printf("# ca %s\n", ca.string().c_str());
    for (const auto& [name, url] : services.addresses())
        std::printf("# address %s %s\n", name.c_str(), url.c_str());
    std::printf("# ready\n");
    std::fflush(stdout);

    int got = 0;
    sigwait(&stop, &got);
    std::fprintf(stderr, "simultalk_fake_services: stopping (signal %d)\n", got);
    return 0;
}
