// The alarm list file: layout, additions, rotation, a foreign file, a lying header, deletion,
// entries kept while another process holds the list's lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/AlarmListLock.h"
#include "core/SystemConfig.h"
#include "core/TraceLog.h"
#include "platform/clock.h"
#include "platform/filelock.h"
#include "platform/files.h"
#include "platform/filesForTest.h"
#include "platform/kernel.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "sound_fixture.h"
#include "tests/support/AccessList.h"
#include "tests/support/FifoWait.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LockHolder.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/UserOfGroups.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/manual_clock.h"

extern char** environ;

namespace {

AlarmDBItem Item(const std::string& path, plat::DWORD frames, const std::string& ip,
                 plat::WORD index = 0) {
  AlarmDBItem it;
  it.wIndex = index;
  CopyAlarmDBText(it.szFileName, kAlarmDBFileNameSize, path);
  CopyAlarmDBText(it.szServerIP, kAlarmDBServerIPSize, ip);
  it.dwFrames = frames;
  return it;
}

Bytes ListOf(std::size_t n, const char* prefix = "/rec/f") {
  std::vector<AlarmDBItem> items;
  for (std::size_t i = 0; i < n; ++i)
    items.push_back(Item(prefix + std::to_string(i), static_cast<plat::DWORD>(i), "10.0.0.1",
                         static_cast<plat::WORD>(i)));
  return BuildAlarmDB(items);
}

std::vector<AlarmDBItem> Parse(const Bytes& b) {
  AlarmDBHeader h;
  std::vector<AlarmDBItem> items;
  EXPECT_EQ(ParseAlarmDB(b.data(), b.size(), h, items), AlarmDBParse::Ok);
  EXPECT_EQ(h.wCount, items.size());
  return items;
}

// The test clock, run `factor` times faster: at 1000 the list lock's 10 s bound passes in 10 ms.
struct FastClock {
  explicit FastClock(double factor = 1000.0) { plat::SetTimeScale(factor); }
  ~FastClock() { plat::SetTimeScale(1.0); }
};

std::vector<std::string> NamesIn(const Bytes& list) {
  std::vector<std::string> names;
  for (const AlarmDBItem& item : Parse(list)) names.emplace_back(item.szFileName);
  return names;
}

class AlarmDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The earlier tests' threads that ended: a child made by LockHolder inherits their record.
    plat::JoinEndedThreads();
    plat::SetProgramFolder(dir_.path() + "/");
    file_ = dir_ / "AlarmData.dat";
  }
  void TearDown() override { cfg_.AlarmDB_FreeBuffer(); }

  void Add(const std::string& path, plat::DWORD frames, const std::string& ip = "192.168.1.10",
           plat::BOOL expect = 1) {
    cfg_.AlarmDB_SetFileName(path);
    const plat::WORD t[8] = {2026, 12, 4, 10, 13, 45, 30, 999};
    cfg_.AlarmDB_SetStartTime(t);
    EXPECT_EQ(cfg_.AlarmDB_AddItem(frames, ip), expect) << path;
  }
  // An alarm's entry handed to the list's writer, as the alarm recorder hands it.
  void HandOff(const std::string& path) {
    cfg_.AlarmDB_SetFileName(path);
    cfg_.AlarmDB_HandOffItem(1, "192.168.1.10");
  }

  // An end whose list refuses its one entry, /rec/e.ovr (a file that is no alarm list stands
  // there): the entry is kept in this user's kept file `kept`, nothing given up.
  void EndKeepsOneEntry(const std::string& kept) {
    WriteBytes(file_, Bytes(10, 'x'));
    SystemConfig end;
    end.AlarmDB_SetFileName("/rec/e.ovr");
    ASSERT_EQ(end.AlarmDB_AddItem(1, "10.0.0.1"), 0);
    std::string keptIn, givenUp;
    EXPECT_EQ(end.AlarmDB_FlushPending(nullptr, &keptIn, &givenUp),
              std::vector<std::string>{"/rec/e.ovr"});
    EXPECT_EQ(keptIn, kept);
    EXPECT_EQ(givenUp, "");
  }

  TempDir dir_;
  std::string file_;
  SystemConfig cfg_;
};

TEST(AlarmDBLayout, RecordBytesAtTheirOffsets) {
  AlarmDBItem it =
      Item("C:/rec/ALARM_MJPEG_261210T134530_ab12.ovr", 0x01020304, "10.1.2.3", 0x0A0B);
  it.byFlags = 0x01;
  const plat::WORD t[8] = {2026, 12, 0, 10, 13, 45, 30, 0};
  std::memcpy(it.stStartTime, t, sizeof t);
  Bytes b(kAlarmDBItemSize, 0xEE);
  WriteAlarmDBItem(it, b.data());
  EXPECT_EQ(b.size(), 316u);
  EXPECT_EQ(b[0], 0x0B);
  EXPECT_EQ(b[1], 0x0A);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(b[3], 0x01);
  EXPECT_EQ(b[4], 2026 & 0xFF);
  EXPECT_EQ(b[5], 2026 >> 8);
  EXPECT_EQ(b[6], 12);
  EXPECT_EQ(b[10], 10);  // day
  EXPECT_EQ(b[16], 30);  // second
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[20])), it.szFileName);
  EXPECT_EQ(b[279], 0);
  EXPECT_EQ(b[280], 0x04);
  EXPECT_EQ(b[283], 0x01);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[284])), "10.1.2.3");
  EXPECT_EQ(b[315], 0);
  const AlarmDBItem back = ReadAlarmDBItem(b.data());
  EXPECT_EQ(back.wIndex, 0x0A0B);
  EXPECT_EQ(back.dwFrames, 0x01020304u);
  EXPECT_STREQ(back.szFileName, it.szFileName);

  Bytes h(4);
  WriteAlarmDBHeader({kAlarmDBMagic, 3}, h.data());
  EXPECT_EQ(h, (Bytes{0x87, 0x99, 3, 0}));
}

TEST(AlarmDBLayout, OverlongTextsAreCutWithATerminator) {
  const std::string longPath(400, 'p');
  const std::string longIp(50, '9');
  const AlarmDBItem it = Item(longPath, 1, longIp);
  EXPECT_EQ(std::strlen(it.szFileName), 259u);
  EXPECT_EQ(std::strlen(it.szServerIP), 31u);
  // A record read from a file without terminators still yields bounded texts.
  Bytes raw(kAlarmDBItemSize, 'x');
  const AlarmDBItem r = ReadAlarmDBItem(raw.data());
  EXPECT_EQ(std::strlen(r.szFileName), 259u);
  EXPECT_EQ(std::strlen(r.szServerIP), 31u);
}

TEST_F(AlarmDBTest, FirstAdditionCreatesA320ByteFile) {
  Add("/rec/a.ovr", 120);
  const Bytes b = ReadBytes(file_);
  ASSERT_EQ(b.size(), 320u);
  EXPECT_EQ(b[0], 0x87);
  EXPECT_EQ(b[1], 0x99);
  EXPECT_EQ(b[2], 1);
  EXPECT_EQ(b[3], 0);
  const std::vector<AlarmDBItem> items = Parse(b);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].wIndex, 0);
  EXPECT_STREQ(items[0].szFileName, "/rec/a.ovr");
  EXPECT_STREQ(items[0].szServerIP, "192.168.1.10");
  EXPECT_EQ(items[0].dwFrames, 120u);
  EXPECT_EQ(items[0].byFlags, 0);
  EXPECT_EQ(items[0].stStartTime[0], 2026);
  EXPECT_EQ(items[0].stStartTime[2], 0);  // day of week
  EXPECT_EQ(items[0].stStartTime[7], 0);  // milliseconds
  EXPECT_EQ(cfg_.GetFileName(), file_);
}

TEST_F(AlarmDBTest, AdditionsAppendWithRunningIndex) {
  Add("/rec/a.ovr", 1);
  Add("/rec/b.ovr", 2);
  Add("/rec/c.ovr", 3);
  const std::vector<AlarmDBItem> items = Parse(ReadBytes(file_));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_STREQ(items[2].szFileName, "/rec/c.ovr");
  EXPECT_EQ(items[1].wIndex, 1);
  EXPECT_EQ(items[2].wIndex, 2);
}

TEST_F(AlarmDBTest, RotationAt1024) {
  struct Case {
    std::size_t before, after;
  } cases[] = {{1023, 1024}, {1024, 1024}, {1100, 1100}};
  for (const Case& c : cases) {
    WriteBytes(file_, ListOf(c.before));
    Add("/rec/new.ovr", 7);
    const std::vector<AlarmDBItem> items = Parse(ReadBytes(file_));
    ASSERT_EQ(items.size(), c.after) << c.before;
    EXPECT_STREQ(items.back().szFileName, "/rec/new.ovr");
    // Below the limit nothing is dropped; at it the oldest goes and the former second leads.
    EXPECT_STREQ(items.front().szFileName, c.before < 1024 ? "/rec/f0" : "/rec/f1") << c.before;
  }
}

TEST_F(AlarmDBTest, ForeignFileIsLeftByteForByte) {
  const Bytes foreign[] = {
      Bytes{0x99, 0x87, 1, 0, 'a', 'b', 'c'},              // magic in the wrong order
      Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}, Bytes{0x87},  // too short to hold a header
  };
  for (const Bytes& f : foreign) {
    WriteBytes(file_, f);
    Add("/rec/a.ovr", 1, "1.2.3.4", 0);
    EXPECT_EQ(ReadBytes(file_), f);
  }
}

TEST_F(AlarmDBTest, HeaderClaimingMoreRecordsThanTheFileHolds) {
  Bytes b = ListOf(3);
  b[2] = 200;                   // claims 200 records
  b.resize(b.size() + 100, 0);  // and a torn partial record
  WriteBytes(file_, b);
  AlarmDBHeader h;
  std::vector<AlarmDBItem> items;
  ASSERT_EQ(ParseAlarmDB(b.data(), b.size(), h, items), AlarmDBParse::Ok);
  EXPECT_EQ(h.wCount, 200);
  EXPECT_EQ(items.size(), 3u);

  ASSERT_EQ(cfg_.AlarmDB_LoadFile(), AlarmDBLoad::Loaded);
  EXPECT_EQ(cfg_.AlarmDB_LoadedCount(), 3u);
  EXPECT_EQ(cfg_.GetHeader().wCount, 3);  // the claim is not believed

  Add("/rec/x.ovr", 9);
  const std::vector<AlarmDBItem> after = Parse(ReadBytes(file_));
  ASSERT_EQ(after.size(), 4u);
  EXPECT_STREQ(after[3].szFileName, "/rec/x.ovr");
  EXPECT_EQ(after[3].wIndex, 3);
  EXPECT_EQ(ReadBytes(file_).size(), 4u + 4 * 316);
}

// The page's look at each listed recording never waits, and only a regular file counts as there:
// a FIFO (which a blocking open would wait on for good), a folder or a device is shown missing.
TEST_F(AlarmDBTest, ARecordingThatIsNoRegularFileShowsMissingAtOnce) {
  const std::string fifo = dir_ / "fifo.ovr";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir_ / "folder.ovr").c_str(), 0700), 0);
  WriteBytes(dir_ / "there.ovr", Bytes{1, 2, 3});
  struct Case {
    std::string recording;
    plat::BYTE flags;
  } cases[] = {{dir_ / "there.ovr", 0},
               {fifo, ALARMDB_FILE_MISSING},
               {dir_ / "folder.ovr", ALARMDB_FILE_MISSING},
               {"/dev/null", ALARMDB_FILE_MISSING},
               {dir_ / "gone.ovr", ALARMDB_FILE_MISSING}};
  std::vector<AlarmDBItem> listed;
  for (const Case& c : cases) listed.push_back(Item(c.recording, 1, "a"));
  WriteBytes(file_, BuildAlarmDB(listed));
  AlarmDBLoad loaded = AlarmDBLoad::ReadFailed;
  EXPECT_TRUE(ReturnsWithNobodyAtTheOtherEnd(fifo, [&] { loaded = cfg_.AlarmDB_LoadFile(); }));
  ASSERT_EQ(loaded, AlarmDBLoad::Loaded);
  const std::vector<AlarmDBItem> items = cfg_.AlarmDB_LoadedItems();
  ASSERT_EQ(items.size(), std::size(cases));
  for (std::size_t i = 0; i < items.size(); ++i)
    EXPECT_EQ(items[i].byFlags, cases[i].flags) << cases[i].recording;
}

TEST_F(AlarmDBTest, LoadMarksMissingRecordingsAndHandlesBadFiles) {
  WriteBytes(dir_ / "there.ovr", Bytes{1, 2, 3});
  WriteBytes(file_,
             BuildAlarmDB({Item(dir_ / "there.ovr", 5, "a"), Item(dir_ / "gone.ovr", 6, "b")}));
  ASSERT_EQ(cfg_.AlarmDB_LoadFile(), AlarmDBLoad::Loaded);
  const std::vector<AlarmDBItem> items = cfg_.AlarmDB_LoadedItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].byFlags, 0);
  EXPECT_EQ(items[1].byFlags, ALARMDB_FILE_MISSING);
  EXPECT_EQ(cfg_.GetHeader().wCount, 2);
  // The running index continues from the loaded count.
  Add("/rec/c.ovr", 1);
  EXPECT_EQ(Parse(ReadBytes(file_)).back().wIndex, 2);

  std::remove(file_.c_str());
  EXPECT_EQ(cfg_.AlarmDB_LoadFile(), AlarmDBLoad::Created);
  EXPECT_EQ(ReadBytes(file_), (Bytes{0x87, 0x99, 0, 0}));
  EXPECT_EQ(cfg_.GetHeader().wCount, 0);  // the running number starts again with the new list

  // Bad files are set aside whole, each under a name of its own (the earlier one kept), and an
  // empty list takes their place.
  WriteBytes(file_, Bytes{1, 2, 3, 4, 5});
  EXPECT_EQ(cfg_.AlarmDB_LoadFile(), AlarmDBLoad::BadMagic);
  EXPECT_EQ(ReadBytes(file_ + ".bad"), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(ReadBytes(file_), (Bytes{0x87, 0x99, 0, 0}));
  WriteBytes(file_, Bytes{0x87, 0x99});
  EXPECT_EQ(cfg_.AlarmDB_LoadFile(), AlarmDBLoad::ReadFailed);
  EXPECT_EQ(ReadBytes(file_ + ".bad"), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(ReadBytes(file_ + ".bad.1"), (Bytes{0x87, 0x99}));
  EXPECT_EQ(ReadBytes(file_), (Bytes{0x87, 0x99, 0, 0}));
}

// A foreign list is set aside under the first name no file holds; nothing beside it is replaced
// or removed to make room: the operator's own ".bad" files, a ".bad" that is a link or a folder.
// Through a link the file the link names is set aside beside itself (an operator's notes.txt),
// and the link stays and names the new list.
TEST_F(AlarmDBTest, AForeignListIsSetAsideUnderANameNoFileHolds) {
  struct Case {
    const char* name;
    const char* listIs;                   // "" for a file; otherwise where its link points
    std::vector<const char*> besideFile;  // files beside the foreign one before the load
    const char* besideOther;  // "" or something other than a file there: "link", "folder"
    const char* aside;        // where the foreign file goes, beside itself
  };
  const Case cases[] = {
      {"nothing beside", "", {}, "", "AlarmData.dat.bad"},
      {"an operator's .bad", "", {".bad"}, "", "AlarmData.dat.bad.1"},
      {"two set aside before", "", {".bad", ".bad.1"}, "", "AlarmData.dat.bad.2"},
      {"a gap", "", {".bad", ".bad.2"}, "", "AlarmData.dat.bad.1"},
      {"a link as .bad", "", {}, "link", "AlarmData.dat.bad.1"},
      {"a folder as .bad", "", {}, "folder", "AlarmData.dat.bad.1"},
      {"through a link", "notes.txt", {".bad"}, "", "notes.txt.bad.1"},
  };
  const Bytes foreign(300, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir folder("aside");
    plat::SetProgramFolder(folder.Folder());
    const std::string list = folder / kAlarmDBFileName;
    const std::string target = c.listIs[0] != '\0' ? folder / c.listIs : list;
    if (c.listIs[0] != '\0') {
      ASSERT_EQ(::symlink(c.listIs, list.c_str()), 0);
    }
    WriteBytes(target, foreign);
    std::vector<std::pair<std::string, Bytes>> kept;
    for (const char* suffix : c.besideFile) {
      const Bytes bytes(5, static_cast<std::uint8_t>(kept.size() + 1));
      WriteBytes(target + suffix, bytes);
      kept.emplace_back(target + suffix, bytes);
    }
    if (std::string(c.besideOther) == "link") {
      WriteBytes(folder / "elsewhere", Bytes{9, 9});
      kept.emplace_back(folder / "elsewhere", Bytes{9, 9});
      ASSERT_EQ(::symlink("elsewhere", (target + ".bad").c_str()), 0);
    } else if (std::string(c.besideOther) == "folder") {
      std::filesystem::create_directories(target + ".bad/inside");
    }
    SystemConfig cfg;
    EXPECT_EQ(cfg.AlarmDB_LoadFile(), AlarmDBLoad::BadMagic);
    EXPECT_EQ(ReadBytes(folder / c.aside), foreign);
    for (const auto& [file, bytes] : kept) EXPECT_EQ(ReadBytes(file), bytes) << file;
    if (std::string(c.besideOther) == "link") {
      EXPECT_TRUE(std::filesystem::is_symlink(target + ".bad"));
    } else if (std::string(c.besideOther) == "folder") {
      EXPECT_TRUE(std::filesystem::is_directory(target + ".bad/inside"));
    }
    EXPECT_EQ(ReadBytes(target), (Bytes{0x87, 0x99, 0, 0}));
    if (c.listIs[0] != '\0') {
      EXPECT_TRUE(std::filesystem::is_symlink(list));
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(list + ".bad")));
    }
    // Set aside again: the next free name, the earlier set-aside kept.
    const Bytes again(7, 'y');
    WriteBytes(target, again);
    EXPECT_EQ(cfg.AlarmDB_LoadFile(), AlarmDBLoad::BadMagic);
    EXPECT_EQ(ReadBytes(folder / c.aside), foreign);
    std::size_t sets = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      std::error_code error;
      if (entry.is_regular_file(error) && !entry.is_symlink(error) &&
          ReadBytes(entry.path()) == again)
        ++sets;
    }
    EXPECT_EQ(sets, 1u);
    for (const auto& [file, bytes] : kept) EXPECT_EQ(ReadBytes(file), bytes) << file;
  }
  plat::SetProgramFolder(dir_.path() + "/");
}

