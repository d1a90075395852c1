// Files and paths. The program folder is the executable's folder. Relative paths written
// with '\' (as skins and settings do) are mapped to '/', resolved against the program
// folder, and matched case-insensitively against what exists ("BMP\X.bmp" finds "bmp/x.BMP").
// Files that hold the operator's data are rewritten through a temporary file and a rename (a
// file several users write, in place where a new file could not keep its owner and group).
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The program folder with a trailing '/'.
std::string ProgramFolder();
void SetProgramFolder(const std::string& folder);  // tests and tools

// Maps '\' to '/', makes a relative path relative to the program folder and resolves each
// existing component case-insensitively. A path that does not exist keeps its spelling for
// the missing components.
std::string MapPath(const std::string& path);

// The folder part of a '/'-separated path ("." for a bare name, "/" for a file at the root) and
// its last part.
std::string FolderOf(const std::string& path);
std::string BaseName(const std::string& path);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool CreateDirectories(const std::string& path);

// What identifies one version of a file on disk: a rewrite changes the change time at least.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file at `path` (stat: nothing is opened, so nothing waits); false for
// anything else or no file.
bool StampFile(const std::string& path, FileStamp& stamp);

// The wall clock, in nanoseconds: the clock the file system stamps files with.
std::int64_t WallClockNs();

// The coarsest file-system time we expect (some keep whole or even two seconds): a file changed
// less than this before its contents were read may change again without a new stamp.
constexpr std::int64_t kStampSlackNs = 2000000000;

// Reads at most maxSize bytes of a regular file, opened without blocking (OpenRegularFile); false
// (errno set: EFBIG when larger, kNotARegularFileError for a FIFO, a folder, a device) when the
// file cannot be opened or read or is larger.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out,
                   std::size_t maxSize = 64u << 20);

// Writes a temporary file made for this write alone beside `path` (TemporaryStem's
// "<path>.tmp-<host>-<pid namespace>-<pid>-XXXXXX", with the writer's host, PID namespace and
// process id), flushes it and renames it over `path`. On failure the old file
// stays whole and the temporary goes. Writes of other processes (clients sharing a folder) never
// share a temporary, so `path` is always one whole write, whichever rename comes last. A file
// this process may not write (read-only, another user's) is not replaced: before it makes the
// temporary and again before the rename, the write looks whether a write into the file would be
// allowed, and otherwise writes nothing and fails. A symbolic link at `path` is written where it
// points: the temporary is made beside the file the link names and renamed over that file, and
// the link stays. A file made where none stood is made as open() makes one: 0666 less the umask,
// or the folder's default access list (`system.posix_acl_default`, which only a folder has and
// the kernel applies); one that replaces a file gets that file's mode and exactly its access list
// (`system.posix_acl_access`), none where it had none (the one the folder's default gave the new
// file is removed).
bool WriteFileAtomic(const std::string& path, const void* data, std::size_t size);
// WriteFileAtomic for a file several users write (each through its own client): an existing file
// keeps everything that decides who may use it and every name it has: its owner, group, mode and
// access list (`system.posix_acl_access`), so every user who could write it before still can.
// Where this process may give the temporary that owner and group (root; the owner keeping a group
// it is in), it does so before the rename, and the access list after the mode. Where it may not
// (another user's file, a group member's who is not the owner, an access list it cannot read or
// give), the rename would be refused (another user's file in a sticky folder), or the file has
// other names too (hard links, which a rename would part from it), the file is rewritten in place
// through a descriptor of its own: the part past its old end first (a failure there, a full disk,
// leaves the file as it was), then the bytes over the old ones, cut to the new length and flushed.
// A failure once the overwrite has begun (the cut, the flush) leaves a file that may hold the new
// bytes: LastWriteMayHoldChange() says so. The caller holds a lock every writer of the file
// takes; a crash during the overwrite leaves the file part new and part old.
bool WriteFileKeepingOwner(const std::string& path, const void* data, std::size_t size);
// What a rewrite of a file several users write looks at just before it commits (the rename over
// the file, or the first byte of an overwrite in place), given the temporary's name (empty for an
// overwrite in place): empty words to go on, or why the write is held back. A write held back
// writes nothing, removes its temporary and fails with those words (LastWriteHeldBack()).
using BeforeCommit = std::function<std::string(const std::string& temporary)>;
bool WriteFileKeepingOwner(const std::string& path, const void* data, std::size_t size,
                           const BeforeCommit& beforeCommit);
