#include "platform/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/bytes.h"
#include "platform/fileopen.h"
#include "platform/files.h"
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

namespace acl {

// An access list (`system.posix_acl_access`) in the kernel's form: a version word, then one tag,
// permission and id for each entry, sorted by tag and, among named entries, by id.
constexpr const char* kName = "system.posix_acl_access";
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08,
                        kMask = 0x10, kOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
constexpr std::uint16_t kRead = 4, kWrite = 2;

AccessEntries Decode(const std::vector<std::uint8_t>& bytes, ssize_t n) {
  AccessEntries entries;
  if (n < 4 || (n - 4) % 8 != 0) return entries;
  ByteReader in(bytes.data(), static_cast<std::size_t>(n));
  std::uint32_t version = 0;
  if (!in.U32(version) || version != 2) return entries;
  for (AccessEntry e; in.U16(e.tag) && in.U16(e.perm) && in.U32(e.id);) entries.push_back(e);
  return entries;
}

std::vector<std::uint8_t> Encode(const AccessEntries& entries) {
  std::vector<std::uint8_t> bytes(4 + 8 * entries.size());
  ByteWriter out(bytes.data(), bytes.size());
  out.U32(2);
  for (const AccessEntry& e : entries) {
    out.U16(e.tag);
    out.U16(e.perm);
    out.U32(e.id);
  }
  return bytes;
}

}  // namespace acl

// Who may write the guarded file: its owner, its group and others by its permission bits, or,
// where it has an access list, by its entries (a named entry and the group's as far as the mask
// lets them).
struct Writers {
  bool owner = false;
  bool group = false;
  bool other = false;
  std::vector<uid_t> users;   // named in its access list
  std::vector<gid_t> groups;  // named in its access list
};

Writers WritersOf(const FileOwners& g, const AccessEntries& list) {
  Writers w;
  w.owner = (g.mode & S_IWUSR) != 0;
  w.other = (g.mode & S_IWOTH) != 0;
  if (list.empty()) {
    w.group = (g.mode & S_IWGRP) != 0;
    return w;
  }
  std::uint16_t mask = 7;
  for (const AccessEntry& e : list)
    if (e.tag == acl::kMask) mask = e.perm;
  for (const AccessEntry& e : list) {
    const bool writes = (e.perm & mask & acl::kWrite) != 0;
    if (e.tag == acl::kGroupObj) w.group = writes;
    if (e.tag == acl::kUser && writes) w.users.push_back(e.id);
    if (e.tag == acl::kGroup && writes) w.groups.push_back(e.id);
  }
  return w;
}

FileOwners OwnersOf(const struct stat& st) { return {st.st_uid, st.st_gid, st.st_mode & 07777}; }

}  // namespace

AccessEntries AccessEntriesOf(int fd) {
  std::vector<std::uint8_t> bytes(4096);
  return acl::Decode(bytes, ::fgetxattr(fd, acl::kName, bytes.data(), bytes.size()));
}

AccessEntries AccessEntriesAt(const std::string& path) {
  std::vector<std::uint8_t> bytes(4096);
  return acl::Decode(bytes, ::lgetxattr(path.c_str(), acl::kName, bytes.data(), bytes.size()));
}

bool KeepsAccessLists(int fd) {
  std::uint8_t byte = 0;
  return ::fgetxattr(fd, acl::kName, &byte, 0) >= 0 || (errno != ENOTSUP && errno != EOPNOTSUPP);
}

bool WritesByTheFileAlone(uid_t uid, const FileOwners& g, const AccessEntries& acl) {
  if (uid == 0 || uid == g.owner) return true;
  const Writers w = WritersOf(g, acl);
  return std::find(w.users.begin(), w.users.end(), uid) != w.users.end();
}

LockShape LockShapeFor(const FileOwners& g, const AccessEntries& guardedAcl, uid_t lockOwner,
                       gid_t lockGroup) {
  const Writers w = WritersOf(g, guardedAcl);
  constexpr std::uint16_t rw = acl::kRead | acl::kWrite;
  AccessEntries named;
  auto name = [&named, lockOwner](std::uint16_t tag, std::uint32_t id) {
    if (tag == acl::kUser && id == lockOwner) return;  // the lock's owner has its own entry
    if (std::none_of(named.begin(), named.end(),
                     [&](const AccessEntry& e) { return e.tag == tag && e.id == id; }))
      named.push_back({tag, rw, id});
  };
  bool groupObj = false;
  if (w.owner) name(acl::kUser, g.owner);
  if (w.group) {
    if (g.group == lockGroup)
      groupObj = true;
    else
      name(acl::kGroup, g.group);
  }
  for (const uid_t user : w.users) name(acl::kUser, user);
  for (const gid_t group : w.groups) {
    if (group == lockGroup)
      groupObj = true;
    else
      name(acl::kGroup, group);
  }
  LockShape s;
  const mode_t groupBits = groupObj ? 0060 : 0;
  const mode_t otherBits = w.other ? 0006 : 0;
  if (named.empty()) {
    s.mode = 0600 | groupBits | otherBits;
    return s;
  }
  std::sort(named.begin(), named.end(), [](const AccessEntry& a, const AccessEntry& b) {
    return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
  });
  s.entries.push_back({acl::kUserObj, rw, acl::kNoId});
  for (const AccessEntry& e : named)
    if (e.tag == acl::kUser) s.entries.push_back(e);
  s.entries.push_back({acl::kGroupObj, static_cast<std::uint16_t>(groupObj ? rw : 0), acl::kNoId});
  for (const AccessEntry& e : named)
    if (e.tag == acl::kGroup) s.entries.push_back(e);
  s.entries.push_back({acl::kMask, rw, acl::kNoId});
  s.entries.push_back({acl::kOther, static_cast<std::uint16_t>(w.other ? rw : 0), acl::kNoId});
  s.mode = 0660 | otherBits;  // the group's bits are the mask's
  return s;
}