TEST_F(AlarmDBTest, RemovalDropsEveryRecordNamingAMarkedFile) {
  WriteBytes(file_, BuildAlarmDB({Item("/r/a", 1, "x"), Item("/r/b", 2, "x"), Item("/r/a", 3, "x"),
                                  Item("/r/c", 4, "x"), Item("/r/a", 5, "x")}));
  ASSERT_EQ(cfg_.AlarmDB_LoadFile(), AlarmDBLoad::Loaded);
  // Added after the page loaded: kept unless its path is marked.
  Add("/r/d", 6);
  Add("/r/a", 7);

  // Without the pending flag nothing changes.
  const Bytes before = ReadBytes(file_);
  ASSERT_TRUE(cfg_.AlarmDB_SetItemFlags(0, ALARMDB_MARKED_DELETE));
  EXPECT_EQ(cfg_.AlarmDB_RemoveMarkedItems(), 1);
  EXPECT_EQ(ReadBytes(file_), before);

  cfg_.m_fDeletePending = 1;
  EXPECT_FALSE(cfg_.AlarmDB_SetItemFlags(99, ALARMDB_MARKED_DELETE));
  EXPECT_EQ(cfg_.AlarmDB_RemoveMarkedItems(), 1);
  const std::vector<AlarmDBItem> items = Parse(ReadBytes(file_));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_STREQ(items[0].szFileName, "/r/b");
  EXPECT_STREQ(items[1].szFileName, "/r/c");
  EXPECT_STREQ(items[2].szFileName, "/r/d");
  EXPECT_EQ(cfg_.m_fDeletePending.load(), 0);
  EXPECT_EQ(cfg_.AlarmDB_LoadedCount(), 0u);
}

TEST_F(AlarmDBTest, ClearAllAndRemovalOfAMissingFile) {
  WriteBytes(file_, ListOf(4));
  ASSERT_EQ(cfg_.AlarmDB_LoadFile(), AlarmDBLoad::Loaded);
  EXPECT_TRUE(cfg_.AlarmDB_MarkAllForDeletion());
  cfg_.m_fDeletePending = 1;
  EXPECT_EQ(cfg_.AlarmDB_RemoveMarkedItems(), 1);
  EXPECT_EQ(ReadBytes(file_), (Bytes{0x87, 0x99, 0, 0}));

  // The file vanished after the load: it is written from the unmarked loaded entries.
  WriteBytes(file_, ListOf(3));
  ASSERT_EQ(cfg_.AlarmDB_LoadFile(), AlarmDBLoad::Loaded);
  std::remove(file_.c_str());
  cfg_.AlarmDB_SetItemFlags(1, ALARMDB_MARKED_DELETE | ALARMDB_FILE_MISSING);
  cfg_.AlarmDB_SetItemFlags(2, ALARMDB_FILE_MISSING);
  cfg_.m_fDeletePending = 1;
  EXPECT_EQ(cfg_.AlarmDB_RemoveMarkedItems(), 1);
  const std::vector<AlarmDBItem> items = Parse(ReadBytes(file_));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_STREQ(items[0].szFileName, "/rec/f0");
  EXPECT_STREQ(items[1].szFileName, "/rec/f2");
  EXPECT_EQ(items[1].byFlags, ALARMDB_FILE_MISSING);  // written back with its bit
}

TEST_F(AlarmDBTest, FailedRewriteLeavesTheListWhole) {
  WriteBytes(file_, ListOf(2));
  const Bytes before = ReadBytes(file_);
  {
    // The disk fills up: the longer list cannot be written.
    const FileSizeLimit full(before.size());
    Add("/rec/z.ovr", 1, "ip", 0);
  }
  EXPECT_EQ(ReadBytes(file_), before);
  // Nothing but the list and its lock file stays beside it.
  for (const auto& e :
       std::filesystem::directory_iterator(std::filesystem::path(file_).parent_path())) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name.find(".tmp") == std::string::npos) << name;
  }
  // A rewrite cut short by a crash leaves its temporary file: the next load removes it once its
  // process has ended, and leaves a running client's.
  plat::JoinEndedThreads();  // a child inherits the record of every thread of this process
  const pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string here = file_ + ".tmp-" + plat::TemporaryPlace() + "-";
  const std::string stale = here + std::to_string(ended) + "-a1B2c3";
  const std::string running = here + std::to_string(::getpid()) + "-a1B2c3";
  WriteBytes(stale, {1, 2});
  WriteBytes(running, {1, 2});
  TempDir::Age(stale, 120);
  TempDir::Age(running, 120);
  EXPECT_EQ(cfg_.AlarmDB_LoadFile(), AlarmDBLoad::Loaded);
  EXPECT_FALSE(plat::FileExists(stale));
  EXPECT_TRUE(plat::FileExists(running));
}

// An alarm that ends while another client holds the list's lock past its bound is kept, and
// written ahead of the next addition once the lock is free: in order, nothing lost or doubled.
TEST_F(AlarmDBTest, EntriesAddedWhileAnotherProcessHoldsTheLockAreListedAtTheNextAdd) {
  const FastClock clock;
  Add("/rec/a.ovr", 1);
  LockHolder other(file_ + ".lock");
  ASSERT_TRUE(other.Held());
  Add("/rec/b.ovr", 2, "192.168.1.10", 0);
  Add("/rec/c.ovr", 3, "192.168.1.10", 0);
  EXPECT_EQ(NamesIn(ReadBytes(file_)), std::vector<std::string>{"/rec/a.ovr"});
  EXPECT_EQ(cfg_.AlarmDB_PendingCount(), 2u);

  other.Release();
  Add("/rec/d.ovr", 4);
  Add("/rec/e.ovr", 5);
  const std::vector<AlarmDBItem> items = Parse(ReadBytes(file_));
  ASSERT_EQ(items.size(), 5u);
  const char* names[] = {"/rec/a.ovr", "/rec/b.ovr", "/rec/c.ovr", "/rec/d.ovr", "/rec/e.ovr"};
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_STREQ(items[i].szFileName, names[i]) << i;
    EXPECT_EQ(items[i].wIndex, i) << i;
    EXPECT_EQ(items[i].dwFrames, i + 1) << i;
  }
  EXPECT_EQ(cfg_.AlarmDB_PendingCount(), 0u);
}

// A list with a second name (a hard link, another installation's list) has a lock file beside
// each name: a client writing through the other name, which holds its own lock file and the list
// itself, is waited for all the same, and no entry is lost between them.
TEST_F(AlarmDBTest, AListWithASecondNameWaitsForTheClientWritingThroughTheOther) {
  const FastClock clock;
  WriteBytes(file_, ListOf(1));
  const std::string otherFolder = dir_ / "other";
  std::filesystem::create_directories(otherFolder);
  ASSERT_EQ(::link(file_.c_str(), (otherFolder + "/" + kAlarmDBFileName).c_str()), 0);
  LockHolder other(file_);
  ASSERT_TRUE(other.Held());
  Add("/rec/a.ovr", 1, "192.168.1.10", 0);
  EXPECT_EQ(NamesIn(ReadBytes(file_)), std::vector<std::string>{"/rec/f0"});
  EXPECT_EQ(cfg_.AlarmDB_PendingCount(), 1u);
  other.Release();
  Add("/rec/b.ovr", 2);
  EXPECT_EQ(NamesIn(ReadBytes(otherFolder + "/" + kAlarmDBFileName)),
            (std::vector<std::string>{"/rec/f0", "/rec/a.ovr", "/rec/b.ovr"}));
}

// The recorders' hand-off waits for nothing while another process holds the list's lock (the
// test clock stands still): the list's writer thread waits for it and writes the entries in
// order once it is free. The end's flush takes over a writer still waiting and writes what is
// kept, or names it once its own wait passes the bound.
TEST_F(AlarmDBTest, HandedOffEntriesAreWrittenByTheWriterOrNamedByTheFlush) {
  const ManualClock clock;
  auto handOff = [&](const std::string& path, plat::DWORD frames) {
    cfg_.AlarmDB_SetFileName(path);
    cfg_.AlarmDB_HandOffItem(frames, "192.168.1.10");
  };
  {
    LockHolder other(file_ + ".lock");
    ASSERT_TRUE(other.Held());
    handOff("/rec/a.ovr", 1);
    handOff("/rec/b.ovr", 2);
    EXPECT_TRUE(cfg_.AlarmDB_Writing());
    EXPECT_EQ(cfg_.AlarmDB_PendingCount(), 2u);
    EXPECT_FALSE(plat::FileExists(file_));
  }
  ASSERT_TRUE(WaitUntil([&] { return !cfg_.AlarmDB_Writing(); }));
  EXPECT_EQ(cfg_.AlarmDB_PendingCount(), 0u);
  const std::vector<AlarmDBItem> items = Parse(ReadBytes(file_));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_STREQ(items[0].szFileName, "/rec/a.ovr");
  EXPECT_STREQ(items[1].szFileName, "/rec/b.ovr");
  EXPECT_EQ(items[1].dwFrames, 2u);

  plat::JoinEndedThreads();  // a child inherits the record of every thread of this process
  LockHolder other(file_ + ".lock");
  ASSERT_TRUE(other.Held());
  handOff("/rec/c.ovr", 3);
  EXPECT_TRUE(cfg_.AlarmDB_Writing());
  std::atomic<bool> flushed{false};
  std::vector<std::string> unlisted;
  std::thread flush([&] {
    unlisted = cfg_.AlarmDB_FlushPending();
    flushed = true;
  });
  EXPECT_TRUE(WaitUntil([&] {
    if (flushed) return true;
    plat::Advance(1000);
    return false;
  }));
  flush.join();
  EXPECT_EQ(unlisted, std::vector<std::string>{"/rec/c.ovr"});
  EXPECT_FALSE(cfg_.AlarmDB_Writing());
  EXPECT_EQ(cfg_.AlarmDB_PendingCount(), 0u);
  EXPECT_EQ(NamesIn(ReadBytes(file_)), (std::vector<std::string>{"/rec/a.ovr", "/rec/b.ovr"}));
  plat::JoinEndedThreads();
}

// An entry the list could not take while another client held its lock past the bound is
// written within seconds of the lock's release by the writer's own retry, with no further alarm
// and no end to carry it.
TEST_F(AlarmDBTest, AKeptEntryIsWrittenWithinSecondsOfTheLocksRelease) {
  const ManualClock clock;
  // A list stands (a lock file without its list keeps no entry off: the list is made).
  WriteBytes(file_, ListOf(0));
  LockHolder other(file_ + ".lock");
  ASSERT_TRUE(other.Held());
  cfg_.AlarmDB_SetFileName("/rec/a.ovr");
  cfg_.AlarmDB_HandOffItem(1, "192.168.1.10");
  // The writer's try passes its bound (the test clock carried past it) and it waits to retry.
  ASSERT_TRUE(WaitUntil([&] {
    if (plat::TimedWaitCount() > 0) return true;
    plat::Advance(1000);
    return false;
  }));
  EXPECT_EQ(cfg_.AlarmDB_PendingCount(), 1u);
  EXPECT_EQ(ReadBytes(file_), ListOf(0));
  other.Release();
  // The retry's time passes once, and nothing more: the entry is written then.
  plat::Advance(kKeptRetryMs);
  ASSERT_TRUE(WaitUntil([&] { return ReadBytes(file_) != ListOf(0); }));
  EXPECT_EQ(NamesIn(ReadBytes(file_)), std::vector<std::string>{"/rec/a.ovr"});
  EXPECT_TRUE(WaitUntil([&] { return !cfg_.AlarmDB_Writing(); }));
  EXPECT_EQ(cfg_.AlarmDB_PendingCount(), 0u);
}

// What the list's writing told the operator, in order: refusals as they are, a listing after all
// as "<the refusal it answers> => <its text>".
std::mutex g_toldMutex;
std::vector<std::string> g_told;
void RememberTold(const std::string& text) {
  const std::lock_guard<std::mutex> lock(g_toldMutex);
  g_told.push_back(text);
}
void RememberListed(const std::string& refused, const std::string& text) {
  RememberTold(refused + " => " + text);
}
std::vector<std::string> Told() {
  const std::lock_guard<std::mutex> lock(g_toldMutex);
  return g_told;
}
// What `cfg`'s writing tells from now on goes to Told(), which starts empty.
void TellToTold(SystemConfig& cfg) {
  {
    const std::lock_guard<std::mutex> lock(g_toldMutex);
    g_told.clear();
  }
  cfg.AlarmDB_SetRefusalReport(&RememberTold);
  cfg.AlarmDB_SetListedReport(&RememberListed);
}

// The operator was told that an alarm is kept but not listed (the list is no alarm list); the
// operator puts the list right while another client holds its lock, and another alarm comes: both
// entries are kept and nothing more is told until the lock is freed. Then they are written, and
// the operator is told that the list was written after all and which recordings it lists, with
// the refusal that word answers. A later alarm written at once tells nothing.
TEST_F(AlarmDBTest, AnEntryToldKeptButNotListedIsToldListedOnceWritten) {
  TellToTold(cfg_);
  const ManualClock clock;
  WriteBytes(file_, Bytes{'R', 'I', 'F', 'F', 1, 2, 3, 4});
  HandOff("/rec/a.ovr");
  // The writer told it and waits to try again.
  ASSERT_TRUE(WaitUntil([&] { return plat::TimedWaitCount() > 0; }));
  const std::string refused =
      AlarmListRefusedText(file_, "the file is not an alarm list", "/rec/a.ovr");
  EXPECT_EQ(Told(), std::vector<std::string>{refused});

  plat::JoinEndedThreads();  // a child inherits the record of every thread of this process
  LockHolder other(file_ + ".lock");
  ASSERT_TRUE(other.Held());
  WriteBytes(file_, ListOf(1));
  HandOff("/rec/b.ovr");
  // The writer waits for the other process with the lock file open (the clock stands).
  const std::filesystem::path lockFile = std::filesystem::canonical(file_ + ".lock");
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (std::filesystem::read_symlink(fd.path(), error) == lockFile) return true;
    }
    return false;
  }));
  EXPECT_EQ(cfg_.AlarmDB_PendingCount(), 2u);
  EXPECT_EQ(Told(), std::vector<std::string>{refused});
  other.Release();
  ASSERT_TRUE(WaitUntil([&] { return !cfg_.AlarmDB_Writing(); }));
  EXPECT_EQ(NamesIn(ReadBytes(file_)),
            (std::vector<std::string>{"/rec/f0", "/rec/a.ovr", "/rec/b.ovr"}));
  const std::string listed = "The alarm list " + file_ +
                             " was written after all.\nThe alarm recordings /rec/a.ovr, /rec/b.ovr "
                             "are listed.";
  EXPECT_EQ(Told(), (std::vector<std::string>{refused, refused + " => " + listed}));

  HandOff("/rec/c.ovr");
  ASSERT_TRUE(WaitUntil([&] { return !cfg_.AlarmDB_Writing(); }));
  EXPECT_EQ(NamesIn(ReadBytes(file_)),
            (std::vector<std::string>{"/rec/f0", "/rec/a.ovr", "/rec/b.ovr", "/rec/c.ovr"}));
  EXPECT_EQ(Told().size(), 2u);
  // One recording: the word says it is.
  EXPECT_EQ(AlarmListWrittenAfterAllText("/d/AlarmData.dat", {"/rec/x.ovr"}),
            "The alarm list /d/AlarmData.dat was written after all.\nThe alarm recording "
            "/rec/x.ovr is listed.");
  plat::JoinEndedThreads();
}

// The program folder's list is a symbolic link to another installation's list (written where it
// points, the link kept): the lock is the one beside the file written to, the one the other
// installation's clients take. While another process holds it, the hand-off is kept and nothing
// is written; once it is free the entry goes to the target, and the link stays a link. The page's
// load of a foreign list sets the target aside, not the link.
TEST_F(AlarmDBTest, AListThroughALinkWaitsForTheLockBesideItsTargetAndStaysALink) {
  struct Case {
    const char* name;
    std::vector<std::string>
        links;  // from the program folder's list on; the last one names the list
  };
  const Case cases[] = {
      {"absolute", {(dir_ / "other/AlarmData.dat")}},
      {"relative", {"other/AlarmData.dat"}},
      {"chain", {"middle/step", "../other/AlarmData.dat"}},
  };
  std::filesystem::create_directories(dir_ / "other");
  std::filesystem::create_directories(dir_ / "middle");
  const std::string target = dir_ / "other/AlarmData.dat";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(file_.c_str());
    std::remove((dir_ / "middle/step").c_str());
    ASSERT_EQ(::symlink(c.links[0].c_str(), file_.c_str()), 0);
    if (c.links.size() > 1) {
      ASSERT_EQ(::symlink(c.links[1].c_str(), (dir_ / "middle/step").c_str()), 0);
    }
    WriteBytes(target, ListOf(1));
    {
      const ManualClock clock;
      plat::JoinEndedThreads();  // a child inherits the record of every thread of this process
      LockHolder other(target + ".lock");
      ASSERT_TRUE(other.Held());
      const std::filesystem::path lockFile = std::filesystem::canonical(target + ".lock");
      cfg_.AlarmDB_SetFileName("/rec/a.ovr");
      cfg_.AlarmDB_HandOffItem(1, "192.168.1.10");
      // The writer waits for the other process (the clock stands: its bound never passes).
      ASSERT_TRUE(WaitUntil([&] {
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
          std::error_code error;
          if (std::filesystem::read_symlink(fd.path(), error) == lockFile) return true;
        }
        return !cfg_.AlarmDB_Writing();
      }));
      EXPECT_TRUE(cfg_.AlarmDB_Writing());
      EXPECT_EQ(cfg_.AlarmDB_PendingCount(), 1u);
      EXPECT_EQ(NamesIn(ReadBytes(target)), std::vector<std::string>{"/rec/f0"});
      other.Release();
      ASSERT_TRUE(WaitUntil([&] { return !cfg_.AlarmDB_Writing(); }));
    }
    EXPECT_EQ(cfg_.AlarmDB_PendingCount(), 0u);
    EXPECT_EQ(NamesIn(ReadBytes(target)), (std::vector<std::string>{"/rec/f0", "/rec/a.ovr"}));
    EXPECT_TRUE(std::filesystem::is_symlink(file_));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file_ + ".lock")));

    // Not an alarm list: the file the link names is set aside, and the link names the new list.
    WriteBytes(target, Bytes{1, 2, 3, 4, 5});
    EXPECT_EQ(cfg_.AlarmDB_LoadFile(), AlarmDBLoad::BadMagic);
    EXPECT_TRUE(std::filesystem::is_symlink(file_));
    EXPECT_EQ(ReadBytes(target + ".bad"), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(ReadBytes(target), (Bytes{0x87, 0x99, 0, 0}));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file_ + ".bad")));
  }
}

