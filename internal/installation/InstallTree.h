#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/core/Result.h"

// Writing an installation folder as one transaction: the update helper's
// copy of a staged update and the installer's unpacking of its archive
// alike. Every path is reached below a handle of the folder, one element at
// a time, without following links, so no write lands outside it.
//
// The changes are gathered first (the folders to make, the files to write,
// the empty files in a folder's way) and checked as they come; nothing is
// written yet. Then the work goes in phases, each flushed to disk once. The
// journal (".simulTalk_update.journal" in the installation folder, locked
// while a run is at work) gets a line for every change, in one write and
// one flush, before any of them is made. Every new file is then written
// complete under a temporary name beside its target (".NAME.update-<pid>-<n>")
// and all of them are flushed at once; nothing the program reads has
// changed yet. Once the journal says so ("staged"), each file is put in
// place by a rename, the file it replaces kept aside under a second name
// (".NAME.old-<pid>-<n>") until the end, and the renames are flushed before
// the journal says the update is done. So whatever stops the run, a kill or
// a power cut, the next run of the update helper or of the installer, or
// the main program's start, finds the journal and either finishes the update
// or puts the installation back as it was (recoverInstall), and removes every
// temporary and kept-aside file. Which of the two is chosen once and written
// in the journal before the first step, so a recovery that is itself cut
// short is carried on the same way by the next one.
namespace installation {

inline constexpr std::string_view journalName = ".simulTalk_update.journal";

// A point of the transaction, for a test to stop the run there as a kill
// would: "journaled" once the journal names every change, "staged" after
// each new file is written beside its target, "flushed" once they all are
// on disk, "kept-aside" after each old file got its second name, "replaced"
// after each file is in place, "committed" once the update stands and
// before the kept-aside files go; "cleaned" after each file's leftovers went
// once the update stands, "restored" after each file is as it was before
// the run (newest first). `count` counts the files at that point from 1
// ("journaled" and "flushed" give the files of the run).
using FaultPoint = std::function<void(std::string_view point, int count)>;

// What recoverInstall found and did.
struct Recovery {
    enum Outcome {
        Nothing,    // no journal: the cheap, usual case
        Busy,       // a live run, or another recovery, holds the journal
        RolledBack, // the installation is as it was before that run
        Finished,   // that run's update stands
        // The way back could not be written in the journal before its
        // first step (a full disk, say): nothing was undone, and the journal
        // waits for the next recovery.
        Unfinished,
    } outcome = Nothing;
    int files = 0;   // files put back, or files whose leftovers went
    std::string why; // Unfinished: the journal's error
};

class UnfinishedUpdate;

// The file a failed InstallTree::write() stopped at, as its error's detail.
struct FailedFile {
    std::string relative;
};

class InstallTree {
public:
    // Opens the installation for one transaction and takes its journal.
    // Fails while another run holds a journal there, and when an earlier
    // run's journal is left (recoverInstall deals with it first).
    static core::Result<InstallTree> open(const std::filesystem::path& installDir, FaultPoint fault = {});
    InstallTree(InstallTree&& other) noexcept;
    InstallTree& operator=(InstallTree&&) = delete;
    // Rolls back what was not committed.
    ~InstallTree();

    // The changes below are checked and gathered as they come, and written
    // by write(): an unsafe path, a link or a file in a folder's way, a
    // folder where a file goes and a name of the journal's are refused at
    // once, before anything is written. Nothing can be added once write()
    // began.
    //
    // The folder and its missing parents (mode 0755). `relative` uses "/"
    // between elements; empty, "." and ".." elements and control
    // characters are refused.
    core::Result<> makeFolder(std::string_view relative);
    // A copy of `source` (a plain file, never a link) beside `relative`,
    // mode 0755; the target stays as it is until apply().
    core::Result<> stageFile(std::string_view relative, const std::filesystem::path& source);
    // Fills the open, empty file it is given; the tree closes it and flushes
    // it with the others. An error ends write().
    using ContentWriter = std::function<core::Result<>(int fd)>;
    // As stageFile, with the content `write` gives and exactly `mode`
    // (whatever the umask); the writer is called by write().
    core::Result<> stageContent(std::string_view relative, unsigned mode, ContentWriter write);
    // Sets aside an empty regular file standing where the folder
    // `folderRelative` or one on its way must be (a leftover that would
    // block it), for the folder to be made there; a rollback puts it back,
    // a commit drops it. Anything else standing there stays, and making the
    // folder fails on it.
    core::Result<> setAsideEmptyFilesOnTheWay(std::string_view folderRelative);
    // Writes what was gathered: the journal's lines for all of it, then the
    // empty files set aside, the folders made and every new file written
    // beside its target, then one flush of them all. On the first failure
    // it stops; a failure at a file carries that file (FailedFile) and its
    // writer's error as the cause. It runs once (after a failure, only a
    // rollback follows); apply() calls it when it was not called.
    core::Result<> write();
    // Puts every staged file in place, in the order staged, and flushes
    // that; nothing can be staged after it.
    core::Result<> apply();

