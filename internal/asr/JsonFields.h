#pragma once

#include "internal/core/JsonFields.h"

namespace asr {
namespace json_fields = core::json_fields;
}
