/*
 * Lets tests run the recognition console without engines, settings files or meetings behind it.
 * ConsoleHarness hands a RecognitionConsole a set of recording fakes; a test changes the harness's
 * plain fields to set the scene, drives the console, then reads what the fakes collected. The
 * console holds plain or non-owning pointers into the harness, so the harness has to outlive it.
 * Diagnostics go through a real log file, which DiagFile reads back.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/Format.h"
#include "internal/ui/console/RecognitionConsole.h"
#include "internal/ui/console/RecognitionSettings.h"
#include "internal/ui/runtime/DiagLog.h"
#include "tests/ui/TestPrefs.h"

namespace consoletest {

using Strings = std::vector<std::string>;

// Calls are kept as short texts in the order they came, so a test can compare order and arguments
// in one go. A threshold of 0.5 for "zh" is recorded as "vad zh 0.50". Hotword lists are kept
// apart, one entry per update.
class RecordingQwen final : public ui::QwenSettingsEngine {
public:
    Strings calls;
    std::vector<Strings> hotwords;
    // Empty means success. Any other text becomes the error of the matching setter, and the call
    // is recorded all the same.
    std::string failThreshold, failSilence;
    core::Result<> SetVADThreshold(std::string_view lang, double t) override
    {
        calls.push_back(core::sprintf("vad %s %.2f", lang, t));
        if (!failThreshold.empty())
            return core::fail(failThreshold);
        return {};
    }
    core::Result<> SetSilenceDurationMS(int ms, std::string_view lang) override
    {
        calls.push_back(core::sprintf("silence %d %s", ms, lang));
        if (!failSilence.empty())
            return core::fail(failSilence);
        return {};
    }
    void UpdateHotwords(Strings words) override { hotwords.push_back(std::move(words)); }
};

class RecordingDashScope final : public ui::DashScopeSettingsEngine {
public:
    Strings calls;
    std::vector<Strings> hotwords;
    void SetMaxSentenceSilenceMS(int ms) override { calls.push_back(core::sprintf("silence %d", ms)); }
    void SetMultiThresholdMode(bool on) override { calls.push_back(core::sprintf("multi %t", on)); }
    void SetSpeechNoiseThreshold(std::optional<double> t) override
    {
        // An absent threshold gets its own text, so clearing the setting can be told from setting
        // it to 0.00.
        calls.push_back(t ? core::sprintf("noise %.2f", *t) : std::string("noise absent"));
    }
    // The span only borrows its words, so they are copied into a list of their own.
    void UpdateHotwords(std::span<const std::string> words) override { hotwords.emplace_back(words.begin(), words.end()); }
};

// Records whose saves are counted and may be made to fail.
struct Records final : ui::RecognitionSettingsFilesPort {
    ui::RecognitionSettingsRecords records;
    int qwenSaves = 0, dashScopeSaves = 0;
    std::string failSave;
    Records()
    {
        records.qwen = std::make_shared<asr::QwenRealtimeConfig>();
        records.dashScope = std::make_shared<asr::DashScopeInferenceFileConfig>();
        // Gives the context setting a known starting value that tests can compare with.
        records.dashScope->contextMaxSentences = 3;
        // Not owned: the fixture outlives every copy of the records.
        records.files = std::shared_ptr<ui::RecognitionSettingsFilesPort>(std::shared_ptr<void>(), this);
    }
    // records.files points back at this object, so a copy would send its saves to the original and
    // count them there.
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;
    core::Result<> saveQwen(const asr::QwenConfigChange&, std::optional<core::UnreadFile>*) override
    {
        // Counted before the failure is decided, so the number is of attempts, not of successful
        // saves.
        ++qwenSaves;
        if (!failSave.empty())
            return core::fail(failSave);
        return {};
    }
    core::Result<> saveDashScope(const asr::DashScopeConfigChange&, std::optional<core::UnreadFile>*) override
    {
        ++dashScopeSaves;
        if (!failSave.empty())
            return core::fail(failSave);
        return {};
    }
};

class RecordingSync final : public ui::SettingsSyncPort {
public:
    Strings keys;
    void markChanged(std::string_view key) override { keys.emplace_back(key); }
};

class RecordingStatus final : public ui::StatusLine {
public:
    Strings texts;
    void setStatusText(const std::string& t) override { texts.push_back(t); }
    // Returns an empty string when nothing was set, since back() on an empty list is undefined.
    std::string last() const { return texts.empty() ? std::string() : texts.back(); }
};

// A diagnostics log in a fresh temporary folder, read back line by line
// (without the time stamp).
struct DiagFile {
    ui::DiagLoggerPtr logger;
    explicit DiagFile(const std::string& name)
    {
        // Tests run as parallel processes: each gets its own folder.
        auto dir = std::filesystem::path(::testing::TempDir())
            / ("console_diag_" + name + "_" + std::to_string(::getpid()));
        // A folder left by an earlier process with the same id would otherwise add its lines to
        // this log.
        std::filesystem::remove_all(dir);
        auto l = ui::newNamedDiagLogger(dir, "app-run");
        // If the log cannot be made, logger stays null: lines() then returns nothing and has() is
        // false.
        if (l)
            logger = *l;
    }
    Strings lines() const
    {
        Strings out;
        if (!logger)
            return out;
        // The file is read afresh on each call, so a test sees what has been written up to that
        // moment.
        std::ifstream in(logger->Path());
        for (std::string line; std::getline(in, line);) {
            auto space = line.find(' ');
            // The stamp ends at the second space: "a b vad set" becomes "vad set". A line with
            // fewer than two spaces is kept whole.
            auto second = space == std::string::npos ? space : line.find(' ', space + 1);
            out.push_back(second == std::string::npos ? line : line.substr(second + 1));
        }
        return out;
    }
    bool has(const std::string& needle) const
    {
        for (const auto& l : lines())
            if (l.find(needle) != std::string::npos)
                return true;
        return false;
    }
};

// The recognition console over recording fakes. The scene's user terms are
// the given ones, each marked with the language asked for.
struct ConsoleHarness {
    ui::UITaskQueue queue;
    Records r;
    std::shared_ptr<RecordingQwen> qwen = std::make_shared<RecordingQwen>();
    std::shared_ptr<RecordingDashScope> ds = std::make_shared<RecordingDashScope>();
    RecordingStatus status;
    RecordingSync sync;
    MapPrefs prefs;
    std::shared_ptr<ui::BystanderModeCell> mode = std::make_shared<ui::BystanderModeCell>("standard");
    std::string engineID = "qwen";
    bool running = false;
    Strings restarts;
    int meetingApplied = 0;
    // The DashScope context settings handed on after each DashScope save.
    std::vector<std::pair<bool, int>> dashScopeContexts;
    // The meeting port returns this field at each call, so a test may change it while the console
    // is alive.
    meetingdomain::Domain domain;
    Strings userTerms;
    std::string speaker = "中文";
    DiagFile diag;

    // Records what the console asks of recognition.
    struct Recognition final : ui::RecognitionConsolePort {
        ConsoleHarness& h;
        explicit Recognition(ConsoleHarness& harness)
            : h(harness)
        {
        }
        std::string engineID() const override { return h.engineID; }
        bool asrRunning() const override { return h.running; }
        // Both values are recorded, because a request to cancel a restart is as much a result as
        // one to restart.
        void restartASR(bool restart) override { h.restarts.push_back(restart ? "restart" : "cancel"); }
        void dashScopeSaved(const asr::DashScopeInferenceFileConfig& cfg) override
        {
            // Only the two context values are copied out, so later changes to the config do not
            // alter what was recorded.
            h.dashScopeContexts.emplace_back(cfg.contextEnabled, cfg.contextMaxSentences);
        }
        std::string speakerLanguage() const override { return h.speaker; }
    } recognition { *this };

    // The meeting selection's scene terms, each tagged with its language.
    struct Meeting final : ui::MeetingRecognitionPort {
        ConsoleHarness& h;
        explicit Meeting(ConsoleHarness& harness)
            : h(harness)
        {
        }
        meetingdomain::Domain currentMeetingDomain() const override { return h.domain; }
        std::vector<std::string> userSceneTerms(const std::string& lang) const override
        {
            Strings out;
            for (const auto& t : h.userTerms)
                out.push_back(t + "@" + lang);
            return out;
        }
        void applyMeetingDomainRecognition() override { ++h.meetingApplied; }
    } meeting { *this };
    // Declared last and so destroyed first, while the queue, preferences, status and ports it
    // points to still exist.
    std::shared_ptr<ui::RecognitionConsole> console;

    // Turning off withQwen or withDashScope leaves that engine pointer null, as if the engine were
    // not there, though the harness still owns its fake. By default there is neither an
    // application nor a parent window.
    explicit ConsoleHarness(const std::string& name, bool withQwen = true, bool withDashScope = true,
        toolkit::Application* app = nullptr, std::shared_ptr<toolkit::Window> parent = {})
        : diag(name)
    {
        ui::RecognitionConsoleParts p;
        p.app = app;
        p.parent = std::move(parent);
        p.queue = &queue;
        p.diag = diag.logger;
        p.prefs = &prefs;
        p.status = &status;
        // The struct is copied but its pointers are shared, so the console starts from the same
        // config objects the test reaches through r, and its saves arrive at r's counters.
        p.records = r.records;
        if (withQwen)
            p.qwen = qwen;
        if (withDashScope)
            p.dashScope = ds;
        // The mode cell is shared too: both sides read and write the same one, which starts as
        // "standard".
        p.bystanderMode = mode;
        // Not owned: the harness outlives its console.
        p.recognition = std::shared_ptr<ui::RecognitionConsolePort>(std::shared_ptr<void>(), &recognition);
        p.meeting = &meeting;
        p.sync = &sync;
        console = std::make_shared<ui::RecognitionConsole>(std::move(p));
    }
};

} // namespace consoletest
