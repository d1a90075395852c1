// The "Alarm List" page in a temporary program folder.
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QPlainTextEdit>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/AlarmDataPage.h"
#include "core/SystemConfig.h"
#include "engine/AppRecord.h"
#include "platform/clock.h"
#include "platform/fileopen.h"
#include "platform/files.h"
#include "platform/filesForTest.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "tests/support/LeaseHolder.h"
#include "tests/support/LockHolder.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/manual_clock.h"

namespace {

// The second line of the box of a delete that could not be carried out.
constexpr const char* kNothingDeleted = "Nothing was deleted: the list stays as it was.";

class AlarmListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<AppRecord>();
    g_lpApp = app_.get();
    app_->CSettingINI.m_strProgramPath.Set(dir_.Folder());
    plat::SetProgramFolder(dir_.Folder());
    file_ = dir_ / "AlarmData.dat";
  }
  void TearDown() override { g_lpApp = nullptr; }
  // A list of `n` recordings rec0.ovr ... (those in `missing` not on disk).
  void MakeList(int n, std::vector<int> missing = {}) {
    std::vector<AlarmDBItem> items;
    for (int i = 0; i < n; ++i) {
      AlarmDBItem it;
      it.wIndex = static_cast<plat::WORD>(i);
      const std::string path = dir_ / ("rec" + std::to_string(i) + ".ovr");
      CopyAlarmDBText(it.szFileName, sizeof it.szFileName, path);
      CopyAlarmDBText(it.szServerIP, sizeof it.szServerIP, "10.0.0." + std::to_string(i + 1));
      const plat::WORD t[8] = {2026, 3, 0, 9, 14, 5, static_cast<plat::WORD>(i), 0};
      std::memcpy(it.stStartTime, t, sizeof t);
      it.dwFrames = static_cast<plat::DWORD>(100 + i);
      items.push_back(it);
      if (std::find(missing.begin(), missing.end(), i) == missing.end())
        TempDir::Write(path, "ovr");
    }
    const auto image = BuildAlarmDB(items);
    TempDir::Write(file_, std::string(image.begin(), image.end()));
  }
  std::vector<std::string> Numbers(const AlarmDataPage& page) const {
    std::vector<std::string> out;
    for (int r = 0; r < page.List()->GetItemCount(); ++r) {
      out.push_back(page.List()->GetItemText(r, 0).toStdString() + ":" +
                    page.List()->GetItemText(r, 1).toStdString());
    }
    return out;
  }
  int Count() const {
    const std::string bytes = TempDir::Read(file_);
    return bytes.size() >= 4
               ? static_cast<unsigned char>(bytes[2]) | static_cast<unsigned char>(bytes[3]) << 8
               : -1;
  }
  TempDir dir_{"alarmlist"};
  std::unique_ptr<AppRecord> app_;
  std::string file_;
  QWidget host_;
};

TEST_F(AlarmListTest, MissingFileIsCreatedEmpty) {
  AlarmDataPage page;
  page.CreatePage(&host_);
  EXPECT_EQ(page.List()->GetItemCount(), 0);
  EXPECT_EQ(TempDir::Read(file_), std::string("\x87\x99\0\0", 4));
  EXPECT_EQ(page.List()->columnCount(), 4);
}

TEST_F(AlarmListTest, RowsPathsAndAMissingRecording) {
  MakeList(3, {1});
  AlarmDataPage page;
  page.CreatePage(&host_);
  EXPECT_EQ(Numbers(page), (std::vector<std::string>{"1:10.0.0.1", "2:10.0.0.2", "3:10.0.0.3"}));
  EXPECT_EQ(page.List()->GetItemText(2, 2).toStdString(), "2026.03.09 14:05:02");
  EXPECT_EQ(page.List()->GetItemText(2, 3).toStdString(), "102");
  EXPECT_EQ(page.m_strPathText, dir_ / "rec0.ovr");
  page.List()->SelectRow(1);
  page.OnClickList();
  EXPECT_EQ(page.m_strPathText, dir_ / "rec1.ovr" + " (File not found)");
  MessageBoxRecorder boxes;
  page.OnPlay();  // a missing recording never starts the player
  EXPECT_TRUE(boxes.Texts().empty());
  // A read-only recording counts as found.
  ::chmod((dir_ / "rec2.ovr").c_str(), 0444);
  page.List()->SelectRow(2);
  page.OnClickList();
  EXPECT_EQ(page.m_strPathText, dir_ / "rec2.ovr");
}

