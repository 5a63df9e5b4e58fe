#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal/ui/display/AudienceDisplayRoad.h"
#include "internal/ui/display/BackgroundImageSlot.h"
#include "internal/ui/display/DisplayPorts.h"

struct FixedSpeaker final : ui::SpeakerLanguage {
    std::string language;
    std::string speakerLanguage() const override { return language; }
};

// The joint's live facts as a display test scripts them: the targets read
// from the test's list, the recognised text, and the requests recorded (the
// clear-screen steps as the joint takes them, forgotten signatures counted).
struct FakeLive final : ui::LivePort {
    std::string speaker;
    // Not owned: the test's vector has to outlive this fake. Edits to it show at the next
    // targets() call, and null gives an empty list.
    const std::vector<std::string>* targetList = nullptr;
    std::string history, live;
    std::uint64_t latest = 0;
    // Set: the latest utterance is the store's.
    const ui::ProjCueStore* cues = nullptr;
    // The test's log for the clear-screen steps; while it is null the steps are dropped.
    std::vector<std::string>* cleared = nullptr;
    int forgotten = 0;

    std::string speakerLanguage() const override { return speaker; }
    std::vector<std::string> targets() const override { return targetList ? *targetList : std::vector<std::string> {}; }
    // The same list as targets(), so here every target counts as selected.
    std::vector<std::string> selectedTargets() const override { return targets(); }
    std::string_view sourceHistory() const override { return history; }
    std::string sourceLive() const override { return live; }
    // A set `cues` wins over `latest`, so a test with a store does not have to keep the number in
    // step by hand.
    std::uint64_t latestUtteranceID() const override { return cues ? cues->LatestID() : latest; }
    // Fixed at Projection: applyDisplayModeProfile below ignores its argument and does not alter
    // this answer.
    ui::DisplayMode displayMode() const override { return ui::DisplayMode::Projection; }
    void forgetRequestSignature() override { ++forgotten; }
    void clearSourceBox() override
    {
        if (cleared)
            cleared->push_back("box");
    }
    // One request is logged as four steps in a fixed order, so a test can compare the whole
    // sequence, including where the "box" of clearSourceBox falls.
    void clearLiveText() override
    {
        if (cleared)
            for (const char* step : { "translation", "recognized", "last_applied", "live" })
                cleared->push_back(step);
    }
    void applyDisplayModeProfile(ui::DisplayMode) override { }
};

// The background image window's side: a scripted rectangle and after-login
// mark; every request recorded (into `events` when set).
struct FakeBackground final : ui::BackgroundImagePort {
    // Changed by the test alone: clearMarkAfterLogin logs the request and leaves this as it was.
    bool wanted = false;
    ui::WindowBounds rect;
    std::vector<ui::WindowBounds> restored;
    int refreshes = 0;
    std::vector<std::string>* events = nullptr;
    void refreshWindow() override { ++refreshes; }
    ui::WindowBounds windowRect() const override { return rect; }
    void restoreWindowRect(const ui::WindowBounds& r) override { restored.push_back(r); }
    // Null tells the caller that there is no background window on screen.
    toolkit::Window* shownWindow() const override { return nullptr; }
    bool wantedAfterLogin() const override { return wanted; }
    void showAfterLogin() override { record("background_shown"); }
    void clearMarkAfterLogin() override { record("background_mark_cleared"); }
    // `events` belongs to the test and can be shared with other logs to check the order between
    // them. While it is null the event is dropped.
    void record(const std::string& e)
    {
        if (events)
            events->push_back(e);
    }
};

// Every window's options at once: a scripted answer, the opacities recorded.
struct FakeWindowOptions final : ui::AllWindowOptionsPort {
    // An empty Result is success; a test assigns a failure here to follow the error path.
    core::Result<> answer;
    std::vector<double> opacities;
    core::Result<> applyAllWindowOptions() override { return answer; }
    void setOverlayOpacity(double o) override { opacities.push_back(o); }
};

// Recording stand-ins for the widgets and the single window.
struct FakeTargets final : ui::AudienceDisplayTargets {
    struct Shown {
        std::vector<std::string> cues;
        std::string live;
        int draws = 0;
    };
    std::set<std::string> displays { "英语", "泰语" };
    std::map<std::string, Shown> shown;
    bool speaker = true;
    std::string speakerCommitted, speakerLive;
    int speakerDraws = 0;