// Makes the file at `path` (through a link, where it points) only where no file stands, whole at
// once and with no lock: the temporary is made as open() makes a file (0666 less the umask, or the
// folder's default access list), or, with `like` naming a file, given that file's owner, group,
// mode and access list as far as this process may (WriteNewFileLike); it is written and flushed,
// `beforeCommit` (when given) looks at it, and it then takes the name by a rename that never
// replaces (renameat2 RENAME_NOREPLACE; where the file system has none, a second name given and
// the temporary's own removed). Where a file stands at `path`, or took the name meanwhile, nothing
// is written and the write fails with LastWriteExisted().
bool WriteFileIfMissing(const std::string& path, const void* data, std::size_t size,
                        const std::string& like = {}, const BeforeCommit& beforeCommit = {});
// Whether the calling thread's last write failed because a file stood where WriteFileIfMissing
// was to make one.
bool LastWriteExisted();
// Whether it was held back by its BeforeCommit.
bool LastWriteHeldBack();
// WriteFileKeepingOwner for a file made where another stood (one just moved away as `like`): a
// new file at `path` is given the owner, group, mode and access list `like` has, as far as this
// process may (root gives them all; another user gives its mode and access list, and its group
// where this user is in it, never its owner). An existing file at `path` keeps its own.
bool WriteNewFileLike(const std::string& path, const void* data, std::size_t size,
                      const std::string& like);
// WriteFileKeepingOwner for a file that is a help, not a record that must survive a power cut (the
// trace log, rewritten often and from any thread): not flushed to the disk (neither the file nor
// the rename), and written even once RemoveTemporariesUnderWay has run (the end's own last lines
// go to it; a temporary its _exit cuts short is left to RemoveStaleTemporaries). A reader still
// sees the old file or the new one.
bool WriteLogKeepingOwner(const std::string& path, const void* data, std::size_t size);
// Where a write of `path` lands: `path` itself, or where the symbolic link standing there points
// (each link of a chain followed, a relative one from its own folder), so that the link stays and
// the file it names gets the write. False (errno set) for a chain that does not end or a link
// that cannot be read.
bool WriteTargetOf(const std::string& path, std::string& target);
// The operator's words for a failure `why` of a write or read of the file `named`: `why`, or for
// a symbolic link "it is a link to <where it points>, where <why>" (the file WriteTargetOf
// names, or the link's own first step when its chain does not end), so that the words send the
// operator to the file that refused, not to the link.
std::string WhereItFailed(const std::string& named, const std::string& why);
// Why the calling thread's last WriteFileAtomic failed, for the operator ("the file may not be
// written (Permission denied)"; through a link, in WhereItFailed's words: "it is a link to
// /data/Setting.ini, where its temporary file could not be made (Permission denied)"); empty
// after a success.
const std::string& LastWriteFailure();
// Whether it failed because this process may not write the file (read-only, another user's).
bool LastWriteRefused();
// Whether the file may hold the failed write's bytes all the same, part or whole (a rewrite in
// place that failed once it had begun to overwrite the old bytes: the overwrite, the cut to the
// new length, the flush): the caller reads the file again to learn what it holds.
bool LastWriteMayHoldChange();
// Sets it, for a writer built on WriteFileAtomic that fails before it writes.
void SetLastWriteFailure(const std::string& why);
// For a process about to end at once (_exit) while a write may still run: removes every
// temporary a WriteFileAtomic of this process made and has not renamed or removed yet, and makes
// every later WriteFileAtomic fail before it makes one. A write whose temporary goes so fails and
// leaves its file as it was; a rewrite in place under way (WriteFileKeepingOwner) is waited for,
// so that the end never cuts a file in the middle, and none begins after. Answers the names
// removed; `all` is false when a write kept the list longer than kTemporariesLockBoundMs (real
// time: its temporary being made, or a file rewritten in place, on a stalled disk), and nothing
// was removed then.
inline constexpr int kTemporariesLockBoundMs = 200;
std::vector<std::string> RemoveTemporariesUnderWay(bool& all);
// The same for a process whose end is bounded on the program's clock (an insisting signal's last
// words): the list's lock is tried until the tick count reaches `tick`. `writtenFor` (when given)
// receives, for each name removed, the name its write was asked for (a link's own for a write
// through it, whose temporary is beside the link's target).
std::vector<std::string> RemoveTemporariesUnderWayBy(
    bool& all, std::uint64_t tick, std::vector<std::string>* writtenFor = nullptr);
