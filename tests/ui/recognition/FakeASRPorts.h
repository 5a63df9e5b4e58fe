#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/ui/recognition/ASRControlPorts.h"

// The control window's rows, capture and the service settings as a test
// gives them to recognition control: the rows are recorded, capture is
// ready, the region is fixed.
struct FakeASRPorts final : ui::ASRConsolePort, ui::ASRCapturePort, ui::ASRServicePort {
    std::vector<std::string> recog;
    std::vector<std::string> engineLabel;
    std::string regionLabel = "北京";

    void setRecognitionStatus(const std::string& s) override { recog.push_back(s); }
    void setToggleButton(const std::string&, bool) override { }
    void updateStartStopButtons() override { }
    void setEngineStatusLabel(const std::string& s) override { engineLabel.push_back(s); }

    std::string selectedInputDevice() const override { return {}; }
    void setRecorderDevice(const std::string&) override { }
    bool ensureCaptureForASR() override { return true; }

    void applyRemoteASRProviderConfig(std::string_view, bool) override { }
    std::string currentRegion() const override { return "beijing"; }
    std::string currentRegionLabel() const override { return regionLabel; }
    bool remoteConfigApplied() const override { return false; }
    std::string missingKey(std::string_view) const override { return {}; }
};
