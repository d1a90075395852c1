#include "platform/filelock.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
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

struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t perm = 0;
  std::uint32_t id = kNoId;
  bool operator==(const Entry&) const = default;
};

// The access list of `path` (by name, or of `fd` where it is not negative); empty where it has none
// (or the file system keeps none): its mode alone decides.
std::vector<Entry> Of(const std::string& path, int fd = -1) {
  std::vector<Entry> entries;
  std::vector<std::uint8_t> bytes(4096);
  const ssize_t n = fd >= 0 ? ::fgetxattr(fd, kName, bytes.data(), bytes.size())
                            : ::getxattr(path.c_str(), kName, bytes.data(), bytes.size());
  if (n < 4 || (n - 4) % 8 != 0) return entries;
  ByteReader in(bytes.data(), static_cast<std::size_t>(n));
  std::uint32_t version = 0;
  if (!in.U32(version) || version != 2) return entries;
  for (Entry e; in.U16(e.tag) && in.U16(e.perm) && in.U32(e.id);) entries.push_back(e);
  return entries;
}

std::vector<std::uint8_t> Encode(const std::vector<Entry>& entries) {
  std::vector<std::uint8_t> bytes(4 + 8 * entries.size());
  ByteWriter out(bytes.data(), bytes.size());
  out.U32(2);
  for (const Entry& e : entries) {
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

Writers WritersOf(const struct stat& g, const std::vector<acl::Entry>& list) {
  Writers w;
  w.owner = (g.st_mode & S_IWUSR) != 0;
  w.other = (g.st_mode & S_IWOTH) != 0;
  if (list.empty()) {
    w.group = (g.st_mode & S_IWGRP) != 0;
    return w;
  }
  std::uint16_t mask = 7;
  for (const acl::Entry& e : list)
    if (e.tag == acl::kMask) mask = e.perm;
  for (const acl::Entry& e : list) {
    const bool writes = (e.perm & mask & acl::kWrite) != 0;
    if (e.tag == acl::kGroupObj) w.group = writes;
    if (e.tag == acl::kUser && writes) w.users.push_back(e.id);
    if (e.tag == acl::kGroup && writes) w.groups.push_back(e.id);
  }
  return w;
}

// Whether user `uid` is in group `gid` by the user database (its primary group or a member's
// entry); a user the database does not know is in no group.
bool InGroup(uid_t uid, gid_t gid) {
  passwd pw{}, *found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  if (pw.pw_gid == gid) return true;
  int n = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
    groups.resize(static_cast<std::size_t>(n));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(n));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// Whether every member of group `gid` may write the guarded file `g`.
bool WritingGroup(gid_t gid, const struct stat& g, const Writers& w) {
  return w.other || (w.group && gid == g.st_gid) ||
         std::find(w.groups.begin(), w.groups.end(), gid) != w.groups.end();
}

// Whether user `uid` may write the guarded file `g`.
bool WritingUser(uid_t uid, const struct stat& g, const Writers& w) {
  if (uid == 0 || w.other || (w.owner && uid == g.st_uid)) return true;
  if (std::find(w.users.begin(), w.users.end(), uid) != w.users.end()) return true;
  if (w.group && InGroup(uid, g.st_gid)) return true;
  return std::any_of(w.groups.begin(), w.groups.end(),
                     [uid](gid_t gid) { return InGroup(uid, gid); });
}

// Whether the lock file `lock` (with its access list) orders the writers of `g` alone: its owner
// may write `g`, and every class or entry of the lock that lets its holder open it (read or
// write: either takes the lock) is one of `g`'s writers. With no guarded file (`g` null), a lock
// open to its owner alone.
bool OnlyWritersOpen(const struct stat& lock, const std::vector<acl::Entry>& lockAcl,
                     const struct stat* g, const std::vector<acl::Entry>& guardedAcl) {
  if (!g) return (lock.st_mode & 0077) == 0;
  const Writers w = WritersOf(*g, guardedAcl);
  if (!WritingUser(lock.st_uid, *g, w)) return false;
  constexpr std::uint16_t opens = acl::kRead | acl::kWrite;
  if (lockAcl.empty()) {
    if ((lock.st_mode & 0060) != 0 && !WritingGroup(lock.st_gid, *g, w)) return false;
    return (lock.st_mode & 0006) == 0 || w.other;
  }
  std::uint16_t mask = 7;
  for (const acl::Entry& e : lockAcl)
    if (e.tag == acl::kMask) mask = e.perm;
  for (const acl::Entry& e : lockAcl) {
    const bool masked = e.tag == acl::kUser || e.tag == acl::kGroup || e.tag == acl::kGroupObj;
    if ((e.perm & (masked ? mask : 7) & opens) == 0) continue;
    if (e.tag == acl::kUser && !WritingUser(e.id, *g, w)) return false;
    if (e.tag == acl::kGroup && !WritingGroup(e.id, *g, w)) return false;
    if (e.tag == acl::kGroupObj && !WritingGroup(lock.st_gid, *g, w)) return false;
    if (e.tag == acl::kOther && !w.other) return false;
  }
  return true;
}

// Whether the open lock file `fd` is trusted now (OnlyWritersOpen).
bool TrustedNow(int fd, const struct stat* g, const std::vector<acl::Entry>& guardedAcl) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return OnlyWritersOpen(st, acl::Of(std::string(), fd), g, guardedAcl);
}

// What a lock file of the guarded file `g` is given: permission bits and, where those cannot say
// who may write `g` (the lock is not of `g`'s owner and group, or `g` has an access list naming
// users or groups), an access list. Read and write for every class and entry that may write `g`
// and nothing for anyone else; the lock file's own owner always has read and write (it may change
// the bits at will anyway). `lock` is the lock file's owner and group.
struct Shape {
  mode_t mode = 0;
  std::vector<acl::Entry> entries;  // empty: the bits alone
};

Shape ShapeFor(const struct stat& g, const std::vector<acl::Entry>& guardedAcl,
               const struct stat& lock) {
  const Writers w = WritersOf(g, guardedAcl);
  constexpr std::uint16_t rw = acl::kRead | acl::kWrite;
  std::vector<acl::Entry> named;
  auto name = [&named, &lock](std::uint16_t tag, std::uint32_t id) {
    if (tag == acl::kUser && id == lock.st_uid) return;  // the lock's owner has its own entry
    if (std::none_of(named.begin(), named.end(),
                     [&](const acl::Entry& e) { return e.tag == tag && e.id == id; }))
      named.push_back({tag, rw, id});
  };
  bool groupObj = false;
  if (w.owner) name(acl::kUser, g.st_uid);
  if (w.group) {
    if (g.st_gid == lock.st_gid)
      groupObj = true;
    else
      name(acl::kGroup, g.st_gid);
  }
  for (const uid_t user : w.users) name(acl::kUser, user);
  for (const gid_t group : w.groups) {
    if (group == lock.st_gid)
      groupObj = true;
    else
      name(acl::kGroup, group);
  }
  Shape s;
  const mode_t groupBits = groupObj ? 0060 : 0;
  const mode_t otherBits = w.other ? 0006 : 0;
  if (named.empty()) {
    s.mode = 0600 | groupBits | otherBits;
    return s;
  }
  std::sort(named.begin(), named.end(), [](const acl::Entry& a, const acl::Entry& b) {
    return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
  });
  s.entries.push_back({acl::kUserObj, rw, acl::kNoId});
  for (const acl::Entry& e : named)
    if (e.tag == acl::kUser) s.entries.push_back(e);
  s.entries.push_back({acl::kGroupObj, static_cast<std::uint16_t>(groupObj ? rw : 0), acl::kNoId});
  for (const acl::Entry& e : named)
    if (e.tag == acl::kGroup) s.entries.push_back(e);
  s.entries.push_back({acl::kMask, rw, acl::kNoId});
  s.entries.push_back({acl::kOther, static_cast<std::uint16_t>(w.other ? rw : 0), acl::kNoId});
  s.mode = 0660 | otherBits;  // the group's bits are the mask's
  return s;
}

// Gives the lock file `fd` the owner and group of the guarded file `g` as far as this process
// may (root both; any user the group where it is in it).
void GiveOwners(int fd, const struct stat& g) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  if (st.st_uid == g.st_uid && st.st_gid == g.st_gid) return;
  if (::fchown(fd, g.st_uid, g.st_gid) == 0) return;
  if (st.st_gid != g.st_gid && ::fchown(fd, static_cast<uid_t>(-1), g.st_gid) != 0) errno = 0;
}

