// The alarm list's writers' lock: which lock orders every writer of one list, and one writer's
// step under it (its read, its merge and its rewrite), whichever user runs each client.
//
// One rule, read from the files alone, so that every writer, in whatever container, sandbox or
// host it runs, finds the same answer: the list's names, owner, group, mode bits and access list,
// its lock file's (the file "<list>.lock" beside the file the list is written to), and whether
// their file system keeps access lists. Nothing a process alone sees decides it: no user database
// (who is in which group), no groups of the process. The lock file alone orders the writers only
// where the list stands with one name and the lock file is a regular file of one name whose shape
// is exactly the writers' lock's for that list (plat::HasLockShape: read and write for each class
// and entry that may write the list, nothing for anyone else) and whose owner is root, the list's
// owner, or a user the list's access list names with write (plat::WritesByTheFileAlone); its
// holder takes the list's flock too, only where it is free at once. Everywhere else, wherever
// group membership would decide among them, the list's own flock alone orders them: every writer
// waits for it, and takes the lock file too only where it is free at once, never waiting for it,
// so that whoever holds a lock file without the writers' shape keeps no writer back. Any user who
// may read the list can take its flock, and so hold its writers back (HeldWords says so). A
// writer that got both puts a lock file without the writers' shape right in that step, where it
// is root, the list's owner or a user the list's access list names (a lock file of another writer
// would not order them alone); one held by another is left for a later step. Wherever a writer
// waits, the order is one for all (the lock file, then the list's flock), so no deadlock. Where
// the list does not stand, it is made whole at once without any lock (plat::WriteFileIfMissing),
// its lock file given the writers' shape from the new list before the list takes its name.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/filelock.h"
#include "platform/fileopen.h"
#include "platform/files.h"

// What the rule reads of one file (the list, or its lock file), by name, not through a link.
struct ListFileView {
  bool exists = false;
  bool regular = false;
  nlink_t names = 0;
  dev_t device = 0;
  ino_t inode = 0;
  plat::FileOwners owners;
  plat::AccessEntries acl;
};
ListFileView ViewOfFile(const std::string& path);

enum class ListOrder {
  NoList,         // the list does not stand: it is made whole, with no lock
  LockFileAlone,  // the lock file orders every writer; its holder takes the list's flock where free
  ListFlock,      // the list's own flock orders every writer; the lock file is taken too where free
};
// The rule: which lock orders every writer of the list `list` whose lock file is `lockFile`.
ListOrder WhoOrdersTheList(const ListFileView& list, const ListFileView& lockFile,
                           bool keepsAccessLists);

// What HeldWords adds to kAlarmListLockHeld where the list's own flock orders the writers.
inline constexpr const char* kAlarmListFlockHeldWords =
    " (the list's own lock orders its writers here, and any user who may read the list can hold "
    "it; its lock file is put right at the first step that gets both locks, of root, the list's "
    "owner or a user its access list names)";

// One writer's step on the list: held from the constructor (within the bound) to the end of its
// life. A user who may not write the list takes no lock and makes no lock file: the step fails at
// once in words that say so. Only regular files are taken, and no open blocks: a FIFO where the
// list or its lock file goes is refused at once.
class AlarmListLock {
 public:
  static constexpr std::uint64_t kBoundMs = 10000;
  // Whose wait it is: the page's (on the GUI thread) gives way to the end, which then waits for
  // nobody; the list's writer and the end's own flush keep their bound.
  enum class Waiter { Page, Writer };

  // The bound runs on the program's clock (a test's clock in tests); the locks are looked at every
  // real millisecond. The page's wait between two looks polls the end's descriptor, so it ends at
  // once when the end begins (or had begun) and the step is given up (Cut).
  AlarmListLock(const std::string& listPath, Waiter waiter, std::uint64_t boundMs = kBoundMs);
  ~AlarmListLock();
  AlarmListLock(const AlarmListLock&) = delete;
  AlarmListLock& operator=(const AlarmListLock&) = delete;

