/*
 * Turns sample formats and failed sound-system calls into short texts.
 */
#include "internal/platform/Audio.h"

#include "internal/core/Format.h"

namespace platform {

// The result points to a string literal, so callers may keep it and must not free it.
const char* sampleTypeName(SampleType t)
{
    switch (t) {
    case SampleType::UInt8:
        return "u8";
    case SampleType::Int16LE:
        return "s16le";
    case SampleType::Int24LE:
        return "s24le";
    case SampleType::Int32LE:
        return "s32le";
    case SampleType::Float32LE:
        return "float32le";
    case SampleType::Float64LE:
        return "float64le";
    case SampleType::Int16BE:
        return "s16be";
    case SampleType::Float32BE:
        return "float32be";
    case SampleType::ALaw:
        return "alaw";
    case SampleType::MuLaw:
        return "ulaw";
    // Unknown lands here, as would a value outside the enum, so the result is never null.
    default:
        return "unknown";
    }
}

core::Error audioError(std::string_view op, std::string_view reason)
{
    return core::Error(core::sprintf("%s failed: %s", op, reason));
}

} // namespace platform
