#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/asr/EngineSeams.h"
#include "internal/audio/SpeechGate.h"
#include "internal/core/Result.h"

// The neighbours recognition control starts and stops with, one port each:
// the control window's rows, capture, translation, the region and the web
// service's settings, and the Azure settings. Every port runs on the UI
// thread unless a method says otherwise.
namespace ui {

// The control window's recognition rows.
class ASRConsolePort {
public:
    virtual ~ASRConsolePort() = default;
    // recognitionStatusLabel (the whole text; the status line is the facts').
    virtual void setRecognitionStatus(const std::string& text) = 0;
    // The recognition button: caption and whether it shows the running colour.
    virtual void setToggleButton(const std::string& caption, bool running) = 0;
    virtual void updateStartStopButtons() = 0;
    // "ASR: %s | Translator: %s".
    virtual void setEngineStatusLabel(const std::string& text) = 0;
};

// Capture as recognition starts it.
class ASRCapturePort {
public:
    virtual ~ASRCapturePort() = default;
    // The chosen input device. Any thread: the sessions' bystander judge
    // reads it too.
    virtual std::string selectedInputDevice() const = 0;
    virtual void setRecorderDevice(const std::string& id) = 0;
    // Whether capture runs (false: it is being started, and startASR is
    // called again once the start ends, unless the request is dropped).
    virtual bool ensureCaptureForASR() = 0;
    // Drops the start that waits for capture; whether one waited.
    virtual bool dropRecognitionRequest() { return false; }
};

// Translation as a start and a stop of recognition reach it.
class ASRTranslationPort {
public:
    virtual ~ASRTranslationPort() = default;
    // Cancels the translation pipeline ("stop_asr") and asks for one last
    // translation unless every target already locked the latest utterance.
    virtual void translateAfterRecognitionStop() = 0;
    virtual std::string translatorName() const = 0;
    virtual std::string translatorProvider() const = 0;
};

// The region, the keys and the web service's recognition provider rows.
class ASRServicePort {
public:
    virtual ~ASRServicePort() = default;
    // The service's provider row of the selected engine for a region, with
    // or without its notice on the status line.
    virtual void applyRemoteASRProviderConfig(std::string_view region, bool notice) = 0;
    virtual std::string currentRegion() const = 0;
    virtual std::string currentRegionLabel() const = 0;
    // Whether the web service's provider settings have been applied.
    virtual bool remoteConfigApplied() const = 0;
    // Why the engine of an id has no key to sign in with; empty: it has one.
    virtual std::string missingKey(std::string_view engineID) const = 0;
    // Before the engine of an id starts: its settings file, when it changed
    // since it was read (mended after it was set aside), is read again.
    virtual void beforeStart(std::string_view engineID) { (void)engineID; }
};

// The Azure settings an Azure start reads.
class AzureSettingsPort {
public:
    virtual ~AzureSettingsPort() = default;
    // The Ketterlin program: its path, or the error.
    virtual core::Result<std::string> sidecarPath() const = 0;
    // A fresh engine from the current settings listening for these locales;
    // none while there are no valid settings.
    virtual std::shared_ptr<asr::AzureEngine> makeEngine(const std::vector<std::string>& locales) const = 0;
    // The current settings with Enabled on and the three values trimmed,
    // validated.
    virtual core::Result<> validateCredentials(std::string_view key, std::string_view region,
        std::string_view endpoint) const = 0;
    // The same, adopted as the current settings; an engine that holds them,
    // or none when they do not validate.
    virtual std::shared_ptr<asr::AzureEngine> adoptCredentials(std::string_view key, std::string_view region,
        std::string_view endpoint) = 0;
};

// Recognition control's neighbours; any may be absent.
struct ASRControlPorts {
    ASRConsolePort* console = nullptr;
    ASRCapturePort* capture = nullptr;
    ASRTranslationPort* translation = nullptr;
    ASRServicePort* service = nullptr;
    std::shared_ptr<AzureSettingsPort> azure;
    // Reset at every start.
    std::weak_ptr<audio::SpeechGate> gate;
};

} // namespace ui
