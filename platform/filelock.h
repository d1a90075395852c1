// A lock shared with another process by name: an advisory whole-file lock (flock) on a file.
// The lock is a handle of the kernel-object table, so CloseHandle frees it like any other.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace plat {

// Opens the lock file; 0 (errno set) when it cannot be opened. The lock is not taken. A lock
// file made here is made with mode 0600, for its maker alone; when `guarded` names a file that
// exists, it is then given the shape of one for those who may write that file (GiveLockShape).
// A lock file that stands already is taken as it is, never reshaped (a descriptor opened while it
// was wider would keep holding it after a narrowing; a lock file is put right by replacing it,
// ReplaceLockFile). A lock file this user may not open for reading and writing (another user's)
// is opened for reading alone, or for writing alone: the lock needs neither. Only a regular file
// is taken: every open is made without blocking and without following a link, and anything else
// where the lock file goes (a FIFO, a device, a folder, a link) is refused at once (errno EINVAL,
// or the open's own reason), left as it is.
// `trusted`, when given, receives whether the lock file has exactly the shape of the guarded
// file's writers' lock (HasLockShape); while the guarded file does not exist, a lock open to its
// owner alone.
HANDLE CreateFileLock(const std::string& path, const std::string& guarded = std::string(),
                      bool* trusted = nullptr);

// An entry of a file's access list (`system.posix_acl_access`) in the kernel's form: a tag, a
// permission and, for a named user or group, its id.
struct AccessEntry {
  std::uint16_t tag = 0;
  std::uint16_t perm = 0;
  std::uint32_t id = 0xFFFFFFFFu;
  bool operator==(const AccessEntry&) const = default;
};
using AccessEntries = std::vector<AccessEntry>;
// The access list of the open file `fd`, or of the file named `path` (a link itself, not where it
// points); empty where it has none or its file system keeps none: its mode alone decides.
AccessEntries AccessEntriesOf(int fd);
AccessEntries AccessEntriesAt(const std::string& path);
// Whether the file system of the open file `fd` keeps access lists.
bool KeepsAccessLists(int fd);

// The owner, group and mode of a file (the fields of its stat the shapes below read).
struct FileOwners {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
};
// Whether user `uid` writes the file `file` (with the access list `acl`) by what the file alone
// says, alike for every process that looks: root, its owner, or a user its access list names with
// write (as far as its mask lets it). A member of its group or of a group it names is none of
// these: who is in a group is each process's own user database's to say (another /etc/group in a
// container, a sandbox or on another host sharing the folder), and two writers may see it apart.
bool WritesByTheFileAlone(uid_t uid, const FileOwners& file, const AccessEntries& acl);

// The shape of the lock file of the guarded file `guarded` (with the access list `guardedAcl`)
// for a lock of owner `lockOwner` and group `lockGroup`: read and write for each class of the
// guarded file's bits that has write (its owner, its group, others) and each entry of its access
// list that lets a user or group write it, nothing for anyone else; the lock's own owner has read
// and write as well (it may change the lock's bits anyway). Where the bits cannot say who may
// write (the lock is not of the guarded file's group, or the guarded file names users or groups),
// named entries of the lock's own access list do: `user:<owner>:rw`, `group:<group>:rw`, the
// guarded file's named entries that have write, mask `rw`, others nothing.
struct LockShape {
  mode_t mode = 0;
  AccessEntries entries;  // empty: the bits alone
  bool operator==(const LockShape&) const = default;
};
LockShape LockShapeFor(const FileOwners& guarded, const AccessEntries& guardedAcl, uid_t lockOwner,
                       gid_t lockGroup);
// Whether a lock file (`lock`, with the access list `lockAcl`) has exactly the shape of the
// writers' lock for the guarded file, and its owner writes that file by what the file alone says
// (WritesByTheFileAlone): read from the two files only, the same answer for every process.
bool HasLockShape(const FileOwners& lock, const AccessEntries& lockAcl, const FileOwners& guarded,
                  const AccessEntries& guardedAcl);
// Gives the lock file `fd` (this user's) the owner and group of the guarded file as far as this
// process may (root both; a user the group where it is in it), then exactly the shape
// LockShapeFor answers for the owners it has then. Where the shape needs an access list and the
// file system keeps none, the lock is read for all as well (a read-only descriptor takes the
// lock): it then does not have the writers' shape, and their list's own flock orders them.
void GiveLockShape(int fd, const FileOwners& guarded, const AccessEntries& guardedAcl);

// Puts a new lock file in place of the one at `path`, which names the file `dev`/`ino`: made for
// this user alone beside it (TemporaryStem's "<path>.tmp-<host>-<pid namespace>-<pid>-XXXXXX"),
// given the writers' shape for the guarded file (GiveLockShape), locked (flock), and renamed over
// the old one only while `path` still names that file. The descriptor of the new lock, held; -1
// (errno set) where it cannot be made, taken or put in place (the old one then stays as it is,
// nothing else left behind).
int ReplaceLockFile(const std::string& path, const FileOwners& guarded,
                    const AccessEntries& guardedAcl, dev_t dev, ino_t ino);
// Takes the lock, waiting as long as another holder keeps it. The wait is a cancellation
// point (ThreadCancelled). FALSE for a bad handle, or (errno set) when the file's lock cannot
// be taken at all.
BOOL LockFileLock(HANDLE lock);
// Takes the lock only when it is free at once. FALSE with errno EWOULDBLOCK while another holder
// keeps it; any other errno when it cannot be taken at all.
BOOL TryLockFileLock(HANDLE lock);
BOOL UnlockFileLock(HANDLE lock);

}  // namespace plat