// The list's writer waits for another client's lock without holding the program's own: the
// page's load reads the list meanwhile (the test clock stands, so the writer's wait never ends
// by its bound) and the writer writes its entry once the other client lets go.
TEST_F(AlarmDBTest, ThePagesLoadDoesNotWaitBehindTheWriterForAnotherClientsLock) {
  const ManualClock clock;
  Add("/rec/a.ovr", 1);
  LockHolder other(file_ + ".lock");
  ASSERT_TRUE(other.Held());
  cfg_.AlarmDB_SetFileName("/rec/b.ovr");
  cfg_.AlarmDB_HandOffItem(2, "192.168.1.10");
  std::atomic<bool> loaded{false};
  AlarmDBLoad result = AlarmDBLoad::ReadFailed;
  std::thread page([&] {
    result = cfg_.AlarmDB_LoadFile();
    loaded = true;
  });
  const bool prompt = WaitUntil([&] { return loaded.load(); });
  // The writer still waits for the other client and still keeps its entry.
  const bool writerWaits = cfg_.AlarmDB_Writing() && cfg_.AlarmDB_PendingCount() == 1;
  other.Release();
  page.join();
  EXPECT_TRUE(prompt);
  EXPECT_TRUE(writerWaits);
  EXPECT_EQ(result, AlarmDBLoad::Loaded);
  ASSERT_EQ(cfg_.AlarmDB_LoadedCount(), 1u);
  EXPECT_STREQ(cfg_.AlarmDB_LoadedItems()[0].szFileName, "/rec/a.ovr");
  ASSERT_TRUE(WaitUntil([&] { return !cfg_.AlarmDB_Writing(); }));
  EXPECT_EQ(NamesIn(ReadBytes(file_)), (std::vector<std::string>{"/rec/a.ovr", "/rec/b.ovr"}));
}

// The page's waits for another client's lock give way to the program's end at once (the test
// clock stands, so nothing else could end them: the GUI thread never holds the end) and leave
// the list as it was, whatever it holds; a list that does not stand is made at once, as no lock
// keeps it off. The list's writer, whose wait the end's own flush takes
// over, keeps its wait: begun after the end, it writes once the lock is free.
TEST_F(AlarmDBTest, ThePagesWaitsForAnotherClientGiveWayToTheEndTheWritersDoNot) {
  const ManualClock clock;
  enum class Step { LoadForeign, LoadMissing, Delete };
  struct Case {
    Step step;
    bool endBegunBefore;  // or begun once the step runs
  } cases[] = {{Step::LoadForeign, false},
               {Step::LoadForeign, true},
               {Step::LoadMissing, false},
               {Step::Delete, false},
               {Step::Delete, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step) * 2 + c.endBegunBefore);
    std::remove(file_.c_str());
    if (c.step == Step::LoadForeign) WriteBytes(file_, Bytes{0x12, 0x34, 1, 0, 'x'});
    if (c.step == Step::Delete) {
      WriteBytes(file_, ListOf(3));
      ASSERT_EQ(cfg_.AlarmDB_LoadFile(), AlarmDBLoad::Loaded);
      ASSERT_TRUE(cfg_.AlarmDB_SetItemFlags(1, ALARMDB_MARKED_DELETE));
      cfg_.m_fDeletePending = 1;
    }
    const bool existed = plat::FileExists(file_);
    const Bytes before = ReadBytes(file_);
    plat::JoinEndedThreads();  // a child inherits the record of every thread of this process
    LockHolder other(file_ + ".lock");
    ASSERT_TRUE(other.Held());
    if (c.endBegunBefore) plat::BeginTheEnd(plat::EndCause::Signal);
    std::atomic<bool> done{false};
    AlarmDBLoad loaded = AlarmDBLoad::Loaded;
    plat::BOOL removed = 1;
    std::thread page([&] {
      if (c.step == Step::Delete) {
        removed = cfg_.AlarmDB_RemoveMarkedItems();
      } else {
        loaded = cfg_.AlarmDB_LoadFile();
      }
      done = true;
    });
    if (!c.endBegunBefore) plat::BeginTheEnd(plat::EndCause::Signal);
    const bool gaveWay = WaitUntil([&] { return done.load(); }, 10000);
    other.Release();  // lets a wait that did not give way go on
    page.join();
    plat::ForgetTheEnd();
    EXPECT_TRUE(gaveWay);
    if (c.step == Step::LoadMissing) {
      // A lock file without its list keeps nothing off: the list is made at once, with no lock.
      EXPECT_EQ(loaded, AlarmDBLoad::Created);
      EXPECT_EQ(ReadBytes(file_), ListOf(0));
      continue;
    }
    if (c.step == Step::Delete) {
      EXPECT_EQ(removed, 0);
      EXPECT_EQ(cfg_.m_fDeletePending.load(), 1);  // nothing deleted: the delete is still due
    } else {
      EXPECT_EQ(loaded, AlarmDBLoad::Cut);
      EXPECT_EQ(cfg_.AlarmDB_LoadedCount(), 0u);
    }
    EXPECT_EQ(plat::FileExists(file_), existed);
    EXPECT_EQ(ReadBytes(file_), before);
    EXPECT_FALSE(plat::FileExists(file_ + ".bad"));
    cfg_.m_fDeletePending = 0;
  }

  // A list stands, ordered by the lock file another client holds.
  WriteBytes(file_, ListOf(0));
  plat::JoinEndedThreads();
  LockHolder other(file_ + ".lock");
  ASSERT_TRUE(other.Held());
  plat::BeginTheEnd(plat::EndCause::Signal);
  cfg_.AlarmDB_SetFileName("/rec/a.ovr");
  cfg_.AlarmDB_HandOffItem(1, "192.168.1.10");
  // The writer has opened the lock file for its wait (nothing else of this process opens it).
  const std::string lockFile = std::filesystem::canonical(file_ + ".lock").string();
  EXPECT_TRUE(WaitUntil([&] {
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (std::filesystem::read_symlink(fd.path(), error).string() == lockFile) return true;
    }
    return false;
  }));
  other.Release();
  // A writer that gave way would wait for its retry, which the stopped clock never brings.
  EXPECT_TRUE(WaitUntil([&] { return !cfg_.AlarmDB_Writing(); }, 10000));
  plat::ForgetTheEnd();
  EXPECT_EQ(cfg_.AlarmDB_PendingCount(), 0u);
  EXPECT_EQ(NamesIn(ReadBytes(file_)), std::vector<std::string>{"/rec/a.ovr"});
  cfg_.AlarmDB_FlushPending();
}

// The program's end writes what is kept once the lock is free; what it still cannot write it
// names (and forgets), so the next addition does not bring it back.
TEST_F(AlarmDBTest, TheFlushWritesKeptEntriesOrNamesTheRecordings) {
  const FastClock clock;
  struct Trace {
    explicit Trace(const std::string& folder) { TraceLog_Init(kTraceLogLineLimit, folder); }
    ~Trace() { TraceLog_Close(); }
  } trace(dir_.path());
  EXPECT_TRUE(cfg_.AlarmDB_FlushPending().empty());  // nothing kept: nothing to wait for
  // A list stands (a lock file without its list keeps no entry off: the list is made).
  WriteBytes(file_, ListOf(0));
  {
    LockHolder other(file_ + ".lock");
    ASSERT_TRUE(other.Held());
    Add("/rec/a.ovr", 1, "192.168.1.10", 0);
  }
  EXPECT_TRUE(cfg_.AlarmDB_FlushPending().empty());
  EXPECT_TRUE(cfg_.AlarmDB_FlushPending().empty());
  EXPECT_EQ(NamesIn(ReadBytes(file_)), std::vector<std::string>{"/rec/a.ovr"});

  {
    LockHolder other(file_ + ".lock");
    ASSERT_TRUE(other.Held());
    Add("/rec/b.ovr", 2, "192.168.1.10", 0);
    Add("/rec/c.ovr", 3, "192.168.1.10", 0);
    EXPECT_EQ(cfg_.AlarmDB_FlushPending(), (std::vector<std::string>{"/rec/b.ovr", "/rec/c.ovr"}));
    EXPECT_EQ(cfg_.AlarmDB_PendingCount(), 0u);
  }
  Add("/rec/d.ovr", 4);
  EXPECT_EQ(NamesIn(ReadBytes(file_)), (std::vector<std::string>{"/rec/a.ovr", "/rec/d.ovr"}));
  // The trace names each recording left unlisted.
  const Bytes log = ReadBytes(dir_ / kTraceLogFileName);
  const std::string text(log.begin(), log.end());
  for (const char* name : {"/rec/b.ovr", "/rec/c.ovr"}) {
    EXPECT_NE(text.find(std::string("the recording ") + name + " is not listed"), std::string::npos)
        << text;
  }
  EXPECT_EQ(text.find("/rec/a.ovr is not listed"), std::string::npos) << text;
}

// A process of the writer's own user holds the lock file and the list past the bound (another
// client stopped while it held them): the first alarm kept for it is told at once, naming the
// list and that another program holds its lock, and nothing more while it stays held; once it is
// freed the entries are written and told as written after all. A delete that waited past the
// bound says so too. The end's flush waits for the lock no longer than its own bound: carried that
// far on the test clock, which then stands, it gives up and names the recording.
TEST_F(AlarmDBTest, ALockHeldPastTheBoundIsToldAtOnceAndTheEndWaitsOnlyItsOwnBound) {
  Add("/rec/a.ovr", 1);
  const std::string lockHeld = AlarmListNotWrittenText(file_, kAlarmListLockHeld);
  {
    const FastClock clock;
    ASSERT_EQ(cfg_.AlarmDB_LoadFile(), AlarmDBLoad::Loaded);
    ASSERT_TRUE(cfg_.AlarmDB_SetItemFlags(0, ALARMDB_MARKED_DELETE));
    cfg_.m_fDeletePending = 1;
    plat::JoinEndedThreads();  // a child inherits the record of every thread of this process
    LockHolder lock(file_ + ".lock"), list(file_);
    ASSERT_TRUE(lock.Held() && list.Held());
    std::string why;
    EXPECT_EQ(cfg_.AlarmDB_RemoveMarkedItems(&why), 0);
    EXPECT_EQ(why, lockHeld + "\n" + kAlarmListNothingDeleted);
    cfg_.m_fDeletePending = 0;
  }
  TellToTold(cfg_);
  const ManualClock clock;
  // The writer's wait is carried past its bound; told then, and only once.
  auto toldAfterTheBound = [&](std::size_t count) {
    return WaitUntil([&] {
      if (Told().size() >= count) return true;
      plat::Advance(1000);
      return false;
    });
  };
  const std::string refused = AlarmListRefusedText(file_, kAlarmListLockHeld, "/rec/b.ovr");
  {
    plat::JoinEndedThreads();
    LockHolder lock(file_ + ".lock"), list(file_);
    ASSERT_TRUE(lock.Held() && list.Held());
    HandOff("/rec/b.ovr");
    ASSERT_TRUE(toldAfterTheBound(1));
    HandOff("/rec/c.ovr");
    ASSERT_TRUE(WaitUntil([&] {
      plat::Advance(1000);
      return cfg_.AlarmDB_PendingCount() == 2 && plat::TimedWaitCount() > 0;
    }));
    EXPECT_EQ(Told(), std::vector<std::string>{refused});
  }
  plat::Advance(kKeptRetryMs);
  ASSERT_TRUE(WaitUntil([&] { return !cfg_.AlarmDB_Writing(); }));
  EXPECT_EQ(NamesIn(ReadBytes(file_)),
            (std::vector<std::string>{"/rec/a.ovr", "/rec/b.ovr", "/rec/c.ovr"}));
  EXPECT_EQ(Told(),
            (std::vector<std::string>{
                refused, refused + " => " +
                             AlarmListWrittenAfterAllText(file_, {"/rec/b.ovr", "/rec/c.ovr"})}));

  plat::JoinEndedThreads();
  LockHolder lock(file_ + ".lock"), list(file_);
  ASSERT_TRUE(lock.Held() && list.Held());
  HandOff("/rec/d.ovr");
  ASSERT_TRUE(toldAfterTheBound(3));
  std::atomic<bool> flushed{false};
  std::vector<std::string> unlisted;
  std::thread flush([&] {
    unlisted = cfg_.AlarmDB_FlushPending();
    flushed = true;
  });
  // The flush has stopped the writer and waits with the lock file open (nothing else of this
  // process opens it then); its bound is then passed once, and the clock stands.
  const std::filesystem::path lockFile = std::filesystem::canonical(file_ + ".lock");
  ASSERT_TRUE(WaitUntil([&] {
    if (cfg_.AlarmDB_Writing()) return false;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (std::filesystem::read_symlink(fd.path(), error) == lockFile) return true;
    }
    return flushed.load();
  }));
  plat::Advance(kAlarmListEndBoundMs);
  const bool gaveUp = WaitUntil([&] { return flushed.load(); });
  lock.Release();  // lets a flush that waits longer end
  list.Release();
  flush.join();
  EXPECT_TRUE(gaveUp);
  EXPECT_LE(kAlarmListEndBoundMs, 2000u);
  EXPECT_EQ(unlisted, std::vector<std::string>{"/rec/d.ovr"});
  // Not listed now, but kept beside the list for the next start.
  EXPECT_EQ(ReadBytes(AlarmDBKeptFileName(file_)).size(), kAlarmDBItemSize);
  cfg_.AlarmDB_SetRefusalReport(nullptr);
  cfg_.AlarmDB_SetListedReport(nullptr);
  plat::JoinEndedThreads();
}

// The program's end meets another writer in its step on the list. A step of 1 s ends within the
// end's own bound: the end lists the entry. A step of 3 s outlasts it: the end keeps the entry
// in this user's kept file beside the list, as the 316 bytes the list would hold, in a file made
// for this user alone; the next start lists it (an entry the list holds already is neither listed
// twice nor told), tells it written after all, and only then removes the file. The other writer's
// step runs on the test clock: its lock is held by another process and let go when the step would
// end.
TEST_F(AlarmDBTest, TheEndListsWhatAnotherWritersStepLetsInAndKeepsTheRestForTheNextStart) {
  Add("/rec/a.ovr", 1);
  const std::string kept = AlarmDBKeptFileName(file_);
  EXPECT_EQ(kept, file_ + ".kept." + std::to_string(::getuid()));
  const plat::WORD t[8] = {2026, 12, 4, 10, 13, 45, 30, 999};
  struct Case {
    const char* name;
    std::uint64_t stepMs;  // the other writer's step
    bool listedByTheEnd;
  };
  const Case cases[] = {{"a step of 1 s", 1000, true}, {"a step of 3 s", 3000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string recording = std::string("/rec/") + (c.listedByTheEnd ? "b" : "c") + ".ovr";
    const ManualClock clock;
    plat::JoinEndedThreads();  // a child inherits the record of every thread of this process
    LockHolder lock(file_ + ".lock"), list(file_);
    ASSERT_TRUE(lock.Held() && list.Held());
    // The lock file is open while a step of this process waits for the lock (nothing else of
    // this process opens it).
    const std::filesystem::path lockFile = std::filesystem::canonical(file_ + ".lock");
    const auto waitsForTheLock = [&] {
      return WaitUntil([&] {
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
          std::error_code error;
          if (std::filesystem::read_symlink(fd.path(), error) == lockFile) return true;
        }
        return false;
      });
    };
    // The alarm's entry, kept once a step of its own gave up at the writer's bound (no writer
    // thread is left to wait beside the end).
    cfg_.AlarmDB_SetFileName(recording);
    cfg_.AlarmDB_SetStartTime(t);
    plat::BOOL added = 1;
    std::thread add([&] { added = cfg_.AlarmDB_AddItem(7, "192.168.1.10"); });
    const bool addWaited = waitsForTheLock();
    plat::Advance(10000);
    add.join();
    ASSERT_TRUE(addWaited);
    ASSERT_EQ(added, 0);
    ASSERT_EQ(cfg_.AlarmDB_PendingCount(), 1u);
    const AlarmDBItem entry = cfg_.GetPendingItem();  // as kept: numbered, stamped
    std::atomic<bool> flushed{false};
    std::vector<std::string> unlisted;
    std::string keptIn;
    std::thread flush([&] {
      unlisted = cfg_.AlarmDB_FlushPending(nullptr, &keptIn);
      flushed = true;
    });
    const bool flushWaited = waitsForTheLock();
    if (!flushWaited) {
      plat::Advance(kAlarmListEndBoundMs);
      flush.join();
      FAIL() << "the end did not wait for the lock";
    }
    if (c.listedByTheEnd) {
      plat::Advance(c.stepMs);
      EXPECT_FALSE(flushed.load());
      lock.Release();
      list.Release();
    } else {
      plat::Advance(kAlarmListEndBoundMs - kAlarmListEndKeepMs);
      EXPECT_TRUE(WaitUntil([&] { return flushed.load(); }));
      plat::Advance(c.stepMs - (kAlarmListEndBoundMs - kAlarmListEndKeepMs));
      lock.Release();
      list.Release();
    }
    flush.join();
    if (c.listedByTheEnd) {
      EXPECT_TRUE(unlisted.empty());
      EXPECT_TRUE(keptIn.empty());
      EXPECT_EQ(NamesIn(ReadBytes(file_)), (std::vector<std::string>{"/rec/a.ovr", recording}));
      EXPECT_FALSE(plat::FileExists(kept));
      continue;
    }
    EXPECT_EQ(unlisted, std::vector<std::string>{recording});
    EXPECT_EQ(keptIn, kept);
    EXPECT_EQ(NamesIn(ReadBytes(file_)), (std::vector<std::string>{"/rec/a.ovr", "/rec/b.ovr"}));
    Bytes bytes(kAlarmDBItemSize);
    WriteAlarmDBItem(entry, bytes.data());
    EXPECT_EQ(ReadBytes(kept), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0600 & ~mask);
  }

  // The next start: the entry kept is listed once (one the list holds already is not listed
  // again), told written after all, and the file goes.
  Bytes twice = ReadBytes(kept);
  Bytes listedAlready(kAlarmDBItemSize);
  WriteAlarmDBItem(Parse(ReadBytes(file_))[1], listedAlready.data());
  twice.insert(twice.begin(), listedAlready.begin(), listedAlready.end());
  WriteBytes(kept, twice);
  SystemConfig next;
  TellToTold(next);
  next.AlarmDB_ListKeptAtStart();
  ASSERT_TRUE(WaitUntil([&] { return !next.AlarmDB_Writing(); }));
  EXPECT_EQ(NamesIn(ReadBytes(file_)),
            (std::vector<std::string>{"/rec/a.ovr", "/rec/b.ovr", "/rec/c.ovr"}));
  EXPECT_EQ(Told(),
            std::vector<std::string>{" => " + AlarmListWrittenAfterAllText(file_, {"/rec/c.ovr"})});
  EXPECT_FALSE(plat::FileExists(kept));
  next.AlarmDB_SetRefusalReport(nullptr);
  next.AlarmDB_SetListedReport(nullptr);
  plat::JoinEndedThreads();
}

