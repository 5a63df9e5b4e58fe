#pragma once

#include <string>
#include <vector>

#include "internal/meetingdomain/Domain.h"

namespace ui {

// The meeting selection as recognition terms come from it. UI thread.
class MeetingRecognitionPort {
public:
    virtual ~MeetingRecognitionPort() = default;
    // The current meeting domain.
    virtual meetingdomain::Domain currentMeetingDomain() const = 0;
    // The recognition terms of the context scene's user terms for a
    // language, with no limit.
    virtual std::vector<std::string> userSceneTerms(const std::string& language) const = 0;
    // Merges script, domain, scene and user terms again and pushes them and
    // the scene context to the running engines.
    virtual void applyMeetingDomainRecognition() = 0;
};

} // namespace ui
