#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "internal/core/Result.h"
#include "toolkit/gl/Shader.h"

namespace toolkit {

// Linked shader programs kept between runs as the driver's own binaries
// (ARB_get_program_binary, where the driver has it), so that a later start
// loads them instead of compiling: a software renderer spends tens of
// milliseconds on its first compile, which the first frame would wait for.
// The file is keyed by the driver's names and versions and by every
// program's sources and attribute bindings; a key that differs (another
// driver, a changed shader), a damaged file or a binary the driver refuses
// means compiling as without the file, which is then written anew.
class ProgramCache {
public:
    // `file`: where the binaries are kept; empty: nowhere.
    explicit ProgramCache(std::filesystem::path file = {});

    // With a context current: the programs of `sources`, in their order,
    // loaded when the file holds them, else compiled (and kept for write()).
    std::vector<unsigned> loadOrLink(std::span<const ProgramSource> sources);

    // With a context current: the programs `sources` describe, in their
    // order, when the file holds all of them for this driver. Otherwise
    // nothing (no program is left behind): compile them and call keep().
    std::optional<std::vector<unsigned>> load(std::span<const ProgramSource> sources);
    // With the same context current, right after compiling: reads the
    // binaries of `programs` (linked from `sources`) for write(). Nothing is
    // kept when the file is off, the driver gives no binaries or a program
    // failed to link.
    void keep(std::span<const ProgramSource> sources, std::span<const unsigned> programs);
    // Whether keep() has read binaries that write() has not written yet.
    bool pending() const { return !m_pending.empty(); }
    // Writes what keep() read, without a GL context (replacing the file as a
    // whole, so a reader never sees half of it). Nothing to write: success.
    core::Result<> write();

    // Whether programs linked on the current context can be kept: the file
    // is on and the driver gives program binaries.
    bool usable() const;

private:
    std::filesystem::path m_file;
    std::string m_pending;
};

} // namespace toolkit