// A kept file that cannot be read whole as kept entries loses none of its whole entries, and no
// end gives an entry up because of it. One that ends in a torn entry (an end cut short): the next
// start lists its whole entries and sets the file aside whole, named. One that is no such entries
// at all (cut short before its first entry, an entry no list holds, a FIFO): the next start sets
// it aside whole, named, and lists nothing of it. An end that finds such a file sets it aside the
// same way and keeps its entry in a new one, with the whole entries of the old. A start whose list
// is held waits for it and lists the file once the lock is free.
TEST_F(AlarmDBTest, AKeptFileThatCannotBeReadWholeGivesItsWholeEntriesAndIsSetAside) {
  Add("/rec/a.ovr", 1);
  const Bytes listBefore = ReadBytes(file_);
  const std::string kept = AlarmDBKeptFileName(file_);
  const std::string bad = kept + ".bad";
  auto entryBytes = [](const char* recording) {
    Bytes entry(kAlarmDBItemSize);
    WriteAlarmDBItem(Item(recording, 3, "10.0.0.9"), entry.data());
    return entry;
  };
  const Bytes k1 = entryBytes("/rec/k1.ovr"), k2 = entryBytes("/rec/k2.ovr");
  Bytes notAnEntry = k2;
  notAnEntry[20 + kAlarmDBFileNameSize - 1] = 'x';  // a name without its zero
  auto Joined = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    bool fifo;
    Bytes bytes;
    std::vector<std::string> whole;  // the whole entries it gives
    std::string why;                 // why it cannot be taken whole
  };
  const Case cases[] = {
      {"a torn tail",
       false,
       Joined(Joined(k1, k2), Bytes(k1.begin(), k1.begin() + 100)),
       {"/rec/k1.ovr", "/rec/k2.ovr"},
       ""},
      {"cut short",
       false,
       Bytes(k1.begin(), k1.begin() + 100),
       {},
       "it is damaged (100 bytes, not one whole alarm-list entry)"},
      {"no entry",
       false,
       Joined(k1, notAnEntry),
       {},
       "it is damaged (its entry 2 is no alarm-list entry)"},
      {"a FIFO", true, {}, {}, "it is not a regular file"},
  };
  auto place = [&](const Case& c) {
    std::filesystem::remove(kept);
    std::filesystem::remove(bad);
    if (c.fifo) return ::mkfifo(kept.c_str(), 0600) == 0;
    WriteBytes(kept, c.bytes);
    return true;
  };
  auto setAsideWhole = [&](const Case& c) {
    if (c.fifo) return std::filesystem::is_fifo(bad);
    return ReadBytes(bad) == c.bytes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The next start.
    WriteBytes(file_, listBefore);
    ASSERT_TRUE(place(c));
    {
      SystemConfig next;
      TellToTold(next);
      next.AlarmDB_ListKeptAtStart();
      ASSERT_TRUE(WaitUntil([&] { return !next.AlarmDB_Writing(); }));
      std::vector<std::string> names{"/rec/a.ovr"};
      names.insert(names.end(), c.whole.begin(), c.whole.end());
      EXPECT_EQ(NamesIn(ReadBytes(file_)), names);
      const std::vector<std::string> told =
          c.whole.empty()
              ? std::vector<std::string>{AlarmListKeptFileUnreadText(kept, c.why, bad, "")}
              : std::vector<std::string>{AlarmListKeptFileTornText(kept, 100, bad, ""),
                                         " => " + AlarmListWrittenAfterAllText(file_, c.whole)};
      EXPECT_EQ(Told(), told);
      EXPECT_TRUE(setAsideWhole(c));
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(kept)));
      next.AlarmDB_SetRefusalReport(nullptr);
      next.AlarmDB_SetListedReport(nullptr);
    }
    // An end whose list refuses its entry.
    ASSERT_TRUE(place(c));
    {
      EndKeepsOneEntry(kept);
      std::vector<std::string> names = c.whole;
      names.emplace_back("/rec/e.ovr");
      std::vector<std::string> there;
      const Bytes now = ReadBytes(kept);
      ASSERT_EQ(now.size() % kAlarmDBItemSize, 0u);
      for (std::size_t at = 0; at < now.size(); at += kAlarmDBItemSize)
        there.emplace_back(ReadAlarmDBItem(now.data() + at).szFileName);
      EXPECT_EQ(there, names);
      EXPECT_TRUE(setAsideWhole(c));
    }
  }
  std::filesystem::remove(kept);
  WriteBytes(file_, listBefore);

  const Bytes entry = k1;
  WriteBytes(kept, entry);
  const ManualClock clock;
  SystemConfig next;
  TellToTold(next);
  {
    plat::JoinEndedThreads();
    LockHolder lock(file_ + ".lock"), list(file_);
    ASSERT_TRUE(lock.Held() && list.Held());
    next.AlarmDB_ListKeptAtStart();
    // Past the writer's bound the step is given up; the writer waits for its retry.
    ASSERT_TRUE(WaitUntil([&] {
      plat::Advance(1000);
      return plat::TimedWaitCount() > 0 && next.AlarmDB_Writing();
    }));
    EXPECT_EQ(ReadBytes(kept), entry);
  }
  plat::Advance(kKeptRetryMs);
  ASSERT_TRUE(WaitUntil([&] { return !next.AlarmDB_Writing(); }));
  EXPECT_EQ(NamesIn(ReadBytes(file_)), (std::vector<std::string>{"/rec/a.ovr", "/rec/k1.ovr"}));
  // The start whose list refused the kept entry said so at once, and then that it is listed.
  const std::vector<std::string> told = Told();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_NE(told[0].find("The alarm-list entries an earlier end of the program kept in " + kept +
                         " are kept but not listed."),
            std::string::npos)
      << told[0];
  EXPECT_EQ(told[1], told[0] + " => " + AlarmListWrittenAfterAllText(file_, {"/rec/k1.ovr"}));
  EXPECT_FALSE(plat::FileExists(kept));
  next.AlarmDB_SetRefusalReport(nullptr);
  next.AlarmDB_SetListedReport(nullptr);
  plat::JoinEndedThreads();
}

// A kept file that is a symbolic link, to a file elsewhere or to nothing, is written and read
// where it points, as the list is: the end keeps its entry in the file the link names (made there
// for a link to nothing) within its step, and the next start lists it, removes that file and
// leaves the link. Neither spins on the link: the locked file is the one the name leads to.
TEST_F(AlarmDBTest, AKeptFileThatIsALinkIsWrittenAndListedWhereItPoints) {
  Add("/rec/a.ovr", 1);
  const Bytes listBefore = ReadBytes(file_);
  const std::string kept = AlarmDBKeptFileName(file_);
  const std::string elsewhere = dir_.path() + "/elsewhere";
  ASSERT_TRUE(plat::CreateDirectories(elsewhere));
  const std::string target = elsewhere + "/kept";
  struct Case {
    const char* name;
    bool targetThere;  // the link names a kept file with one entry (else nothing)
  };
  for (const Case& c : {Case{"a link to a file", true}, Case{"a link to nothing", false}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(kept);
    std::filesystem::remove(target);
    ASSERT_EQ(::symlink(target.c_str(), kept.c_str()), 0);
    std::vector<std::string> names;
    if (c.targetThere) {
      Bytes entry(kAlarmDBItemSize);
      WriteAlarmDBItem(Item("/rec/before.ovr", 3, "10.0.0.9"), entry.data());
      WriteBytes(target, entry);
      names.emplace_back("/rec/before.ovr");
    }
    // An end whose list refuses its entry.
    {
      const FastClock fast;  // the step's bound passes within milliseconds
      EndKeepsOneEntry(kept);
    }
    names.emplace_back("/rec/e.ovr");
    EXPECT_TRUE(std::filesystem::is_symlink(kept));
    EXPECT_EQ(ReadBytes(target).size(), names.size() * kAlarmDBItemSize);
    // The next start.
    WriteBytes(file_, listBefore);
    SystemConfig next;
    TellToTold(next);
    next.AlarmDB_ListKeptAtStart();
    ASSERT_TRUE(WaitUntil([&] { return !next.AlarmDB_Writing(); }));
    std::vector<std::string> listed{"/rec/a.ovr"};
    listed.insert(listed.end(), names.begin(), names.end());
    EXPECT_EQ(NamesIn(ReadBytes(file_)), listed);
    EXPECT_EQ(Told(),
              std::vector<std::string>{" => " + AlarmListWrittenAfterAllText(file_, names)});
    EXPECT_TRUE(std::filesystem::is_symlink(kept));
    EXPECT_FALSE(plat::FileExists(target));
    next.AlarmDB_SetRefusalReport(nullptr);
    next.AlarmDB_SetListedReport(nullptr);
  }
  plat::JoinEndedThreads();
}

// An end gives an entry up only where the kept file itself cannot be written: here another
// program holds the kept file's lock past the end's step, and the repeated signal's words find it
// not free at once. Each says the entry is given up, and why, and keeps nothing.
TEST_F(AlarmDBTest, AnEntryIsGivenUpOnlyWhereTheKeptFileCannotBeWrittenAndSaysWhy) {
  const std::string kept = AlarmDBKeptFileName(file_);
  WriteBytes(file_, Bytes(10, 'x'));  // no alarm list: the list refuses every entry
  Add("/rec/a.ovr", 1, "192.168.1.10", 0);
  plat::JoinEndedThreads();  // a child inherits the record of every thread of this process
  LockHolder other(kept);
  ASSERT_TRUE(other.Held());
  std::string keptIn = "x", givenUp;
  EXPECT_EQ(cfg_.AlarmDB_KeepAtOnce(plat::GetTickCount64() + 100, keptIn, givenUp),
            std::vector<std::string>{"/rec/a.ovr"});
  EXPECT_EQ(keptIn, "");
  EXPECT_EQ(givenUp, kept + " could not be written: another program holds its lock");
  {
    const FastClock fast;  // the end's step passes within milliseconds
    std::string failure;
    EXPECT_EQ(cfg_.AlarmDB_FlushPending(&failure, &keptIn, &givenUp),
              std::vector<std::string>{"/rec/a.ovr"});
  }
  EXPECT_EQ(keptIn, "");
  EXPECT_EQ(givenUp,
            kept + " could not be written: another program held its lock past the step's bound");
  other.Release();
  EXPECT_TRUE(ReadBytes(kept).empty());
}

std::string* g_refusals = nullptr;
void RememberRefusal(const std::string& text) { *g_refusals += text + "|"; }

// In a process of its own made an ordinary user's (the writer is a thread, which a process forked
// from the tests' cannot start): two alarms handed off to the list in `folder`, then the end's
// flush. Writes what was told, the flush's failure and its unlisted recordings to "told" in `out`
// (where the trace goes too) and exits 0.
[[noreturn]] void HandOffAsOrdinaryUser(const std::string& folder, const std::string& out) {
  if (!ordinary_user::Become()) std::_Exit(2);
  std::string refusals;
  g_refusals = &refusals;
  plat::SetProgramFolder(folder);
  TraceLog_Init(kTraceLogLineLimit, out);
  const ManualClock clock;
  SystemConfig cfg;
  cfg.AlarmDB_SetRefusalReport(&RememberRefusal);
  auto handOff = [&](const std::string& path) {
    cfg.AlarmDB_SetFileName(path);
    cfg.AlarmDB_HandOffItem(1, "192.168.1.10");
  };
  auto traced = [&](const std::string& line) {
    const Bytes log = ReadBytes(out + kTraceLogFileName);
    return std::string(log.begin(), log.end()).find(line) != std::string::npos;
  };
  handOff("/rec/a.ovr");
  // The writer has tried it (and waits to try again when it failed).
  if (!WaitUntil([&] { return plat::TimedWaitCount() > 0 || !cfg.AlarmDB_Writing(); }))
    std::_Exit(3);
  handOff("/rec/b.ovr");
  // The second try has been traced when the entries stay kept (the word, if any, told before).
  if (!WaitUntil(
          [&] { return traced("2 entries kept to be written later") || !cfg.AlarmDB_Writing(); }))
    std::_Exit(4);
  std::string failure;
  std::string unlisted;
  for (const std::string& name : cfg.AlarmDB_FlushPending(&failure)) unlisted += name + " ";
  TraceLog_Close();
  TempDir::Write(out + "told", refusals + failure + "|" + unlisted);
  std::_Exit(0);
}

// Whatever keeps the list from being written (not another client's lock) keeps the alarms'
// entries as that lock does, but the writer tells the operator at the first alarm, naming the
// file the list is written to (where a link points), the reason and the first recording not
// listed, and only once while the list stays so; the end's flush names the file and the reason
// with the recordings. As an ordinary user: the list read-only, its folder not writable (with and
// without a list), a link that cannot be written through (a loop, into a missing folder, to a
// folder, to a read-only list in a folder the user may not write, to a file that is not an alarm
// list: the words name that file), a file that is not an alarm list. A list the user may write is
// written under its own lock where its lock file cannot be had: in a folder where the user may not
// make it (reached by its name or through a link), or beside a lock file the user may not open.
TEST(AlarmDBRefused, AListThatCannotBeWrittenIsToldOnceWithTheFileAndTheReason) {
  // Where the ordinary user cannot be taken the list could be written as root: nothing to test.
  if (const std::string probe = ordinary_user::Run([] { return std::string(); });
      ordinary_user::NotTaken(probe))
    GTEST_SKIP() << probe;
  enum class Stands { List, None, Loop, IntoMissing, ToFolder, IntoClosed, ToForeign };
  struct Case {
    const char* name;
    Stands stands;
    mode_t listMode;        // of the list where one stands (List, IntoClosed, ToForeign)
    mode_t folderMode;      // of the program folder
    bool foreign;           // the list holds no alarm list
    const char* writtenTo;  // the file named, from the case's folder ("" when written)
    const char* reason;     // through a link, where it points (<folder>: the case's folder)
    bool closedLock;        // root's lock file of mode 0600 (as an earlier version made it) stands
  };
  const Case cases[] = {
      {"read-only", Stands::List, 0444, 0777, false, "AlarmData.dat",
       "this user may not write it (Permission denied)", false},
      {"writable", Stands::List, 0666, 0777, false, "", "", false},
      {"closed-folder", Stands::None, 0, 0555, false, "AlarmData.dat",
       "its temporary file could not be made (Permission denied)", false},
      {"closed-folder-writable-list", Stands::List, 0666, 0555, false, "", "", false},
      {"link-loop", Stands::Loop, 0, 0777, false, "AlarmData.dat",
       "(Too many levels of symbolic links)", false},
      {"link-into-missing", Stands::IntoMissing, 0, 0777, false, "AlarmData.dat",
       "it is a link to <folder>missing/AlarmData.dat, where", false},
      {"link-to-folder", Stands::ToFolder, 0, 0777, false, "AlarmData.dat",
       "it is a link to <folder>sub, which is not a regular file", false},
      {"link-into-closed", Stands::IntoClosed, 0444, 0777, false, "AlarmData.dat",
       "it is a link to <folder>../link-into-closed-target/AlarmData.dat, where", false},
      {"link-into-closed-writable-list", Stands::IntoClosed, 0666, 0777, false, "", "", false},
      {"not-a-list", Stands::List, 0666, 0777, true, "AlarmData.dat", "not an alarm list", false},
      {"link-to-foreign", Stands::ToForeign, 0666, 0777, true, "AlarmData.dat",
       "it is a link to <folder>../link-to-foreign-target/AlarmData.dat, where the file is not an "
       "alarm list",
       false},
      {"lock-closed-to-the-user", Stands::List, 0666, 0777, false, "", "", true},
  };
  // The child runs this test anew up to its death test and finds the folder the test made.
  constexpr const char* kFolderVariable = "TRELVIX_TEST_REFUSED_LIST_FOLDER";
  std::optional<ordinary_user::OpenFolder> made;
  std::string root;
  if (const char* parents = std::getenv(kFolderVariable)) {
    root = parents;
  } else {
    made.emplace();
    root = made->Folder();
    for (const Case& c : cases) {
      const std::string folder = root + c.name + "/";
      const std::string list = folder + kAlarmDBFileName;
      std::filesystem::create_directories(folder);
      std::filesystem::create_directories(root + c.name + "-out");
      ::chmod((root + c.name + "-out").c_str(), 0777);
      switch (c.stands) {
        case Stands::List:
          WriteBytes(list, c.foreign ? Bytes{'R', 'I', 'F', 'F', 1, 2, 3, 4} : ListOf(1));
          ::chmod(list.c_str(), c.listMode);
          break;
        case Stands::None:
          break;
        case Stands::Loop:
          ::symlink(kAlarmDBFileName, list.c_str());
          break;
        case Stands::IntoMissing:
          ::symlink("missing/AlarmData.dat", list.c_str());
          break;
        case Stands::ToFolder:
          std::filesystem::create_directories(folder + "sub");
          ::symlink("sub", list.c_str());
          break;
        case Stands::IntoClosed:
        case Stands::ToForeign: {
          const std::string target = root + c.name + "-target/";
          std::filesystem::create_directories(target);
          WriteBytes(target + kAlarmDBFileName,
                     c.foreign ? Bytes{'R', 'I', 'F', 'F', 1, 2, 3, 4} : ListOf(1));
          ::chmod((target + kAlarmDBFileName).c_str(), c.listMode);
          ::chmod(target.c_str(), c.stands == Stands::IntoClosed ? 0555 : 0777);
          ::symlink(("../" + std::string(c.name) + "-target/AlarmData.dat").c_str(), list.c_str());
          break;
        }
      }
      if (c.closedLock) {
        WriteBytes(list + ".lock", Bytes{});
        ::chmod((list + ".lock").c_str(), 0600);
      }
      ::chmod(folder.c_str(), c.folderMode);
    }
    ::setenv(kFolderVariable, root.c_str(), 1);
  }
  // Root's lock file is the ordinary user's own where no other user can be made: that row cannot
  // be tested there, and the test says so once the others have run.
  const std::string noOtherUser = ordinary_user::WhyNoOtherUser();
  std::string untested;
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.closedLock && !noOtherUser.empty()) {
      untested += (untested.empty() ? "" : ", ") + std::string(c.name);
      continue;
    }
    const std::string folder = root + c.name + "/";
    const std::string out = root + c.name + "-out/";
    const std::string list = folder + kAlarmDBFileName;
    // What the list holds where it is a file (a link to a folder reads as nothing).
    const auto bytesOf = [](const std::string& path) {
      std::error_code error;
      return std::filesystem::is_regular_file(path, error) ? ReadBytes(path) : Bytes{};
    };
    const Bytes before = bytesOf(list);
    EXPECT_EXIT(HandOffAsOrdinaryUser(folder, out), ::testing::ExitedWithCode(0), "");
    const std::string told = TempDir::Read(out + "told");
    if (c.writtenTo[0] == '\0') {
      EXPECT_EQ(told, "|");
      EXPECT_EQ(NamesIn(ReadBytes(list)),
                (std::vector<std::string>{"/rec/f0", "/rec/a.ovr", "/rec/b.ovr"}));
      continue;
    }
    // The word at the first alarm, the flush's failure, the recordings left unlisted.
    const std::string failure =
        "The alarm list " + folder + c.writtenTo + " could not be written: ";
    const std::size_t first = told.find('|');
    const std::size_t second = told.find('|', first + 1);
    ASSERT_NE(second, std::string::npos) << told;
    const std::string word = told.substr(0, first);
    const std::string flushed = told.substr(first + 1, second - first - 1);
    EXPECT_EQ(word.rfind(failure, 0), 0u) << word;
    std::string reason = c.reason;
    if (const std::size_t at = reason.find("<folder>"); at != std::string::npos)
      reason.replace(at, 8, folder);
    EXPECT_NE(word.find(reason), std::string::npos) << word;
    EXPECT_EQ(word, flushed + "\nThe alarm recording /rec/a.ovr is kept but not listed.");
    EXPECT_EQ(told.substr(second + 1), "/rec/a.ovr /rec/b.ovr ");
    // Nothing of the list was changed, and a link stays.
    EXPECT_EQ(bytesOf(list), before);
    if (c.stands != Stands::List && c.stands != Stands::None) {
      EXPECT_TRUE(std::filesystem::is_symlink(list));
    }
  }
  GTEST_FLAG_SET(death_test_style, style);
  ::unsetenv(kFolderVariable);
  if (made) {
    // Open again, so that the folder goes with what it holds whoever runs the test.
    for (const Case& c : cases) {
      ::chmod((root + c.name).c_str(), 0777);
      ::chmod((root + c.name + "-target").c_str(), 0777);
    }
  }
  if (!untested.empty()) GTEST_SKIP() << "not tested (" << untested << "): " << noOtherUser;
}

