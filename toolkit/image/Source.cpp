/*
 * Serves picture bytes by offset from memory, a descriptor or a window of another source, and
 * buffers them for reading in order. Each source clips a request to its own range first, so a
 * short or zero count means the end, not a failure. The buffered reader refills only once its
 * buffer is used up, so what peek() shows comes again until consume() or skip() moves on.
 */
#include "toolkit/image/Source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

namespace toolkit {

core::Result<std::size_t> MemorySource::readAt(std::uint64_t offset, void* out, std::size_t n)
{
    if (offset >= m_bytes.size())
        return 0;
    std::size_t take = std::min<std::uint64_t>(n, m_bytes.size() - offset);
    std::memcpy(out, m_bytes.data() + offset, take);
    return take;
}

FileSource::~FileSource()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

core::Result<std::size_t> FileSource::readAt(std::uint64_t offset, void* out, std::size_t n)
{
    if (offset >= m_size)
        return 0;
    n = std::min<std::uint64_t>(n, m_size - offset);
    std::size_t done = 0;
    // pread may return less than asked before the end, so the rest is asked for again; a signal's
    // interruption just retries.
    while (done < n) {
        ssize_t got = ::pread(m_fd, static_cast<char*>(out) + done, n - done, off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return core::fail(std::string("image decode failed: the file does not read: ") + std::strerror(errno));
        }
        if (got == 0)
            break; // shortened since it was opened
        done += std::size_t(got);
    }
    return done;
}

// m_length is worked out from the clipped m_start, so their declaration order matters: a start of
// 120 in 100 bytes gives 100 and length 0.
PartSource::PartSource(PictureSource& whole, std::uint64_t start, std::uint64_t length)
    : m_whole(whole)
    , m_start(std::min(start, whole.size()))
    , m_length(std::min(length, whole.size() - m_start))
{
}

core::Result<std::size_t> PartSource::readAt(std::uint64_t offset, void* out, std::size_t n)
{
    if (offset >= m_length)
        return 0;
    return m_whole.readAt(m_start + offset, out, std::min<std::uint64_t>(n, m_length - offset));
}

core::Result<> heedStop(const std::stop_token& stop)
{
    if (stop.stop_requested())
        return core::fail("image decode failed: cancelled");
    return {};
}

SourceReader::SourceReader(PictureSource& source, std::stop_token stop)
    : m_source(source)
    , m_stop(std::move(stop))
{
}

core::Result<std::string_view> SourceReader::peek()
{
    if (m_used == m_filled) {
        TRY(heedStop(m_stop));
        if (m_buffer.empty())
            m_buffer.resize(BufferBytes);
        // The offset moves on before the counts are cleared. A failed read then leaves an empty
        // buffer at the right place.
        m_bufferAt += m_filled;
        m_filled = m_used = 0;
        m_filled = TRY(m_source.readAt(m_bufferAt, m_buffer.data(), m_buffer.size()));
    }
    return std::string_view(reinterpret_cast<const char*>(m_buffer.data()) + m_used, m_filled - m_used);
}

void SourceReader::consume(std::size_t n) { m_used += std::min(n, m_filled - m_used); }

core::Result<std::size_t> SourceReader::read(void* out, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        auto part = TRY(peek());
        if (part.empty())
            break;
        std::size_t take = std::min(part.size(), n - done);
        std::memcpy(static_cast<char*>(out) + done, part.data(), take);
        consume(take);
        done += take;
    }
    return done;
}

void SourceReader::skip(std::uint64_t n)
{
    std::uint64_t left = m_filled - m_used;
    if (n <= left) {
        m_used += std::size_t(n);
        return;
    }
    // With 100 bytes buffered from 0 and 40 used, skipping 80 leaves 20 past the buffer: the next
    // read starts at 120.
    m_bufferAt += m_filled + (n - left);
    m_filled = m_used = 0;
}

core::Result<std::string> headOf(PictureSource& source, std::size_t n)
{
    std::string head(std::min<std::uint64_t>(n, source.size()), '\0');
    std::size_t got = TRY(source.readAt(0, head.data(), head.size()));
    head.resize(got);
    return head;
}

} // namespace toolkit