  // The step may go on: read the list, then Write what it is to hold.
  bool Held() const { return held_; }
  // The page's wait gave way to the end: the step is given up, nothing of the list touched.
  bool Cut() const { return cut_; }
  // Why the list cannot be written at all, or not under its lock (the step given up, the list
  // untouched); empty otherwise. Neither held nor failed nor cut: another program kept the lock
  // past the bound (HeldWords).
  const std::string& Failure() const { return failure_; }
  // The words for a lock kept past the bound: kAlarmListLockHeld, and where the lock waited for is
  // the list's own flock, which any user who may read the list can hold, that it orders the
  // writers, that such a user can hold it, and when the lock file is put right
  // (kAlarmListFlockHeldWords).
  std::string HeldWords() const;
  // The file the list is written to: the list, or the file its link names.
  const std::string& Target() const { return target_; }

  enum class Commit {
    Written,  // the list holds `image`
    Failed,   // plat::LastWriteFailure says why (LastWriteMayHoldChange: whether it may hold it)
    Again,    // the list changed meanwhile (or another writer made it, or the rule now says a lock
              // the step did not hold): Retake, then read it again, merge and Write again
  };
  // Writes `image` as the list. A list that stands keeps its owner, group, mode, access list and
  // names (plat::WriteFileKeepingOwner); just before the commit the rule is looked at again
  // where this step does not hold both locks: where it now says the list's flock and this step
  // does not hold it, the flock is taken where it is free at once, or else the step lets go and
  // answers Again, to take what the rule says (Retake), as it does where the rule now says the
  // lock file alone and this step does not hold the one named; a list changed since the step was
  // held answers Again. A list that does not stand is made (plat::WriteFileIfMissing, with the
  // shape of `like` where given); another writer that made it first answers Again. Write itself
  // never waits.
  Commit Write(const std::vector<std::uint8_t>& image, const std::string& like = {});
  // After Again: takes what the rule says now, waiting within what is left of the bound (the
  // caller holds no lock of its own across it); false (Failure, HeldWords, Cut) where it could not.
  bool Retake();

 private:
  enum class Step { Held, Wait, Again, Failed };
  enum class WaitingFor { Nothing, LockFile, UnopenableLockFile, ListFlock };

  bool TakeWithin();
  Step Look();
  Step OpenList();
  Step Fail(const std::string& what, int error);
  std::string NotARegularFile() const;
  void PutRightTheLockFile(const ListFileView& list, const ListFileView& lock);
  std::string BeforeCommit();
  bool TryTheListsFlock();
  std::string ShapeLockFileFrom(const std::string& temporary);
  std::string UnopenableWords() const;
  void LetGoOfTheLockFile();
  void LetGoOfTheListsFlock();
  void LetGoOfTheList();
  void Release();

  std::string listPath_;
  std::string target_;
  std::string lockFile_;
  std::string failure_;
  bool givesWay_ = false;
  int endFd_ = -1;
  std::uint64_t deadline_ = 0;
  int listFd_ = -1;         // the list, opened for writing
  bool flockHeld_ = false;  // the list's own flock, on listFd_
  int lockFd_ = -1;         // the lock file
  bool lockHeld_ = false;
  bool missing_ = false;  // the list did not stand when the step was held: nothing is held
  bool held_ = false;
  bool cut_ = false;
  bool changed_ = false;  // the last commit was held back: the list changed since it was read
  bool retake_ = false;   // the step let go: Retake takes what the rule says
  static constexpr int kMaxRounds = 16;
  int rounds_ = 0;  // the step's writes so far
  bool stamped_ = false;
  plat::FileStamp stamp_;
  WaitingFor waiting_ = WaitingFor::Nothing;
  int unopenableError_ = 0;
  uid_t unopenableOwner_ = 0;
  // Another program's lease on the list or its lock file is waited for within the same bound, as
  // long as the step holds the list.
  plat::LeaseWaitBound leaseBound_;
};

// A test's look into a step at its moments: "held" (the step holds what the rule says, before
// the list is read), "waiting" (at each look of a wait for a lock another holds), "making" (a list
// made where none stood is written and its lock file shaped, before it takes its name), "made"
// (it has just taken its name), "before commit" (a rewrite's last look at the rule, before it).
// Null: none.
void SetAlarmListLockSeam(void (*seam)(const char* moment, const std::string& list));