// Gives the lock file `fd` (this user's) the owners of the guarded file `g` as far as this user
// may, then exactly the shape ShapeFor answers for the owners it has then (a change of owners may
// clear mode bits, so the bits come after). Where the lock needs an access list and its file
// system keeps none, the lock is read for all as well: a read-only descriptor takes the lock, so
// every user who may write `g` may still take it (the group's members of a list whose group the
// lock cannot have), and it holds no byte.
void ShapeLikeGuarded(int fd, const struct stat& g, const std::vector<acl::Entry>& guardedAcl) {
  GiveOwners(fd, g);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  const Shape shape = ShapeFor(g, guardedAcl, st);
  const std::vector<acl::Entry> had = acl::Of(std::string(), fd);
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

int OpenLockFile(const std::string& path, const std::string& guarded, bool& trusted) {
  trusted = false;
  struct stat g {};
  const bool shaped = !guarded.empty() && ::stat(guarded.c_str(), &g) == 0 && S_ISREG(g.st_mode);
  const std::vector<acl::Entry> guardedAcl = shaped ? acl::Of(guarded) : std::vector<acl::Entry>();
  const struct stat* guardedSt = shaped ? &g : nullptr;
  // A file removed between the two opens (another client cleaning up) is made again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Made for its maker alone: no one else opens it before it has its shape.
    int fd = OpenRegular(path, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      if (shaped) ShapeLikeGuarded(fd, g, guardedAcl);
      trusted = TrustedNow(fd, guardedSt, guardedAcl);
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = OpenExisting(path);
    if (fd >= 0) {
      // Trusted only as it was found and as it is left: a descriptor opened while it was open to
      // others may still be held.
      trusted = TrustedNow(fd, guardedSt, guardedAcl);
      // A lock file of this user's with no other name is given the shape again (the list's
      // owners, bits or access list may have changed since it was made); one that is a hard link
      // to another file is taken as it is: its owners and bits are that other file's too.
      struct stat st {};
      if (shaped && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && st.st_nlink == 1) {
        ShapeLikeGuarded(fd, g, guardedAcl);
        trusted = trusted && TrustedNow(fd, guardedSt, guardedAcl);
      }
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

HANDLE RenewFileLock(const std::string& path, const std::string& guarded, dev_t dev, ino_t ino) {
  struct stat g {};
  if (guarded.empty() || ::stat(guarded.c_str(), &g) != 0 || !S_ISREG(g.st_mode)) {
    errno = ENOENT;
    return 0;
  }
  const std::vector<acl::Entry> guardedAcl = acl::Of(guarded);
  std::string temporary = path + ".XXXXXX";
  // Made for this user alone (mode 0600): no one else opens it before it has its shape.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return 0;
  ShapeLikeGuarded(fd, g, guardedAcl);
  int rc;
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  struct stat old {};
  int error = 0;
  if (!TrustedNow(fd, &g, guardedAcl))
    error = EACCES;
  else if (rc != 0)
    error = errno;
  else if (::lstat(path.c_str(), &old) != 0 || old.st_dev != dev || old.st_ino != ino)
    error = ESTALE;  // another writer put its own in place meanwhile
  else if (::rename(temporary.c_str(), path.c_str()) != 0)
    error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    ::close(fd);
    errno = error;
    return 0;
  }
  auto file = std::make_shared<LockFile>();
  file->fd = fd;
  auto o = std::make_shared<detail::KernelObject>();
  o->kind = detail::KernelObject::Kind::Resource;
  o->resource = file;
  return detail::InsertObject(std::move(o));
}

void ShapeFileLock(HANDLE lock, const std::string& guarded) {
  const auto file = FileOf(lock);
  struct stat g {
  }, st{};
  if (!file || guarded.empty() || ::stat(guarded.c_str(), &g) != 0 || !S_ISREG(g.st_mode)) return;
  if (::fstat(file->fd, &st) != 0 || st.st_uid != ::geteuid() || st.st_nlink != 1) return;
  ShapeLikeGuarded(file->fd, g, acl::Of(guarded));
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
