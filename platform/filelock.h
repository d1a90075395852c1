// A lock shared with another process by name: an advisory whole-file lock (flock) on a file.
// The lock is a handle of the kernel-object table, so CloseHandle frees it like any other.
#pragma once
#include <string>
#include "platform/types.h"

namespace plat {

// Opens the lock file; 0 (errno set) when it cannot be opened. The lock is not taken. A lock
// file made here is made with mode 0600, or, when `guarded` names a file, as one for every user
// who may write that file: with its permission bits (exactly those, whatever the umask) and its
// group, or, while that file does not exist yet, with the bits a new file of this process gets.
// The lock file is given the guarded file's owner as well where this process may (root). Where
// it cannot have that owner and group (the group it got, a setgid folder's among them, is read
// back from the file made; only root gives a file away, and a user only a group it is in) or the
// file has an access list letting other users in, the lock file is read for all as well: it holds
// no byte, and a read-only descriptor takes the lock. A lock file this process's user owns is
// given the guarded file's owners (as far as this user may) and opened up to those bits where it
// lacks some.
// A lock file this user may not open for reading and writing (another user's) is opened for
// reading alone, or for writing alone: the lock needs neither. A lock file of this user's that
// has other names too (hard links) is taken as it is, never opened up. Only a regular file is
// taken: every open is made without blocking and without following a link, and anything else
// where the lock file goes (a FIFO, a device, a folder, a link) is refused at once (errno EINVAL,
// or the open's own reason), left as it is.
HANDLE CreateFileLock(const std::string& path, const std::string& guarded = std::string());
// Takes the lock, waiting as long as another holder keeps it. The wait is a cancellation
// point (ThreadCancelled). FALSE for a bad handle, or (errno set) when the file's lock cannot
// be taken at all.
BOOL LockFileLock(HANDLE lock);
// Takes the lock only when it is free at once. FALSE with errno EWOULDBLOCK while another holder
// keeps it; any other errno when it cannot be taken at all.
BOOL TryLockFileLock(HANDLE lock);
BOOL UnlockFileLock(HANDLE lock);

}  // namespace plat
