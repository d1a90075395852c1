// The named file lock shared with another process: held by another holder it waits, a
// cancelled waiter ends at once, and CloseHandle frees it; a lock file made for a guarded file
// serves every user who may write that file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/filelock.h"
#include "platform/kernel.h"
#include "platform/thread.h"
#include "tests/support/AccessList.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/TempDir.h"
#include "tests/support/UserOfGroups.h"
#include "tests/support/WaitUntil.h"

namespace {

TEST(FileLock, WaitsForAnotherHolderAndEndsOnCancel) {
  TempDir dir("lock");
  const std::size_t handles = plat::LiveHandleCount();
  const plat::HANDLE lock = plat::CreateFileLock(dir / "NETWORKBK_1.lock");
  ASSERT_NE(lock, 0u);
  EXPECT_TRUE(plat::TryLockFileLock(lock));
  EXPECT_TRUE(plat::UnlockFileLock(lock));
  // Another holder (the player) has it: a try fails, a wait waits until it lets go.
  const int other = ::open((dir / "NETWORKBK_1.lock").c_str(), O_RDWR);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  EXPECT_FALSE(plat::TryLockFileLock(lock));
  std::atomic<bool> taken{false};
  const plat::HANDLE waiter = plat::CreateThread([&] {
    if (plat::LockFileLock(lock)) {
      taken = true;
      plat::UnlockFileLock(lock);
    }
    return 0u;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(taken.load());
  ::flock(other, LOCK_UN);
  EXPECT_EQ(plat::WaitForSingleObject(waiter, 2000), plat::WAIT_OBJECT_0);
  EXPECT_TRUE(taken.load());
  plat::CloseHandle(waiter);
  // A waiter that is cancelled ends at once without the lock.
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  const plat::HANDLE cancelled = plat::CreateThread([&] {
    plat::LockFileLock(lock);
    return 0u;
  });
  plat::CancelThread(cancelled, 31);
  EXPECT_EQ(plat::WaitForSingleObject(cancelled, 2000), plat::WAIT_OBJECT_0);
  plat::DWORD code = 0;
  plat::GetExitCodeThread(cancelled, &code);
  EXPECT_EQ(code, 31u);
  plat::CloseHandle(cancelled);
  ::close(other);
  // Closed like any handle; a closed or foreign handle is refused.
  EXPECT_TRUE(plat::CloseHandle(lock));
  EXPECT_FALSE(plat::LockFileLock(lock));
  const plat::HANDLE event = plat::CreateEvent(false, false);
  EXPECT_FALSE(plat::TryLockFileLock(event));
  plat::CloseHandle(event);
  EXPECT_EQ(plat::LiveHandleCount(), handles);
  EXPECT_EQ(plat::CreateFileLock(dir / "missing/x.lock"), 0u);
}

// A lock file made for a guarded file is one for those who may write that file: read and write
// for each class of its bits that has write (its owner's always), nothing for the others,
// whatever the umask; its maker's alone while the guarded file does not exist. One that stands is
// taken as it is, never widened nor narrowed on open (a descriptor opened while it was wider
// would keep holding it). A lock file of no guarded file stays this user's alone. The lock is
// trusted only where it has exactly the writers' shape, with one name.
TEST(FileLock, ALockFileForAGuardedFileTakesItsPermissions) {
  enum Trust { No, Yes };
  struct Case {
    const char* name;
    const char* guarded;  // "" for none
    int guardedMode;      // -1: the guarded file does not exist
    int lockBefore;       // -1: no lock file yet; otherwise its mode
    mode_t lockAfter;
    Trust trusted;
    bool hardLinked = false;  // the lock file is also another file of this user's
  };
  const mode_t umask = ::umask(022);
  const Case cases[] = {
      {"of nothing", "", -1, -1, 0600, Yes},
      {"of a shared list", "list", 0666, -1, 0666, Yes},
      {"of a group's list", "list", 0660, -1, 0660, Yes},
      {"of a list its readers may not write", "list", 0644, -1, 0600, Yes},
      // Its owner, the list's, may give the list write again: trusted whoever made it.
      {"of a read-only list", "list", 0444, -1, 0600, Yes},
      {"of a list not made yet", "list", -1, -1, 0600, Yes},
      {"narrower than the list's writers, taken as it is", "list", 0666, 0600, 0600, No},
      {"wider than the list's writers, taken as it is", "list", 0664, 0666, 0666, No},
      {"an earlier version's, readable by all", "list", 0644, 0644, 0644, No},
      {"of the writers' shape", "list", 0664, 0660, 0660, Yes},
      {"a hard link to a private file, taken as it is", "list", 0666, 0600, 0600, No, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("lockmode");
    const std::string guarded = c.guarded[0] != '\0' ? dir / c.guarded : std::string();
    const std::string path = dir / "list.lock";
    if (c.guardedMode >= 0) {
      TempDir::Write(guarded, "x");
      ASSERT_EQ(::chmod(guarded.c_str(), static_cast<mode_t>(c.guardedMode)), 0);
    }
    if (c.lockBefore >= 0) {
      TempDir::Write(path, "");
      ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.lockBefore)), 0);
    }
    const std::string other = dir / "private";
    if (c.hardLinked) {
      ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    }
    bool trusted = false;
    const plat::HANDLE lock = plat::CreateFileLock(path, guarded, &trusted);
    ASSERT_NE(lock, 0u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.lockAfter);
    EXPECT_EQ(trusted, c.trusted == Yes);
    if (c.hardLinked) {
      ASSERT_EQ(::stat(other.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.lockAfter);
    }
    EXPECT_TRUE(plat::TryLockFileLock(lock));
    plat::CloseHandle(lock);
  }
  ::umask(umask);
}

// A lock file of this user's made before its guarded file was given a group (the operator shares
// the list with a group later) is replaced by one of the writers' shape: the new one is given that
// group as well as its bits, where this user is in the group; where it is not, the new lock keeps
// this user's group, and its access list names the list's group (`group:<group>:rw`, nothing for
// its own group nor for others), so that the group's members may take it and nobody else.
TEST(FileLock, AReplacementForALockFileMadeBeforeTheListHadAGroupTakesTheGroup) {
  if (const std::string why = user_of_groups::NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  using user_of_groups::kNobody;
  using user_of_groups::kNoGroup;
  using user_of_groups::kSharedGroup;
  struct Case {
    const char* name;
    user_of_groups::User who;  // makes the lock file, then opens it for the list
    std::string after;         // the lock's "<uid>:<gid> <mode>"
    bool namesTheGroup;        // the lock's access list names the list's group
  };
  const std::string shared = std::to_string(kSharedGroup);
  const std::string nobody = std::to_string(kNobody);
  const Case cases[] = {
      {"root", {0, 0, {}}, "0:" + shared + " 0660", false},
      {"a member of the group",
       {kNobody, kNoGroup, {kSharedGroup}},
       nobody + ":" + shared + " 0660",
       false},
      {"not a member",
       {kNobody, kNoGroup, {}},
       nobody + ":" + std::to_string(kNoGroup) + " 0660",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ordinary_user::OpenFolder folder;
    const std::string list = folder.Folder() + "list";
    const std::string lock = list + ".lock";
    plat::JoinEndedThreads();
    const std::string made = user_of_groups::RunAs(c.who, [&] {
      const plat::HANDLE h = plat::CreateFileLock(lock);  // 0600, before the list
      if (!h) return std::string("not made");
      plat::CloseHandle(h);
      return std::string("made");
    });
    if (user_of_groups::NotTaken(made)) GTEST_SKIP() << made;
    ASSERT_EQ(made, "made");
    TempDir::Write(list, "x");
    ASSERT_EQ(::chown(list.c_str(), c.who.uid, kSharedGroup), 0);
    ASSERT_EQ(::chmod(list.c_str(), 0660), 0);
    if (const std::string why = access_list::WhyNone(list); c.namesTheGroup && !why.empty())
      GTEST_SKIP() << why;
    const std::string opened = user_of_groups::RunAs(c.who, [&] {
      struct stat old {
      }, g{};
      if (::stat(lock.c_str(), &old) != 0 || ::stat(list.c_str(), &g) != 0)
        return std::string("not found");
      const int fd = plat::ReplaceLockFile(lock, {g.st_uid, g.st_gid, g.st_mode & 07777},
                                           plat::AccessEntriesAt(list), old.st_dev, old.st_ino);
      if (fd < 0) return std::string("not replaced (") + std::strerror(errno) + ")";
      ::close(fd);
      return std::string("replaced");
    });
    EXPECT_EQ(opened, "replaced");
    EXPECT_EQ(user_of_groups::OwnerGroupMode(lock), c.after);
    EXPECT_EQ(access_list::Of(lock), c.namesTheGroup ? access_list::Naming(0600, {}, {kSharedGroup})
                                                     : std::vector<char>());
  }
}

// The lock file one user's client makes for a list is one every user who may write the list can
// take, and no one else: a member of the list's group where the list's owner, who made the lock,
// is not in it; a member of the list's group where the folder's setgid bit gave the lock another
// group first; a user the list's access list lets in; the list's owner, not in its group, where
// root or a member of the group made the lock. A user who may only read the list (others may read
// it) may not open the lock, so he can never hold every writer back.
TEST(FileLock, EveryUserWhoMayWriteTheListTakesTheLockAnotherMadeAndNoOneElse) {
  if (const std::string why = user_of_groups::NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  using user_of_groups::kNobody;
  using user_of_groups::kNoGroup;
  using user_of_groups::kSecondUser;
  using user_of_groups::kSharedGroup;
  struct Case {
    const char* name;
    mode_t folderMode;  // the folder is root's, of the group kSharedGroup
    gid_t listGroup;    // the list is nobody's, mode 0664
    bool accessList;    // the list lets kSecondUser in by its access list
    user_of_groups::User maker, taker;
    std::string lock;          // the lock's "<uid>:<gid> <mode>" once the maker's client made it
    std::vector<char> access;  // the lock's access list then (empty: none)
  };
  const user_of_groups::User owner{kNobody, kNoGroup, {}};
  const user_of_groups::User member{kSecondUser, kSecondUser, {kSharedGroup}};
  constexpr uid_t kReader = 65530;
  const user_of_groups::User reader{kReader, kReader, {}};
  const std::string nobody = std::to_string(kNobody) + ":" + std::to_string(kNoGroup);
  const std::string ofTheGroup = ":" + std::to_string(kSharedGroup);
  const Case cases[] = {
      {"the owner is not in the list's group", 0777, kSharedGroup, false, owner, member,
       nobody + " 0660", access_list::Naming(0600, {}, {kSharedGroup})},
      {"a setgid folder of another group",
       02777,
       kNoGroup,
       false,
       owner,
       {kSecondUser, kNoGroup, {}},
       nobody + " 0660",
       {}},
      {"an access list",
       0777,
       kNoGroup,
       true,
       owner,
       {kSecondUser, kSecondUser, {}},
       nobody + " 0660",
       access_list::Naming(0660, {kSecondUser}, {})},
      {"root made it",
       0777,
       kSharedGroup,
       false,
       {0, 0, {}},
       owner,
       std::to_string(kNobody) + ofTheGroup + " 0660",
       {}},
      {"a member made it", 0777, kSharedGroup, false, member, owner,
       std::to_string(kSecondUser) + ofTheGroup + " 0660",
       access_list::Naming(0660, {kNobody}, {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ordinary_user::OpenFolder folder;
    const std::string dir = folder.Folder().substr(0, folder.Folder().size() - 1);
    ASSERT_EQ(::chown(dir.c_str(), 0, kSharedGroup), 0);
    ASSERT_EQ(::chmod(dir.c_str(), c.folderMode), 0);
    const std::string list = folder.Folder() + "list";
    const std::string lock = list + ".lock";
    TempDir::Write(list, "x");
    ASSERT_EQ(::chown(list.c_str(), kNobody, c.listGroup), 0);
    ASSERT_EQ(::chmod(list.c_str(), 0664), 0);
    if (const std::string why = access_list::WhyNone(list); !why.empty()) GTEST_SKIP() << why;
    if (c.accessList) {
      const std::string why = access_list::Give(list, access_list::LettingIn(0664, {kSecondUser}));
      if (!why.empty()) GTEST_SKIP() << why;
    }
    auto take = [&] {
      const plat::HANDLE h = plat::CreateFileLock(lock, list);
      if (!h) return std::string("not opened (") + std::strerror(errno) + ")";
      const bool locked = plat::TryLockFileLock(h) != 0;
      plat::CloseHandle(h);
      return std::string(locked ? "locked" : "not locked");
    };
    plat::JoinEndedThreads();
    const std::string made = user_of_groups::RunAs(c.maker, take);
    if (user_of_groups::NotTaken(made)) GTEST_SKIP() << made;
    EXPECT_EQ(made, "locked");
    EXPECT_EQ(user_of_groups::OwnerGroupMode(lock), c.lock);
    EXPECT_EQ(access_list::Of(lock), c.access);
    EXPECT_EQ(user_of_groups::RunAs(c.taker, take), "locked");
    EXPECT_EQ(user_of_groups::RunAs(reader, take), "not opened (Permission denied)");
  }
}

// Something other than a regular file where the lock file goes (a FIFO, a folder) is refused at
// once, whatever this user may do with it, and left as it is: a FIFO of another user's that this
// user may only read, or only write, would hold a blocking open until someone opened its other
// end. Each open is tried on a thread of its own; one that does not return is let go by opening
// the FIFO's both ends, so that the test ends either way.
TEST(FileLock, ALockFileThatIsNoRegularFileIsRefusedAtOnce) {
  struct Case {
    const char* name;
    bool fifo;            // or a folder
    mode_t mode;          // root's, or this user's
    bool asOrdinaryUser;  // opened as the ordinary user
  };
  const Case cases[] = {
      {"this user's FIFO", true, 0600, false},
      {"another user's FIFO, only to be read", true, 0644, true},
      {"another user's FIFO, only to be written", true, 0622, true},
      {"a folder", false, 0700, false},
  };
  const ordinary_user::OpenFolder folder;
  const std::string guarded = folder.Folder() + "list";
  TempDir::Write(guarded, "x");
  ASSERT_EQ(::chmod(guarded.c_str(), 0666), 0);
  std::string notTaken;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Folder() + std::to_string(&c - cases) + ".lock";
    ASSERT_EQ(c.fifo ? ::mkfifo(path.c_str(), c.mode) : ::mkdir(path.c_str(), c.mode), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    std::atomic<bool> done{false};
    plat::HANDLE lock = 0;
    std::string why;
    std::thread opener([&] {
      std::optional<ordinary_user::FileAccessOnThisThread> access;
      if (c.asOrdinaryUser) access.emplace();
      if (access && !access->Taken()) {
        why = access->Why();
      } else {
        lock = plat::CreateFileLock(path, guarded);
      }
      done = true;
    });
    const bool prompt = WaitUntil([&] { return done.load(); });
    if (!prompt) {
      const int both = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
      if (both >= 0) ::close(both);
    }
    opener.join();
    if (!why.empty()) {
      notTaken = why;
      continue;
    }
    EXPECT_TRUE(prompt);
    EXPECT_EQ(lock, 0u);
    if (lock != 0) plat::CloseHandle(lock);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(c.fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode), true);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
  if (!notTaken.empty()) GTEST_SKIP() << "the ordinary user's cases: " << notTaken;
}

// Another user's lock file that this user may only read is taken through a read-only descriptor,
// and it is the same lock: while another holder has it, this user waits; one it cannot open at
// all fails with the reason.
TEST(FileLock, AnotherUsersLockFileThisUserMayOnlyReadIsTheSameLock) {
  if (const std::string why = ordinary_user::WhyNoOtherUser(); !why.empty()) GTEST_SKIP() << why;
  const ordinary_user::OpenFolder folder;
  const std::string readable = folder.Folder() + "readable.lock";
  const std::string closed = folder.Folder() + "closed.lock";
  TempDir::Write(readable, "");
  TempDir::Write(closed, "");
  ASSERT_EQ(::chmod(readable.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(closed.c_str(), 0600), 0);
  const int other = ::open(readable.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  plat::HANDLE lock = 0;
  int closedError = 0;
  {
    const ordinary_user::FileAccessOnThisThread access;
    if (!access.Taken()) {
      ::close(other);
      GTEST_SKIP() << access.Why();
    }
    lock = plat::CreateFileLock(readable, folder.Folder() + "list");
    EXPECT_EQ(plat::CreateFileLock(closed, folder.Folder() + "list"), 0u);
    closedError = errno;
  }
  EXPECT_EQ(closedError, EACCES);
  ASSERT_NE(lock, 0u);
  const bool taken = plat::TryLockFileLock(lock) != 0;
  const int error = errno;
  EXPECT_FALSE(taken);
  EXPECT_EQ(error, EWOULDBLOCK);
  ::flock(other, LOCK_UN);
  EXPECT_TRUE(plat::TryLockFileLock(lock));
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  plat::UnlockFileLock(lock);
  plat::CloseHandle(lock);
  ::close(other);
}

}  // namespace