// A recording another program holds a lease on (a file server sharing the folder) is there: the
// load waits the window's moment for the break, then shows it as held by another program, not
// as missing, on the path line and when its row is clicked. Given up, the next load shows it
// plainly; a missing one is still not found.
TEST_F(AlarmListTest, ARecordingUnderALeaseIsShownAsHeldNotMissing) {
  MakeList(3, {2});
  const std::string held = dir_ / "rec0.ovr";
  LeaseHolder lease(held, F_WRLCK);
  if (!lease.Held()) GTEST_SKIP() << lease.Why();
  const ManualClock clock;
  plat::SetThreadLeaseWait(plat::kLeaseMomentMs);
  std::atomic<bool> loaded{false};
  // The program's clock is carried on while the load waits for the break.
  std::thread hand([&] {
    while (!loaded.load()) {
      if (lease.Breaking()) plat::Advance(50);
      std::this_thread::yield();
    }
  });
  AlarmDataPage page;
  page.CreatePage(&host_);
  loaded = true;
  hand.join();
  plat::SetThreadLeaseWait(-1);
  const std::string heldText = held + " (another program holds it)";
  EXPECT_EQ(page.m_strPathText, heldText);
  page.List()->SelectRow(1);
  page.OnClickList();
  EXPECT_EQ(page.m_strPathText, dir_ / "rec1.ovr");
  page.List()->SelectRow(2);
  page.OnClickList();
  EXPECT_EQ(page.m_strPathText, dir_ / "rec2.ovr" + " (File not found)");
  page.List()->SelectRow(0);
  page.OnClickList();
  EXPECT_EQ(page.m_strPathText, heldText);
  EXPECT_TRUE(lease.Held());

  lease.Release();
  page.OnRefresh();
  EXPECT_EQ(page.m_strPathText, held);
}

TEST_F(AlarmListTest, DeleteKeepsTheRowOrGoesToTheFirst) {
  struct Case {
    int row;     // 0-based row deleted out of 5
    int select;  // row selected afterwards
  } cases[] = {{1, 1}, {3, 0}, {4, 0}, {0, 0}};
  for (const Case& c : cases) {
    MakeList(5);
    AlarmDataPage page;
    page.CreatePage(&host_);
    page.List()->SelectRow(c.row);
    page.OnDelete();
    EXPECT_EQ(page.List()->GetItemCount(), 4) << c.row;
    EXPECT_EQ(page.List()->GetSelectedRow(), c.select) << c.row;
    EXPECT_EQ(Count(), 4);
    // The rows come from the file again and are numbered from 1.
    EXPECT_EQ(page.List()->GetItemText(0, 0).toStdString(), "1");
    const std::string gone = "10.0.0." + std::to_string(c.row + 1);
    for (int r = 0; r < 4; ++r) EXPECT_NE(page.List()->GetItemText(r, 1).toStdString(), gone);
  }
}