// Neither the list nor its lock is opened unless it is a regular file, and no open waits. A FIFO
// where the lock goes, this user's (met by the list's writer thread) or root's that the ordinary
// user may only read (met by that user's addition), is refused at once and told with the lock
// file's name; the entry stays kept and the end's flush names it without waiting. A FIFO where
// the list goes is told by the page's load, never replaced, and no addition writes it. Each case
// runs on a thread of its own; one that does not return is let go by opening the FIFO's both ends,
// so that the test ends either way.
TEST(AlarmDBNotAFile, AFifoAsTheLockOrTheListIsRefusedAtOnceAndTold) {
  enum class Fifo { Lock, ReadOnlyLock, List };
  struct Case {
    const char* name;
    Fifo fifo;
    mode_t mode;  // the FIFO's, root's or this user's
  };
  const Case cases[] = {
      {"the lock, met by the writer thread", Fifo::Lock, 0600},
      {"root's lock, met by the ordinary user", Fifo::ReadOnlyLock, 0644},
      {"the list", Fifo::List, 0666},
  };
  const ManualClock clock;
  std::string notTaken;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ordinary_user::OpenFolder shared;
    plat::SetProgramFolder(shared.Folder());
    const std::string list = shared.Folder() + kAlarmDBFileName;
    const std::string lockFile = list + ".lock";
    const std::string fifo = c.fifo == Fifo::List ? list : lockFile;
    if (c.fifo != Fifo::List) {
      WriteBytes(list, ListOf(1));
      ASSERT_EQ(::chmod(list.c_str(), 0666), 0);
    }
    ASSERT_EQ(::mkfifo(fifo.c_str(), c.mode), 0);
    ASSERT_EQ(::chmod(fifo.c_str(), c.mode), 0);
    const Bytes before = c.fifo == Fifo::List ? Bytes{} : ReadBytes(list);
    {
      std::lock_guard<std::mutex> lock(g_toldMutex);
      g_told.clear();
    }
    std::atomic<bool> done{false};
    std::string why, failure;
    std::vector<std::string> unlisted;
    AlarmDBLoad loaded = AlarmDBLoad::Loaded;
    AlarmDBSetAside unread;
    plat::BOOL written = 1;
    std::thread step([&] {
      std::optional<ordinary_user::FileAccessOnThisThread> access;
      if (c.fifo == Fifo::ReadOnlyLock) access.emplace();
      if (access && !access->Taken()) {
        why = access->Why();
        done = true;
        return;
      }
      SystemConfig cfg;
      cfg.AlarmDB_SetRefusalReport(&RememberTold);
      if (c.fifo == Fifo::List) loaded = cfg.AlarmDB_LoadFile(&unread);
      cfg.AlarmDB_SetFileName("/rec/a.ovr");
      if (c.fifo == Fifo::Lock) {
        cfg.AlarmDB_HandOffItem(1, "192.168.1.10");
        // Told at the first try; the writer then waits for its retry (the clock stands).
        WaitUntil([&] { return !Told().empty() || !cfg.AlarmDB_Writing(); });
      } else {
        written = cfg.AlarmDB_AddItem(1, "192.168.1.10");
      }
      unlisted = cfg.AlarmDB_FlushPending(&failure);
      done = true;
    });
    const bool prompt = WaitUntil([&] { return done.load(); });
    if (!prompt) {
      const int both = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
      if (both >= 0) ::close(both);
    }
    step.join();
    if (!why.empty()) {
      notTaken = why;
      continue;
    }
    EXPECT_TRUE(prompt);
    const std::string notWritten = "The alarm list " + list + " could not be written: ";
    if (c.fifo == Fifo::List) {
      EXPECT_EQ(loaded, AlarmDBLoad::Unreadable);
      EXPECT_EQ(AlarmListUnreadableText(unread),
                "The alarm list " + list + " is not a regular file: it is left as it is.");
      EXPECT_EQ(failure, notWritten + "it is not a regular file.");
    } else {
      EXPECT_EQ(failure, notWritten + "its lock file " + lockFile + " is not a regular file.");
      EXPECT_EQ(ReadBytes(list), before);
    }
    if (c.fifo == Fifo::Lock) {
      EXPECT_EQ(Told(), std::vector<std::string>{
                            failure + "\nThe alarm recording /rec/a.ovr is kept but not listed."});
    } else {
      EXPECT_EQ(written, 0);
    }
    EXPECT_EQ(unlisted, std::vector<std::string>{"/rec/a.ovr"});
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(list + ".bad")));
  }
  plat::SetProgramFolder("");
  if (!notTaken.empty()) GTEST_SKIP() << "the ordinary user's case: " << notTaken;
}

// A lock file of this user's that is a hard link to another of its files is taken as it is: its
// bits are not opened up to the list's, so the other file keeps its own (a private file stays
// private), and the list is still written under it.
TEST_F(AlarmDBTest, AHardLinkedLockFileIsUsedButNotOpenedUp) {
  WriteBytes(file_, ListOf(1));
  ASSERT_EQ(::chmod(file_.c_str(), 0666), 0);
  const std::string secret = dir_ / "private";
  WriteBytes(secret, Bytes{'s'});
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  ASSERT_EQ(::link(secret.c_str(), (file_ + ".lock").c_str()), 0);
  Add("/rec/a.ovr", 1);
  EXPECT_EQ(NamesIn(ReadBytes(file_)), (std::vector<std::string>{"/rec/f0", "/rec/a.ovr"}));
  struct stat st {};
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadBytes(secret), Bytes{'s'});
}

// A list of two names (another installation's list is a hard link to it) is ordered by the list's
// own lock, after which a writer looks whether its name still leads to the file it locked. A
// writer that waited for the list's own lock while its holder put a new list of two names in its
// place (a rewrite through a new file renamed over the name) locks the new list in turn: while
// another holder keeps that one, the writer waits, and its entry then joins what the new list
// holds. The test clock stands, so the waits end only by the releases.
TEST_F(AlarmDBTest, AWriterWaitingForAListReplacedMeanwhileLocksTheNewList) {
  WriteBytes(file_, ListOf(1));
  std::filesystem::create_directories(dir_ / "other");
  ASSERT_EQ(::link(file_.c_str(), (dir_ / "other/AlarmData.dat").c_str()), 0);
  const ManualClock clock;
  // The other clients' locks: descriptors of their own (flock locks one open file against
  // every other, in this process as in another).
  auto holdList = [](const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
  };
  int old = holdList(file_);
  int next = -1;
  const std::filesystem::path named = std::filesystem::canonical(file_);
  // Whether the writer holds a descriptor of the file the list's name leads to now.
  auto opened = [&] {
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      const std::string number = fd.path().filename();
      if (number == std::to_string(old) || number == std::to_string(next)) continue;
      std::error_code error;
      if (std::filesystem::read_symlink(fd.path(), error) == named) return true;
    }
    return false;
  };
  std::atomic<bool> done{false};
  plat::BOOL written = 0;
  std::thread writer([&] {
    cfg_.AlarmDB_SetFileName("/rec/a.ovr");
    written = cfg_.AlarmDB_AddItem(1, "192.168.1.10");
    done = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return opened() || done.load(); }));
  // Another client's rewrite puts a new list in its place, which a third client then holds. The
  // new list has two names as well (a list of one name is ordered by its lock file alone, which
  // a holder of the list's own lock does not hold back), given before it takes the name, and
  // held from before it takes the name: a writer that looks again at any moment finds it held.
  const Bytes replaced = ListOf(2, "/rec/n");
  WriteBytes(file_ + ".new", replaced);
  std::filesystem::create_directories(dir_ / "third");
  ASSERT_EQ(::link((file_ + ".new").c_str(), (dir_ / "third/AlarmData.dat").c_str()), 0);
  next = holdList(file_ + ".new");
  ASSERT_EQ(::rename((file_ + ".new").c_str(), file_.c_str()), 0);
  ::close(old);
  old = -1;
  EXPECT_TRUE(WaitUntil([&] { return opened() || done.load(); }));
  EXPECT_FALSE(done.load());
  EXPECT_EQ(ReadBytes(file_), replaced);
  ::close(next);
  next = -1;
  writer.join();
  EXPECT_EQ(written, 1);
  EXPECT_EQ(NamesIn(ReadBytes(file_)),
            (std::vector<std::string>{"/rec/n0", "/rec/n1", "/rec/a.ovr"}));
}

// Clients of two users share one list in a folder open to both (the list 0666): root's client
// made the list's lock file at its first alarm, or another user's lock file stands there that
// the ordinary user may only read. While a process of root's holds that lock, the ordinary user's
// alarm is not written; once it is freed it is, beside root's entries. The test clock stands, so
// the wait ends only by the release.
TEST(AlarmDBTwoUsers, AnotherUsersAlarmWaitsForTheLockRootsProcessHolds) {
  if (const std::string why = ordinary_user::WhyNoOtherUser(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    bool readOnlyLock;  // a lock file of another user's (uid 1), mode 0644, stands there
  };
  for (const Case& c :
       {Case{"made by root's client", false}, Case{"another user's, read-only", true}}) {
    SCOPED_TRACE(c.name);
    const ordinary_user::OpenFolder shared;
    plat::SetProgramFolder(shared.Folder());
    const std::string list = shared.Folder() + kAlarmDBFileName;
    const std::string lockFile = list + ".lock";
    WriteBytes(list, ListOf(1));
    ASSERT_EQ(::chmod(list.c_str(), 0666), 0);
    if (c.readOnlyLock) {
      WriteBytes(lockFile, Bytes{});
      ASSERT_EQ(::chmod(lockFile.c_str(), 0644), 0);
      ASSERT_EQ(::chown(lockFile.c_str(), 1, 1), 0);
    }
    const ManualClock clock;
    SystemConfig roots;
    roots.AlarmDB_SetFileName("/rec/root.ovr");
    ASSERT_EQ(roots.AlarmDB_AddItem(1, "192.168.1.10"), 1);
    ASSERT_TRUE(plat::FileExists(lockFile));
    plat::JoinEndedThreads();  // a child inherits the record of every thread of this process
    LockHolder other(lockFile);
    ASSERT_TRUE(other.Held());

    std::atomic<bool> done{false};
    plat::BOOL written = 0;
    std::string why;
    std::thread users([&] {
      const ordinary_user::FileAccessOnThisThread access;
      if (!access.Taken()) {
        why = access.Why();
      } else {
        SystemConfig cfg;
        cfg.AlarmDB_SetFileName("/rec/nobody.ovr");
        written = cfg.AlarmDB_AddItem(2, "192.168.1.11");
      }
      done = true;
    });
    // The ordinary user's client waits with the lock file open, or has finished.
    const std::filesystem::path opened = std::filesystem::canonical(lockFile);
    EXPECT_TRUE(WaitUntil([&] {
      for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(fd.path(), error) == opened) return true;
      }
      return done.load();
    }));
    EXPECT_FALSE(done.load()) << why;
    EXPECT_EQ(NamesIn(ReadBytes(list)), (std::vector<std::string>{"/rec/f0", "/rec/root.ovr"}));
    other.Release();
    users.join();
    EXPECT_EQ(written, 1) << why;
    EXPECT_EQ(NamesIn(ReadBytes(list)),
              (std::vector<std::string>{"/rec/f0", "/rec/root.ovr", "/rec/nobody.ovr"}));
  }
}

// Clients of several users add an alarm each to one list in turn, each its own process: the list
// stays whose it was (its owner, group and mode) whoever rewrote it last, so each of them lists
// the next alarm too. An ordinary user's list in a folder open to all that root's client joins; a
// list a group shares (its folder the group's alone), rewritten by a member who does not own it;
// a list in a sticky folder open to all, made by one user and then opened to all, that another
// user's client joins.
// Lists `recording` as user `who`, in a child of its own whose program folder is `folder` where
// one is given: "listed", "not listed", or why the child could not become that user.
std::string ListAs(const user_of_groups::User& who, const std::string& recording,
                   const std::string& folder = {}) {
  return user_of_groups::RunAs(who, [&] {
    if (!folder.empty()) plat::SetProgramFolder(folder);
    SystemConfig cfg;
    cfg.AlarmDB_SetFileName(recording);
    return cfg.AlarmDB_AddItem(1, "192.168.1.10") == 1 ? std::string("listed")
                                                       : std::string("not listed");
  });
}