    bool showLanguageCues(const std::string& language, const std::vector<std::string>& cues,
        const std::string& live) override
    {
        // A language without a display is refused and gets no entry in `shown`, so a test can tell
        // "not drawn" from "drawn with empty text".
        if (!displays.contains(language))
            return false;
        // The first draw creates the entry. Later draws replace the texts and raise `draws`, so a
        // needless redraw shows in the count.
        Shown& s = shown[language];
        s.cues = cues;
        s.live = live;
        ++s.draws;
        return true;
    }
    bool hasSpeakerDisplay() const override { return speaker; }
    // Records even while `speaker` is false, so speakerDraws also reveals a caller that draws
    // without asking hasSpeakerDisplay.
    void showSpeakerText(const std::string& committed, const std::string& live) override
    {
        speakerCommitted = committed;
        speakerLive = live;
        ++speakerDraws;
    }
};

struct FakeSingleWindow final : ui::SingleWindowPort {
    bool enabled = false;
    bool shown = false;
    // One log for the requests of this window, so the order between different calls can be
    // checked. The questions Enabled and Shown leave no entry.
    std::vector<std::string> log;
    std::vector<std::string> rebuilt;

    bool Enabled() const override { return enabled; }
    // Being enabled and being shown are separate here: switching off leaves `shown` true until
    // Hide is called.
    void SetEnabled(bool on) override
    {
        enabled = on;
        log.push_back(on ? "enable" : "disable");
    }
    void Show() override
    {
        shown = true;
        log.push_back("show");
    }
    void Hide() override
    {
        shown = false;
        log.push_back("hide");
    }
    bool Shown() const override { return shown; }
    void Rebuild(const std::vector<std::string>& languages) override
    {
        // The log line carries no languages; they are kept here, in the order given, from the
        // latest call.
        rebuilt = languages;
        log.push_back("rebuild");
    }
    void UpdateSource(const std::string& committed, const std::string& live) override
    {
        log.push_back("source " + committed + "|" + live);
    }
    void ClearSource() override { log.push_back("clear_source"); }
    void UpdateLang(const std::string& language, const std::vector<std::string>& cues, const std::string& live) override
    {
        std::string joined;
        // A slash follows each cue, the last one included: cues a and b with live text c log "lang
        // 英语 a/b/|c", and an empty update logs "lang 英语 |".
        for (const auto& c : cues)
            joined += c + "/";
        log.push_back("lang " + language + " " + joined + "|" + live);
    }
    void ClearLang(const std::string& language) override { log.push_back("clear " + language); }
    void RefreshStyles() override { log.push_back("styles"); }
};

// Geometry memory that only remembers what it was asked.
struct FakeGeometry final : ui::WindowGeometryPort {
    std::map<std::string, Saved> saved;
    std::vector<std::string> calls;

    Saved savedWindowGeometry(const std::string& key) const override
    {
        // An unknown key gives a default Saved and adds nothing to the map. The question itself is
        // not written to `calls`.
        auto it = saved.find(key);
        return it == saved.end() ? Saved {} : it->second;
    }
    void restoreWindowSize(toolkit::Window&, const std::string& key) override { calls.push_back("size " + key); }
    bool moveWindowToSavedPosition(toolkit::Window&, const std::string& key) override
    {
        calls.push_back("move " + key);
        // The move is reported as not done even when `saved` has the key, so callers take their
        // path for a window without a restored position.
        return false;
    }
    void applyWindowGeometry(toolkit::Window&, const std::string& key) override { calls.push_back("apply " + key); }
    void restoreTranslationWindowBoundsLater(toolkit::Window&, const std::string& key) override
    {
        calls.push_back("bounds_later " + key);
    }
    void keepWindowPosition(toolkit::Window&, std::function<void()> firstShow) override
    {
        // Logged before the first show runs, so requests made inside firstShow come after "keep".
        // The show happens before this method returns, with no wait for a window event.
        calls.push_back("keep");
        firstShow();
    }
    void placeSubtitleWindowsDefault() override { calls.push_back("place"); }
};

// Fixed styles: a black background, white text.
struct FakeStyles final : ui::SubtitleStylePort {
    bool transparent = false;
    int applied = 0;
    ui::SourceStreamStyle base;

    ui::SourceStreamStyle baseSubtitleStyle() const override { return base; }
    // Hands back the style it was given, so no language differs from the base that the caller
    // passes in.
    ui::SourceStreamStyle subtitleStyleForLanguage(const std::string&, const ui::SourceStreamStyle& b) const override
    {
        return b;
    }
    ui::RGBA projectionBackgroundColor() const override { return { 0, 0, 0, 255 }; }
    bool windowTransparencyOn() const override { return transparent; }
    void applySubtitleStyle() override { ++applied; }
};
