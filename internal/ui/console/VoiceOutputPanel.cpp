/*
 * Builds the voice-output rows and the rate row and keeps the voice manager, the preferences and
 * the widgets in step. A change in a row rereads that row and goes through the slots port to
 * VoiceOutputControls, which sets the manager, saves the slot and posts a status text. Device
 * lists come from a background task that only fetches them; the UI thread then compares the result
 * with the last one, updates the status line and rebuilds the panel if it differs.
 * VoiceOutputControls builds its panel from that last result, so building does not wait for the
 * sound system. At start the stored slots and rate reach the manager without any widget.
 */
#include "internal/ui/console/VoiceOutputPanel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "internal/core/Format.h"
#include "internal/core/Required.h"
#include "internal/core/Strings.h"
#include "internal/core/Utf8.h"
#include "internal/platform/Audio.h"
#include "internal/tts/Config.h"
#include "internal/ui/runtime/StatusSources.h"
#include "toolkit/Text.h"
#include "toolkit/layouts/Make.h"
#include "toolkit/widget/Label.h"

namespace ui {

namespace {

// Target languages synthesis has no voice for.
bool hasVoice(const std::string& language)
{
    // The names are compared exactly, and a language not in this list counts as having a voice, so
    // it is offered.
    static const std::vector<std::string> none { "土耳其语", "印地语", "缅甸语", "柬埔寨语" };
    return std::find(none.begin(), none.end(), language) == none.end();
}

// These captions are both the options shown and the values applySlotRow compares with, so the two
// uses must share them.
constexpr std::string_view kFemale = "女声", kMale = "男声";

std::shared_ptr<toolkit::Label> caption(std::string text, bool bold = false)
{
    auto l = toolkit::Label::make(std::move(text));
    if (bold) {
        // `s` is a copy: the bold flag reaches the label only through setStyle.
        auto s = l->style();
        s.bold = true;
        l->setStyle(s);
    }
    return l;
}

} // namespace

std::string outputListFailureWords(const core::Error& e)
{
    if (e.is(platform::ErrAudioTimeout))
        return "状态：声音系统没有应答，读不到输出设备列表，语音输出先用系统默认输出设备；它恢复后会自动重新读取";
    return "状态：读不到输出设备列表，语音输出先用系统默认输出设备；正在自动重试";
}

namespace {

// The wait starts when a failure is handled on the UI thread, not when the listing began.
constexpr auto kListingRetry = std::chrono::seconds(5);

// A non-finite rate reads as the default.
double clampedRate(double rate)
{
    // The finiteness test comes first because NaN compares false with every number and could slip
    // through a clamp; an infinite rate also gives 1.0, not a limit.
    return std::isfinite(rate) ? tts::ClampRate(rate) : 1.0;
}

// Translates devices both ways: idByLabel turns a chosen label into the ID to store, labelById
// turns a stored ID into the label to show. `labels` keeps the order of the drop-down.
struct DeviceTables {
    std::vector<std::string> labels;
    std::map<std::string, std::string> idByLabel, labelById;
};

DeviceTables outputDevices(VoiceOutputSlotsPort& slots)
{
    DeviceTables t;
    const std::string def(DefaultOutputDeviceLabel);
    // The default entry comes first and is paired with the empty ID, so a slot without a device
    // maps to it even when the listing failed.
    t.labels.push_back(def);
    t.idByLabel[def] = "";
    t.labelById[""] = def;
    // A failed listing is on the status line while it lasts
    // (VoiceOutputControls): the default device is the one to offer.
    auto listed = slots.listOutputs();
    if (!listed)
        return t;
    for (const auto& d : *listed) {
        std::string label = d.Label;
        // Two devices may share a name: "Speaker" with IDs a and b become "Speaker" and "Speaker
        // (b)". Without the suffix the second would overwrite the first one's ID in idByLabel.
        if (t.idByLabel.contains(label))
            label += " (" + d.DeviceID + ")";
        t.labels.push_back(label);
        t.idByLabel[label] = d.DeviceID;
        // emplace keeps the first label of a repeated ID, so a device with an empty ID cannot
        // displace the default entry here.
        t.labelById.emplace(d.DeviceID, label);
    }
    return t;
}

} // namespace

std::string placeholderForOptions(const std::vector<std::string>& options, int maxChars)
{
    const std::string* longest = nullptr;
    std::size_t best = 0;
    for (const auto& o : options) {
        const auto n = core::utf8::runeCount(o);
        if (!longest || n > best) {
            longest = &o;
            best = n;
        }
    }
    if (!longest)
        return {};
    // Length and cut go by runes, not bytes, so a Chinese label is not split inside a character.
    // With maxChars 16, a label of 20 becomes its first 16 plus "…", while one of exactly 16 stays
    // whole.
    if (maxChars > 0 && best > std::size_t(maxChars))
        return std::string(core::utf8::firstRunes(*longest, std::size_t(maxChars))) + "…";
    return *longest;
}

std::string voiceOutputSlotPrefKey(int index, std::string_view field)
{
    // Index 0 with "lang" gives "ui.voice_output_slot0_lang". Indexes count from 0 here, while
    // captions and status texts show k + 1.
    return "ui." + core::sprintf("voice_output_slot%d_%s", index, field);
}

namespace {

// What a row's change does: the row's slot set or, switched off, cleared.
void applySlotRow(VoiceOutputSlotsPort& slots, const VoiceOutputRow& r, const DeviceTables& devices, int k)
{
    const std::string lang = r.language->selected();
    // A row without a chosen language is treated like one switched off. Changing a drop-down of a
    // row that is off also ends here: the slot is cleared again and the choice is not stored.
    if (!r.on || lang.empty()) {
        slots.setSlot(k, tts::VoiceOutputSlotConfig {});
        slots.postStatus(core::sprintf("状态：同传翻译语音输出第 %d 路已关闭", k + 1));
        return;
    }
    const std::string voice = r.voice->selected();
    tts::VoiceOutputSlotConfig c;
    c.Language = lang;
    c.Gender = voice == kMale ? "male" : voice == kFemale ? "female" : "";
    auto id = devices.idByLabel.find(r.device->selected());
    // A label missing from the table falls back to the empty ID, the default device.
    c.DeviceID = id == devices.idByLabel.end() ? std::string() : id->second;
    // The row has no volume widget, so each change sets the volume to 1, whatever the slot held.
    c.Volume = 1;
    slots.setSlot(k, c);
    slots.postStatus(core::sprintf("状态：同传翻译语音输出第 %d 路已设置为 %s / %s", k + 1, lang, voice));
}

std::shared_ptr<VoiceOutputRow> buildSlotRow(VoiceOutputSlotsPort& slots, const std::vector<std::string>& languages,
    const std::shared_ptr<const DeviceTables>& devices, int k)
{
    const auto slot = slots.slot(k);
    auto row = std::make_shared<VoiceOutputRow>();
    const std::string language(core::trimSpace(slot.Language));
    // There is no stored on/off flag: a slot is on exactly when its language is not blank.
    row->on = !language.empty();

    row->language = toolkit::Select::make(languages);
    row->language->setPlaceholder(languages.empty() ? std::string("无") : placeholderForOptions(languages, 0));
    // An unused slot preselects the first language, so switching the row on has something to
    // apply. A stored language that is not offered is left unselected, and the slot keeps it until
    // the row is changed.
    if (language.empty()) {
        if (!languages.empty())
            row->language->setSelectedQuietly(languages.front());
    } else if (std::find(languages.begin(), languages.end(), language) != languages.end()) {
        row->language->setSelectedQuietly(language);
    }

    row->voice = toolkit::Select::make({ std::string(kFemale), std::string(kMale) });
    row->voice->setPlaceholder(std::string(kFemale));
    // Any gender but "male", the empty one included, shows as the female voice.
    row->voice->setSelectedQuietly(std::string(slot.Gender == "male" ? kMale : kFemale));

    row->device = toolkit::Select::make(devices->labels);
    row->device->setPlaceholder(placeholderForOptions(devices->labels, 16));
    auto known = devices->labelById.find(slot.DeviceID);
    // A stored device missing from the list, such as one unplugged, shows as the default. The slot
    // keeps its ID for now, but the next change of the row stores what is shown, the empty ID.
    row->device->setSelectedQuietly(known != devices->labelById.end() ? known->second : std::string(DefaultOutputDeviceLabel));

    // Handlers only now: building the panel changes no slot. They hold
    // the row weakly; the row's widgets hold the handlers.
    std::weak_ptr<VoiceOutputRow> weak = row;
    // The handler shares the device tables, so a label is looked up in the very list the row was
    // built from, even after a newer listing has arrived.
    auto apply = [weak, devices, k, &slots] {
        if (auto r = weak.lock())
            applySlotRow(slots, *r, *devices, k);
    };
    row->toggle = newRoundedToggleButton("启用", [weak, apply] {
        auto r = weak.lock();
        if (!r)
            return;
        // Flipped before apply(), because applySlotRow decides by r->on whether to set or clear
        // the slot.
        r->on = !r->on;
        r->toggle.SetActive(r->on);
        apply();
    }, 8);
    row->toggle.SetActive(row->on);
    // The three drop-downs share one handler that rereads the whole row, so the label passed in is
    // not needed.
    for (auto& s : { row->language, row->voice, row->device })
        s->setChangeHandler([apply](const std::string&) { apply(); });
    return row;
}

} // namespace

VoiceOutputPanel buildVoiceOutputPanel(VoiceOutputSlotsPort& slots)
{
    auto devices = std::make_shared<const DeviceTables>(outputDevices(slots));
    std::vector<std::string> languages;
    for (auto& l : slots.targetLanguages())
        if (hasVoice(l))
            languages.push_back(l);

    VoiceOutputPanel panel;
    std::vector<toolkit::ObjectPtr> lines;
    // Two slots, the same count as in restoreVoiceOutputAtStart and the diagnostic line of
    // buildPanel; a change of the count must reach all three.
    for (int k = 0; k < 2; ++k) {
        auto row = buildSlotRow(slots, languages, devices, k);
        lines.push_back(toolkit::newHBox({ caption(core::sprintf("同传翻译语音输出%d：", k + 1), true), row->toggle.Container,
            caption("语言"), row->language, caption("音色"), row->voice, caption("设备"), row->device }));
        // The panel owns the rows: the handlers hold them weakly, so without this entry the
        // widgets would show but change nothing.
        panel.rows.push_back(std::move(row));
    }
    panel.object = toolkit::newVBox(std::move(lines));
    return panel;
}

const std::vector<std::pair<double, std::string>>& voiceRateEntries()
{
    static const std::vector<std::pair<double, std::string>> entries = [] {
        std::vector<std::pair<double, std::string>> e;
        // The labels must differ from one another, since the rate row finds the chosen rate by its
        // label. 1.0 becomes "1.0 倍（默认）", 1.5 becomes "1.5 倍".
        for (double r : { 0.8, 1.0, 1.2, 1.5, 1.8, 2.0 })
            e.emplace_back(r, core::sprintf("%.1f 倍", r) + (r == 1.0 ? "（默认）" : ""));
        return e;
    }();
    return entries;
}

std::shared_ptr<toolkit::Container> buildVoiceOutputRateRow(VoiceOutputRatePort& rate,
    std::shared_ptr<toolkit::Select>* selectOut)
{
    const auto& entries = voiceRateEntries();
    std::vector<std::string> labels;
    for (const auto& e : entries)
        labels.push_back(e.second);
    auto select = toolkit::Select::make(labels);
    const double current = clampedRate(rate.currentRate());
    std::size_t best = 0;
    // Finds the nearest entry, the lower one on a tie. At 1.1 both 1.0 and 1.2 are 0.1 away; the
    // 1e-9 margin keeps rounding noise from tipping the choice to 1.2.
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (std::abs(entries[i].first - current) < std::abs(entries[best].first - current) - 1e-9)
            best = i;
    // Set quietly, so showing the nearest entry does not overwrite the stored rate: a stored 1.1
    // stays until the operator picks another.
    select->setSelectedQuietly(entries[best].second);
    select->setChangeHandler([&rate](const std::string& label) {
        for (const auto& e : voiceRateEntries()) {
            if (e.second != label)
                continue;
            rate.setRate(e.first);
            rate.showStatus("状态：语音播报语速已设置为 " + label);
        }
    });
    if (selectOut)
        *selectOut = select;
    return toolkit::newHBox({ newFieldLabel("播报语速"), newFixedWidthSelect(select, selectWidthForLabels(labels) + 6) });
}

void restoreVoiceOutputAtStart(toolkit::Preferences& prefs, tts::VoiceOutputManager& manager)
{
    for (int n = 0; n < 2; ++n) {
        tts::VoiceOutputSlotConfig c;
        c.Language = std::string(core::trimSpace(prefs.string(voiceOutputSlotPrefKey(n, "lang"))));
        // A slot saved as switched off has an empty language and is skipped; the manager keeps its
        // own initial state for it.
        if (c.Language.empty())
            continue;
        c.Gender = std::string(core::trimSpace(prefs.string(voiceOutputSlotPrefKey(n, "gender"), "female")));
        c.DeviceID = std::string(core::trimSpace(prefs.string(voiceOutputSlotPrefKey(n, "device"))));
        c.Volume = prefs.floating(voiceOutputSlotPrefKey(n, "volume"), 1);
        manager.SetSlot(n, c);
    }
    const double rate = clampedRate(prefs.floating("ui.voice_output_rate", 1));
    manager.SetRate(rate);
    prefs.setFloat("ui.voice_output_rate", rate);
}

VoiceOutputControls::VoiceOutputControls(VoiceOutputControlsParts parts)
    : m_p(std::move(parts))
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    core::required(m_p.console, "voice output: the control window");
    core::required(m_p.status, "voice output: the status line");
    // The rate row is built once, here; the slot panel waits for refreshVoiceOutputPanel. The call
    // already reads the current rate through `*this`, which works because m_p is filled by then.
    auto row = buildVoiceOutputRateRow(*this, &m_rateSelect);
    if (m_p.rateRowHolder) {
        m_p.rateRowHolder->setObjects({ row });
        m_p.rateRowHolder->refresh();
    }
}

