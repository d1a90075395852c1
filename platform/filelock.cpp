#include "platform/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/fileopen.h"
#include "platform/internal.h"
#include "platform/thread.h"

namespace plat {

namespace {

struct LockFile {
  int fd = -1;
  ~LockFile() {
    if (fd >= 0) ::close(fd);
  }
};

// The file stays open while a caller holds it, even when the handle is closed meanwhile.
std::shared_ptr<LockFile> FileOf(HANDLE handle) {
  std::lock_guard<std::mutex> lock(detail::TableMutex());
  auto o = detail::LookupLocked(handle);
  if (!o || o->kind != detail::KernelObject::Kind::Resource || !o->resource) return nullptr;
  return std::static_pointer_cast<LockFile>(o->resource);
}

// Every open of a lock file: never blocking (a FIFO put where the lock goes would hold a blocking
// open until someone opened its other end), never through a link, and only of a regular file
// (anything else refused with EINVAL).
int OpenRegular(const std::string& path, int flags, mode_t mode = 0) {
  return OpenRegularFile(path, flags | O_NOFOLLOW, mode);
}

// Opens an existing lock file with whatever access this user has to it.
int OpenExisting(const std::string& path) {
  for (const int access : {O_RDWR, O_RDONLY, O_WRONLY}) {
    const int fd = OpenRegular(path, access);
    if (fd >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS)) return fd;
  }
  return -1;
}

// Whether the guarded file `guarded` has an access list of its own (`system.posix_acl_access`):
// users beyond its owner and group may write it.
bool HasAccessList(const std::string& guarded) {
  return ::getxattr(guarded.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
}

// The bits a lock file of the guarded file `g` takes: the file's own, and read for all where the
// lock is not the file's own user's and group's (this user may not give it them: only root gives
// a file away, and a user only a group it is in) or where an access list lets other users write
// the file. The lock holds no byte and is taken through a read-only descriptor as well, so read
// for all lets every user who may write the file take the one lock, and shows nothing.
mode_t LockBits(const struct stat& g, bool ownersGiven, bool accessList) {
  return (g.st_mode & 0666) | (ownersGiven && !accessList ? 0 : 0444);
}

// Gives the lock file `fd` the owner and group of the guarded file `g` as far as this process
// may (root both; any user the group where it is in it); whether it has both then.
bool GiveOwners(int fd, const struct stat& g) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (st.st_uid == g.st_uid && st.st_gid == g.st_gid) return true;
  if (::fchown(fd, g.st_uid, g.st_gid) == 0) return true;
  if (st.st_gid != g.st_gid && ::fchown(fd, static_cast<uid_t>(-1), g.st_gid) != 0) errno = 0;
  return false;
}

// Gives the lock file `fd`, made here, the owner, group and permission bits of the guarded file
// `g`: the owners first (a change of them may clear mode bits), then the bits, whatever the
// umask. The group the lock file got (this user's, or in a setgid folder the folder's) is read
// back from the file made; owners this user cannot give leave the lock read for all (LockBits).
void ShapeLikeGuarded(int fd, const struct stat& g, bool accessList) {
  ::fchmod(fd, LockBits(g, GiveOwners(fd, g), accessList));
}

// Opens up a lock file of this user's to the guarded file's owners (one made before the file was
// given its group, or by root; where this user may not give them, to all for reading) and bits
// where it lacks some (one made before with fewer), so that every user who may write that file
// may open it too. The owners first: a change of them may clear mode bits. A lock file with
// another name as well (a hard link to another file of this user's, which may be a private one)
// is taken as it is: its owners and bits are that other file's too.
void OpenUpToGuarded(int fd, const struct stat& g, bool accessList) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || st.st_nlink != 1) return;
  const bool ownersGiven = GiveOwners(fd, g);
  if (::fstat(fd, &st) != 0) return;
  const mode_t bits = LockBits(g, ownersGiven, accessList);
  if ((st.st_mode & bits) != bits) ::fchmod(fd, (st.st_mode & 0666) | bits);
}

int OpenLockFile(const std::string& path, const std::string& guarded) {
  struct stat g {};
  const bool shaped = !guarded.empty() && ::stat(guarded.c_str(), &g) == 0 && S_ISREG(g.st_mode);
  const bool accessList = shaped && HasAccessList(guarded);
  // A file removed between the two opens (another client cleaning up) is made again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = OpenRegular(path, O_RDWR | O_CREAT | O_EXCL, guarded.empty() ? 0600 : 0666);
    if (fd >= 0) {
      if (shaped) ShapeLikeGuarded(fd, g, accessList);
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = OpenExisting(path);
    if (fd >= 0) {
      if (shaped) OpenUpToGuarded(fd, g, accessList);
      return fd;
    }
    if (errno != ENOENT) return -1;
  }
  return -1;
}

}  // namespace

HANDLE CreateFileLock(const std::string& path, const std::string& guarded) {
  auto file = std::make_shared<LockFile>();
  file->fd = OpenLockFile(path, guarded);
  if (file->fd < 0) return 0;
  auto o = std::make_shared<detail::KernelObject>();
  o->kind = detail::KernelObject::Kind::Resource;
  o->resource = file;
  return detail::InsertObject(std::move(o));
}

BOOL TryLockFileLock(HANDLE lock) {
  const auto file = FileOf(lock);
  if (!file) {
    errno = EBADF;
    return FALSE_;
  }
  int rc;
  while ((rc = ::flock(file->fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return rc == 0 ? TRUE_ : FALSE_;
}

BOOL LockFileLock(HANDLE lock) {
  if (!FileOf(lock)) return FALSE_;
  // The holder keeps it for one chunk's write or read: poll in short real-time steps and
  // check for cancellation between them.
  for (;;) {
    if (TryLockFileLock(lock)) return TRUE_;
    if (errno != EWOULDBLOCK) return FALSE_;
    if (!FileOf(lock)) return FALSE_;
    CheckCancel();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

BOOL UnlockFileLock(HANDLE lock) {
  const auto file = FileOf(lock);
  if (!file) return FALSE_;
  return ::flock(file->fd, LOCK_UN) == 0 ? TRUE_ : FALSE_;
}

}  // namespace plat
