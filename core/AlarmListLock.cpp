#include "core/AlarmListLock.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/SystemConfig.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "platform/thread.h"

using namespace plat;

namespace {

std::atomic<void (*)(const char*, const std::string&)> g_seam{nullptr};

void Seam(const char* moment, const std::string& list) {
  if (void (*seam)(const char*, const std::string&) = g_seam.load()) seam(moment, list);
}

ListFileView ViewOfStat(const struct stat& st) {
  ListFileView v;
  v.exists = true;
  v.regular = S_ISREG(st.st_mode);
  v.names = st.st_nlink;
  v.device = st.st_dev;
  v.inode = st.st_ino;
  v.owners = {st.st_uid, st.st_gid, st.st_mode & 07777};
  return v;
}

// The view of the open file `fd`.
ListFileView ViewOfDescriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  ListFileView v = ViewOfStat(st);
  v.acl = AccessEntriesOf(fd);
  return v;
}

// Whether `path` names the file `fd` is open on, not through a link.
bool NamesTheFile(const std::string& path, int fd) {
  struct stat named {
  }, open{};
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Takes the flock of `fd` if it is free at once: 0, or the errno (EWOULDBLOCK while held).
int TryFlock(int fd) {
  int rc;
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return rc == 0 ? 0 : errno;
}

// Opens an existing lock file with whatever access this user has to it (the lock needs neither
// read nor write), without blocking and without following a link.
int OpenExistingLockFile(const std::string& path) {
  for (const int access : {O_RDWR, O_RDONLY, O_WRONLY}) {
    const int fd = OpenRegularFile(path, access | O_NOFOLLOW);
    if (fd >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS)) return fd;
  }
  return -1;
}

std::string UserName(uid_t uid) {
  passwd pw{}, *found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found)
    return std::string(found->pw_name) + " (" + std::to_string(uid) + ")";
  return "user " + std::to_string(uid);
}

}  // namespace

void SetAlarmListLockSeam(void (*seam)(const char* moment, const std::string& list)) {
  g_seam = seam;
}

ListFileView ViewOfFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  ListFileView v = ViewOfStat(st);
  if (v.regular) v.acl = AccessEntriesAt(path);
  return v;
}

ListOrder WhoOrdersTheList(const ListFileView& list, const ListFileView& lockFile,
                           bool keepsAccessLists) {
  if (!list.exists) return ListOrder::NoList;
  // The lock files beside two names of one list differ: only the list's own lock is one for all.
  if (!list.regular || list.names != 1) return ListOrder::ListFlock;
  if (!lockFile.exists || !lockFile.regular || lockFile.names != 1) return ListOrder::ListFlock;
  const LockShape shape =
      LockShapeFor(list.owners, list.acl, lockFile.owners.owner, lockFile.owners.group);
  if (!shape.entries.empty() && !keepsAccessLists) return ListOrder::ListFlock;
  // Its owner must write the list by what the list alone says (root, its owner, a user its access
  // list names): one a writer only through a group is a writer in one process's user database
  // and perhaps not in another's, and the two would wait for different locks.
  return HasLockShape(lockFile.owners, lockFile.acl, list.owners, list.acl)
             ? ListOrder::LockFileAlone
             : ListOrder::ListFlock;
}

AlarmListLock::AlarmListLock(const std::string& listPath, Waiter waiter, std::uint64_t boundMs)
    : listPath_(listPath), leaseBound_(GetTickCount64() + kBoundMs) {
  // The words of a failure are the write's own: through a link, they name where it points.
  if (!WriteTargetOf(listPath, target_)) {
    failure_ =
        WhereItFailed(listPath, std::string("no file can be reached (") + ReasonText(errno) + ")");
    target_ = listPath;
    return;
  }
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // The same words as for a lock file that is no regular file.
    failure_ = NotARegularFile();
    return;
  }
  lockFile_ = target_ + ".lock";
  givesWay_ = waiter == Waiter::Page;
  endFd_ = givesWay_ ? TheEndsDescriptor() : -1;
  deadline_ = GetTickCount64() + boundMs;
  try {
    TakeWithin();
  } catch (...) {
    Release();
    throw;
  }
}

