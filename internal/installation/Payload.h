#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/Environment.h"
#include "internal/core/Result.h"
#include "internal/platform/UninstallEntry.h"

struct zip;

// The installer's archive and the install steps: the whole product as one
// zip archive held in the installer's own image, read in place (never
// copied or unpacked to a temporary file), written into the install folder,
// then the links and the uninstall entry.
namespace installation {

namespace fs = std::filesystem;

using PayloadBytes = std::span<const std::uint8_t>;

// An empty archive: every use fails with it.
inline const core::Error ErrPayloadIncomplete("安装包不完整，请重新下载");
// The install was stopped from outside (the window closed).
inline const core::Error ErrInstallCancelled("安装已取消");
// An entry whose content does not match its check value (the archive's
// CRC): the archive is damaged. Its errors name the entry.
inline const core::Error ErrEntryDamaged("文件内容跟校验值不符");

// Called after each written file with the bytes written so far and the total.
using Progress = std::function<void(std::uint64_t written, std::uint64_t total)>;

// One opened archive over the bytes; not shared between threads.
class PayloadArchive {
public:
    // `bytes`: the archive's own size, which bounds what it may unpack to.
    PayloadArchive(zip* archive, std::uint64_t bytes);
    ~PayloadArchive();
    PayloadArchive(PayloadArchive&&) noexcept;
    PayloadArchive& operator=(PayloadArchive&&) noexcept;
    zip* get() const { return m_archive; }
    std::uint64_t bytes() const { return m_bytes; }

private:
    zip* m_archive;
    std::uint64_t m_bytes = 0;
};

// How much an archive may unpack to: `unpackMargin` times its own size, and
// never less than `unpackFloorBytes`. The release archive unpacks to about
// 1.5 times its size (106,537,914 bytes to 162,723,599); deflate can reach
// a thousand times, which is how a small archive fills a disk.
inline constexpr std::uint64_t unpackMargin = 16;
inline constexpr std::uint64_t unpackFloorBytes = std::uint64_t { 64 } << 20;
std::uint64_t unpackCap(std::uint64_t archiveBytes);
// The declared sizes of every entry but the folders, added up; an error
// naming both figures when that passes unpackCap of the archive's size or
// an entry's size is not recorded.
core::Result<std::uint64_t> checkUnpackedSize(const PayloadArchive& archive);

// How many entries an archive may hold. A release holds fewer than 150
// (programs, fonts, icons); ten thousand leaves room for any release to
// come, while an archive of a hundred thousand empty entries (10 MB) took
// minutes to unpack, and an update of that many files writes a journal
// near what its recovery reads (16 MiB).
inline constexpr std::uint64_t maxArchiveEntries = 10'000;
// The longest path an entry may land on below the folder, and the longest
// element of it. The system takes 255 bytes a name and 4,096 a path, the
// folder's own path comes first, and writing a file beside its target adds
// up to 27 bytes to its name (".NAME.update-<pid>-<n>"): 200 keeps every
// name either way of unpacking makes within the first, 1,024 every path
// within the second below a folder of up to 3,000 bytes. The release's
// longest path has well under 100 bytes.
inline constexpr std::size_t maxEntryElementBytes = 200;
inline constexpr std::size_t maxEntryPathBytes = 1024;

// The texts one way of unpacking refuses a whole archive with, before it
// writes anything; each fills one %s.
struct RefusalTexts {
    std::string_view damaged;         // the zip reader's error
    std::string_view unsafeName;      // the name as stored, quoted with escapes
    std::string_view duplicateName;   // the name
    std::string_view tooManyEntries;  // "<n> 个，最多 <cap> 个"
    std::string_view longName;        // the name, shortened
    std::string_view unsupportedKind; // the name
    std::string_view encrypted;       // the name
    std::string_view tooLarge;        // checkUnpackedSize's error
};
inline constexpr RefusalTexts installerRefusals { "安装包已损坏（%s），请重新下载", "安装包里有非法路径：%s",
    "安装包里有重名的文件：%s", "安装包里的文件太多（%s）", "安装包里有太长的路径：%s",
    "安装包里有不支持的文件类型：%s", "安装包里有加密的文件：%s", "安装包里的文件太大：%s" };

// An entry's name as a message shows it: quoted with escapes when it is not
// printable, and past 64 bytes cut (at a character's start) and followed by
// its length, so that no message carries a name of kilobytes.
std::string shownEntryName(std::string_view name);

// Both openers refuse an archive with their texts when it holds more than
// maxArchiveEntries entries (or any of its end records declares more: told
// from the end records alone, before the zip reader reads a directory),
// when the zip reader finds it malformed, when an
// entry's name as stored holds a NUL or a control character (the stored
// bytes decide, whatever the reader makes of them, and they are checked
// before anything else), when a name lands on a path longer than
// maxEntryPathBytes or with an element longer than maxEntryElementBytes,
// or when two entries share a name.
//
// Opens the archive over `bytes` anew: ErrPayloadIncomplete when empty, else
// refused with installerRefusals.
core::Result<PayloadArchive> openPayload(PayloadBytes bytes);
// Opens the zip file at `path` for reading (an update's release archive); a
// file that cannot be read gives its own error.
core::Result<PayloadArchive> openArchiveFile(const fs::path& path, const RefusalTexts& texts);

// What an entry stands for, by its name and its recorded type. Links,
// devices, FIFOs and sockets are never written: a link could send later
// writes out of the folder, the others have no place in an installation.
enum class EntryKind { File, Folder, Special };
EntryKind entryKind(const PayloadArchive& archive, std::uint64_t index, std::string_view name);

// Why an entry is refused: a name that would leave the folder or holds a
// control character (opening the archive already refuses the latter), a
// kind that is never written, or content that cannot be read without a
// password.
enum class EntryProblem { UnsafeName, UnsupportedKind, Encrypted };

// One entry as both the installer and the update unpack it.
struct ArchiveEntry {
    std::uint64_t index = 0;
    std::string name;     // as the zip reader gives it, in UTF-8
    std::string relative; // entryRelativePath of the name; "" for the folder itself
    EntryKind kind = EntryKind::File;
    std::uint64_t size = 0; // declared, uncompressed
    std::optional<EntryProblem> problem;
};
// The entry `index` with its problem, if any; an error only when the
// archive cannot be read.
core::Result<ArchiveEntry> archiveEntry(const PayloadArchive& archive, std::uint64_t index);
// Every entry of the archive, read and checked before anything is written:
// refused with `texts` when the entries declare more than unpackCap of the
// archive's size, or at the first entry with a problem.
core::Result<std::vector<ArchiveEntry>> checkedEntries(const PayloadArchive& archive, const RefusalTexts& texts);
// The mode a written file gets from its entry: 0755 when the entry marks
// any execute bit, else 0644; set-id, sticky and group or other write bits
// never pass. An entry without a recorded mode gives 0644.
unsigned entryFileMode(const PayloadArchive& archive, std::uint64_t index);

// True for the legacy launcher's file at any depth, in any letter case: the
// archive carries it, the installer never writes it.
bool skipEntry(std::string_view name);

// The bytes an installation writes: every file entry but the skipped ones.
std::uint64_t payloadSize(const PayloadArchive& archive);

// The content of the first entry whose name ("\" read as "/") equals `path`
// ignoring case; empty when there is none or it cannot be read.
std::string readPayloadFile(PayloadBytes bytes, std::string_view path);

// The entry name as a path below the install folder: "\" read as "/", empty
// and "." elements dropped. nullopt for an absolute name or one with a ".."
// element, which could leave the folder, and for a name holding a control
// character.
std::optional<std::string> entryRelativePath(std::string_view name);

// Writes entry `index` to `relative` below `folder`: the folders on the way
// are made (0755) without following links already there; the content goes
// to a temporary name beside the target and is renamed into place only
// after the copy (copyEntryInto) and the close succeeded, so a stop never
// leaves a truncated file. It is not flushed: the caller flushes the whole
// tree once. A link at the target's own name is replaced, never written
// through. The file gets `mode`.
core::Result<> extractFile(const PayloadArchive& archive, std::uint64_t index, const fs::path& folder,
    std::string_view relative, std::stop_token stop = {}, unsigned mode = 0755);
// Copies the content of entry `index` into the open file `out`: it stops as
// soon as the entry gives more than its declared size, and an entry that
// gives another size than declared or fails the archive's CRC check fails
// (the latter with ErrEntryDamaged).
// `relative` names the entry in the errors; `stop` ends it between two
// blocks with ErrInstallCancelled.
core::Result<> copyEntryInto(const PayloadArchive& archive, std::uint64_t index, int out, std::string_view relative,
    std::stop_token stop = {});

// What the install steps need from outside: the archive, the user's folders
// and the uninstall entry.
class Installer {
public:
    // Notes which of the folders an installation may make (the default
    // install folder, the desktop, the menu's and the entry's folders, the
    // cache the installer's window uses) and their parents do not exist
    // yet: made before the folder is even chosen, they are still the
    // installation's, and the uninstall entry lists them.
    Installer(PayloadBytes payload, core::Environment env, platform::UninstallEntry& entry,
        std::string version);

