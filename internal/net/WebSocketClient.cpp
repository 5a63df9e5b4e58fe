// An open connection's reads, writes, pings and close, on its I/O thread.
#include "internal/net/WebSocketStream.h"

namespace net {

// Data frames and pings wait in queues of their own, one of each kind
// on the wire at a time (Beast allows a write and a ping together).
void WebSocketClient::Impl::pump(bool control)
{
    auto& queue = control ? pings : writes;
    auto& current = control ? pinging : writing;
    // Setting current ends the loop, so it goes round again only to skip operations that were
    // finished while still queued. The completion handler clears current before it calls pump
    // again; left set, it would hold up this queue for good.
    while (!current && !queue.empty() && !broken) {
        auto op = queue.front();
        queue.pop_front();
        if (op->finished())
            continue;
        current = op;
        op->started = true;
        auto done = [this, op, control](const error_code& ec, auto&&...) {
            (control ? pinging : writing).reset();
            if (ec) {
                auto err = failureOf(ec, control ? "ping" : "write");
                breakConnection(err);
                op->finish(std::unexpected(err));
            } else {
                op->finish({});
            }
            pump(control);
        };
        if (control) {
            ws.async_ping(websocket::ping_data(op->data.data(), op->data.size()), std::move(done));
        } else {
            // The text or binary choice belongs to the stream, not to the call, so it is set right
            // before each write. The write reads straight from op->data, which the handler's own
            // reference to op keeps alive.
            ws.binary(op->binary);
            ws.async_write(asio::buffer(op->data), std::move(done));
        }
    }
}

void WebSocketClient::Impl::startRead(std::shared_ptr<Completion<WsMessage>> op)
{
    if (broken)
        return op->finish(std::unexpected(brokenErr));
    // readBuffer and the reading slot serve one read at a time, so a second one is refused rather
    // than queued.
    if (reading)
        return op->finish(core::fail("websocket: another read is pending"));
    reading = op;
    armReadTimer();
    if (broken)
        return;
    ws.async_read(readBuffer, [this, op](const error_code& ec, std::size_t) {
        reading.reset();
        readTimer.cancel();
        if (!ec) {
            WsMessage m { !ws.got_text(), beast::buffers_to_string(readBuffer.data()) };
            // Without this, the next message would be appended to the bytes of this one.
            readBuffer.consume(readBuffer.size());
            return op->finish(std::move(m));
        }
        core::Error err;
        // Once the connection is broken, ec is only the aftermath; brokenErr tells why.
        if (broken) {
            err = brokenErr;
        } else if (ec == websocket::error::closed) {
            auto r = ws.reason();
            // A close frame may carry no code; RFC 6455 reserves 1005 for reporting that. A peer
            // closing with 1000 and the reason "bye" gives a text that starts with "websocket:
            // close 1000" and ends with ": bye".
            int code = r.code == websocket::close_code::none ? 1005 : static_cast<int>(r.code);
            std::string reason(r.reason.data(), r.reason.size());
            std::string msg = core::sprintf("websocket: close %d (%s)", code, closeCodeName(code));
            if (!reason.empty())
                msg += ": " + reason;
            err = core::Error::withDetail(std::move(msg), WsClosed { code, reason });
        } else if (ec == asio::error::eof || ec == ssl::error::stream_truncated || ec == asio::error::connection_reset) {
            err = core::Error::withDetail(
                core::sprintf("websocket: close 1006 (abnormal closure): %s", describe(ec)), WsClosed { 1006, {} });
        } else {
            err = failureOf(ec, "read");
        }
        breakConnection(err);
        op->finish(std::unexpected(err));
    });
}

void WebSocketClient::Impl::startClose(std::shared_ptr<Completion<void>> op, int code, std::string reason)
{
    if (broken)
        return op->finish(std::unexpected(brokenErr));
    if (closing)
        return op->finish(core::fail("websocket: close already in progress"));
    closing = op;
    websocket::close_reason cr(static_cast<websocket::close_code>(code), reason);
    ws.async_close(cr, [this, op](const error_code& ec) {
        closing.reset();
        // A failure of the close itself is told to this caller, while the connection is marked
        // with ErrUseClosed. If something else broke the connection meanwhile, that error is
        // reported instead.
        if (ec && !broken) {
            auto err = failureOf(ec, "close");
            breakConnection(ErrUseClosed);
            return op->finish(std::unexpected(err));
        }
        if (ec)
            return op->finish(std::unexpected(brokenErr));
        breakConnection(ErrUseClosed);
        op->finish({});
    });
}

namespace {

core::Result<void> send(const std::shared_ptr<WebSocketClient::Impl>& impl, std::shared_ptr<SendOp> op, core::Duration timeout)
{
    // The timer starts before the operation is queued, so time spent behind other sends counts.
    // With zero or less there is no timer, and wait() lasts until the operation completes or
    // fails. This must not be called on the I/O thread, which has to run the posted work.
    if (timeout > core::Duration {})
        op->setTimer(impl->after(timeout, [op](WebSocketClient::Impl* p) { p->sendTimedOut(op); }));
    asio::post(impl->io, [p = impl.get(), op] { p->enqueue(op); });
    return op->wait();
}

} // namespace

core::Result<void> WebSocketClient::sendText(std::string_view text, core::Duration timeout)
{
    auto op = std::make_shared<SendOp>();
    op->data.assign(text);
    return send(m_impl, std::move(op), timeout);
}

core::Result<void> WebSocketClient::sendBinary(std::string_view bytes, core::Duration timeout)
{
    auto op = std::make_shared<SendOp>();
    op->binary = true;
    op->data.assign(bytes);
    return send(m_impl, std::move(op), timeout);
}

core::Result<void> WebSocketClient::ping(core::Duration timeout, std::string_view payload)
{
    // RFC 6455 sets this limit for control frames: 125 bytes pass, 126 are refused before anything
    // is queued.
    if (payload.size() > 125)
        return core::fail("websocket: ping payload longer than 125 bytes");
    auto op = std::make_shared<SendOp>();
    op->ping = true;
    op->data.assign(payload);
    return send(m_impl, std::move(op), timeout);
}

core::Result<WsMessage> WebSocketClient::read()
{
    auto op = std::make_shared<Completion<WsMessage>>();
    asio::post(m_impl->io, [p = m_impl.get(), op] { p->startRead(op); });
    return op->wait();
}

void WebSocketClient::setReadDeadline(std::optional<core::TimePoint> deadline)
{
    // readDeadline is changed on the I/O thread, where startRead arms the timer too; rearming
    // makes the new deadline count for a read already waiting.
    asio::post(m_impl->io, [p = m_impl.get(), deadline] {
        p->readDeadline = deadline;
        p->armReadTimer();
    });
}

core::Result<void> WebSocketClient::close(int code, std::string_view reason, core::Duration timeout)
{
    auto op = std::make_shared<Completion<void>>();
    if (timeout > core::Duration {}) {
        op->setTimer(m_impl->after(timeout, [op](Impl* p) {
            // The close may have completed just before the timer ran; its result then stands.
            if (op->finished())
                return;
            p->breakConnection(ErrUseClosed);
            op->finish(core::fail("websocket: close timeout"));
        }));
    }
    // reason is copied because a timed-out call can return before this handler has run.
    asio::post(m_impl->io, [p = m_impl.get(), op, code, r = std::string(reason)] { p->startClose(op, code, r); });
    return op->wait();
}

void WebSocketClient::abort()
{
    asio::post(m_impl->io, [p = m_impl.get()] { p->breakConnection(ErrUseClosed); });
}

const Headers& WebSocketClient::handshakeHeaders() const { return m_impl->handshakeHeaders; }

} // namespace net