    // Marks the update done, then drops the kept-aside files and the journal.
    void commit();
    // Undoes every change since open(), newest first, and drops the journal.
    // Once files have gone in place, the way back is written in the journal
    // first; when it cannot be, nothing is undone, the journal is left for
    // the next recovery and the journal's error is returned.
    core::Result<> rollback();

    struct Change {
        enum Kind { CreatedFolder, File, SetAside } kind;
        std::string parent; // folder, relative to the root
        std::string name;
        std::string temp;      // File: the new content's name beside it
        // File: the old file's second name, "" for a new file; SetAside:
        // the empty file's.
        std::string keptAside;
        unsigned mode = 0;     // File: the new file's
        ContentWriter content; // File: its content, until written
    };

private:
    friend class UnfinishedUpdate;
    friend core::Result<std::variant<Recovery, UnfinishedUpdate>> takeUnfinishedUpdate(
        const std::filesystem::path& installDir);

    InstallTree(int rootFd, int journalFd, FaultPoint fault);
    // A handle of the folder at `relative` (a folder path, "" for the root).
    core::Result<int> folder(std::string_view relative);
    // The handle of the existing folder at `relative`, or nullopt for a
    // folder to be made by write(); with `create`, the missing ones on the
    // way are gathered as changes.
    core::Result<std::optional<int>> gatheredFolder(std::string_view relative, bool create);
    core::Result<> checkGathering() const;
    // Appends lines, each ended by "\n", to the journal and flushes them to
    // disk; lines that do not land whole are cut off again.
    core::Result<> record(std::string_view lines);
    // Flushes every file system the tree's folders lie on.
    core::Result<> flush();
    int files() const;
    // Cuts the journal back to its whole lines (a line cut short by a full
    // disk or a power cut announced a step that never began) and flushes
    // that to disk.
    core::Result<> cutJournal();
    // A name of the transaction's form free in `dir` (any, for a folder
    // still to be made).
    std::string freeName(std::optional<int> dir, std::string_view name, std::string_view kind);
    void undo(bool staged);
    void finish();
    void dropJournal();
    // Lets go of the journal and its lock, leaving it for a recovery.
    void releaseJournal();
    void closeAll();

    int m_root = -1;
    int m_journal = -1;
    std::uint64_t m_journalBytes = 0; // the journal's whole lines
    FaultPoint m_fault;
    std::map<std::string, int, std::less<>> m_folders; // open handles by relative path
    std::vector<Change> m_changes;
    // Gathered, to be made by write(): folders, and paths of empty files
    // set aside.
    std::set<std::string, std::less<>> m_foldersToMake, m_setAside;
    std::size_t m_applied = 0; // changes whose file is in place
    bool m_written = false;    // write() began
    bool m_wroteAll = false;   // and every change is made and on disk
    bool m_staged = false;     // apply() began: every new file was written
    bool m_rollingBack = false; // the journal says the way back was taken
    unsigned m_serial = 0;
};

// The transaction an earlier run left in an installation, its journal
// locked by this process: while this lives, neither the update helper nor
// another start of the program touches the installation (they find it
// Busy). Dropped without recover(), it lets go of the journal untouched.
class UnfinishedUpdate {
public:
    UnfinishedUpdate(UnfinishedUpdate&&) noexcept = default;
    UnfinishedUpdate& operator=(UnfinishedUpdate&&) = delete;
    ~UnfinishedUpdate();
    // The files the journal names.
    int files() const;
    // Finishes the update when the run had marked it done or had put every
    // file in place, rolls it back otherwise (or as a recovery cut short
    // had chosen); then every temporary and kept-aside file it recorded and
    // the journal go. Only names the journal records, of the forms above,
    // are touched. `fault` stops the work for a test as a kill would
    // ("cleaned", "restored").
    Recovery recover(FaultPoint fault = {}) &&;

private:
    friend core::Result<std::variant<Recovery, UnfinishedUpdate>> takeUnfinishedUpdate(
        const std::filesystem::path& installDir);
    explicit UnfinishedUpdate(InstallTree tree, bool done)
        : m_tree(std::move(tree))
        , m_done(done)
    {
    }
    InstallTree m_tree;
    bool m_done = false; // the run had marked the update done
};

// Looks for a journal an earlier run left in `installDir` and takes it: a
// Recovery of Nothing (no journal, the cheap, usual case) or Busy (a live
// run or another recovery holds it), else the update to recover. Errors for
// a journal that is not ours or cannot be read.
core::Result<std::variant<Recovery, UnfinishedUpdate>> takeUnfinishedUpdate(const std::filesystem::path& installDir);

// takeUnfinishedUpdate, then recover() when there is an update to recover.
core::Result<Recovery> recoverInstall(const std::filesystem::path& installDir);
// The update log's line for what recoverInstall did; "" for Nothing.
std::string recoveryLogLine(const Recovery& r);

// Copies the plain file at `source` (no link, FIFO or device) into the open
// `out`, then flushes it to disk.
core::Result<> copyFileInto(const std::filesystem::path& source, int out);
// copyFileInto without the flush.
core::Result<> copyFileContent(const std::filesystem::path& source, int out);

} // namespace installation
