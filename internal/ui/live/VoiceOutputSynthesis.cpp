/*
 * Builds the voice output's synthesis engine at start-up and moves voice output to another region
 * later. Both steps run the settings through voiceOutputConfigFor, which looks up the address in
 * the given region settings. The result of the start carries the settings together with a flag for
 * an address of their own, and the later move needs both.
 */
#include "internal/ui/live/VoiceOutputSynthesis.h"

#include "internal/core/Format.h"
#include "internal/core/Strings.h"

namespace ui {

tts::Config voiceOutputConfigFor(tts::Config cfg, std::string_view region, const dashscope::RegionSettings& regions)
{
    cfg.Region = std::string(region);
    return tts::ApplyRegion(std::move(cfg), [&regions](std::string_view r, std::string_view workspace) {
        return dashscope::InferenceBaseURLForWorkspace(regions, r, workspace);
    });
}

VoiceOutputSynthesis startVoiceOutputSynthesis(const AppContext& ctx, std::string_view path, std::string_view region,
    const std::function<void(const std::string&)>& log)
{
    VoiceOutputSynthesis out;
    tts::Config loaded;
    std::optional<core::UnreadFile> unread;
    if (auto ok = tts::LoadConfig(ctx.environment(), path, loaded, &unread); !ok && log)
        log(core::sprintf("[voice-output] load config: %v", ok.error().message()));
    else if (unread && log)
        log(core::sprintf("[voice-output] load config: %s not read (%s); the defaults serve", unread->path.string(),
            unread->cause));
    // Taken before the region step, which fills in an address and would make a blank one look like
    // the file's own. An address made of blanks counts as none.
    out.ownBaseURL = !core::trimSpace(loaded.BaseURL).empty();
    out.config = voiceOutputConfigFor(std::move(loaded), region, ctx.regions());
    out.engine = tts::NewEngine(out.config, tts::netDialer(ctx.extraCaPem()));
    return out;
}

void settleVoiceOutputRegion(tts::VoiceOutputManager& voice, const VoiceOutputSynthesis& synthesis,
    std::string_view region, const dashscope::RegionSettings& regions)
{
    // Works on a copy, so the start's settings keep their region and address.
    tts::Config cfg = synthesis.config;
    if (!synthesis.ownBaseURL)
        cfg.BaseURL.clear(); // built from the start's region: built again
    const tts::Config moved = voiceOutputConfigFor(std::move(cfg), region, regions);
    // Blank fields keep what the engine has: the file's own address, its
    // key, model and workspace.
    voice.UpdateCredentials(synthesis.ownBaseURL ? std::string() : moved.BaseURL, {}, {}, moved.Region, {});
}

} // namespace ui