AlarmListLock::~AlarmListLock() { Release(); }

bool AlarmListLock::TakeWithin() {
  held_ = false;
  waiting_ = WaitingFor::Nothing;
  int again = 0;
  for (;;) {
    const Step step = Look();
    if (step == Step::Held) {
      held_ = true;
      stamped_ = !missing_ && StampFile(target_, stamp_);
      Seam("held", listPath_);
      return true;
    }
    if (step == Step::Failed) return false;
    // A look that found the files changed under it looks again at once, a few times.
    if (step == Step::Again && ++again < 64) continue;
    again = 0;
    if (GetTickCount64() >= deadline_) {
      // A lock file that by the rule alone orders the writers, which this process cannot open, is
      // told as what it is.
      if (waiting_ == WaitingFor::UnopenableLockFile) failure_ = UnopenableWords();
      Release();
      return false;
    }
    if (givesWay_ && TheEndHasBegun()) {
      cut_ = true;
      Release();
      return false;
    }
    Seam("waiting", listPath_);
    CheckCancel();
    pollfd p{endFd_, POLLIN, 0};
    ::poll(&p, endFd_ >= 0 ? 1 : 0, 1);
  }
}

// Opens the list for writing: Held when opened or missing (listFd_ negative), Failed where this
// user may not write it or it cannot be opened.
AlarmListLock::Step AlarmListLock::OpenList() {
  listFd_ = OpenRegularFile(target_, O_WRONLY | O_NOFOLLOW);
  if (listFd_ >= 0) return Step::Held;
  const int error = errno;
  if (error == ENOENT) return Step::Held;
  if (error == EACCES || error == EPERM || error == EROFS)
    return Fail("this user may not write it", error);
  if (error == kNotARegularFileError) {
    failure_ = NotARegularFile();
    return Step::Failed;
  }
  return Fail("the list could not be opened", error);
}