TEST_F(AlarmListTest, MessagesClearAllAndNewEntries) {
  MessageBoxRecorder boxes;
  AlarmDataPage page;
  page.CreatePage(&host_);
  page.OnDelete();
  MakeList(2);
  page.OnRefresh();
  page.List()->SelectRow(-1);
  page.OnDelete();
  EXPECT_EQ(boxes.Texts(),
            (std::vector<std::string>{"No item could be deleted",
                                      "You should select a account before press delete button"}));
  // An entry the alarm recorder adds while the page is open appears after Refresh.
  g_SystemConfig.AlarmDB_SetFileName(dir_ / "rec9.ovr");
  ASSERT_EQ(g_SystemConfig.AlarmDB_AddItem(9, "10.0.0.9"), 1);
  EXPECT_EQ(page.List()->GetItemCount(), 2);
  page.OnRefresh();
  EXPECT_EQ(page.List()->GetItemCount(), 3);
  page.OnClearAll();
  EXPECT_EQ(page.List()->GetItemCount(), 0);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(page.m_strPathText, "");
}

// A file that is not an alarm list is set aside whole under a name no file holds (an earlier
// set-aside, the operator's or the program's own, stays as it is) and an empty list starts; the box
// names the file and where it is kept. Through a link, that is the file the link names (here the
// operator's notes.txt, with a notes.txt.bad of the operator's beside it), and the link stays.
TEST_F(AlarmListTest, BadFilesAreSetAsideUnderANewNameAndTheBoxSaysWhere) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* link;  // "" or where AlarmData.dat points
    const char* file;  // the foreign file, in the folder
    const char* aside;
    const char* box;  // its first line
    const char* what;
  };
  const Case cases[] = {
      {"cut short", std::string("\x87", 1), "", "AlarmData.dat", "AlarmData.dat.bad",
       "Read alarm database file is failed", " could not be read as an alarm list"},
      {"foreign, beside the first", std::string("\x12\x34\x01\x00", 4), "", "AlarmData.dat",
       "AlarmData.dat.bad.1", "File format is wrong", " is not an alarm list"},
      {"through a link", std::string(300, 't'), "notes.txt", "notes.txt", "notes.txt.bad.1",
       "File format is wrong", " is not an alarm list"},
  };
  TempDir::Write(dir_ / "notes.txt.bad", "the operator's");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_ / c.file;
    if (c.link[0] != '\0') {
      std::remove(file_.c_str());
      ASSERT_EQ(::symlink(c.link, file_.c_str()), 0);
    }
    TempDir::Write(file, c.bytes);
    MessageBoxRecorder boxes;
    AlarmDataPage page;
    page.CreatePage(&host_);
    const std::string where =
        c.link[0] != '\0' ? ", where the alarm list " + file_ + " points," : "";
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{std::string(c.box) + "\nThe file " + file + where + c.what +
                                       ": it is kept whole as " + dir_ / c.aside +
                                       ", and an empty list is started in its "
                                       "place."});
    EXPECT_EQ(TempDir::Read(dir_ / c.aside), c.bytes);
    EXPECT_EQ(TempDir::Read(file), std::string("\x87\x99\0\0", 4));
    EXPECT_EQ(page.List()->GetItemCount(), 0);
  }
  // Every earlier set-aside keeps its bytes; the link stays and names the new list.
  EXPECT_EQ(TempDir::Read(file_ + ".bad"), std::string("\x87", 1));
  EXPECT_EQ(TempDir::Read(dir_ / "notes.txt.bad"), "the operator's");
  EXPECT_TRUE(std::filesystem::is_symlink(file_));
}

// A delete or a Clear All refused because the file is no longer an alarm list (replaced after the
// page loaded it) says the list stays as it was, and so it does: the reload behind it sets nothing
// aside, writes nothing in its place and adds no second box; no rows show.
TEST_F(AlarmListTest, TheReloadBehindARefusedDeleteLeavesTheFileAsItIs) {
  for (const bool clearAll : {false, true}) {
    SCOPED_TRACE(clearAll ? "Clear All" : "Delete");
    MakeList(3);
    AlarmDataPage page;
    page.CreatePage(&host_);
    ASSERT_EQ(page.List()->GetItemCount(), 3);
    const std::string foreign(300, 'x');
    TempDir::Write(file_, foreign);
    MessageBoxRecorder boxes;
    page.List()->SelectRow(1);
    if (clearAll) {
      page.OnClearAll();
    } else {
      page.OnDelete();
    }
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"The alarm list " + file_ +
                                       " could not be written: the file is not an alarm list.\n" +
                                       kNothingDeleted});
    EXPECT_EQ(TempDir::Read(file_), foreign);
    EXPECT_FALSE(plat::FileExists(file_ + ".bad"));
    EXPECT_EQ(page.List()->GetItemCount(), 0);
  }
}