    PayloadBytes payload() const { return m_payload; }
    const core::Environment& environment() const { return m_env; }
    platform::UninstallEntry& entry() const { return m_entry; }
    const std::string& version() const { return m_version; }

    // The whole installation into `folder` (made absolute and cleaned):
    // extractPayload, then finishInstall. The first failure ends it. `stop`
    // ends it between two blocks of a file.
    core::Result<> installTo(std::string_view folder, bool desktopLink, const Progress& progress = {},
        std::stop_token stop = {}) const;
    // Writes the archive's files whole or not at all; gives the total bytes
    // written. Every entry is checked first; then an update left cut short
    // in the folder is finished or undone, and the files are written as one
    // transaction (InstallTree.h): each beside its target, the main program
    // last, and put in place only once all are written. Any failure or stop
    // before that puts the folder back as it was, the folders this made
    // removed again; a kill is put right by the next run of the installer,
    // of the update helper, or the program's start. Files in the folder that
    // the archive does not hold (the logs) stay as they are.
    core::Result<std::uint64_t> extractPayload(const fs::path& folder, const Progress& progress = {},
        std::stop_token stop = {}) const;
    // The icon into the user's icon theme, the links (desktop when asked,
    // the menu's program and uninstaller entries), then the uninstall entry,
    // with the folders made on the way (kept from an earlier installation's
    // entry while they exist).
    core::Result<> finishInstall(const fs::path& folder, bool desktopLink, std::uint64_t total) const;

private:
    core::Result<> finishInstall(const fs::path& folder, bool desktopLink, std::uint64_t total,
        const std::vector<fs::path>& missingBefore) const;

    PayloadBytes m_payload;
    core::Environment m_env;
    platform::UninstallEntry& m_entry;
    std::string m_version;
    std::vector<fs::path> m_missingAtStart;
    std::vector<fs::path> m_entryFolders; // missing at the start
};

} // namespace installation