bool HasLockShape(const FileOwners& lock, const AccessEntries& lockAcl, const FileOwners& guarded,
                  const AccessEntries& guardedAcl) {
  if (!WritesByTheFileAlone(lock.owner, guarded, guardedAcl)) return false;
  const LockShape shape = LockShapeFor(guarded, guardedAcl, lock.owner, lock.group);
  return (lock.mode & 07777) == shape.mode && lockAcl == shape.entries;
}

namespace {

// Gives the lock file `fd` the owner and group of the guarded file `g` as far as this process
// may (root both; any user the group where it is in it).
void GiveOwners(int fd, const FileOwners& g) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  if (st.st_uid == g.owner && st.st_gid == g.group) return;
  if (::fchown(fd, g.owner, g.group) == 0) return;
  if (st.st_gid != g.group && ::fchown(fd, static_cast<uid_t>(-1), g.group) != 0) errno = 0;
}

}  // namespace

void GiveLockShape(int fd, const FileOwners& g, const AccessEntries& guardedAcl) {
  GiveOwners(fd, g);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  const LockShape shape = LockShapeFor(g, guardedAcl, st.st_uid, st.st_gid);
  const AccessEntries had = AccessEntriesOf(fd);
  if (shape.entries.empty()) {
    if (!had.empty() && ::fremovexattr(fd, acl::kName) != 0) errno = 0;
    if ((st.st_mode & 07777) != shape.mode) ::fchmod(fd, shape.mode);
    return;
  }
  if ((st.st_mode & 07777) == shape.mode && had == shape.entries) return;
  ::fchmod(fd, shape.mode);
  const std::vector<std::uint8_t> bytes = acl::Encode(shape.entries);
  if (::fsetxattr(fd, acl::kName, bytes.data(), bytes.size(), 0) != 0) {
    // No access list here: the writers' bits, and read for all.
    ::fchmod(fd, shape.mode | 0444);
    errno = 0;
  }
}

namespace {

int OpenLockFile(const std::string& path, const std::string& guarded, bool& trusted) {
  trusted = false;
  struct stat g {};
  const bool shaped = !guarded.empty() && ::stat(guarded.c_str(), &g) == 0 && S_ISREG(g.st_mode);
  const AccessEntries guardedAcl = shaped ? AccessEntriesAt(guarded) : AccessEntries();
  // Whether the lock file `fd` has the writers' shape now.
  auto trustedNow = [&](int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (!shaped) return (st.st_mode & 0077) == 0 && AccessEntriesOf(fd).empty();
    return st.st_nlink == 1 &&
           HasLockShape(OwnersOf(st), AccessEntriesOf(fd), OwnersOf(g), guardedAcl);
  };
  // A file removed between the two opens (another client cleaning up) is made again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Made for its maker alone: no one else opens it before it has its shape.
    int fd = OpenRegular(path, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      if (shaped) GiveLockShape(fd, OwnersOf(g), guardedAcl);
      trusted = trustedNow(fd);
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = OpenExisting(path);
    if (fd >= 0) {
      trusted = trustedNow(fd);
      return fd;
    }
    if (errno != ENOENT) return -1;
  }
  return -1;
}

}  // namespace

HANDLE CreateFileLock(const std::string& path, const std::string& guarded, bool* trusted) {
  auto file = std::make_shared<LockFile>();
  bool orders = false;
  file->fd = OpenLockFile(path, guarded, orders);
  if (trusted) *trusted = orders;
  if (file->fd < 0) return 0;
  auto o = std::make_shared<detail::KernelObject>();
  o->kind = detail::KernelObject::Kind::Resource;
  o->resource = file;
  return detail::InsertObject(std::move(o));
}

int ReplaceLockFile(const std::string& path, const FileOwners& g, const AccessEntries& guardedAcl,
                    dev_t dev, ino_t ino) {
  // Named as a save's temporary of the lock file, with this process's host, PID namespace and id:
  // one a killed renewal leaves is removed at a later step (RemoveDeadTemporaries).
  std::string temporary = TemporaryStem(path) + "XXXXXX";
  // Made for this user alone (mode 0600): no one else opens it before it has its shape.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  GiveLockShape(fd, g, guardedAcl);
  int rc;
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  struct stat old {};
  int error = 0;
  if (rc != 0)
    error = errno;
  else if (::lstat(path.c_str(), &old) != 0 || old.st_dev != dev || old.st_ino != ino)
    error = ESTALE;  // another writer put its own in place meanwhile
  else if (::rename(temporary.c_str(), path.c_str()) != 0)
    error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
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