// In a folder open to every user, a list beside a lock file of root's that the ordinary user may
// not open (as an earlier version made it). A list the user may write is locked itself, and the
// page's set-aside and delete go on under that lock. A list the user may not write (root's, 0644)
// gets neither lock: the page never writes it. A foreign list stays as it is, and the box says
// why, naming the list as one this user may not write (not its lock file); a delete leaves the
// list as it was and the rows stay.
TEST_F(AlarmListTest, AListWhoseLockFileCannotBeTakenIsWrittenOnlyUnderItsOwnLock) {
  if (const std::string why = ordinary_user::WhyNoOtherUser(); !why.empty()) GTEST_SKIP() << why;
  for (const bool usersList : {true, false}) {
    SCOPED_TRACE(usersList ? "the user's list" : "root's list, read-only to the user");
    const ordinary_user::OpenFolder shared;
    const std::string list = shared.Folder() + kAlarmDBFileName;
    const std::string lockFile = list + ".lock";
    app_->CSettingINI.m_strProgramPath.Set(shared.Folder());
    plat::SetProgramFolder(shared.Folder());
    TempDir::Write(lockFile, "");
    ASSERT_EQ(::chmod(lockFile.c_str(), 0600), 0);
    std::optional<ordinary_user::FileAccessOnThisThread> access;
    // The list's files are the user's, or root's (made before the user's access is taken).
    auto put = [&](const std::string& bytes) {
      if (usersList && !access) access.emplace();
      if (!usersList) access.reset();
      std::remove(list.c_str());
      TempDir::Write(list, bytes);
      if (!access) access.emplace();
    };
    const std::string foreign(300, 'x');
    put(foreign);
    if (!access->Taken()) GTEST_SKIP() << access->Why();
    {
      MessageBoxRecorder boxes;
      AlarmDataPage page;
      page.CreatePage(&host_);
      const std::string told = "File format is wrong\nThe file " + list + " is not an alarm list";
      EXPECT_EQ(boxes.Texts(),
                std::vector<std::string>{
                    usersList ? told + ": it is kept whole as " + list +
                                    ".bad, and an empty list is started in its place."
                              : told + ". It is left as it is: this user may not write it "
                                       "(Permission denied)."});
      EXPECT_EQ(TempDir::Read(usersList ? list + ".bad" : list), foreign);
      EXPECT_EQ(plat::FileExists(list + ".bad"), usersList);
    }

    std::vector<AlarmDBItem> items(3);
    for (std::size_t i = 0; i < items.size(); ++i) {
      CopyAlarmDBText(items[i].szFileName, sizeof items[i].szFileName,
                      shared.Folder() + "rec" + std::to_string(i) + ".ovr");
      CopyAlarmDBText(items[i].szServerIP, sizeof items[i].szServerIP, "10.0.0.1");
    }
    const auto image = BuildAlarmDB(items);
    const std::string bytes(image.begin(), image.end());
    put(bytes);
    MessageBoxRecorder boxes;
    AlarmDataPage page;
    page.CreatePage(&host_);
    ASSERT_EQ(page.List()->GetItemCount(), 3);
    page.List()->SelectRow(1);
    page.OnDelete();
    if (usersList) {
      EXPECT_EQ(page.List()->GetItemCount(), 2);
      EXPECT_TRUE(boxes.Texts().empty());
      continue;
    }
    EXPECT_EQ(page.List()->GetItemCount(), 3);
    EXPECT_EQ(TempDir::Read(list), bytes);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{
                  "The alarm list " + list +
                  " could not be written: this user may not write it (Permission denied).\n" +
                  kNothingDeleted});
  }
}

