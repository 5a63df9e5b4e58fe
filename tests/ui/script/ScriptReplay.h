#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/TaskGroup.h"
#include "tests/ui/script/ScriptManagerFixture.h"

// Live following replayed on the manual clock: a script of distinct Chinese
// sentences with English translations, recognition events at given times
// from given engines, and the display hooks recorded in the order they ran.
namespace scripttest {

inline const std::vector<std::string>& followChinese()
{
    static const std::vector<std::string> units {
        "各位来宾大家好欢迎参加今年的人工智能大会",
        "今天我们将讨论机器翻译在国际会议中的应用前景",
        "首先请允许我介绍一下我们公司过去一年的发展情况",
        "去年我们在东南亚开设了几家新的分公司",
        "员工队伍也随之壮大了许多并且更加多元",
        "我们的产品已经覆盖了许多国家和地区的市场",
        "接下来我想谈谈未来的战略规划与重点方向",
        "我们计划投入更多资源用于基础研究和人才培养",
        "同时也会加强与高校和研究机构的深度合作",
        "最后感谢大家的聆听祝本次大会圆满成功",
    };
    return units;
}

inline Script followScript()
{
    Script s;
    s.Langs = { "中文", "英语" };
    int i = 0;
    for (const auto& zh : followChinese()) {
        Unit u;
        u.Row = i + 1;
        u.Text["中文"] = zh;
        u.Text["英语"] = "English sentence number " + std::to_string(i) + " of the opening speech.";
        s.Units.push_back(std::move(u));
        ++i;
    }
    return s;
}

// The first n runes of a text.
inline std::string runesOf(std::string_view text, std::size_t n)
{
    auto r = core::utf8::runes(text);
    return core::utf8::fromRunes(std::u32string_view(r).substr(0, std::min(n, r.size())));
}

// One recognition result at a time after the replay's start.
struct ReplayEvent {
    core::Duration at;
    std::string engine;
    bool final = false;
    std::string text;
};

// What the recognition side was told.
struct ReplayOutcome {
    bool showLive = true; // interim
    bool drop = false;    // final
};

// The recognition side as the follow worker answers it: the result tasks
// wait here for the test's thread, the answers are kept by ticket.
struct RecordingFollowPort : ui::ScriptFollowPort {
    std::mutex mu;
    std::vector<std::function<void()>> tasks;
    std::map<std::uint64_t, bool> verdicts;

    void postFollowTask(std::function<void()> task) override
    {
        std::lock_guard g(mu);
        tasks.push_back(std::move(task));
    }
    void followDone(std::uint64_t ticket, bool, bool verdict) override { verdicts[ticket] = verdict; }
    // Runs the posted result tasks in order; how many ran.
    std::size_t run()
    {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard g(mu);
            now.swap(tasks);
        }
        for (auto& t : now)
            t();
        return now.size();
    }
};

class FollowTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        withEndpoint = false;
        setTargets({ "英语" });
        engine = "fun_asr";
        install();
    }
    void TearDown() override
    {
        worker.stopAll();
        ManagerTest::TearDown();
    }

    // Every result goes through the manager's own follow worker, started as
    // the shell starts it; a rebuilt manager gets a worker of its own.
    void ensureWorker()
    {
        if (workerOf == m.get())
            return;
        worker.stopAll();
        workerOf = m.get();
        worker.start("speech_script_follow", [mgr = m](std::stop_token st) { mgr->runFollowWorker(st); });
        while (!m->handOver({}, 0, "", "", true))
            std::this_thread::yield();
        m->waitFollowIdle();
    }
    // One result through the worker: handed over, decided, its UI task run.
    bool through(const std::string& text, bool final)
    {
        ensureWorker();
        const std::uint64_t ticket = ++lastTicket;
        EXPECT_TRUE(m->handOver(sink, ticket, text, "中文", final));
        m->waitFollowIdle();
        EXPECT_EQ(sink->run(), 1u);
        EXPECT_TRUE(sink->verdicts.contains(ticket));
        return sink->verdicts[ticket];
    }

    void install()
    {
        nextUID = 0;
        auto h = hooks();
        h.displayBlock = [this]() -> std::string {
            if (blockAfter < 0)
                return {};
            if (blockAfter == 0)
                return "翻译未开启";
            --blockAfter;
            return {};
        };
        h.pushUnit = [this](const std::string& source, const std::map<std::string, std::string>& tr) {
            const std::uint64_t uid = ++nextUID;
            events.push_back("push " + std::to_string(uid) + " " + source);
            for (const auto& [lang, text] : tr)
                events.push_back("show " + std::to_string(uid) + " " + lang + " " + text);
            return uid;
        };
        h.applyOverride = [this](const std::string& lang, std::uint64_t uid, const std::string& text, bool hide) {
            EXPECT_FALSE(hide);
            events.push_back("show " + std::to_string(uid) + " " + lang + " " + text);
        };
        h.appendSource = [this](const std::string& text) { events.push_back("append " + text); };
        setHooks(std::move(h));
    }

    void load(Script s = followScript())
    {
        m->loadScript(std::move(s), {});
        clock.runUntilIdle();
        runTasks();
        events.clear();
        {
            std::lock_guard g(mu);
            lines.clear();
        }
        start = clock.now();
    }

    // Runs the posted UI tasks; gives their names.
    std::vector<std::string> runTasks()
    {
        std::vector<std::string> names;
        for (;;) {
            auto now = takePosted();
            if (now.empty())
                return names;
            for (auto& [name, fn] : now) {
                names.push_back(name);
                fn();
            }
        }
    }
    bool idleTaskRan()
    {
        auto names = runTasks();
        return std::ranges::find(names, "speech_script_follow_idle") != names.end();
    }

    // Plays the events in order, each at its time on the manual clock.
    std::vector<ReplayOutcome> replay(const std::vector<ReplayEvent>& script)
    {
        std::vector<ReplayOutcome> out;
        for (const auto& e : script) {
            const auto due = start + e.at;
            if (due > clock.now())
                clock.advance(due - clock.now());
            engine = e.engine;
            ReplayOutcome o;
            if (e.final)
                o.drop = through(e.text, true);
            else
                o.showLive = through(e.text, false);
            out.push_back(o);
        }
        return out;
    }
    ReplayOutcome final(std::string text, std::string eng = "fun_asr")
    {
        return replay({ { clock.now() - start, std::move(eng), true, std::move(text) } }).front();
    }
    ReplayOutcome interim(std::string text, std::string eng = "fun_asr")
    {
        return replay({ { clock.now() - start, std::move(eng), false, std::move(text) } }).front();
    }
    std::vector<std::string> pushes() const
    {
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (e.starts_with("push "))
                out.push_back(e);
        }
        return out;
    }
    std::string lastLine(std::string_view prefix)
    {
        auto l = linesWith(prefix);
        return l.empty() ? std::string() : l.back();
    }

    core::TaskGroup worker;
    const ui::SpeechScriptManager* workerOf = nullptr;
    std::shared_ptr<RecordingFollowPort> sink = std::make_shared<RecordingFollowPort>();
    std::uint64_t lastTicket = 0;
    int blockAfter = -1; // calls of displayBlock that pass before it blocks; -1 never
    std::uint64_t nextUID = 0;
    std::vector<std::string> events;
    core::TimePoint start;
};

} // namespace scripttest