// Ends the pending retry. Tasks already queued find m_alive expired and do nothing, which relies
// on the controls being destroyed on the UI thread.
VoiceOutputControls::~VoiceOutputControls() { m_retry.cancel(); }

void VoiceOutputControls::refreshVoiceOutputPanel()
{
    ST_ASSERT_UI_THREAD(*m_p.queue);
    buildPanel();
    listOutputsInBackground();
}

void VoiceOutputControls::buildPanel()
{
    diagPrintf(m_p.diag, "voice_output_panel_refreshed max_slots=%d", 2);
    // Replacing the panel lets go of the old rows, so a handler of an old widget that is still
    // around finds its row gone and changes no slot.
    m_panel = buildVoiceOutputPanel(*this);
    if (m_p.panelHolder) {
        m_p.panelHolder->setObjects({ m_panel.object });
        m_p.panelHolder->refresh();
    }
}

void VoiceOutputControls::listOutputsInBackground()
{
    // Requests during a listing collapse into one flag: three of them lead to a single further
    // listing once this one ends.
    if (m_listingRunning) {
        m_listAgain = true;
        return;
    }
    m_listingRunning = true;
    // The previous listing posted its end: its thread is done or about to be.
    m_listing.start("voice_output_devices", [this, alive = std::weak_ptr<int>(m_alive)](std::stop_token) {
        // This runs on the worker, so it leaves m_outputs and the flags alone; they change only in
        // the task queued below, which is why they need no lock.
        auto listed = m_p.console->listOutputs();
        m_p.queue->enqueueUI("voice_output_devices", [this, alive, listed = std::move(listed)]() mutable {
            if (!alive.lock())
                return;
            m_listingRunning = false;
            // A failure comes on its own: it holds until a listing succeeds,
            // tried again on the clock, so a sound system that answers again
            // ends it with nobody asking.
            const bool same = (listed && m_outputs && *listed == *m_outputs)
                || (!listed && !m_outputs && listed.error().message() == m_outputs.error().message());
            // A refresh may have listed while a retry was still waiting. Dropping the old timer
            // keeps a single retry pending.
            m_retry.cancel();
            if (listed) {
                m_p.status->recover(statusSource::outputDevices());
            } else {
                diagPrintf(m_p.diag, "voice_output_devices_failed err=%q", listed.error().message());
                m_p.status->fail(statusSource::outputDevices(), outputListFailureWords(listed.error()));
                // The callback only enqueues, so the alive check and the next listing happen on
                // the UI thread whatever thread the clock fires on. It uses its own copy of the
                // queue pointer because `this` may be gone by then.
                if (m_p.clock)
                    m_retry = m_p.clock->after(kListingRetry, [queue = m_p.queue, this, alive] {
                        queue->enqueueUI("voice_output_devices_retry", [this, alive] {
                            if (alive.lock())
                                listOutputsInBackground();
                        });
                    });
            }
            // `same` had to be worked out before this assignment. A failure repeating with the
            // same message therefore leaves the drop-downs alone rather than rebuilding them at
            // each retry.
            m_outputs = std::move(listed);
            if (!same)
                buildPanel();
            // The flag is cleared before the call, and m_listingRunning is already false, so the
            // new listing is not turned away.
            if (std::exchange(m_listAgain, false))
                listOutputsInBackground();
        });
    });
}