// A list this user cannot read is no foreign file: root's private list (0600, its lock file 0644
// beside it) in a folder open to every user, loaded by the ordinary user, or a FIFO where the list
// goes. The box names the file and why it could not be read; the list stays where it is with its
// bytes and its owner, nothing is set aside and nothing is written in its place.
TEST_F(AlarmListTest, AListThatCannotBeReadIsLeftWhereItIsAndTold) {
  struct Case {
    const char* name;
    bool fifo;            // or root's private list
    bool asOrdinaryUser;  // loaded by the ordinary user
    const char* why;
  };
  const Case cases[] = {
      {"another user's private list", false, true, "could not be read (Permission denied)"},
      {"a FIFO", true, false, "is not a regular file"},
  };
  std::string notTaken;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ordinary_user::OpenFolder shared;
    const std::string list = shared.Folder() + kAlarmDBFileName;
    app_->CSettingINI.m_strProgramPath.Set(shared.Folder());
    plat::SetProgramFolder(shared.Folder());
    std::vector<AlarmDBItem> items(2);
    for (std::size_t i = 0; i < items.size(); ++i)
      CopyAlarmDBText(items[i].szFileName, sizeof items[i].szFileName,
                      shared.Folder() + "rec" + std::to_string(i) + ".ovr");
    const auto image = BuildAlarmDB(items);
    const std::string bytes = c.fifo ? std::string() : std::string(image.begin(), image.end());
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(list.c_str(), 0666), 0);
    } else {
      TempDir::Write(list, bytes);
      // Run by an ordinary user, the test's own list is closed to that user as well.
      ASSERT_EQ(::chmod(list.c_str(), ::geteuid() == 0 ? 0600 : 0), 0);
      TempDir::Write(list + ".lock", "");
      ASSERT_EQ(::chmod((list + ".lock").c_str(), 0644), 0);
    }
    struct stat before {};
    ASSERT_EQ(::lstat(list.c_str(), &before), 0);
    MessageBoxRecorder boxes;
    {
      std::optional<ordinary_user::FileAccessOnThisThread> access;
      if (c.asOrdinaryUser) access.emplace();
      if (access && !access->Taken()) {
        notTaken = access->Why();
        continue;
      }
      AlarmDataPage page;
      page.CreatePage(&host_);
      EXPECT_EQ(page.List()->GetItemCount(), 0);
    }
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"Read alarm database file is failed\nThe alarm list " +
                                       list + " " + c.why + ": it is left as it is."});
    struct stat after {};
    ASSERT_EQ(::lstat(list.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (!c.fifo) {
      ::chmod(list.c_str(), 0600);  // for the test's own look, whoever runs it
      EXPECT_EQ(TempDir::Read(list), bytes);
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(list + ".bad")));
  }
  if (!notTaken.empty()) GTEST_SKIP() << "the ordinary user's case: " << notTaken;
}