TEST(AlarmDBTwoUsers, RewritesInTurnLeaveTheListWhoseItWas) {
  if (const std::string why = user_of_groups::NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  using user_of_groups::kNobody;
  using user_of_groups::kNoGroup;
  using user_of_groups::kSecondUser;
  using user_of_groups::kSharedGroup;
  using user_of_groups::User;
  const User root{0, 0, {}};
  const User nobody{kNobody, kNoGroup, {}};
  const User second{kSecondUser, kSecondUser, {}};
  const User nobodyOfTheGroup{kNobody, kNoGroup, {kSharedGroup}};
  const User secondOfTheGroup{kSecondUser, kSecondUser, {kSharedGroup}};
  struct Step {
    const char* tag;  // the recording is "/rec/<tag>.ovr"
    User who;
  };
  struct Case {
    const char* name;
    mode_t folderMode;
    gid_t folderGroup;
    gid_t listGroup;        // a list of user nobody's made before the first step; 0: none
    mode_t modeAfterFirst;  // the operator's chmod of the list after the first step; 0: none
    std::vector<Step> steps;
    std::string after;  // the list's "<uid>:<gid> <mode>" after each step
  };
  const std::string nobodys = std::to_string(kNobody) + ":" + std::to_string(kNoGroup);
  const Case cases[] = {
      {"an ordinary user's list that root joins",
       0777,
       0,
       0,
       0,
       {{"nobody1", nobody}, {"root", root}, {"nobody2", nobody}},
       nobodys + " 0644"},
      {"a group's list",
       0770,
       kSharedGroup,
       kSharedGroup,
       0,
       {{"member", secondOfTheGroup}, {"owner", nobodyOfTheGroup}},
       std::to_string(kNobody) + ":" + std::to_string(kSharedGroup) + " 0660"},
      {"a sticky folder's list",
       01777,
       0,
       0,
       0666,
       {{"maker", nobody}, {"other", second}},
       nobodys + " 0666"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ordinary_user::OpenFolder shared;
    const std::string folder = shared.Folder().substr(0, shared.Folder().size() - 1);
    ASSERT_EQ(::chown(folder.c_str(), 0, c.folderGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    plat::SetProgramFolder(shared.Folder());
    const std::string list = shared.Folder() + kAlarmDBFileName;
    if (c.listGroup != 0) {
      WriteBytes(list, ListOf(0));
      ASSERT_EQ(::chown(list.c_str(), kNobody, c.listGroup), 0);
      ASSERT_EQ(::chmod(list.c_str(), 0660), 0);
    }
    std::vector<std::string> names;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.tag);
      const std::string recording = std::string("/rec/") + step.tag + ".ovr";
      plat::JoinEndedThreads();
      const std::string told = ListAs(step.who, recording);
      if (user_of_groups::NotTaken(told)) GTEST_SKIP() << told;
      EXPECT_EQ(told, "listed");
      names.push_back(recording);
      if (c.modeAfterFirst != 0 && names.size() == 1) {
        ASSERT_EQ(::chmod(list.c_str(), c.modeAfterFirst), 0);
      }
      EXPECT_EQ(user_of_groups::OwnerGroupMode(list), c.after);
    }
    EXPECT_EQ(NamesIn(ReadBytes(list)), names);
  }
  plat::SetProgramFolder("");
}

// A list of nobody's shared by the clients of several users, through an access list that lets
// another user in, or through a second name (a hard link, another installation's list), also one
// in a folder of root's where the user may make no lock file beside it: each client's alarm is
// listed in turn, whoever rewrote the list before, and the list keeps its access list and stays
// one file under both names.
TEST(AlarmDBTwoUsers, AListSharedByAnAccessListOrASecondNameListsEveryUsersAlarm) {
  if (const std::string why = user_of_groups::NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  using user_of_groups::kNobody;
  using user_of_groups::kNoGroup;
  using user_of_groups::kSecondUser;
  using user_of_groups::User;
  const User root{0, 0, {}};
  const User nobody{kNobody, kNoGroup, {}};
  const User second{kSecondUser, kSecondUser, {}};
  struct Step {
    const char* tag;  // the recording is "/rec/<tag>.ovr"
    User who;
    bool otherName;  // the client of the installation whose list is the second name
  };
  struct Case {
    const char* name;
    bool accessList;  // or a second name
    std::vector<Step> steps;
    mode_t otherFolder = 0;  // the second name's folder is root's with this mode; 0: open to all
  };
  const Case cases[] = {
      {"an access list",
       true,
       {{"nobody1", nobody, false},
        {"root", root, false},
        {"second1", second, false},
        {"nobody2", nobody, false},
        {"second2", second, false}}},
      {"a second name",
       false,
       {{"root1", root, false},
        {"nobody1", nobody, true},
        {"root2", root, true},
        {"nobody2", nobody, false}}},
      {"a second name in root's folder",
       false,
       {{"nobody1", nobody, true}, {"root", root, false}, {"nobody2", nobody, true}},
       0755},
  };
  const std::vector<char> acl = access_list::LettingIn(0664, {kSecondUser});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ordinary_user::OpenFolder shared, other;
    const std::string list = shared.Folder() + kAlarmDBFileName;
    const std::string otherList = other.Folder() + kAlarmDBFileName;
    WriteBytes(list, ListOf(0));
    ASSERT_EQ(::chown(list.c_str(), kNobody, kNoGroup), 0);
    ASSERT_EQ(::chmod(list.c_str(), 0664), 0);
    if (c.accessList) {
      if (const std::string why = access_list::Give(list, acl); !why.empty()) GTEST_SKIP() << why;
    } else {
      ASSERT_EQ(::link(list.c_str(), otherList.c_str()), 0);
    }
    if (c.otherFolder != 0) {
      const std::string folder = other.Folder().substr(0, other.Folder().size() - 1);
      ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
      ASSERT_EQ(::chmod(folder.c_str(), c.otherFolder), 0);
    }
    const std::string was = user_of_groups::OwnerGroupMode(list);
    std::vector<std::string> names;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.tag);
      const std::string recording = std::string("/rec/") + step.tag + ".ovr";
      plat::JoinEndedThreads();
      const std::string told =
          ListAs(step.who, recording, step.otherName ? other.Folder() : shared.Folder());
      if (user_of_groups::NotTaken(told)) GTEST_SKIP() << told;
      EXPECT_EQ(told, "listed");
      names.push_back(recording);
      EXPECT_EQ(user_of_groups::OwnerGroupMode(list), was);
    }
    EXPECT_EQ(NamesIn(ReadBytes(list)), names);
    if (c.accessList) {
      EXPECT_EQ(access_list::Of(list), acl);
    } else {
      struct stat a {
      }, b{};
      ASSERT_EQ(::stat(list.c_str(), &a), 0);
      ASSERT_EQ(::stat(otherList.c_str(), &b), 0);
      EXPECT_EQ(a.st_ino, b.st_ino);
    }
  }
}

