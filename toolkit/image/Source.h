#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string_view>
#include <vector>

#include "internal/core/Result.h"

// Where a decoder reads a picture's bytes: a part at a time, at any offset,
// so a file is never held whole (a decoder keeps what its format needs, and
// stops reading where the picture ends).
namespace toolkit {

class PictureSource {
public:
    virtual ~PictureSource() = default;
    // The bytes there are; reads past them find nothing.
    virtual std::uint64_t size() const = 0;
    // Up to `n` bytes from `offset`: fewer only at the end.
    virtual core::Result<std::size_t> readAt(std::uint64_t offset, void* out, std::size_t n) = 0;
};

// Bytes held in memory (a resource, a test's picture). They must outlive it.
class MemorySource final : public PictureSource {
public:
    explicit MemorySource(std::string_view bytes)
        : m_bytes(bytes)
    {
    }
    std::uint64_t size() const override { return m_bytes.size(); }
    core::Result<std::size_t> readAt(std::uint64_t offset, void* out, std::size_t n) override;

private:
    std::string_view m_bytes;
};

// An open file, read with pread: as long as it was when it was opened
// (`size`), so one that grows while it is read is read no further. The
// descriptor is its own, closed when it goes.
class FileSource final : public PictureSource {
public:
    FileSource(int fd, std::uint64_t size)
        : m_fd(fd)
        , m_size(size)
    {
    }
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    std::uint64_t size() const override { return m_size; }
    core::Result<std::size_t> readAt(std::uint64_t offset, void* out, std::size_t n) override;

private:
    int m_fd;
    std::uint64_t m_size;
};

// A part of another source (an icon's image), from `start` for `length`
// bytes.
class PartSource final : public PictureSource {
public:
    PartSource(PictureSource& whole, std::uint64_t start, std::uint64_t length);
    std::uint64_t size() const override { return m_length; }
    core::Result<std::size_t> readAt(std::uint64_t offset, void* out, std::size_t n) override;

private:
    PictureSource& m_whole;
    std::uint64_t m_start, m_length;
};

// Fails with "image decode failed: cancelled" once `stop` is requested: what
// a decode checks between its rows and its reads.
core::Result<> heedStop(const std::stop_token& stop);

// Reads a source from its start, through a buffer of a fixed size, for the
// codec libraries that ask for a few bytes at a time. Every read heeds the
// stop.
class SourceReader {
public:
    static constexpr std::size_t BufferBytes = std::size_t(64) << 10;
    SourceReader(PictureSource& source, std::stop_token stop);
    // Up to `n` bytes; 0 only at the end.
    core::Result<std::size_t> read(void* out, std::size_t n);
    // The next part of the buffer, refilled when it is used up: empty at the
    // end. What is taken of it is given back by consume().
    core::Result<std::string_view> peek();
    void consume(std::size_t n);
    // Moves on past `n` bytes, read or not.
    void skip(std::uint64_t n);
    std::uint64_t position() const { return m_bufferAt + m_used; }
    const std::stop_token& stop() const { return m_stop; }

private:
    PictureSource& m_source;
    std::stop_token m_stop;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_bufferAt = 0;
    std::size_t m_filled = 0, m_used = 0;
};

// The first bytes of a source, at most `n`: what the formats are told
// apart by.
core::Result<std::string> headOf(PictureSource& source, std::size_t n = 512);

} // namespace toolkit
