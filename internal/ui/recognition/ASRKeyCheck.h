#pragma once

#include <string>
#include <string_view>

#include "internal/ui/recognition/ASREngineSetup.h"

// Whether the engine of an id has the key it signs in with. A start without
// one would only open a connection the service refuses, so it is refused
// here with the reason instead.
namespace ui {

// Empty when the engine of `engineID` holds a key (from its settings file,
// the environment or the web service), or when the id has no engine; else
// the reason shown after "状态：ASR 未配置，请检查配置文件 - ".
std::string missingASRKeyReason(std::string_view engineID, const ASREngineSetup& engines,
    const AzureSpeechSettings* azure);

} // namespace ui
