// A lock shared with another process by name: an advisory whole-file lock (flock) on a file.
// The lock is a handle of the kernel-object table, so CloseHandle frees it like any other.
#pragma once
#include <sys/types.h>

#include <string>
#include "platform/types.h"

namespace plat {

// Opens the lock file; 0 (errno set) when it cannot be opened. The lock is not taken. A lock
// file made here is made with mode 0600, for its maker alone; when `guarded` names a file that
// exists, it is then given the shape of one for those who may write that file and no one else:
// each class of the file's bits that has write (its owner, its group, others) and each entry of
// its access list that lets a user or group write it gets read and write on the lock, every other
// class and entry nothing; the lock's own owner has read and write as well (it may change the
// lock's bits anyway). The lock is given the guarded file's owner and group as far as this
// process may (root both; a user the group where it is in it; the group it got, a setgid folder's
// among them, is read back from the file made). Where the lock cannot have them, or the guarded
// file has an access list naming users or groups, named entries of the lock's own access list say
// who may write: `user:<owner>:rw`, `group:<group>:rw`, the guarded file's named entries that have
// write, mask `rw`, others nothing. Only where the file system keeps no access list is such a lock
// read for all as well (then it is not trusted, below). While the guarded file does not exist
// yet, the lock stays its maker's alone until ShapeFileLock gives it its shape, once the guarded
// file is made. A lock file this process's user owns is given that shape again at each open
// (widened or narrowed to the guarded file's writers).
// A lock file this user may not open for reading and writing (another user's) is opened for
// reading alone, or for writing alone: the lock needs neither. A lock file of this user's that
// has other names too (hard links) is taken as it is, never reshaped. Only a regular file is
// taken: every open is made without blocking and without following a link, and anything else
// where the lock file goes (a FIFO, a device, a folder, a link) is refused at once (errno EINVAL,
// or the open's own reason), left as it is.
// `trusted`, when given, receives whether the lock orders the guarded file's writers alone: its
// owner may write the guarded file (root, its owner, a user or a member of a group its bits or
// access list let write) and no class or entry of the lock lets anyone else open it, as it was
// found and as it was left (a lock that was open to others may still be held through a descriptor
// opened then); while the guarded file does not exist, a lock open to its owner alone. Any holder
// of a lock that is not trusted may be a user who may not write the guarded file.
HANDLE CreateFileLock(const std::string& path, const std::string& guarded = std::string(),
                      bool* trusted = nullptr);
// Gives an open lock file of this user's with no other name the shape CreateFileLock gives it for
// `guarded` (made since the lock was made); nothing where `guarded` does not exist.
void ShapeFileLock(HANDLE lock, const std::string& guarded);
// Puts a new lock file in place of the one at `path` (a lock that was open to others, where a
// descriptor opened then may still be held): made for this user alone beside it, given the shape
// CreateFileLock gives it for `guarded`, locked, and renamed over the old one only while `path`
// still names the file `dev`/`ino`. The new lock is returned held; 0 (errno set) where it cannot be
// trusted, taken or put in place (the old one then stays as it is, nothing else left behind).
HANDLE RenewFileLock(const std::string& path, const std::string& guarded, dev_t dev, ino_t ino);
// Takes the lock, waiting as long as another holder keeps it. The wait is a cancellation
// point (ThreadCancelled). FALSE for a bad handle, or (errno set) when the file's lock cannot
// be taken at all.
BOOL LockFileLock(HANDLE lock);
// Takes the lock only when it is free at once. FALSE with errno EWOULDBLOCK while another holder
// keeps it; any other errno when it cannot be taken at all.
BOOL TryLockFileLock(HANDLE lock);
BOOL UnlockFileLock(HANDLE lock);

}  // namespace plat
