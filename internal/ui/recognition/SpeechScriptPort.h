#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

// The recognition side as script mode's follow worker answers it. The
// worker decides off the UI thread; what its decision shows runs in one
// task per result, posted in the order the results were handed over.
class ScriptFollowPort {
public:
    virtual ~ScriptFollowPort() = default;
    // From the worker's thread: posts a result's UI task so that it cannot
    // be dropped and runs after the tasks posted before it.
    virtual void postFollowTask(std::function<void()> task) = 0;
    // In that task, after the units the result reached are shown: for an
    // interim whether it is shown live, for a final whether script mode took
    // it (it is then neither committed nor translated).
    virtual void followDone(std::uint64_t ticket, bool final, bool verdict) = 0;
};

// What recognition asks of speech-script mode. This base answers as script
// mode that is switched off (nothing taken, nothing routed, no extra
// languages); script mode overrides it. Called from the UI thread and from
// the recognition session tasks, so an override guards its own state.
class SpeechScriptPort {
public:
    virtual ~SpeechScriptPort() = default;

    virtual bool enabled() const { return false; }
    // The interim text and whether it is to be shown live.
    virtual std::pair<std::string, bool> interimText(std::string_view text, std::string_view /*language*/)
    {
        return { std::string(text), true };
    }
    // Whether script mode takes a final text (it is then not committed).
    virtual bool matchFinalDrops(std::string_view /*text*/, std::string_view /*language*/) { return false; }
    // The spoken language a committed text is routed to; "" when not routed.
    virtual std::string utteranceLanguage(std::string_view /*language*/, std::string_view /*text*/) { return {}; }
    virtual bool looksLikeScript(std::string_view /*text*/, std::string_view /*language*/) const { return false; }
    // The languages spoken in the script; more than one means several.
    virtual std::vector<std::string> multiLanguageSpeech() const { return {}; }
    // The script's spoken languages while script mode is on.
    virtual std::vector<std::string> recognitionLanguages() const { return {}; }
    virtual void ensurePretranslations() {}

    // Whether results are to be handed to the follow worker rather than
    // asked about on the UI thread: script mode is on and the worker runs.
    virtual bool followsOnWorker() const { return false; }
    // Queues a result for the worker, which answers through the sink under
    // the ticket. A newer interim replaces an older one still waiting; a
    // final is never dropped. False when no worker runs (nothing queued).
    virtual bool handOver(std::weak_ptr<ScriptFollowPort> /*sink*/, std::uint64_t /*ticket*/, std::string /*text*/,
        std::string /*language*/, bool /*final*/)
    {
        return false;
    }
};

} // namespace ui