// Root's FIFO where the list's lock goes, beside a list every user may write, in a folder open to
// every user: the ordinary user's Delete is refused at once (a blocking open of a FIFO this user
// may only read would hold the window for good) and changes nothing; the rows stay. A Delete that
// does not return is let go by opening the FIFO's both ends, so that the test ends either way.
TEST_F(AlarmListTest, TheDeleteWithAFifoAsTheLockReturnsAtOnceAndChangesNothing) {
  const ordinary_user::OpenFolder shared;
  const std::string list = shared.Folder() + kAlarmDBFileName;
  const std::string lockFile = list + ".lock";
  app_->CSettingINI.m_strProgramPath.Set(shared.Folder());
  plat::SetProgramFolder(shared.Folder());
  std::vector<AlarmDBItem> items(3);
  for (std::size_t i = 0; i < items.size(); ++i)
    CopyAlarmDBText(items[i].szFileName, sizeof items[i].szFileName,
                    shared.Folder() + "rec" + std::to_string(i) + ".ovr");
  const auto image = BuildAlarmDB(items);
  const std::string bytes(image.begin(), image.end());
  TempDir::Write(list, bytes);
  ASSERT_EQ(::chmod(list.c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo(lockFile.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(lockFile.c_str(), 0644), 0);
  const ordinary_user::FileAccessOnThisThread access;
  if (!access.Taken()) GTEST_SKIP() << access.Why();

  AlarmDataPage page;
  page.CreatePage(&host_);
  ASSERT_EQ(page.List()->GetItemCount(), 3);
  std::atomic<bool> deleted{false}, prompt{false};
  std::thread guard([&] {
    prompt = WaitUntil([&] { return deleted.load(); });
    if (prompt) return;
    // A thread starts with its maker's file access: this one opens the FIFO as the test's user.
    if (::geteuid() == 0) {
      ::setfsuid(0);
      ::setfsgid(0);
    }
    const int both = ::open(lockFile.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    WaitUntil([&] { return deleted.load(); });
    if (both >= 0) ::close(both);
  });
  page.List()->SelectRow(1);
  MessageBoxRecorder boxes;
  page.OnDelete();
  deleted = true;
  guard.join();
  EXPECT_TRUE(prompt.load());
  EXPECT_EQ(page.List()->GetItemCount(), 3);
  EXPECT_EQ(TempDir::Read(list), bytes);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                               "The alarm list " + list + " could not be written: its lock file " +
                               lockFile + " is not a regular file.\n" + kNothingDeleted});
  struct stat st {};
  ASSERT_EQ(::lstat(lockFile.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A delete rewritten in place (the list has a second name) whose flush fails: the box says the
// list may hold the change and what it holds, read again (the delete carried out), never that
// nothing was deleted, and the rows are the list's.
TEST_F(AlarmListTest, ADeleteWhoseFlushFailedSaysWhatTheListHolds) {
  MakeList(3);
  const std::string other = dir_ / "Other.dat";
  ASSERT_EQ(::link(file_.c_str(), other.c_str()), 0);
  AlarmDataPage page;
  page.CreatePage(&host_);
  ASSERT_EQ(page.List()->GetItemCount(), 3);
  page.List()->SelectRow(1);
  MessageBoxRecorder boxes;
  plat::SetInPlaceFlushSeam([](const std::string&, const char* step) {
    return std::strcmp(step, "fsync") == 0 ? EIO : 0;
  });
  page.OnDelete();
  plat::SetInPlaceFlushSeam(nullptr);
  EXPECT_EQ(boxes.Texts(),
            std::vector<std::string>{
                "The alarm list " + file_ +
                " may hold the change: its flush failed (Input/output error).\nRead again, it "
                "lists none of the recordings deleted: the delete was carried out."});
  EXPECT_EQ(page.List()->GetItemCount(), 2);
  EXPECT_EQ(Count(), 2);
}

// A foreign list here and another client holding the list's lock: the page's load waits for
// that lock to set the list aside, on the GUI thread. The program's end ends that wait at once
// (the test clock stands: nothing else could), and the page says nothing and changes nothing.
TEST_F(AlarmListTest, TheEndEndsTheLoadsWaitForAnotherClientsLock) {
  const std::string foreign("\x12\x34\x01\x00", 4);
  TempDir::Write(file_, foreign);
  const ManualClock clock;
  plat::JoinEndedThreads();  // a child inherits the record of every thread of this process
  LockHolder other(file_ + ".lock");
  ASSERT_TRUE(other.Held());
  MessageBoxRecorder boxes;
  std::atomic<bool> loading{false}, loaded{false}, gaveWay{false};
  std::thread end([&] {
    EXPECT_TRUE(WaitUntil([&] { return loading.load(); }));
    plat::BeginTheEnd(plat::EndCause::Signal);
    gaveWay = WaitUntil([&] { return loaded.load(); }, 10000);
    other.Release();  // lets a wait that did not give way go on
  });
  AlarmDataPage page;
  loading = true;
  page.CreatePage(&host_);
  loaded = true;
  end.join();
  plat::ForgetTheEnd();
  EXPECT_TRUE(gaveWay.load());
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_EQ(TempDir::Read(file_), foreign);
  EXPECT_FALSE(plat::FileExists(file_ + ".bad"));
  EXPECT_EQ(page.List()->GetItemCount(), 0);
  EXPECT_EQ(page.m_strPathText, "");
}

// The program folder's list is a link to another installation's list: the page's delete takes
// the lock beside the file the link names, the one the other installation's clients take. While
// another process holds it past the bound the delete changes nothing (the rows stay); once it is
// free the entry goes from the list the link names, and the link stays a link.
TEST_F(AlarmListTest, TheDeleteThroughALinkWaitsForTheLockBesideItsTarget) {
  MakeList(3);
  std::filesystem::create_directories(dir_ / "other");
  const std::string target = dir_ / "other/AlarmData.dat";
  std::filesystem::rename(file_, target);
  ASSERT_EQ(::symlink("other/AlarmData.dat", file_.c_str()), 0);
  AlarmDataPage page;
  page.CreatePage(&host_);
  ASSERT_EQ(page.List()->GetItemCount(), 3);
  {
    plat::JoinEndedThreads();  // a child inherits the record of every thread of this process
    LockHolder other(target + ".lock");
    ASSERT_TRUE(other.Held());
    plat::SetTimeScale(1000.0);  // the bound passes in 10 ms
    page.List()->SelectRow(1);
    MessageBoxRecorder boxes;
    page.OnDelete();
    plat::SetTimeScale(1.0);
    EXPECT_EQ(page.List()->GetItemCount(), 3);
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"The alarm list " + file_ +
                                       " could not be written: another program holds its lock.\n" +
                                       kNothingDeleted});
  }
  page.List()->SelectRow(1);
  page.OnDelete();
  EXPECT_EQ(page.List()->GetItemCount(), 2);
  EXPECT_EQ(Count(), 2);
  EXPECT_TRUE(std::filesystem::is_symlink(file_));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file_ + ".lock")));
}