// A list of nobody's that an access list lets a second user write, and others only read: a user
// who may only read it can take neither its lock file nor the list's own lock (it cannot open
// either for them), so he can hold no writer back; both writers' alarms are listed.
TEST(AlarmDBTwoUsers, AUserWhoMayOnlyReadTheListTakesNeitherOfItsLocks) {
  if (const std::string why = user_of_groups::NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  using user_of_groups::kNobody;
  using user_of_groups::kNoGroup;
  using user_of_groups::kSecondUser;
  using user_of_groups::User;
  constexpr uid_t kReader = 65530;
  const User nobody{kNobody, kNoGroup, {}};
  const User second{kSecondUser, kSecondUser, {}};
  const User reader{kReader, kReader, {}};
  const ordinary_user::OpenFolder shared;
  const std::string list = shared.Folder() + kAlarmDBFileName;
  const std::string lockFile = list + ".lock";
  WriteBytes(list, ListOf(0));
  ASSERT_EQ(::chown(list.c_str(), kNobody, kNoGroup), 0);
  ASSERT_EQ(::chmod(list.c_str(), 0664), 0);
  const std::vector<char> acl = access_list::LettingIn(0664, {kSecondUser});
  if (const std::string why = access_list::Give(list, acl); !why.empty()) GTEST_SKIP() << why;
  plat::JoinEndedThreads();
  const std::string first = ListAs(nobody, "/rec/nobody.ovr", shared.Folder());
  if (user_of_groups::NotTaken(first)) GTEST_SKIP() << first;
  EXPECT_EQ(first, "listed");
  ASSERT_TRUE(plat::FileExists(lockFile));
  const std::string taken = user_of_groups::RunAs(reader, [&] {
    std::string told;
    const plat::HANDLE lock = plat::CreateFileLock(lockFile, list);
    told = !lock ? "lock file not opened" : "lock file opened";
    if (lock && plat::TryLockFileLock(lock)) told += " and locked";
    if (lock) plat::CloseHandle(lock);
    const int fd = ::open(list.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    told += fd >= 0 ? ", list opened for writing" : ", list not opened for writing";
    if (fd >= 0) ::close(fd);
    return told;
  });
  EXPECT_EQ(taken, "lock file not opened, list not opened for writing");
  EXPECT_EQ(ListAs(second, "/rec/second.ovr", shared.Folder()), "listed");
  EXPECT_EQ(NamesIn(ReadBytes(list)),
            (std::vector<std::string>{"/rec/nobody.ovr", "/rec/second.ovr"}));
  EXPECT_EQ(access_list::Of(list), acl);
}

// A user who may only read the list (uid 65532, the list 0644 as a client makes it under umask
// 022) holds no writer back, whatever he holds: the list's own flock through a read-only
// descriptor on a list of one name (whose lock file has the writers' shape, so the flock orders
// nobody); a lock file he made himself in a sticky folder open to all; a lock file an earlier
// version left readable by all, opened by him before. Without the writers' shape those lock
// files leave the list's own flock alone to order the writers, and a writer takes such a lock
// file only where it is free at once. Root's client lists its alarm at once each time, and its
// next alarm too while he still holds what he opened (the test clock runs fast, so a wait for him
// would end by the bound, unlisted); the lock file he holds stays as it was. Once he lets go, the
// next alarm's step finds it free and replaces it by one of the writers' shape, root's 0600.
TEST(AlarmDBTwoUsers, NoLockAUserWhoMayNotWriteTheListHoldsKeepsAWriterBack) {
  if (const std::string why = user_of_groups::NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  constexpr uid_t kReader = 65532;
  enum class Holds { ListReadOnly, OwnLockFile, OldOpenLockFile };
  struct Case {
    const char* name;
    Holds holds;
    mode_t folderMode;
    const char* lockWhileHeld;  // the lock file's "<uid>:<gid> <mode>" while he holds it
  };
  const Case cases[] = {
      {"the list's flock through a read-only descriptor", Holds::ListReadOnly, 0777, "0:0 0600"},
      {"a lock file he made in a sticky folder", Holds::OwnLockFile, 01777, "65532:65532 0600"},
      {"an earlier version's lock file readable by all", Holds::OldOpenLockFile, 0777, "0:0 0644"},
  };
  const mode_t umask = ::umask(022);
  const FastClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ordinary_user::OpenFolder shared;
    const std::string folder = shared.Folder().substr(0, shared.Folder().size() - 1);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    plat::SetProgramFolder(shared.Folder());
    const std::string list = shared.Folder() + kAlarmDBFileName;
    const std::string lockFile = list + ".lock";
    SystemConfig roots;
    std::vector<std::string> names;
    if (c.holds == Holds::ListReadOnly) {
      roots.AlarmDB_SetFileName("/rec/first.ovr");
      ASSERT_EQ(roots.AlarmDB_AddItem(1, "192.168.1.10"), 1);
      names.emplace_back("/rec/first.ovr");
    } else {
      WriteBytes(list, ListOf(0));
    }
    if (c.holds == Holds::OldOpenLockFile) {
      WriteBytes(lockFile, Bytes{});
      ASSERT_EQ(::chmod(lockFile.c_str(), 0644), 0);
    }
    struct stat st {};
    ASSERT_EQ(::stat(list.c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 07777, 0644u);
    plat::JoinEndedThreads();  // a child inherits the record of every thread of this process
    const std::string held = c.holds == Holds::ListReadOnly ? list : lockFile;
    const int flags = c.holds == Holds::OwnLockFile ? O_RDWR | O_CREAT | O_EXCL : O_RDONLY;
    LockHolder reader(held, flags, kReader);
    ASSERT_TRUE(reader.Held());
    for (const char* recording : {"/rec/root.ovr", "/rec/next.ovr"}) {
      roots.AlarmDB_SetFileName(recording);
      EXPECT_EQ(roots.AlarmDB_AddItem(2, "192.168.1.10"), 1) << recording;
      names.emplace_back(recording);
      EXPECT_EQ(NamesIn(ReadBytes(list)), names);
      EXPECT_EQ(roots.AlarmDB_PendingCount(), 0u);
      EXPECT_EQ(user_of_groups::OwnerGroupMode(lockFile), c.lockWhileHeld) << recording;
    }
    reader.Release();
    roots.AlarmDB_SetFileName("/rec/after.ovr");
    EXPECT_EQ(roots.AlarmDB_AddItem(2, "192.168.1.10"), 1);
    names.emplace_back("/rec/after.ovr");
    EXPECT_EQ(NamesIn(ReadBytes(list)), names);
    EXPECT_EQ(user_of_groups::OwnerGroupMode(lockFile), "0:0 0600");
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_NE(entry.path().filename().string().rfind(std::string(kAlarmDBFileName) + ".lock.", 0),
                0u)
          << entry.path();
  }
  plat::SetProgramFolder("");
  ::umask(umask);
}

// The lock file made in the step that makes the list is its maker's alone until it has the
// list's writers' shape, and has it before the step lets it go: a user who may only read the list
// (another thread of this process, its file access user nobody's) trying all the while never
// opens it, and cannot once the list stands.
TEST(AlarmDBTwoUsers, TheLockFileMadeWithTheListOpensToNoReaderAtAnyMoment) {
  if (const std::string why = user_of_groups::NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  const mode_t umask = ::umask(022);
  const ordinary_user::OpenFolder shared;
  plat::SetProgramFolder(shared.Folder());
  const std::string list = shared.Folder() + kAlarmDBFileName;
  const std::string lockFile = list + ".lock";
  std::atomic<bool> stop{false}, trying{false};
  std::atomic<int> opened{0};
  std::string why;
  std::thread reader([&] {
    const ordinary_user::FileAccessOnThisThread access;
    if (!access.Taken()) why = access.Why();
    trying = true;
    while (access.Taken() && !stop) {
      for (const int flags : {O_RDONLY, O_WRONLY}) {
        const int fd = ::open(lockFile.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
          ++opened;
          ::close(fd);
        }
      }
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return trying.load(); }));
  SystemConfig roots;
  roots.AlarmDB_SetFileName("/rec/root.ovr");
  const plat::BOOL listed = roots.AlarmDB_AddItem(1, "192.168.1.10");
  const int whileMade = opened.load();
  stop = true;
  reader.join();
  if (!why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(whileMade, 0);
  EXPECT_EQ(user_of_groups::OwnerGroupMode(list), "0:0 0644");
  EXPECT_EQ(user_of_groups::OwnerGroupMode(lockFile), "0:0 0600");
  plat::JoinEndedThreads();
  const std::string taken = user_of_groups::RunAs({65532, 65532, {}}, [&] {
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return std::string(fd >= 0 ? "opened" : "not opened");
  });
  if (user_of_groups::NotTaken(taken)) GTEST_SKIP() << taken;
  EXPECT_EQ(taken, "not opened");
  plat::SetProgramFolder("");
  ::umask(umask);
}

// The client of a user who may not write the list (root's list 0644 in a sticky folder open to
// all, where he may add files) makes no lock file and takes no lock; the list is named as one he
// may not write, not its lock file.
TEST(AlarmDBTwoUsers, AUserWhoMayOnlyReadTheListMakesNoLockFileAndIsToldHeMayNotWriteIt) {
  if (const std::string why = user_of_groups::NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  const ordinary_user::OpenFolder shared;
  const std::string folder = shared.Folder().substr(0, shared.Folder().size() - 1);
  ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  const std::string list = shared.Folder() + kAlarmDBFileName;
  WriteBytes(list, ListOf(1));
  ASSERT_EQ(::chmod(list.c_str(), 0644), 0);
  plat::JoinEndedThreads();
  const std::string told = user_of_groups::RunAs({65532, 65532, {}}, [&] {
    plat::SetProgramFolder(shared.Folder());
    SystemConfig cfg;
    cfg.AlarmDB_SetFileName("/rec/reader.ovr");
    const plat::BOOL listed = cfg.AlarmDB_AddItem(1, "192.168.1.10");
    std::string failure;
    cfg.AlarmDB_FlushPending(&failure);
    return (listed ? std::string("listed") : std::string("not listed")) + "|" + failure;
  });
  if (user_of_groups::NotTaken(told)) GTEST_SKIP() << told;
  EXPECT_EQ(told, "not listed|" + AlarmListNotWrittenText(
                                      list, "this user may not write it (Permission denied)"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(list + ".lock")));
  EXPECT_EQ(NamesIn(ReadBytes(list)), std::vector<std::string>{"/rec/f0"});
}

// The moments of a list's steps a test acts at (SetAlarmListLockSeam): each thread whose step the
// test acts in takes a role (Role); the action given for a role's moment runs once, on that
// thread, and the roles whose step waited for a lock another holds are noted.
struct Moments {
  std::mutex mutex;
  std::map<std::string, std::map<std::string, std::function<void()>>> actions;  // role, moment
  std::set<std::string> waited;
  bool Waited(const std::string& role) {
    const std::lock_guard<std::mutex> lock(mutex);
    return waited.count(role) != 0;
  }
};
std::atomic<Moments*> g_moments{nullptr};
thread_local std::string t_role;

struct Role {
  explicit Role(const std::string& role) { t_role = role; }
  ~Role() { t_role.clear(); }
  Role(const Role&) = delete;
  Role& operator=(const Role&) = delete;
};

void AtMoment(const char* moment, const std::string&) {
  Moments* m = g_moments.load();
  if (!m || t_role.empty()) return;
  std::function<void()> action;
  {
    const std::lock_guard<std::mutex> lock(m->mutex);
    if (std::string(moment) == "waiting") m->waited.insert(t_role);
    auto& ofRole = m->actions[t_role];
    const auto found = ofRole.find(moment);
    if (found == ofRole.end()) return;
    action = std::move(found->second);
    ofRole.erase(found);
  }
  action();
}

struct AtMoments {
  explicit AtMoments(Moments& m) {
    g_moments = &m;
    SetAlarmListLockSeam(&AtMoment);
  }
  ~AtMoments() {
    SetAlarmListLockSeam(nullptr);
    g_moments = nullptr;
  }
};

namespace {

// An empty list and an empty lock file beside it, of the modes given.
void MakeListAndLockFile(const std::string& list, mode_t listMode, mode_t lockMode) {
  WriteBytes(list, ListOf(0));
  ASSERT_EQ(::chmod(list.c_str(), listMode), 0);
  WriteBytes(list + ".lock", Bytes{});
  ASSERT_EQ(::chmod((list + ".lock").c_str(), lockMode), 0);
}

// Two writers of one list, each in a role of its own: root's client ("root", on the test's
// thread) lists "/rec/root.ovr" at 1 frame, and user nobody's client ("other", on a thread of
// its own that the test starts at a moment of its choice) lists "/rec/other.ovr" at 2 frames.
struct TwoWriters {
  Moments moments;
  std::atomic<bool> rootDone{false}, otherDone{false};
  plat::BOOL rootListed = 0, otherListed = 0;
  std::string why;  // why the other's thread could not act as user nobody
  std::thread other;

  TwoWriters() = default;
  TwoWriters(const TwoWriters&) = delete;
  TwoWriters& operator=(const TwoWriters&) = delete;
  ~TwoWriters() {
    if (other.joinable()) other.join();
  }

  void StartOther() {
    other = std::thread([this] {
      const Role role("other");
      const ordinary_user::FileAccessOnThisThread access;
      if (!access.Taken()) {
        why = access.Why();
      } else {
        SystemConfig cfg;
        cfg.AlarmDB_SetFileName("/rec/other.ovr");
        otherListed = cfg.AlarmDB_AddItem(2, "192.168.1.11");
      }
      otherDone = true;
    });
  }
  // Root's client lists its alarm with the moments' actions in place; then the other's thread,
  // if started, is waited for.
  void RunRoot() {
    {
      const AtMoments at(moments);
      const Role role("root");
      SystemConfig roots;
      roots.AlarmDB_SetFileName("/rec/root.ovr");
      rootListed = roots.AlarmDB_AddItem(1, "192.168.1.10");
      rootDone = true;
    }
    if (other.joinable()) other.join();
  }
  // Both writers listed their alarms, and the list holds the two entries: the other's first, or
  // in either order.
  enum class Order { OthersFirst, Either };
  void ExpectBothListed(const std::string& list, Order order) const {
    EXPECT_EQ(rootListed, 1);
    EXPECT_EQ(otherListed, 1);
    const std::vector<std::string> names = NamesIn(ReadBytes(list));
    if (order == Order::OthersFirst) {
      EXPECT_EQ(names, (std::vector<std::string>{"/rec/other.ovr", "/rec/root.ovr"}));
    } else {
      EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
                (std::set<std::string>{"/rec/root.ovr", "/rec/other.ovr"}));
      EXPECT_EQ(names.size(), 2u);
    }
  }
};

}  // namespace

// A list a group shares, made by root's client at its first alarm (a setgid folder of the group,
// umask 002): its lock file has the writers' shape (the group's, 0660) before the list takes its
// name, and at that moment, whichever it meets, a member's client (another user) lists its alarm:
// one arriving before the list is visible makes it (the maker's rename then finds it, and the
// maker's step is done again from the read), one arriving just after takes the lock file the
// list's writers share. Neither entry is lost.
TEST(AlarmDBTwoUsers, AListIsMadeWithItsLockFileShapedBeforeItTakesItsName) {
  if (const std::string why = user_of_groups::NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  using user_of_groups::kSecondUser;
  using user_of_groups::kSharedGroup;
  const user_of_groups::User member{kSecondUser, kSecondUser, {kSharedGroup}};
  const std::string group = std::to_string(kSharedGroup);
  struct Case {
    const char* moment;
    std::string listThen;  // the list's "<uid>:<gid> <mode>" at that moment
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"making", "none", {"/rec/member.ovr", "/rec/root.ovr"}},
      {"made", "0:" + group + " 0664", {"/rec/root.ovr", "/rec/member.ovr"}},
  };
  const mode_t umask = ::umask(002);
  const ManualClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    const ordinary_user::OpenFolder shared;
    const std::string folder = shared.Folder().substr(0, shared.Folder().size() - 1);
    ASSERT_EQ(::chown(folder.c_str(), 0, kSharedGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 02777), 0);
    plat::SetProgramFolder(shared.Folder());
    const std::string list = shared.Folder() + kAlarmDBFileName;
    const std::string lockFile = list + ".lock";
    Moments moments;
    std::string lockThen, listThen, second;
    moments.actions["root"][c.moment] = [&] {
      lockThen = user_of_groups::OwnerGroupMode(lockFile);
      listThen = plat::FileExists(list) ? user_of_groups::OwnerGroupMode(list) : "none";
      plat::JoinEndedThreads();
      second = user_of_groups::RunAs(member, [&] {
        SetAlarmListLockSeam(nullptr);
        plat::SetProgramFolder(shared.Folder());
        SystemConfig cfg;
        cfg.AlarmDB_SetFileName("/rec/member.ovr");
        return cfg.AlarmDB_AddItem(1, "192.168.1.11") == 1 ? std::string("listed")
                                                           : std::string("not listed");
      });
    };
    plat::BOOL listed = 0;
    {
      const AtMoments at(moments);
      const Role role("root");
      SystemConfig roots;
      roots.AlarmDB_SetFileName("/rec/root.ovr");
      listed = roots.AlarmDB_AddItem(1, "192.168.1.10");
    }
    if (user_of_groups::NotTaken(second)) GTEST_SKIP() << second;
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(lockThen, "0:" + group + " 0660");
    EXPECT_EQ(listThen, c.listThen);
    EXPECT_EQ(second, "listed");
    EXPECT_EQ(NamesIn(ReadBytes(list)), c.names);
  }
  plat::SetProgramFolder("");
  ::umask(umask);
}

// Root's client holds the lock file that alone orders a list's writers and is about to commit
// its rewrite when the shapes change under it: its lock file narrowed, opened to readers,
// replaced by another file or removed, or a writer added to the list by chmod or by an access
// list entry. Another user's client (user nobody, on a thread of its own) lists an alarm then.
// No entry is lost: where the list's flock was free when root's client took the lock file, root's
// client holds it too, and the other waits for it (taking the lock file it can open only where it
// is free at once, never waiting for it); where the other wrote meanwhile under a lock file put in
// place of the held one, root's client finds that it does not hold the lock file named, lets go,
// takes it, and merges again from the read. The test clock stands: no wait ends by its bound.
TEST(AlarmDBTwoUsers, ALockFileOrAListReshapedWhileHeldLosesNoEntry) {
  if (const std::string why = user_of_groups::NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  enum class Change { Narrowed, OpenedToReaders, Replaced, Removed, ListChmod, ListAccessEntry };
  struct Case {
    const char* name;
    Change change;
    mode_t listMode, lockMode;  // before: the lock of the writers' shape for the list
    bool otherWaits;            // the other writer waits for root's step
  };
  const Case cases[] = {
      {"the lock file narrowed", Change::Narrowed, 0666, 0666, true},
      {"the lock file opened to readers", Change::OpenedToReaders, 0666, 0666, true},
      {"the lock file replaced", Change::Replaced, 0666, 0666, false},
      {"the lock file removed", Change::Removed, 0666, 0666, true},
      {"a writer added by chmod", Change::ListChmod, 0644, 0600, true},
      {"a writer added by an access list entry", Change::ListAccessEntry, 0644, 0600, true},
  };
  const ManualClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ordinary_user::OpenFolder shared;
    plat::SetProgramFolder(shared.Folder());
    const std::string list = shared.Folder() + kAlarmDBFileName;
    const std::string lockFile = list + ".lock";
    ASSERT_NO_FATAL_FAILURE(MakeListAndLockFile(list, c.listMode, c.lockMode));
    if (c.change == Change::ListAccessEntry) {
      if (const std::string why = access_list::WhyNone(list); !why.empty()) GTEST_SKIP() << why;
    }
    TwoWriters w;
    w.moments.actions["root"]["before commit"] = [&] {
      switch (c.change) {
        case Change::Narrowed:
          ASSERT_EQ(::chmod(lockFile.c_str(), 0600), 0);
          break;
        case Change::OpenedToReaders:
          ASSERT_EQ(::chmod(lockFile.c_str(), 0644), 0);
          break;
        case Change::Replaced:
          WriteBytes(lockFile + ".new", Bytes{});
          ASSERT_EQ(::chmod((lockFile + ".new").c_str(), 0666), 0);
          ASSERT_EQ(::rename((lockFile + ".new").c_str(), lockFile.c_str()), 0);
          break;
        case Change::Removed:
          ASSERT_EQ(::unlink(lockFile.c_str()), 0);
          break;
        case Change::ListChmod:
          ASSERT_EQ(::chmod(list.c_str(), 0666), 0);
          break;
        case Change::ListAccessEntry:
          ASSERT_EQ(access_list::Give(list, access_list::LettingIn(0644, {ordinary_user::kNobody})),
                    "");
          break;
      }
      w.StartOther();
      EXPECT_TRUE(WaitUntil([&] { return w.moments.Waited("other") || w.otherDone.load(); }));
      EXPECT_EQ(w.otherDone.load(), !c.otherWaits);
    };
    w.RunRoot();
    if (!w.why.empty()) GTEST_SKIP() << w.why;
    w.ExpectBothListed(list, TwoWriters::Order::Either);
  }
  plat::SetProgramFolder("");
}

// Root's client takes the lock file that alone orders the list's writers while a user who may
// only read the list (uid 65532) holds the list's own flock, so root's client goes on without
// it. Before its commit, a writer is added to the list (chmod 666), the reader lets go, and user
// nobody's client (a thread of its own) takes the list's flock, which now orders the writers,
// reads the list and stops just before its own commit. Root's client looks at the rule again:
// the list's flock, held by the other; it lets go and waits for the lock the rule says, and once
// the other has written, it reads the list again and merges: both entries are listed. The test
// clock stands: no wait ends by its bound.
TEST(AlarmDBTwoUsers, AWriterWhoseRuleChangedBeforeItsCommitWaitsAndMergesAgain) {
  if (const std::string why = user_of_groups::NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  const ordinary_user::OpenFolder shared;
  plat::SetProgramFolder(shared.Folder());
  const std::string list = shared.Folder() + kAlarmDBFileName;
  ASSERT_NO_FATAL_FAILURE(MakeListAndLockFile(list, 0644, 0600));
  const ManualClock clock;
  plat::JoinEndedThreads();  // a child inherits the record of every thread of this process
  std::optional<LockHolder> reader;
  reader.emplace(list, O_RDONLY, 65532);
  ASSERT_TRUE(reader->Held());
  TwoWriters w;
  std::atomic<bool> otherInside{false};
  w.moments.actions["other"]["before commit"] = [&] {
    otherInside = true;
    // Root's client meets the held flock and waits for it (or, without that look, has written).
    EXPECT_TRUE(WaitUntil([&] { return w.moments.Waited("root") || w.rootDone.load(); }));
  };
  w.moments.actions["root"]["before commit"] = [&] {
    ASSERT_EQ(::chmod(list.c_str(), 0666), 0);
    reader.reset();
    w.StartOther();
    EXPECT_TRUE(WaitUntil([&] { return otherInside.load() || w.otherDone.load(); }));
  };
  w.RunRoot();
  if (!w.why.empty()) GTEST_SKIP() << w.why;
  EXPECT_TRUE(w.moments.Waited("root"));
  w.ExpectBothListed(list, TwoWriters::Order::OthersFirst);
  plat::SetProgramFolder("");
}

// Where the list's flock alone orders the writers (root's list 0666, an earlier version's lock
// file 0644), root's client takes the list's flock while a user who may only read the list
// (uid 65532) holds the lock file, so root's client goes on without it. He lets go; user nobody's
// client (a thread of its own) takes the lock file, now free, and waits for the list's flock.
// Before root's commit the lock file is given the writers' shape (chmod 666): the lock file alone
// orders the writers now, and nobody's client, which holds it, goes on. Root's client looks at the
// rule again: a lock file it does not hold; it lets go and waits for it, and once the other has
// written, it reads the list again and merges: both entries are listed, the other's first. The
// test clock stands: no wait ends by its bound.
TEST(AlarmDBTwoUsers, AWriterUnderTheListsFlockAloneWaitsWhereTheLockFileNowOrdersTheWriters) {
  if (const std::string why = user_of_groups::NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  const ordinary_user::OpenFolder shared;
  plat::SetProgramFolder(shared.Folder());
  const std::string list = shared.Folder() + kAlarmDBFileName;
  const std::string lockFile = list + ".lock";
  ASSERT_NO_FATAL_FAILURE(MakeListAndLockFile(list, 0666, 0644));
  const ManualClock clock;
  plat::JoinEndedThreads();  // a child inherits the record of every thread of this process
  std::optional<LockHolder> reader;
  reader.emplace(lockFile, O_RDONLY, 65532);
  ASSERT_TRUE(reader->Held());
  TwoWriters w;
  w.moments.actions["root"]["held"] = [&] {
    reader.reset();
    w.StartOther();
    // The other holds the lock file and waits for the list's flock root's client holds.
    EXPECT_TRUE(WaitUntil([&] { return w.moments.Waited("other") || w.otherDone.load(); }));
  };
  w.moments.actions["root"]["before commit"] = [&] {
    ASSERT_EQ(::chmod(lockFile.c_str(), 0666), 0);
  };
  w.moments.actions["other"]["before commit"] = [&] {
    // Root's client meets the lock file held and waits for it (or, without that look, has
    // written).
    EXPECT_TRUE(WaitUntil([&] { return w.moments.Waited("root") || w.rootDone.load(); }));
  };
  w.RunRoot();
  if (!w.why.empty()) GTEST_SKIP() << w.why;
  EXPECT_TRUE(w.moments.Waited("root"));
  w.ExpectBothListed(list, TwoWriters::Order::OthersFirst);
  plat::SetProgramFolder("");
}

// A lock file that orders nobody keeps no entry off and is never told as held: an earlier
// version's lock file readable by all, left after the operator removed the list (the list is made
// in the step, the lock file replaced by one of the writers' shape); an empty 0600 lock file an
// outsider (uid 65532, who may not write the list) made in a sticky folder open to all, which user
// nobody's client cannot open, with no list or with a list open to all (the list's flock orders
// the writers there). Where the outsider holds the list's flock through a read-only descriptor,
// nobody's alarm waits for it, and the words say that the list's own lock orders its writers,
// that a user who may read the list can hold it, and when the lock file is put right. The test
// clock runs fast: a wait ends by its bound, unlisted.
TEST(AlarmDBTwoUsers, ALockFileThatOrdersNobodyKeepsNoEntryOffAndIsNotToldHeld) {
  if (const std::string why = user_of_groups::NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  constexpr uid_t kOutsider = 65532;
  struct Case {
    const char* name;
    bool asNobody;     // or root
    bool listStands;   // 0666, root's
    bool earlierLock;  // root's 0644 lock file, or the outsider's 0600 one in a sticky folder
    bool flockHeld;    // the outsider holds the list's flock
    const char* lockAfter;
  };
  const Case cases[] = {
      {"an earlier version's lock file, no list", false, false, true, false, "0:0 0600"},
      {"an outsider's lock file in a sticky folder, no list", true, false, false, false,
       "65532:65532 0600"},
      {"an outsider's lock file in a sticky folder, a list", true, true, false, false,
       "65532:65532 0600"},
      {"the same, the list's flock held by the outsider", true, true, false, true,
       "65532:65532 0600"},
  };
  const mode_t umask = ::umask(022);
  const FastClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ordinary_user::OpenFolder shared;
    const std::string folder = shared.Folder().substr(0, shared.Folder().size() - 1);
    ASSERT_EQ(::chmod(folder.c_str(), c.earlierLock ? 0777 : 01777), 0);
    plat::SetProgramFolder(shared.Folder());
    const std::string list = shared.Folder() + kAlarmDBFileName;
    const std::string lockFile = list + ".lock";
    if (c.listStands) {
      WriteBytes(list, ListOf(0));
      ASSERT_EQ(::chmod(list.c_str(), 0666), 0);
    }
    WriteBytes(lockFile, Bytes{});
    ASSERT_EQ(::chmod(lockFile.c_str(), c.earlierLock ? 0644 : 0600), 0);
    if (!c.earlierLock) {
      ASSERT_EQ(::chown(lockFile.c_str(), kOutsider, kOutsider), 0);
    }
    plat::JoinEndedThreads();  // a child inherits the record of every thread of this process
    std::optional<LockHolder> reader;
    if (c.flockHeld) {
      reader.emplace(list, O_RDONLY, kOutsider);
      ASSERT_TRUE(reader->Held());
    }
    plat::BOOL listed = 0;
    std::string failure, why;
    std::thread writer([&] {
      std::optional<ordinary_user::FileAccessOnThisThread> access;
      if (c.asNobody) access.emplace();
      if (access && !access->Taken()) {
        why = access->Why();
        return;
      }
      SystemConfig cfg;
      cfg.AlarmDB_SetFileName("/rec/a.ovr");
      listed = cfg.AlarmDB_AddItem(1, "192.168.1.10");
      cfg.AlarmDB_FlushPending(&failure);
    });
    writer.join();
    if (!why.empty()) GTEST_SKIP() << why;
    if (c.flockHeld) {
      EXPECT_EQ(listed, 0);
      EXPECT_EQ(failure, AlarmListNotWrittenText(
                             list, std::string(kAlarmListLockHeld) + kAlarmListFlockHeldWords));
      EXPECT_EQ(NamesIn(ReadBytes(list)), std::vector<std::string>{});
    } else {
      EXPECT_EQ(listed, 1);
      EXPECT_EQ(failure, "");
      EXPECT_EQ(NamesIn(ReadBytes(list)), std::vector<std::string>{"/rec/a.ovr"});
    }
    EXPECT_EQ(user_of_groups::OwnerGroupMode(lockFile), c.lockAfter);
  }
  plat::SetProgramFolder("");
  ::umask(umask);
}

// Two users of one program folder and its list, each under umask 022, end while the list refuses
// their alarms (a file that is no alarm list stands there): each keeps its entry in a kept file of
// its own, made for that user alone, and only that user's next start lists it and removes the file.
// A kept file under the earlier name, in a sticky folder, is left to the user who may remove it:
// another user's start neither lists nor tells it, its owner's start lists it once, and a later
// start tells nothing.
TEST(AlarmDBTwoUsers, EachUsersEndKeepsItsEntriesInAFileOfItsOwn) {
  if (const std::string why = user_of_groups::NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  using user_of_groups::kNobody;
  using user_of_groups::kNoGroup;
  using user_of_groups::kSecondUser;
  using user_of_groups::User;
  const User nobody{kNobody, kNoGroup, {}};
  const User second{kSecondUser, kSecondUser, {}};
  const ordinary_user::OpenFolder shared;
  const std::string folder = shared.Folder();
  const std::string list = folder + kAlarmDBFileName;
  auto keptOf = [&](uid_t uid) { return list + ".kept." + std::to_string(uid); };
  auto end = [&](const User& who, const std::string& recording) {
    return user_of_groups::RunAs(who, [&] {
      plat::SetProgramFolder(folder);
      SystemConfig cfg;
      cfg.AlarmDB_SetFileName(recording);
      if (cfg.AlarmDB_AddItem(1, "192.168.1.10") != 0) return std::string("listed");
      std::string keptIn, givenUp;
      cfg.AlarmDB_FlushPending(nullptr, &keptIn, &givenUp);
      return keptIn.empty() ? "given up: " + givenUp : "kept in " + keptIn;
    });
  };
  auto start = [&](const User& who) {
    return user_of_groups::RunAs(who, [&] {
      plat::SetProgramFolder(folder);
      SystemConfig cfg;
      TellToTold(cfg);
      const std::string why = cfg.AlarmDB_ListKeptNow();
      std::string told;
      for (const std::string& t : Told()) told += t + "|";
      return why.empty() ? told : "not listed: " + why;
    });
  };
  plat::JoinEndedThreads();  // a child inherits the record of every thread of this process
  WriteBytes(list, Bytes(10, 'x'));
  ASSERT_EQ(::chmod(list.c_str(), 0666), 0);
  const std::string first = end(nobody, "/rec/nobody.ovr");
  if (user_of_groups::NotTaken(first)) GTEST_SKIP() << first;
  EXPECT_EQ(first, "kept in " + keptOf(kNobody));
  const std::string other = end(second, "/rec/second.ovr");
  if (user_of_groups::NotTaken(other)) GTEST_SKIP() << other;
  EXPECT_EQ(other, "kept in " + keptOf(kSecondUser));
  EXPECT_EQ(user_of_groups::OwnerGroupMode(keptOf(kNobody)),
            std::to_string(kNobody) + ":" + std::to_string(kNoGroup) + " 0600");
  EXPECT_EQ(user_of_groups::OwnerGroupMode(keptOf(kSecondUser)),
            std::to_string(kSecondUser) + ":" + std::to_string(kSecondUser) + " 0600");

  // The list put right: each user's start lists that user's entry alone.
  WriteBytes(list, BuildAlarmDB({}));
  ASSERT_EQ(::chmod(list.c_str(), 0666), 0);
  EXPECT_EQ(start(nobody), " => " + AlarmListWrittenAfterAllText(list, {"/rec/nobody.ovr"}) + "|");
  EXPECT_EQ(NamesIn(ReadBytes(list)), std::vector<std::string>{"/rec/nobody.ovr"});
  EXPECT_FALSE(plat::FileExists(keptOf(kNobody)));
  EXPECT_TRUE(plat::FileExists(keptOf(kSecondUser)));
  EXPECT_EQ(start(second), " => " + AlarmListWrittenAfterAllText(list, {"/rec/second.ovr"}) + "|");
  EXPECT_EQ(NamesIn(ReadBytes(list)),
            (std::vector<std::string>{"/rec/nobody.ovr", "/rec/second.ovr"}));
  EXPECT_FALSE(plat::FileExists(keptOf(kSecondUser)));

  // A kept file of an earlier version, the second user's, in a sticky folder.
  ASSERT_EQ(::chmod(shared.Folder().c_str(), 01777), 0);
  const std::string earlier = list + kAlarmDBKeptSuffix;
  Bytes entry(kAlarmDBItemSize);
  WriteAlarmDBItem(Item("/rec/earlier.ovr", 3, "10.0.0.9"), entry.data());
  WriteBytes(earlier, entry);
  ASSERT_EQ(::chown(earlier.c_str(), kSecondUser, kSecondUser), 0);
  ASSERT_EQ(::chmod(earlier.c_str(), 0644), 0);
  EXPECT_EQ(start(nobody), "");
  EXPECT_TRUE(plat::FileExists(earlier));
  EXPECT_EQ(start(second), " => " + AlarmListWrittenAfterAllText(list, {"/rec/earlier.ovr"}) + "|");
  EXPECT_FALSE(plat::FileExists(earlier));
  EXPECT_EQ(start(second), "");
  EXPECT_EQ(NamesIn(ReadBytes(list)),
            (std::vector<std::string>{"/rec/nobody.ovr", "/rec/second.ovr", "/rec/earlier.ovr"}));
}

// Temporaries a killed step left beside the list and its lock file (a rewrite's
// "AlarmData.dat.tmp-<host>-<pid namespace>-<pid>-XXXXXX", a lock file's renewal's
// "AlarmData.dat.lock.tmp-..."), of this host and PID namespace and a process that no longer
// runs, are removed at the next step under the lock: those this user owns; one of a running
// process stays, and so does one another user owns. One of a writer in another PID namespace (a
// container sharing the folder) or on another host stays while it is young, whether its pid runs
// here or not (that writer may be writing it now), and goes once nobody wrote it for
// kStaleTemporaryAge; an earlier version's name, a pid alone, the same.
TEST_F(AlarmDBTest, TemporariesAKilledStepLeftGoAtTheNextStep) {
  const std::string place = plat::TemporaryPlace();
  const std::size_t dash = place.rfind('-');
  if (place.substr(dash + 1) == "0") GTEST_SKIP() << "/proc/self/ns/pid cannot be read here";
  const std::string otherNamespace =
      place.substr(0, dash) + "-" + std::to_string(std::stoull(place.substr(dash + 1)) + 1);
  WriteBytes(file_, ListOf(0));
  // A process id that no process has: a child that has ended and been waited for.
  plat::JoinEndedThreads();  // a child inherits the record of every thread of this process
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const std::string dead = std::to_string(ended);
  const std::string running = std::to_string(::getpid());
  const int past = static_cast<int>(plat::kStaleTemporaryAge.count()) + 60;
  const std::string here = "-" + place + "-", there = "-" + otherNamespace + "-";
  struct Case {
    std::string name;
    int ageSeconds;
    bool stays;
  };
  const Case cases[] = {
      {file_ + ".tmp" + here + dead + "-aB3dE9", 0, false},
      {file_ + ".lock.tmp" + here + dead + "-Zz0099", 0, false},
      {file_ + ".tmp" + here + running + "-aB3dE9", past, true},
      {file_ + ".lock.tmp" + here + running + "-Zz0099", past, true},
      {file_ + ".tmp" + there + dead + "-cC4dD5", 0, true},
      {file_ + ".tmp" + there + running + "-cC4dD6", 0, true},
      {file_ + ".lock.tmp" + there + dead + "-cC4dD7", 0, true},
      {file_ + ".tmp" + there + dead + "-eE6fF7", past, false},
      {file_ + ".tmp" + there + running + "-eE6fF8", past, false},
      {file_ + ".lock.tmp" + there + running + "-eE6fF9", past, false},
      {file_ + ".tmp-" + dead + "-gG8hH9", 0, true},
      {file_ + ".tmp-" + dead + "-gG8hH0", past, false},
  };
  for (const Case& c : cases) {
    WriteBytes(c.name, Bytes{'t'});
    TempDir::Age(c.name, c.ageSeconds);
  }
  const std::string anothers = file_ + ".tmp" + here + dead + "-Other1";
  WriteBytes(anothers, Bytes{'t'});
  const bool chowned = ::geteuid() == 0 && ::chown(anothers.c_str(), 65534, 65534) == 0;
  Add("/rec/a.ovr", 1);
  for (const Case& c : cases) EXPECT_EQ(plat::FileExists(c.name), c.stays) << c.name;
  EXPECT_EQ(plat::FileExists(anothers), chowned);
  EXPECT_EQ(NamesIn(ReadBytes(file_)), std::vector<std::string>{"/rec/a.ovr"});
}

// The page's load sets aside another user's file that is no alarm list: the empty list started
// in its place is whose that file was (root's client gives it all of that; another user's client
// its mode, and its group where that user is in it), and the file's owner's next alarm is listed.
TEST(AlarmDBTwoUsers, AListStartedAfterASetAsideIsWhoseTheFileSetAsideWas) {
  if (const std::string why = user_of_groups::NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  using user_of_groups::kNobody;
  using user_of_groups::kNoGroup;
  using user_of_groups::kSecondUser;
  using user_of_groups::kSharedGroup;
  using user_of_groups::User;
  struct Case {
    const char* name;
    User opener;      // whose client's page sets the file aside
    gid_t fileGroup;  // the file is kSecondUser's
    mode_t fileMode;
    std::string after;  // the new list's "<uid>:<gid> <mode>"
  };
  const std::string second = std::to_string(kSecondUser);
  const std::string shared = std::to_string(kSharedGroup);
  const Case cases[] = {
      {"root's client", {0, 0, {}}, kSecondUser, 0666, second + ":" + second + " 0666"},
      {"another user's client",
       {kNobody, kNoGroup, {}},
       kSecondUser,
       0666,
       std::to_string(kNobody) + ":" + std::to_string(kNoGroup) + " 0666"},
      {"a member of the file's group",
       {kNobody, kNoGroup, {kSharedGroup}},
       kSharedGroup,
       0660,
       std::to_string(kNobody) + ":" + shared + " 0660"},
  };
  const User owner{kSecondUser, kSecondUser, {kSharedGroup}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ordinary_user::OpenFolder folder;
    const std::string list = folder.Folder() + kAlarmDBFileName;
    const Bytes foreign(300, 'x');
    WriteBytes(list, foreign);
    ASSERT_EQ(::chown(list.c_str(), kSecondUser, c.fileGroup), 0);
    ASSERT_EQ(::chmod(list.c_str(), c.fileMode), 0);
    plat::JoinEndedThreads();
    const std::string loaded = user_of_groups::RunAs(c.opener, [&] {
      plat::SetProgramFolder(folder.Folder());
      SystemConfig cfg;
      return cfg.AlarmDB_LoadFile() == AlarmDBLoad::BadMagic ? std::string("set aside")
                                                             : std::string("not set aside");
    });
    if (user_of_groups::NotTaken(loaded)) GTEST_SKIP() << loaded;
    EXPECT_EQ(loaded, "set aside");
    EXPECT_EQ(ReadBytes(list + ".bad"), foreign);
    EXPECT_EQ(user_of_groups::OwnerGroupMode(list), c.after);
    const std::string added = ListAs(owner, "/rec/owner.ovr", folder.Folder());
    EXPECT_EQ(added, "listed");
    EXPECT_EQ(NamesIn(ReadBytes(list)), std::vector<std::string>{"/rec/owner.ovr"});
  }
}

// The step of a rewrite in place that fails (an injected I/O error) once the list has been
// overwritten; none while empty.
std::mutex g_failingStepMutex;
std::string g_failingStep;
int FailTheStep(const std::string&, const char* step) {
  const std::lock_guard<std::mutex> lock(g_failingStepMutex);
  return g_failingStep == step ? EIO : 0;
}
void FailStep(const std::string& step) {
  const std::lock_guard<std::mutex> lock(g_failingStepMutex);
  g_failingStep = step;
}

// A rewrite in place (the list has a second name) that fails after the overwrite, at its cut to
// length, its flush or its close: the list may hold the change, and the words say so with what
// the list, read again, holds. The alarm's entry it holds is not written again at the next
// alarm; a delete it carried out is told carried out, not "nothing was deleted".
TEST_F(AlarmDBTest, AFailureAfterTheOverwriteIsToldAsAListThatMayHoldTheChange) {
  struct Case {
    const char* step;
    bool deleting;  // a delete on the page, or an alarm's entry
    const char* why;
  };
  const Case cases[] = {
      {"fsync", false, "its flush failed (Input/output error)"},
      {"close", false, "its flush failed (Input/output error)"},
      {"ftruncate", true, "its cut to the new length failed (Input/output error)"},
      {"fsync", true, "its flush failed (Input/output error)"},
  };
  cfg_.AlarmDB_SetRefusalReport(&RememberTold);
  plat::SetInPlaceFlushSeam(&FailTheStep);
  const ManualClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + (c.deleting ? ", a delete" : ", an alarm"));
    {
      const std::lock_guard<std::mutex> lock(g_toldMutex);
      g_told.clear();
    }
    const std::string other = file_ + ".other";
    std::filesystem::remove(other);
    WriteBytes(file_, ListOf(2));
    ASSERT_EQ(::link(file_.c_str(), other.c_str()), 0);
    const std::string mayHold = AlarmListMayHoldText(file_, c.why);
    FailStep(c.step);
    if (c.deleting) {
      ASSERT_EQ(cfg_.AlarmDB_LoadFile(), AlarmDBLoad::Loaded);
      cfg_.m_fDeletePending = 1;
      ASSERT_TRUE(cfg_.AlarmDB_SetItemFlags(0, ALARMDB_MARKED_DELETE));
      std::string why;
      EXPECT_EQ(cfg_.AlarmDB_RemoveMarkedItems(&why), 0);
      EXPECT_EQ(why, mayHold +
                         "\nRead again, it lists none of the recordings deleted: the delete was "
                         "carried out.");
      FailStep("");
      EXPECT_EQ(NamesIn(ReadBytes(other)), std::vector<std::string>{"/rec/f1"});
      continue;
    }
    cfg_.AlarmDB_SetFileName("/rec/a.ovr");
    cfg_.AlarmDB_HandOffItem(1, "192.168.1.10");
    // The writer is done, or waits to try again.
    ASSERT_TRUE(WaitUntil([&] { return !cfg_.AlarmDB_Writing() || plat::TimedWaitCount() > 0; }));
    EXPECT_EQ(Told(), std::vector<std::string>{
                          mayHold + "\nThe alarm recording /rec/a.ovr is listed in it."});
    FailStep("");
    cfg_.AlarmDB_SetFileName("/rec/b.ovr");
    cfg_.AlarmDB_HandOffItem(1, "192.168.1.10");
    ASSERT_TRUE(WaitUntil([&] { return !cfg_.AlarmDB_Writing(); }));
    EXPECT_EQ(NamesIn(ReadBytes(other)),
              (std::vector<std::string>{"/rec/f0", "/rec/f1", "/rec/a.ovr", "/rec/b.ovr"}));
  }
  plat::SetInPlaceFlushSeam(nullptr);
  cfg_.AlarmDB_SetRefusalReport(nullptr);
}

// Entries kept past a full list's worth go oldest first, as the list's rotation would drop them.
TEST_F(AlarmDBTest, KeptEntriesFollowTheListsRotation) {
  WriteBytes(file_, ListOf(2));
  const std::size_t extra = 3;
  {
    const FastClock clock(100000.0);  // each addition waits about a real millisecond
    LockHolder other(file_ + ".lock");
    ASSERT_TRUE(other.Held());
    for (std::size_t i = 0; i < kAlarmDBMaxItems + extra; ++i) {
      cfg_.AlarmDB_SetFileName("/rec/k" + std::to_string(i));
      ASSERT_EQ(cfg_.AlarmDB_AddItem(1, "ip"), 0);
    }
    EXPECT_EQ(cfg_.AlarmDB_PendingCount(), kAlarmDBMaxItems);
  }
  EXPECT_TRUE(cfg_.AlarmDB_FlushPending().empty());
  const std::vector<std::string> names = NamesIn(ReadBytes(file_));
  ASSERT_EQ(names.size(), kAlarmDBMaxItems);
  EXPECT_EQ(names.front(), "/rec/k" + std::to_string(extra));
  EXPECT_EQ(names.back(), "/rec/k" + std::to_string(kAlarmDBMaxItems + extra - 1));
}

// Two clients whose alarms end together: each addition reads the list and rewrites it, and
// neither may lose the other's entry. They share one folder, or the second one's list is a link
// to the first one's (another installation writing the same list through its link), or they are
// clients of two users in a folder open to both (the list 0666, its lock file made by root's
// client at its first alarm, the second writer an ordinary user). This test runs itself twice
// more as the two writers (named by the environment), started together by a gate file.
TEST_F(AlarmDBTest, TwoProcessesAddingAtOnceLoseNoEntry) {
  constexpr const char* kWriter = "TRELVIX_ALARMDB_WRITER";  // "<folder>|<tag>|<gate>"
  constexpr int kAdds = 80;
  if (const char* role = std::getenv(kWriter)) {
    const std::string r = role;
    const std::size_t first = r.find('|');
    const std::size_t second = r.find('|', first + 1);
    const std::string folder = r.substr(0, first);
    const std::string tag = r.substr(first + 1, second - first - 1);
    const std::string gate = r.substr(second + 1);
    // The writer tagged "user" is the ordinary user's client.
    if (tag == "user" && !ordinary_user::Become()) std::_Exit(5);
    plat::SetProgramFolder(folder);
    if (!WaitUntil([&] { return plat::FileExists(gate); }, 30000)) std::_Exit(3);
    SystemConfig writer;
    for (int i = 0; i < kAdds; ++i) {
      writer.AlarmDB_SetFileName("/rec/" + tag + "_" + std::to_string(i) + ".ovr");
      if (writer.AlarmDB_AddItem(plat::DWORD(i + 1), "10.0.0.1") != 1) std::_Exit(4);
    }
    std::_Exit(0);
  }

  enum class Shared { OneFolder, ThroughLink, TwoUsers };
  for (const Shared shared : {Shared::OneFolder, Shared::ThroughLink, Shared::TwoUsers}) {
    const bool throughLink = shared == Shared::ThroughLink;
    const bool twoUsers = shared == Shared::TwoUsers;
    SCOPED_TRACE(throughLink ? "one through a link" : twoUsers ? "two users" : "one folder");
    std::optional<ordinary_user::OpenFolder> open;
    std::vector<std::string> expected;
    if (twoUsers) {
      if (const std::string probe = ordinary_user::Run([] { return std::string(); });
          ordinary_user::NotTaken(probe))
        GTEST_SKIP() << probe;
      open.emplace();
    }
    const std::string folder = twoUsers ? open->Folder() : dir_.path() + "/";
    const std::string list = folder + kAlarmDBFileName;
    const std::string linked = dir_.path() + "/linked/";
    const std::string gate = folder + (throughLink ? "go-linked" : "go");
    std::remove(list.c_str());
    if (throughLink) {
      std::filesystem::create_directories(linked);
      ASSERT_EQ(::symlink("../AlarmData.dat", (linked + kAlarmDBFileName).c_str()), 0);
    }
    if (twoUsers) {
      // Root's client lists its first alarm before both write at once.
      WriteBytes(list, ListOf(0));
      ASSERT_EQ(::chmod(list.c_str(), 0666), 0);
      plat::SetProgramFolder(folder);
      SystemConfig roots;
      roots.AlarmDB_SetFileName("/rec/first.ovr");
      ASSERT_EQ(roots.AlarmDB_AddItem(1, "10.0.0.1"), 1);
      plat::SetProgramFolder(dir_.path() + "/");
      expected.push_back("/rec/first.ovr");
    }
    const char* tags[2] = {"a", twoUsers ? "user" : "b"};
    std::vector<pid_t> pids;
    for (const char* tag : tags) {
      std::vector<std::string> env;
      for (char** e = environ; *e; ++e) env.push_back(*e);
      const std::string writes = throughLink && tag[0] == 'b' ? linked : folder;
      env.push_back(std::string(kWriter) + "=" + writes + "|" + tag + "|" + gate);
      std::vector<char*> envp;
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      std::string program = "/proc/self/exe";
      std::string filter = "--gtest_filter=AlarmDBTest.TwoProcessesAddingAtOnceLoseNoEntry";
      char* argv[] = {program.data(), filter.data(), nullptr};
      pid_t pid = 0;
      ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
      pids.push_back(pid);
    }
    WriteBytes(gate, Bytes{1});
    for (pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    }
    const std::vector<AlarmDBItem> items = Parse(ReadBytes(list));
    std::set<std::string> names;
    for (const AlarmDBItem& item : items) names.insert(item.szFileName);
    for (const char* tag : tags)
      for (int i = 0; i < kAdds; ++i)
        expected.push_back("/rec/" + std::string(tag) + "_" + std::to_string(i) + ".ovr");
    EXPECT_EQ(items.size(), expected.size());
    std::vector<std::string> lost;
    for (const std::string& name : expected)
      if (!names.count(name)) lost.push_back(name);
    EXPECT_TRUE(lost.empty()) << lost.size() << " entries lost, the first " << lost.front();
    if (throughLink) {
      EXPECT_TRUE(std::filesystem::is_symlink(linked + kAlarmDBFileName));
    }
  }
}

}  // namespace
