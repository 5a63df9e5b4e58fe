#include "internal/tts/Engine.h"

namespace tts {

// FIXME: connect through the shared WebSocket client once it is part of the
// build; until then every synthesis fails at the connection step.
Dialer defaultDialer()
{
    return [](const core::Context&, const DialRequest&) -> std::expected<std::unique_ptr<WsConnection>, DialFailure> {
        return std::unexpected(DialFailure { core::Error("no WebSocket transport in this build"), 0, {} });
    };
}

} // namespace tts