std::vector<std::string> VoiceOutputControls::targetLanguages() const { return m_p.console->targetLanguages(); }

tts::VoiceOutputSlotConfig VoiceOutputControls::slot(int index) const { return m_p.manager->Slot(index); }

void VoiceOutputControls::setSlot(int index, const tts::VoiceOutputSlotConfig& slot) { applyVoiceOutputSlot(index, slot); }

void VoiceOutputControls::showStatus(const std::string& text) { m_p.status->setStatusText(text); }

core::Result<std::vector<audio::Device>> VoiceOutputControls::listOutputs() const { return m_outputs; }

void VoiceOutputControls::applyVoiceOutputSlot(int index, const tts::VoiceOutputSlotConfig& slot)
{
    m_p.manager->SetSlot(index, slot);
    saveVoiceOutputSlot(index, slot);
}

// A cleared slot is saved too: its empty language is what keeps it off at the next start.
void VoiceOutputControls::saveVoiceOutputSlot(int index, const tts::VoiceOutputSlotConfig& slot)
{
    auto& p = *m_p.prefs;
    p.setString(voiceOutputSlotPrefKey(index, "lang"), slot.Language);
    p.setString(voiceOutputSlotPrefKey(index, "gender"), slot.Gender);
    p.setString(voiceOutputSlotPrefKey(index, "device"), slot.DeviceID);
    p.setFloat(voiceOutputSlotPrefKey(index, "volume"), slot.volumeOrDefault());
}

void VoiceOutputControls::postVoiceOutputStatus(const std::string& text)
{
    diagPrintf(m_p.diag, "voice_output_config_status status=%q", text);
    // Callable from other threads: the text is copied into the task, and the status line is
    // touched only when the UI thread runs it.
    m_p.queue->enqueueUI("voice_output_config_status", [alive = std::weak_ptr<int>(m_alive), this, text] {
        if (alive.lock())
            m_p.status->setStatusText(text);
    });
}

double VoiceOutputControls::currentVoiceOutputRate() const
{
    // The stored value as it is, not clamped; buildVoiceOutputRateRow clamps it before comparing.
    return m_p.prefs->floating("ui.voice_output_rate", 1);
}

void VoiceOutputControls::setVoiceOutputRate(double rate)
{
    // Clamped once, so the manager and the preferences get the same value.
    const double r = clampedRate(rate);
    m_p.manager->SetRate(r);
    m_p.prefs->setFloat("ui.voice_output_rate", r);
}

} // namespace ui