// The names of the program's temporaries carry their writer: "<file>.tmp-" (a save's, a lock
// file's renewal, a program copy's) or "<file>.part-" (a burn's image), then
// "<host>-<pid namespace>-<pid>-XXXXXX" (XXXXXX random letters and digits). A process id alone
// names a process only within one host's PID namespace: a client on another host or in a container
// sharing the folder has its own, and a pid that runs nowhere here may be writing there now. So a
// temporary is judged dead only by what every writer sees alike: where its host and PID namespace
// are this process's own, by whether its process still runs; anywhere else, and for an earlier
// version's "<pid>-XXXXXX" with no host or namespace, only by nobody having written it for
// kStaleTemporaryAge (an earlier version's whose pid runs here stays: it may be this host's).
// kStaleTemporaryAge is well past every step's bound (the alarm list's 10 s, the end's, a lease's
// break, 45 s by default) and past a few minutes between two hosts' clocks.
inline constexpr std::chrono::seconds kStaleTemporaryAge{600};
// This process's place in those names: "<host>-<pid namespace>" (the host's name, each character
// but letters, digits, '.', '_' and '-' made '_', at most 64; the inode of /proc/self/ns/pid).
// A place whose host or namespace cannot be read ("unknown-host", namespace 0) is never taken
// for one's own.
const std::string& TemporaryPlace();
// "<path>.tmp-<host>-<pid namespace>-<pid>-": the stem of this process's temporary of `path`, to
// which six random characters are added.
std::string TemporaryStem(const std::string& path);
// Who wrote a temporary, read from its name's tail (what follows "<file>.tmp-" or ".part-"):
// false where the tail is none of the two forms.
struct TemporaryWriter {
  long pid = 0;
  bool placed = false;  // the tail names a host and a PID namespace
  std::string place;    // "<host>-<pid namespace>", where placed
};
bool ReadTemporaryTail(std::string_view tail, TemporaryWriter& writer);
// Whether the temporary whose stat is `st`, of `writer`, is dead by the rule above.
bool TemporaryIsDead(const TemporaryWriter& writer, const struct stat& st);
// Removes the temporary files beside `path` (WriteFileAtomic's "<path>.tmp-...", a burn's
// "<path>.part-...") that are dead by the rule above; any name of another form stays. Answers how
// many were removed. `form` limits both to one of the two forms. A `path` that is a symbolic link
// also has the save temporaries beside the file it names removed so (a save writes there).
enum class TemporaryForm { Any, Save, BurnPart };
std::size_t RemoveStaleTemporaries(const std::string& path,
                                   TemporaryForm form = TemporaryForm::Any);
// Removes the save temporaries beside `path` that this process's user owns and that are dead by
// the same rule: for a file whose every writer holds a lock the caller holds now. Answers how
// many were removed.
std::size_t RemoveDeadTemporaries(const std::string& path);
// Whether any temporary of those forms is beside `path`, whoever's.
bool HasTemporaries(const std::string& path, TemporaryForm form = TemporaryForm::Any);
// Whether process `pid` of this host runs (or may: one that cannot be asked counts as running).
bool ProcessRuns(long pid);

// The names in folder `dir` ("." and ".." left out), read in one pass; false when it cannot be
// opened.
bool ReadFolderNames(const std::string& dir, std::vector<std::string>& names);

}  // namespace plat