// One look at the list and its lock file: takes what the rule says (the lock file, then the list's
// flock, wherever either is waited for), and answers Held once this step holds what the rule says
// now.
AlarmListLock::Step AlarmListLock::Look() {
  if (listFd_ < 0) {
    if (const Step s = OpenList(); s != Step::Held) return s;
    if (listFd_ < 0) {
      // The list does not stand: it is made whole with no lock (Write), so nothing is held.
      LetGoOfTheLockFile();
      missing_ = true;
      return Step::Held;
    }
  }
  missing_ = false;
  // The list's name may lead to another file by now (a rewrite renamed a new list over it, or it
  // was set aside): that one is opened in its place.
  const ListFileView list = ViewOfDescriptor(listFd_);
  if (!NamesTheFile(target_, listFd_)) {
    LetGoOfTheList();
    return Step::Again;
  }
  const ListFileView lock = ViewOfFile(lockFile_);
  if (lock.exists && !lock.regular) {
    // Something put where the lock file goes is told, never worked around.
    LetGoOfTheLockFile();
    failure_ = WhereItFailed(listPath_, "its lock file " + lockFile_ + " is not a regular file");
    return Step::Failed;
  }
  const ListOrder order = WhoOrdersTheList(list, lock, KeepsAccessLists(listFd_));
  // A lock file held or opened whose name now leads elsewhere (replaced, removed) is let go.
  if (lockFd_ >= 0 && !NamesTheFile(lockFile_, lockFd_)) LetGoOfTheLockFile();
  if (lockFd_ < 0) {
    if (!lock.exists) {
      // Made for this user alone; it is given the writers' shape by a replacement in this step,
      // once it is held with the list's flock.
      lockFd_ = OpenRegularFile(lockFile_, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
      if (lockFd_ < 0 && errno == EEXIST) return Step::Again;
    } else {
      lockFd_ = OpenExistingLockFile(lockFile_);
      if (lockFd_ < 0 && errno == ENOENT) return Step::Again;
      if (lockFd_ < 0) {
        unopenableError_ = errno;
        unopenableOwner_ = lock.owners.owner;
      }
    }
  }
  if (order == ListOrder::LockFileAlone) {
    if (lockFd_ < 0) {
      // By the rule this user's writer should open it: taken as held, never written beside.
      LetGoOfTheListsFlock();
      waiting_ = WaitingFor::UnopenableLockFile;
      return Step::Wait;
    }
    if (!lockHeld_) {
      // The lock file before the list's flock: nobody holding the flock waits for the lock file.
      LetGoOfTheListsFlock();
      if (const int error = TryFlock(lockFd_); error == EWOULDBLOCK) {
        waiting_ = WaitingFor::LockFile;
        return Step::Wait;
      } else if (error != 0) {
        LetGoOfTheLockFile();
        return Fail("its lock file " + lockFile_ + " could not be locked", error);
      }
      lockHeld_ = true;
      // Looked at again with it held: its name still leads to it, and what the rule says now.
      return Step::Again;
    }
    // The list's flock is taken too only where it is free at once.
    if (!flockHeld_ && TryFlock(listFd_) == 0) {
      flockHeld_ = true;
      return Step::Again;
    }
  } else {
    // The list's flock alone orders the writers. The lock file is taken only where it is free at
    // once, never waited for: whoever holds it (a user who may only read the list, through a lock
    // file without the writers' shape) keeps no writer back. Taken, it is put right in this step;
    // held by another, it is left for a later step. Taking it before the list's flock keeps the
    // one order (lock file, then list) for every wait; taking it while the flock is held waits
    // for nothing.
    if (lockFd_ >= 0 && !lockHeld_) {
      if (TryFlock(lockFd_) == 0) {
        lockHeld_ = true;
        return Step::Again;
      }
    }
    if (!flockHeld_) {
      const int error = TryFlock(listFd_);
      if (error == 0) {
        flockHeld_ = true;
        return Step::Again;
      }
      if (error != EWOULDBLOCK) return Fail("the list could not be locked", error);
      waiting_ = WaitingFor::ListFlock;
      return Step::Wait;
    }
    if (list.names == 1) PutRightTheLockFile(list, lock);
  }
  // What a rewrite or a renewal killed in its step left: only this user's, dead by what every
  // writer sees alike (plat::TemporaryIsDead: a pid decides only in this host's PID namespace).
  RemoveDeadTemporaries(target_);
  RemoveDeadTemporaries(lockFile_);
  waiting_ = WaitingFor::Nothing;
  return Step::Held;
}

// Under the list's flock and the lock file, where the lock file does not have the writers' shape:
// a new one is made beside it with that shape, locked, and renamed over the one held. A holder of
// a descriptor of the old one, opened while it was open to others, then holds nothing a writer
// takes; a writer that has the old one open finds at its next look that its name leads elsewhere,
// and lets it go.
void AlarmListLock::PutRightTheLockFile(const ListFileView& list, const ListFileView& lock) {
  if (!lockHeld_ || !flockHeld_) return;
  if (lock.names == 1 && HasLockShape(lock.owners, lock.acl, list.owners, list.acl)) return;
  // Only a lock file of a user who writes the list by what the list alone says orders the writers
  // alone: one of this user's would not, and is not made in its place.
  if (!WritesByTheFileAlone(::geteuid(), list.owners, list.acl)) return;
  // A shape that needs an access list where the file system keeps none: no lock file can have it.
  const LockShape shape = LockShapeFor(list.owners, list.acl, ::geteuid(), list.owners.group);
  if (!shape.entries.empty() && !KeepsAccessLists(lockFd_)) return;
  struct stat held {};
  if (::fstat(lockFd_, &held) != 0) return;
  const int renewed = ReplaceLockFile(lockFile_, list.owners, list.acl, held.st_dev, held.st_ino);
  if (renewed < 0) return;
  ::close(lockFd_);
  lockFd_ = renewed;
  lockHeld_ = true;
}

std::string AlarmListLock::NotARegularFile() const {
  return target_ == listPath_ ? "it is not a regular file"
                              : "it is a link to " + target_ + ", which is not a regular file";
}

AlarmListLock::Step AlarmListLock::Fail(const std::string& what, int error) {
  failure_ = WhereItFailed(listPath_, what + " (" + ReasonText(error) + ")");
  return Step::Failed;
}

std::string AlarmListLock::UnopenableWords() const {
  return WhereItFailed(listPath_, "this program may write it but may not open its lock file " +
                                      lockFile_ + " (" + ReasonText(unopenableError_) +
                                      "), which orders its writers; the lock file's owner " +
                                      UserName(unopenableOwner_) + " or root may mend it");
}

std::string AlarmListLock::HeldWords() const {
  std::string words = kAlarmListLockHeld;
  // The list's own flock is the one lock waited for that a user who may only read the list can
  // take (any descriptor of the list takes it): held, it may be by such a user.
  if (waiting_ == WaitingFor::ListFlock) words += kAlarmListFlockHeldWords;
  return words;
}

void AlarmListLock::LetGoOfTheLockFile() {
  if (lockFd_ >= 0) ::close(lockFd_);  // frees its lock
  lockFd_ = -1;
  lockHeld_ = false;
}

void AlarmListLock::LetGoOfTheListsFlock() {
  if (flockHeld_) ::flock(listFd_, LOCK_UN);
  flockHeld_ = false;
}

void AlarmListLock::LetGoOfTheList() {
  if (listFd_ >= 0) ::close(listFd_);  // frees the list's flock
  listFd_ = -1;
  flockHeld_ = false;
}

void AlarmListLock::Release() {
  LetGoOfTheList();
  LetGoOfTheLockFile();
  held_ = false;
}

// A rewrite's last look at the rule before it commits.
std::string AlarmListLock::BeforeCommit() {
  Seam("before commit", listPath_);
  const bool flockNamed = flockHeld_ && listFd_ >= 0 && NamesTheFile(target_, listFd_);
  const bool lockNamed = lockHeld_ && lockFd_ >= 0 && NamesTheFile(lockFile_, lockFd_);
  if (!flockNamed || !lockNamed) {
    const ListFileView list = ViewOfFile(target_);
    const ListFileView lock = ViewOfFile(lockFile_);
    const bool keeps = listFd_ < 0 || KeepsAccessLists(listFd_);
    const ListOrder order = WhoOrdersTheList(list, lock, keeps);
    // Where the lock file now alone orders the writers, the step must hold the one named (a
    // writer under the list's flock alone that did not get it: the shapes changed meanwhile);
    // where the list's flock orders them, it takes that where it is free at once. Otherwise the
    // step lets go of what it holds and takes what the rule says, waiting within what is left of
    // its bound (Retake), with no lock of the program's own held.
    const bool holdsWhatOrders =
        order == ListOrder::LockFileAlone ? lockNamed : flockNamed || TryTheListsFlock();
    if (!holdsWhatOrders) {
      retake_ = true;
      changed_ = true;
      return order == ListOrder::LockFileAlone ? "its lock file is held"
                                               : "the list's own lock is held";
    }
  }
  // The list must still be the one read: a writer on another lock may have written it meanwhile.
  FileStamp now;
  if (!stamped_ || !StampFile(target_, now) || !(now == stamp_)) {
    stamped_ = StampFile(target_, stamp_);
    changed_ = true;
    return "the list changed meanwhile";
  }
  return {};
}

// Takes the list's own flock where it is free at once, on the file the list's name leads to.
bool AlarmListLock::TryTheListsFlock() {
  for (int look = 0; look < 4; ++look) {
    if (listFd_ < 0 || !NamesTheFile(target_, listFd_)) {
      LetGoOfTheList();
      listFd_ = OpenRegularFile(target_, O_WRONLY | O_NOFOLLOW);
      if (listFd_ < 0) return false;
    }
    if (TryFlock(listFd_) != 0) return false;
    if (NamesTheFile(target_, listFd_)) {
      flockHeld_ = true;
      return true;
    }
    LetGoOfTheList();
  }
  return false;
}

// A list about to be made from `temporary`: its lock file is given the writers' shape for it
// before the list takes its name (made where missing; replaced where it has another shape, an
// earlier version's or one left by a user who may not write the list).
std::string AlarmListLock::ShapeLockFileFrom(const std::string& temporary) {
  struct stat made {};
  if (::stat(temporary.c_str(), &made) != 0) return {};
  const FileOwners owners{made.st_uid, made.st_gid, made.st_mode & 07777};
  const AccessEntries acl = AccessEntriesAt(temporary);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int fd = OpenRegularFile(lockFile_, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      GiveLockShape(fd, owners, acl);
      ::close(fd);
      break;
    }
    // No lock file can be made here (the folder): the list's flock orders its writers.
    if (errno != EEXIST) break;
    const ListFileView lock = ViewOfFile(lockFile_);
    if (!lock.exists) continue;
    if (!lock.regular)
      return WhereItFailed(listPath_, "its lock file " + lockFile_ + " is not a regular file");
    if (lock.names != 1 || !HasLockShape(lock.owners, lock.acl, owners, acl)) {
      // Nobody orders writers of a list that does not stand by it: it is replaced as it is.
      const int renewed = ReplaceLockFile(lockFile_, owners, acl, lock.device, lock.inode);
      if (renewed >= 0) ::close(renewed);
    }
    break;
  }
  Seam("making", listPath_);
  return {};
}