TEST_F(AlarmListTest, PlaySpawnsThePlayerWithThePathAsOneArgument) {
  // A stub player that writes its arguments, one per line.
  const std::string out = dir_ / "args.txt";
  TempDir::Write(dir_ / "Parvilo",
                 "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + out + "'\n");
  ::chmod((dir_ / "Parvilo").c_str(), 0755);
  ::mkdir((dir_ / "with blanks").c_str(), 0755);
  std::vector<AlarmDBItem> items(1);
  const std::string path = dir_ / "with blanks/ALARM MJPEG 1.ovr";
  CopyAlarmDBText(items[0].szFileName, sizeof items[0].szFileName, path);
  TempDir::Write(path, "ovr");
  const auto image = BuildAlarmDB(items);
  TempDir::Write(file_, std::string(image.begin(), image.end()));
  AlarmDataPage page;
  page.CreatePage(&host_);
  page.OnPlay();
  ASSERT_TRUE(WaitUntil([&] { return TempDir::Read(out).size() == path.size() + 1; }));
  EXPECT_EQ(TempDir::Read(out), path + "\n");
  // Without a player the operator is told.
  std::remove((dir_ / "Parvilo").c_str());
  MessageBoxRecorder boxes;
  page.OnPlay();
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Execuate player is failed"});
}

}  // namespace