AlarmListLock::Commit AlarmListLock::Write(const std::vector<std::uint8_t>& image,
                                           const std::string& like) {
  auto again = [this] {
    // Another writer made the list, or it stands now where the step found none: the step's
    // normal path is taken (Retake).
    Release();
    retake_ = true;
    return Commit::Again;
  };
  if (!held_) {
    SetLastWriteFailure(!failure_.empty() ? failure_ : HeldWords());
    return Commit::Failed;
  }
  // Each round is a read and a write of the step's own; a list that changes under every one of
  // them (another program rewriting it on end) ends the step.
  if (++rounds_ > kMaxRounds) {
    SetLastWriteFailure(WhereItFailed(
        listPath_, "it changed under each of " + std::to_string(kMaxRounds) + " rewrites"));
    return Commit::Failed;
  }
  struct stat st {};
  const bool stands = ::stat(target_.c_str(), &st) == 0;
  if (!stands) {
    const plat::BeforeCommit shape = [this](const std::string& temporary) {
      return ShapeLockFileFrom(temporary);
    };
    if (WriteFileIfMissing(listPath_, image.data(), image.size(), like, shape)) {
      Seam("made", listPath_);
      return Commit::Written;
    }
    if (LastWriteExisted()) return again();
    return Commit::Failed;
  }
  // A list that stands where the step found none, or one made meanwhile where a new list was to
  // take the place of one set aside: another writer's, never written over.
  if (missing_ || !like.empty()) return again();
  const plat::BeforeCommit look = [this](const std::string&) { return this->BeforeCommit(); };
  changed_ = false;
  if (WriteFileKeepingOwner(listPath_, image.data(), image.size(), look)) {
    stamped_ = StampFile(target_, stamp_);
    return Commit::Written;
  }
  if (LastWriteHeldBack() && changed_) {
    if (retake_) Release();
    return Commit::Again;
  }
  return Commit::Failed;
}

bool AlarmListLock::Retake() {
  if (!retake_) return held_;
  retake_ = false;
  Release();
  try {
    return TakeWithin();
  } catch (...) {
    Release();
    throw;
  }
}
