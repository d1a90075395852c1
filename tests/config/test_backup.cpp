// The network backup against the fake recorder: the disk list, the backup request, the file
// names, the stream with every ending, and the backup page: its Start, its refusals, a
// download through it, its Cancel and a dialog that goes past its stop's bound.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

#include "config/CEventPage.h"
#include "config/DownloadFilePage.h"
#include "config/MySystemDialog.h"
#include "config/SheetProgress.h"
#include "config/TellTheRecorder.h"
#include "core/Messages.h"
#include "core/StringIds.h"
#include "core/Strings.h"
#include "core/TraceLog.h"
#include "engine/ExitShutdown.h"
#include "platform/kernel.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "session/NetworkBackup.h"
#include "session/RecorderIdentityStore.h"
#include "tests/config/bounded_stop.h"
#include "tests/config/recordings_fixture.h"
#include "tests/support/ExitRun.h"
#include "tests/support/FakeRecorder.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSession.h"

namespace {

TEST(DiskMask, NamesPositionsAndShortReplies) {
  nb::DiskMask mask{};
  mask[0] = 0x15;   // disks 0, 2, 4
  mask[31] = 0x80;  // disk 255
  EXPECT_EQ(nb::ListDisks(mask), (std::vector<unsigned>{0, 2, 4, 255}));
  EXPECT_EQ(nb::DiskName(4), "EXT-01");
  EXPECT_EQ(nb::DiskName(255), "EXT-252");
  EXPECT_EQ(nb::DiskOfPosition(mask, 2), 4);
  EXPECT_EQ(nb::DiskOfPosition(mask, 4), -1);
  for (auto [name, number] : std::vector<std::pair<std::string, int>>{{"MASTER1", 0},
                                                                      {"SLAVE2", 3},
                                                                      {"EXT-02", 5},
                                                                      {"EXT-2", -1},
                                                                      {"ALL", -1},
                                                                      {"EXT-00", -1}}) {
    EXPECT_EQ(nb::DiskNumberOfName(name), number) << name;
  }
  const std::uint8_t shortReply[31] = {0xFF};
  EXPECT_FALSE(nb::ParseDiskMask(shortReply, sizeof shortReply, mask));
  EXPECT_TRUE(nb::ListDisks(mask).empty());
}

TEST(BackupRequest, HeadIsByteExact) {
  nb::BackupRequest r;
  r.host = "192.168.1.20";
  r.year = 2007;
  r.month = 1;
  r.day = 22;
  r.hour = 8;
  r.minute = 5;
  r.second = 9;
  r.hddNumber = 2;
  r.channel = 2;
  r.sizeMB = 10;
  EXPECT_EQ(
      nb::BuildBackupRequest(r, TestSession("A1B2C3D4E5F6")),
      "GET /NetworkBk.cgi?Cookie=A1B2C3D4E5F6&Year=2007&Month=1"
      "&Day=22&Hour=8&Minute=5&Second=9&Num=2&CH=2&Size=10 "
      "HTTP/1.1\r\nAccept: */* \r\nAccept-Language: zh-tw\r\nAccept-Encoding: gzip, deflate\r\n"
      "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)\r\n"
      "Host: 192.168.1.20\r\nConnection: Keep-Alive\r\n\r\n");
  EXPECT_EQ(nb::BuildBackupRequest(r, TestSession("X\r\nEvil: 1")), "");
}

TEST(BackupFile, NamesAndPercentages) {
  TempDir dir("names");
  EXPECT_EQ(nb::MakeBackupFileName(dir.path(), 3), dir / "CH03_0001.dvr");
  TempDir::Write(dir / "CH03_0001.dvr", "x");
  TempDir::Write(dir / "CH03_0002.dvr", "x");
  EXPECT_EQ(nb::MakeBackupFileName(dir.path(), 3), dir / "CH03_0003.dvr");
  for (int n = 3; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "CH03_%.4d.dvr", n);
    TempDir::Write(dir / name, "");
  }
  EXPECT_EQ(nb::MakeBackupFileName(dir.path(), 3), dir / "CH03_Temp.dvr");
  // A folder is taken whole or refused, never cut: the longest one still gives its full name.
  std::string folder = dir.path();
  while (folder.size() < nb::MaxBackupFolderLength(3))
    folder += folder.size() % 100 == 0 ? '/' : 'f';
  ASSERT_EQ(folder.size(), nb::MaxBackupFolderLength(3));
  const std::string longest = nb::MakeBackupFileName(folder, 3);
  EXPECT_EQ(longest, folder + "/CH03_0001.dvr");
  EXPECT_EQ(longest.size(), nb::kMaxPlayerPath);
  for (std::size_t extra : {1, 100, 2000})
    EXPECT_EQ(nb::MakeBackupFileName(folder + std::string(extra, 'g'), 3), "") << extra;
  EXPECT_EQ(nb::MaxBackupFolderLength(123), nb::MaxBackupFolderLength(3) - 1);
  EXPECT_EQ(nb::BackupPercent(5242880, 10), 50);
  EXPECT_EQ(nb::BackupPercent(static_cast<std::uint64_t>(2.56 * 10 * 1048576), 10),
            100);  // clamped, never wraps
  EXPECT_EQ(nb::BackupPercent(0, 10), 0);
}

// The download opens the file Start made; a file that holds bytes by then is not its own and
// keeps them.
TEST(BackupFile, TheDownloadNeverEmptiesAFileThatHoldsBytes) {
  class NoBytes : public nb::IByteSource {
   public:
    int Receive(void*, std::size_t) override { return -1; }
  } source;
  TempDir dir("keep");
  const std::string path = dir / "CH01_0001.dvr";
  TempDir::Write(path, "someone else's bytes");
  nb::StreamHooks hooks;
  EXPECT_EQ(nb::ReceiveBackupStream(source, path, 1, hooks), nb::DS_FILE_FAILED);
  EXPECT_EQ(TempDir::Read(path), "someone else's bytes");
}

// A player that records what the download thread tells it.
class RecordingPlayer : public nb::IBackupPlayer {
 public:
  bool Linked() const override { return linked; }
  bool Ready() const override { return ready; }
  std::uint32_t BufferBytes() const override { return buffer; }
  void Post(unsigned msg, std::uint64_t w, std::uint64_t l) override {
    std::lock_guard<std::mutex> lock(mutex);
    posts.push_back({msg, w, l});
  }
  void LockFile() override { ++locks; }
  void UnlockFile() override {}
  struct P {
    unsigned msg;
    std::uint64_t w, l;
  };
  bool linked = true, ready = true;
  std::uint32_t buffer = 102400;
  std::mutex mutex;
  std::vector<P> posts;
  std::atomic<int> locks{0};
};

// Where a download leaves the recorder's bytes.
enum class Kept {
  None,     // no file at all
  Name,     // under the backup's name (a whole download)
  Partial,  // under the partial name, nothing under the backup's name
};

struct StreamCase {
  const char* name;
  fake::BackupSettings settings;
  int status;
  std::size_t fileBytes;  // of the recorder's bytes, in order, that the file keeps
  Kept kept;
  std::uint64_t playerStop;  // 0: none
  int endNotice;             // -1: none, else the END wParam
};

// The file of `path` or of its partial name, as `kept` says, holds the first `bytes` of the
// recorder's backup for `query`, and nothing else is left.
void ExpectKept(const std::string& path, Kept kept, std::size_t bytes, const std::string& query,
                std::size_t totalBytes) {
  const std::string partial = nb::PartialBackupFileName(path);
  EXPECT_EQ(std::filesystem::exists(path), kept == Kept::Name);
  EXPECT_EQ(std::filesystem::exists(partial), kept == Kept::Partial);
  if (kept == Kept::None) return;
  const std::string file = TempDir::Read(kept == Kept::Name ? path : partial);
  EXPECT_EQ(file.size(), bytes);
  EXPECT_TRUE(file == fake::FakeRecorder::BackupBytes(query, totalBytes).substr(0, bytes));
}

// Every way a download ends: a whole one keeps its name; any that ends before the end chunk
// keeps every whole chunk that came, byte for byte, under the partial name (a chunk cut short
// is not kept); one without a whole chunk leaves no file. The player hears of every byte kept.
TEST_F(RecordingsTest, EachEndingGivesItsStatusAndKeepsTheWholeChunksThatCame) {
  using End = fake::BackupSettings::End;
  std::vector<StreamCase> cases;
  auto add = [&](const char* name, auto change, int status, std::size_t bytes, Kept kept,
                 std::uint64_t stop, int end) {
    fake::BackupSettings s;
    s.totalBytes = 300000;
    change(s);
    cases.push_back({name, s, status, bytes, kept, stop, end});
  };
  add(
      "complete", [](auto&) {}, nb::DS_FINISHED, 300000, Kept::Name, 0, 0);
  add(
      "odd chunks", [](auto& s) { s.chunkSize = 777; }, nb::DS_FINISHED, 300000, Kept::Name, 0, 0);
  add(
      "chunks over the buffer", [](auto& s) { s.chunkSize = 70000; }, nb::DS_FINISHED, 300000,
      Kept::Name, 0, 0);
  add(
      "foreign headers",
      [](auto& s) {
        s.foreignBefore = {0, 5};
      },
      nb::DS_FINISHED, 300000, Kept::Name, 0, 0);
  add(
      "no data", [](auto& s) { s.totalBytes = 0; }, nb::DS_NO_DATA, 0, Kept::None, 0, 1);
  add(
      "abort", [](auto& s) { s.end = End::Abort; }, nb::DS_ABORTED, 300000, Kept::Partial, 0, 1);
  add(
      "abort before any data",
      [](auto& s) {
        s.totalBytes = 0;
        s.end = End::Abort;
      },
      nb::DS_ABORTED, 0, Kept::None, 0, 1);
  add(
      "closed before any data",
      [](auto& s) {
        s.totalBytes = 0;
        s.end = End::Close;
      },
      nb::DS_RECEIVE_FAILED, 0, Kept::None, nb::kPlayerStopNetwork, -1);
  add(
      "closed after the last byte without the end", [](auto& s) { s.end = End::Close; },
      nb::DS_RECEIVE_FAILED, 300000, Kept::Partial, nb::kPlayerStopNetwork, -1);
  add(
      "cut inside a chunk", [](auto& s) { s.cutInsideChunk = 3; }, nb::DS_RECEIVE_FAILED, 3 * 2048,
      Kept::Partial, nb::kPlayerStopNetwork, -1);
  add(
      "cut inside a chunk over the buffer",
      [](auto& s) {
        s.chunkSize = 70000;
        s.cutInsideChunk = 2;
      },
      nb::DS_RECEIVE_FAILED, 2 * 70000, Kept::Partial, nb::kPlayerStopNetwork, -1);
  add(
      "cut inside the first chunk", [](auto& s) { s.cutInsideChunk = 0; }, nb::DS_RECEIVE_FAILED, 0,
      Kept::None, nb::kPlayerStopNetwork, -1);
  add(
      "refused", [](auto& s) { s.httpHead = true; }, nb::DS_SEND_FAILED, 0, Kept::None,
      nb::kPlayerStopNetwork, -1);
  add(
      "file cannot be made", [](auto&) {}, nb::DS_FILE_FAILED, 0, Kept::None, nb::kPlayerStopFile,
      -1);
  // The disk fills up at 100,000 bytes: named as a full disk, the whole chunks before it kept.
  add(
      "disk full", [](auto&) {}, nb::DS_DISK_FULL, 100000 / 2048 * 2048, Kept::Partial,
      nb::kPlayerStopFile, -1);
  // One megabyte asked for: four are taken, and a recorder that sends more is stopped there,
  // keeping the whole chunks before the limit.
  const std::size_t limit = 4 * 1048576;
  add(
      "up to the limit",
      [&](auto& s) {
        s.totalBytes = limit;
        s.chunkSize = 65536;
      },
      nb::DS_FINISHED, limit, Kept::Name, 0, 0);
  add(
      "far past the requested size",
      [&](auto& s) {
        s.totalBytes = limit + 300000;
        s.chunkSize = 70001;
      },
      nb::DS_OVERRUN, limit / 70001 * 70001, Kept::Partial, nb::kPlayerStopNetwork, -1);
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.SetBackup(c.settings);
    RecordingPlayer player;
    std::vector<std::pair<int, int>> statuses;
    std::vector<std::pair<std::string, std::uint64_t>> partials;
    bool underPartialNames = true;
    nb::DownloadContext context(CurrentRecorder());
    PrepareDownload(context, c.name);
    context.request.year = 2007;
    if (c.status == nb::DS_FILE_FAILED) context.filePath = dir_ / "missing-folder/x.dvr";
    context.hooks.status = [&](int s, int v) { statuses.push_back({s, v}); };
    context.hooks.partialKept = [&](const std::string& path, std::uint64_t bytes, bool partial) {
      partials.push_back({path, bytes});
      underPartialNames = underPartialNames && partial;
    };
    context.hooks.player = &player;
    std::optional<FileSizeLimit> full;
    if (c.status == nb::DS_DISK_FULL) full.emplace(100000);
    nb::DownloadFileThread(&context);
    full.reset();
    plat::CloseHandle(context.startEvent);
    plat::CloseHandle(context.stopEvent);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().first, c.status);
    // A refusal names its HTTP status (the fake recorder's is 401).
    if (c.status == nb::DS_SEND_FAILED) {
      EXPECT_EQ(statuses.back().second, 401);
    }
    for (auto [s, v] : statuses) {
      if (s == nb::DS_PROGRESS) {
        EXPECT_LE(v, 100);
      }
    }
    const std::string target = fake_.Requests().back().target();
    const std::string query = target.substr(target.find('?') + 1);
    ExpectKept(context.filePath, c.kept, c.fileBytes, query, c.settings.totalBytes);
    using Partials = std::vector<std::pair<std::string, std::uint64_t>>;
    Partials told;
    if (c.kept == Kept::Partial)
      told.push_back({nb::PartialBackupFileName(context.filePath), c.fileBytes});
    EXPECT_EQ(partials, told);
    EXPECT_TRUE(underPartialNames);
    std::uint64_t stop = 0;
    int end = -1;
    std::uint64_t added = 0;
    for (const auto& p : player.posts) {
      if (p.msg == msg::WM_PLAYERSTOP) stop = p.l;
      if (p.msg == msg::WM_PLAYERDOWNLOADEND) end = static_cast<int>(p.w);
      if (p.msg == msg::WM_PLAYERDATAADDED) added += p.l;
    }
    EXPECT_EQ(stop, c.playerStop);
    EXPECT_EQ(end, c.endNotice);
    EXPECT_EQ(added, c.fileBytes);  // notices cover every byte kept, once
  }
}

// A recorder's stream from bytes: then a receive that fails (as one timed out or cut) or,
// with `cancel`, a wait cancelled under the download.
struct ScriptedSource : nb::IByteSource {
  std::string bytes;
  bool cancel = false;
  std::size_t at = 0;
  // Runs once, at the first receive from `reachAt` on.
  std::size_t reachAt = std::string::npos;
  std::function<void()> reached;
  int Receive(void* buffer, std::size_t capacity) override {
    if (reached && at >= reachAt) std::exchange(reached, nullptr)();
    if (at == bytes.size()) {
      if (cancel) throw plat::ThreadCancelled();
      return -1;
    }
    const std::size_t n = std::min(capacity, bytes.size() - at);
    std::memcpy(buffer, bytes.data() + at, n);
    at += n;
    return static_cast<int>(n);
  }
};

// One chunk as the recorder sends it: length and type, then the payload.
std::string Chunk(std::uint32_t type, const std::string& payload) {
  std::string h(8, '\0');
  const auto length = static_cast<std::uint32_t>(payload.size());
  for (std::size_t i = 0; i < 4; ++i) {
    h[i] = static_cast<char>(length >> (8 * i));
    h[4 + i] = static_cast<char>(type >> (8 * i));
  }
  return h + payload;
}

// Ends that the recorder's stream cannot show here: a receive that times out (the recorder
// silent past the receive bound) and a wait cancelled under the download (the program's end).
// Both keep the whole chunks under the partial name.
TEST(BackupFile, SilenceAndACancelledWaitKeepTheWholeChunks) {
  const std::string a(3000, 'a'), b(5000, 'b');
  TempDir dir("ends");
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled wait" : "silent past the bound");
    const std::string path = dir / (cancel ? "CH01_0001.dvr" : "CH01_0002.dvr");
    ScriptedSource source;
    source.bytes = Chunk(nb::NB_CHUNK_DATA, a) + Chunk(nb::NB_CHUNK_DATA, b) +
                   Chunk(nb::NB_CHUNK_DATA, std::string(9000, 'c')).substr(0, 4000);
    source.cancel = cancel;
    nb::StreamHooks hooks;
    if (cancel) {
      EXPECT_THROW(nb::ReceiveBackupStream(source, path, 1, hooks), plat::ThreadCancelled);
    } else {
      EXPECT_EQ(nb::ReceiveBackupStream(source, path, 1, hooks), nb::DS_RECEIVE_FAILED);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(TempDir::Read(nb::PartialBackupFileName(path)), a + b);
  }
}

// The folder of a download is moved while it downloads, then the download ends early however it
// ends (a cut, the recorder's abort, the program's end through a cancelled wait, the operator's
// stop): the whole chunks go under the partial name in the moved folder, nothing stays under
// the backup's name, and the hook names the file where it is. A file moved on its own under its
// name is renamed where it went; one someone renamed keeps that name, and the hook says the
// partial name was not given.
TEST(BackupFile, AFolderMovedDuringTheDownloadKeepsThePartialNameWhereItWent) {
  const std::string a(3000, 'a'), b(5000, 'b');
  const std::string chunks = Chunk(nb::NB_CHUNK_DATA, a) + Chunk(nb::NB_CHUNK_DATA, b);
  enum class Move { Folder, FileAlone, FileRenamed };
  enum class End { Cut, Abort, CancelledWait, Stop };
  struct Case {
    const char* name;
    Move move;
    End end;
  };
  const Case cases[] = {
      {"folder moved, cut", Move::Folder, End::Cut},
      {"folder moved, aborted", Move::Folder, End::Abort},
      {"folder moved, the program's end", Move::Folder, End::CancelledWait},
      {"folder moved, stopped", Move::Folder, End::Stop},
      {"file moved alone, aborted", Move::FileAlone, End::Abort},
      {"file renamed, aborted", Move::FileRenamed, End::Abort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root("moved");
    const std::string folder = root / "dl";
    const std::string moved = root / "dl-moved";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(moved);
    const std::string path = folder + "/CH01_0001.dvr";
    ScriptedSource source;
    source.bytes = chunks;
    if (c.end == End::Cut)
      source.bytes += Chunk(nb::NB_CHUNK_DATA, std::string(900, 'c')).substr(0, 400);
    if (c.end == End::Abort) source.bytes += Chunk(nb::NB_CHUNK_ABORT, "");
    source.cancel = c.end == End::CancelledWait;
    source.reachAt = chunks.size();
    bool movedNow = false;
    source.reached = [&] {
      movedNow = true;
      if (c.move == Move::Folder) {
        std::filesystem::remove(moved);
        std::filesystem::rename(folder, moved);
      } else {
        std::filesystem::rename(
            path, c.move == Move::FileAlone ? moved + "/CH01_0001.dvr" : folder + "/mine.dvr");
      }
    };
    nb::StreamHooks hooks;
    if (c.end == End::Stop) hooks.stopRequested = [&] { return movedNow; };
    std::vector<std::tuple<std::string, std::uint64_t, bool>> told;
    hooks.partialKept = [&](const std::string& p, std::uint64_t n, bool partial) {
      told.emplace_back(p, n, partial);
    };
    { std::ofstream made(path); }
    if (c.end == End::CancelledWait) {
      EXPECT_THROW(nb::ReceiveBackupStream(source, path, 1, hooks), plat::ThreadCancelled);
    } else {
      nb::ReceiveBackupStream(source, path, 1, hooks);
    }
    ASSERT_TRUE(movedNow);
    const std::string where =
        c.move == Move::FileRenamed
            ? std::filesystem::canonical(folder).string() + "/mine.dvr"
            : std::filesystem::canonical(moved).string() + "/CH01_0001.partial.dvr";
    EXPECT_EQ(TempDir::Read(where), a + b);
    EXPECT_EQ(told, (std::vector<std::tuple<std::string, std::uint64_t, bool>>{
                        {where, (a + b).size(), c.move != Move::FileRenamed}}));
    for (const std::string& f : {folder, moved}) {
      if (std::filesystem::exists(f)) {
        for (const auto& e : std::filesystem::directory_iterator(f))
          EXPECT_TRUE(e.path() == std::filesystem::path(where) ||
                      std::filesystem::canonical(e.path()) == std::filesystem::path(where))
              << e.path();
      }
    }
  }
}

// The partial name is made exclusively: a file already there stays, and the next partial name
// is taken. The numbers of kept partial files are passed over by the next download's name.
TEST(BackupFile, APartialNameTakenIsPassedOverAndItsNumberSkipped) {
  TempDir dir("partial names");
  EXPECT_EQ(nb::PartialBackupFileName(dir / "CH03_0001.dvr"), dir / "CH03_0001.partial.dvr");
  EXPECT_EQ(nb::PartialBackupFileName(dir / "CH03_Temp.dvr", 2), dir / "CH03_Temp.partial-2.dvr");
  TempDir::Write(dir / "CH03_0001.partial.dvr", "another program's file");
  EXPECT_EQ(nb::MakeBackupFileName(dir.path(), 3), dir / "CH03_0002.dvr");
  std::string made;
  ASSERT_EQ(nb::CreateBackupFile(dir.path(), 3, made), nb::BackupFileResult::Created);
  EXPECT_EQ(made, dir / "CH03_0002.dvr");
  TempDir::Write(dir / "CH03_0002.partial.dvr", "an older partial download");
  ScriptedSource source;
  source.bytes = Chunk(nb::NB_CHUNK_DATA, "data") + Chunk(nb::NB_CHUNK_ABORT, "");
  nb::StreamHooks hooks;
  EXPECT_EQ(nb::ReceiveBackupStream(source, made, 1, hooks), nb::DS_ABORTED);
  EXPECT_FALSE(std::filesystem::exists(made));
  EXPECT_EQ(TempDir::Read(dir / "CH03_0001.partial.dvr"), "another program's file");
  EXPECT_EQ(TempDir::Read(dir / "CH03_0002.partial.dvr"), "an older partial download");
  EXPECT_EQ(TempDir::Read(dir / "CH03_0002.partial-2.dvr"), "data");
  EXPECT_EQ(nb::MakeBackupFileName(dir.path(), 3), dir / "CH03_0003.dvr");
}

// A stalled download ends at once when the dialog stops its thread (the stop event, then the
// cancel token that ends the waiting receive), or when the thread is cancelled alone: either
// way the chunks that came stay under the partial name, and nothing that looks like a finished
// backup stays.
TEST_F(RecordingsTest, AStallEndsWhenTheDialogStopsTheThread) {
  fake::BackupSettings s;
  s.stallAfterChunks = 2;
  fake_.SetBackup(s);
  struct Case {
    const char* name;
    bool stopEvent;
  };
  for (const Case& c : {Case{"stopped", true}, Case{"thread cancelled", false}}) {
    SCOPED_TRACE(c.name);
    nb::DownloadContext context(CurrentRecorder());
    PrepareDownload(context, c.name);
    const plat::HANDLE stop = context.stopEvent;
    context.hooks.stopRequested = [stop] {
      return plat::WaitForSingleObject(stop, 0) == plat::WAIT_OBJECT_0;
    };
    std::atomic<int> progress{0};
    context.hooks.status = [&](int st, int) {
      if (st == nb::DS_PROGRESS) ++progress;
    };
    nb::DownloadContext* cp = &context;
    const plat::HANDLE thread = plat::CreateThread([cp] { return nb::DownloadFileThread(cp); });
    WaitUntil([&] { return progress >= 2; }, 2500);
    EXPECT_EQ(progress.load(), 2);
    if (c.stopEvent) plat::SetEvent(context.stopEvent);
    plat::CancelThread(thread, 31);
    EXPECT_EQ(plat::WaitForSingleObject(thread, 2000), plat::WAIT_OBJECT_0);
    plat::CloseHandle(thread);
    plat::CloseHandle(context.startEvent);
    plat::CloseHandle(context.stopEvent);
    const std::string target = fake_.Requests().back().target();
    ExpectKept(context.filePath, Kept::Partial, 2 * 2048, target.substr(target.find('?') + 1),
               s.totalBytes);
  }
}

// Presses Start and, when a download begins, waits for its final status, closes its dialog and
// answers the status ("" when no download began).
std::string StartAndWaitForTheEnd(DownloadFilePage& page) {
  page.Command(IDC_BK_START);
  CDownloadProgressDlg* dialog = page.ProgressDialog();
  if (!dialog) return std::string();
  std::string status;
  EXPECT_TRUE(
      WaitUntil([&] { return !(status = dialog->Status()).empty() && status != "Writing cd ..."; },
                30000, PumpEvents));
  dialog->Command(IDC_BKDLG_CANCEL);
  EXPECT_TRUE(WaitUntil([&] { return !page.BackupRunning(); }, 5000, PumpEvents));
  return status;
}

// The page names its file when it opens; the files of another window's download and of another
// program appear under that name and the next before Start. Start makes its own file under the
// first name free then, and both other files keep their bytes.
TEST_F(RecordingsTest, StartTakesTheFirstFreeNameAndEmptiesNoFileFoundThere) {
  MessageBoxRecorder boxes;
  BackupsOf(100000);
  MySystemDialog sheet;
  DownloadFilePage& page = Open(sheet, sheet.m_NetworkBackupPage);
  page.SetFolder(dir_.path());
  ASSERT_EQ(page.m_strFilePath, dir_ / "CH01_0001.dvr");
  TempDir::Write(dir_ / "CH01_0001.dvr", "the other window's finished download");
  TempDir::Write(dir_ / "CH01_0002.dvr", "another program's file");
  EXPECT_EQ(StartAndWaitForTheEnd(page), "Download process is finished");
  EXPECT_EQ(TempDir::Read(dir_ / "CH01_0001.dvr"), "the other window's finished download");
  EXPECT_EQ(TempDir::Read(dir_ / "CH01_0002.dvr"), "another program's file");
  EXPECT_EQ(TempDir::Read(dir_ / "CH01_0003.dvr").size(), 100000u);
  EXPECT_EQ(page.Item<QLineEdit>(IDC_BK_PATH)->text().toStdString(), dir_ / "CH01_0004.dvr");
  EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
}

// Every number taken: the download goes to the "_Temp" name, and a file already there is
// replaced only when the operator says so.
TEST_F(RecordingsTest, TheTempNameIsReplacedOnlyWhenTheOperatorAgrees) {
  BackupsOf(100000);
  for (int n = 1; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "CH01_%.4d.dvr", n);
    TempDir::Write(dir_ / name, "");
  }
  const std::string temp = dir_ / "CH01_Temp.dvr";
  MySystemDialog sheet;
  DownloadFilePage& page = Open(sheet, sheet.m_NetworkBackupPage);
  page.SetFolder(dir_.path());
  ASSERT_EQ(page.m_strFilePath, temp);
  struct Case {
    int answer;
    const char* status;
    std::size_t bytes;
  } cases[] = {{plat::IDNO, "", 14}, {plat::IDYES, "Download process is finished", 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    TempDir::Write(temp, "the older file");
    MessageBoxRecorder boxes(c.answer);
    fake_.ClearRequests();
    EXPECT_EQ(StartAndWaitForTheEnd(page), c.status);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{temp + " already exists. Replace it?"});
    EXPECT_EQ(TempDir::Read(temp).size(), c.bytes);
    EXPECT_EQ(CountOf("/NetworkBk.cgi"), c.answer == plat::IDYES ? 1u : 0u);
  }
}

// A recorder with nothing at that time: each Start says so and leaves no file behind, so the
// next one names the same file again.
TEST_F(RecordingsTest, StartsThatFindNoDataLeaveNoFile) {
  MessageBoxRecorder boxes;
  BackupsOf(0);
  fake_.ClearRequests();
  MySystemDialog sheet;
  DownloadFilePage& page = Open(sheet, sheet.m_NetworkBackupPage);
  page.SetFolder(dir_.path());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(StartAndWaitForTheEnd(page), "DVR doesn't contain the record data.");
    EXPECT_EQ(BackupFilesIn(dir_), std::vector<std::string>{});
    EXPECT_EQ(page.Item<QLineEdit>(IDC_BK_PATH)->text().toStdString(), dir_ / "CH01_0001.dvr");
  }
  EXPECT_EQ(CountOf("/NetworkBk.cgi"), 3u);
  EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
}

// The Network Backup and Search List pages entered between a cut and the re-login: their disk
// lists are withheld (nothing goes to whatever answers), and a list never read is no answer
// that the recorder holds nothing. Once the sheet's recorder is confirmed again the lists are
// read, when the sheet learns it is back or at the pages' next use, and Start makes its backup,
// Download HDD List its list.
TEST_F(RecordingsTest, DiskListsWithheldByACutAreReadOnceTheRecorderIsBack) {
  fake::RecordingsSettings r;
  r.lists[2] = {fake::FakeRecorder::SearchRecord(0x02, 2007, 1, 22, 9, 30, 5),
                fake::FakeRecorder::SearchRecord(0x13, 2007, 2, 3, 10, 11, 12)};
  fake_.SetRecordings(r);
  BackupsOf(4096);
  for (const bool told : {true, false}) {
    SCOPED_TRACE(told ? "told by the re-login" : "at the next use");
    AnswerAs("K41R", "1046", "00112233AABB");
    RecorderIdentityStore(*app_).Cut("the stream lost");
    fake_.ClearRequests();
    MessageBoxRecorder boxes;
    MySystemDialog sheet;
    DownloadFilePage& backup = Open(sheet, sheet.m_NetworkBackupPage);
    backup.SetFolder(dir_.path());
    CEventPage& list = sheet.m_SearchListPage;
    sheet.SetActivePage(&list);
    EXPECT_EQ(fake_.RequestCount(), 0u);

    // Still unconfirmed: each says why nothing was done, never that there is no disk or record.
    list.Command(IDC_SL_DOWNLOAD);
    EXPECT_FALSE(list.IsDownloading());
    sheet.SetActivePage(&backup);
    backup.Command(IDC_BK_START);
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{
                  "The recorder's disk list could not be read, so no list was downloaded.\n" +
                      NotConfirmedNote(),
                  "The recorder's disk list could not be read, so no backup was started.\n" +
                      NotConfirmedNote()}));
    EXPECT_EQ(fake_.RequestCount(), 0u);
    EXPECT_EQ(BackupFilesIn(dir_), std::vector<std::string>{});
    boxes.Clear();

    // The same recorder, confirmed again.
    AnswerAs("K41R", "1046", "00112233AABB");
    if (told) {
      // The reads wait for the re-login's release of the stream.
      sheet.RecorderAnswered();
      EXPECT_EQ(CountOf("/GetDvrHDD.cgi"), 0u);
      sheet.StreamReleased();
      EXPECT_EQ(CountOf("/GetDvrHDD.cgi"), 2u);
      EXPECT_EQ(backup.Item<ui::DropList>(IDC_BK_HDD)->GetCount(), 2);
      EXPECT_EQ(list.Item<ui::DropList>(IDC_SL_HDD)->GetCount(), 2);
    }
    EXPECT_EQ(StartAndWaitForTheEnd(backup), "Download process is finished");
    EXPECT_EQ(CountOf("/NetworkBk.cgi"), 1u);
    EXPECT_EQ(TempDir::Read(dir_ / "CH01_0001.dvr").size(), 4096u);

    sheet.SetActivePage(&list);
    list.Item<ui::DropList>(IDC_SL_HDD)->SetCurSel(1);
    list.Item<ui::DropList>(IDC_SL_TYPE)->SetCurSel(0);
    list.Item<QLineEdit>(IDC_SL_MAX)->setText(QStringLiteral("50"));
    WhenModal([](QWidget* w) {
      if (auto* dialog = qobject_cast<CFullListDlg*>(w)) dialog->Command(IDC_FL_EXIT);
    });
    DownloadList(list);
    EXPECT_EQ(list.m_arrRecords.size(), 2u);
    EXPECT_EQ(CountOf("/GetDvrHDD.cgi"), 2u) << "each list is read once";
    EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
    std::filesystem::remove(dir_ / "CH01_0001.dvr");
  }
}

TEST_F(RecordingsTest, StartRefusalsSendNothing) {
  MessageBoxRecorder boxes;
  MySystemDialog sheet;
  DownloadFilePage& page = Open(sheet, sheet.m_NetworkBackupPage);
  ASSERT_TRUE(page.HasWindow());
  EXPECT_EQ(page.Item<QLineEdit>(IDC_BK_PATH)->text().toStdString(),
            "Please set file path at first time!");
  struct Case {
    const char* name;
    const char* size;
    const char* channel;
    bool folder;
    const char* message;
  };
  const Case cases[] = {
      {"size 0", "0", "3", true, "The size of backup file is wrong"},
      {"no folder", "5", "3", false, "Download file path is invalid."},
      {"channel 0", "5", "0", true, "DVR doesn't contain the record data."},
      {"channel 17", "5", "17", true, "DVR doesn't contain the record data."},
  };
  fake_.ClearRequests();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page.m_strFolder.clear();
    page.m_strFilePath = "Please set file path at first time!";
    if (c.folder) page.SetFolder(dir_.path());
    page.Item<QLineEdit>(IDC_BK_SIZE)->setText(QString::fromLatin1(c.size));
    page.Item<QLineEdit>(IDC_BK_CHANNEL)->setText(QString::fromLatin1(c.channel));
    const std::size_t before = boxes.Texts().size();
    page.Command(IDC_BK_START);
    ASSERT_EQ(boxes.Texts().size(), before + 1);
    EXPECT_EQ(boxes.Texts().back(), c.message);
  }
  EXPECT_EQ(fake_.RequestCount(), 0u);
  EXPECT_FALSE(TempDir::Read(dir_ / "CH17_0001.dvr").size());
}

// A folder too long for the file name is refused with the reason, in the path box and at Start.
TEST_F(RecordingsTest, AnOverLongFolderIsRefusedWithItsReason) {
  MessageBoxRecorder boxes;
  MySystemDialog sheet;
  DownloadFilePage& page = Open(sheet, sheet.m_NetworkBackupPage);
  std::string folder = dir_.path();
  while (folder.size() < 1100) folder += folder.size() % 100 == 0 ? '/' : 'f';
  const std::string reason = "The folder name is too long (1100 characters, at most " +
                             std::to_string(nb::MaxBackupFolderLength(3)) +
                             "): choose a shorter folder.";
  page.Item<QLineEdit>(IDC_BK_SIZE)->setText(QStringLiteral("5"));
  auto* channel = page.Item<QLineEdit>(IDC_BK_CHANNEL);
  channel->setText(QStringLiteral("3"));
  page.SetFolder(folder);
  emit channel->textEdited(channel->text());
  EXPECT_EQ(page.Item<QLineEdit>(IDC_BK_PATH)->text().toStdString(), reason);
  fake_.ClearRequests();
  page.Command(IDC_BK_START);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{reason});
  EXPECT_EQ(fake_.RequestCount(), 0u);
  // A folder that fits gives its file name again.
  page.SetFolder(dir_.path());
  emit channel->textEdited(channel->text());
  EXPECT_EQ(page.Item<QLineEdit>(IDC_BK_PATH)->text().toStdString(), dir_ / "CH03_0001.dvr");
}

TEST_F(RecordingsTest, SizeBoxKeepsDigitsWithinBounds) {
  MySystemDialog sheet;
  DownloadFilePage& page = Open(sheet, sheet.m_NetworkBackupPage);
  auto* size = page.Item<QLineEdit>(IDC_BK_SIZE);
  for (auto [typed, shown] : std::vector<std::pair<const char*, const char*>>{
           {"600", "500"}, {"12a", "12"}, {"abc", "abc"}}) {
    size->setText(QString::fromLatin1(typed));
    emit size->textEdited(size->text());
    EXPECT_EQ(size->text().toStdString(), shown) << typed;
  }
}

TEST_F(RecordingsTest, DownloadThroughThePageWritesTheRecordersBytes) {
  MessageBoxRecorder boxes;
  fake::BackupSettings s;
  s.totalBytes = 100000;
  s.chunkSize = 1000;
  fake_.SetBackup(s);
  MySystemDialog sheet;
  DownloadFilePage& page = Open(sheet, sheet.m_NetworkBackupPage);
  page.SetFolder(dir_.path());
  auto* channel = page.Item<QLineEdit>(IDC_BK_CHANNEL);
  channel->setText(QStringLiteral("3"));
  emit channel->textEdited(channel->text());
  EXPECT_EQ(page.Item<QLineEdit>(IDC_BK_PATH)->text().toStdString(), dir_ / "CH03_0001.dvr");
  std::string status;
  WhenModal([&](QWidget* w) {
    auto* dialog = qobject_cast<CDownloadProgressDlg*>(w);
    ASSERT_NE(dialog, nullptr);
    auto* poll = new QTimer(dialog);
    QObject::connect(poll, &QTimer::timeout, [dialog, &status] {
      if (!dialog->Status().empty()) {
        status = dialog->Status();
        dialog->Command(IDC_BKDLG_CANCEL);
      }
    });
    poll->start(5);
  });
  page.Command(IDC_BK_START);
  EXPECT_TRUE(WaitUntil([&] { return !page.BackupRunning(); }, 30000, PumpEvents));
  EXPECT_EQ(status, "Download process is finished");
  EXPECT_TRUE(boxes.Texts().empty());
  const auto requests = fake_.Requests();
  ASSERT_FALSE(requests.empty());
  const auto& r = requests.back();
  EXPECT_EQ(r.path, "/NetworkBk.cgi");
  EXPECT_EQ(r.query.at("CH"), "2");
  EXPECT_EQ(r.query.at("Num"), "0");  // MASTER1
  const std::string query = r.target().substr(r.target().find('?') + 1);
  const std::string file = TempDir::Read(dir_ / "CH03_0001.dvr");
  EXPECT_EQ(file.size(), 100000u);
  EXPECT_TRUE(file == fake::FakeRecorder::BackupBytes(query, 100000));
  EXPECT_EQ(page.Item<QLineEdit>(IDC_BK_PATH)->text().toStdString(), dir_ / "CH03_0002.dvr");
  EXPECT_EQ(CountOf("/CancelNB.cgi"), 0u);  // finished: nothing to cancel
}

TEST_F(RecordingsTest, CancelDuringADownloadAsksTheRecorderToStopByFirmware) {
  for (auto [firmware, cancels] :
       std::vector<std::pair<const char*, std::size_t>>{{"1042", 0}, {"1043", 1}}) {
    SCOPED_TRACE(firmware);
    RecorderIdentityStore(*app_).SetFWVersion(firmware);
    fake::BackupSettings s;
    s.stallAfterChunks = 1;
    fake_.SetBackup(s);
    fake_.ClearRequests();
    MessageBoxRecorder boxes;
    MySystemDialog sheet;
    DownloadFilePage& page = Open(sheet, sheet.m_NetworkBackupPage);
    TempDir folder("cancel");
    page.SetFolder(folder.path());
    WhenModal([&folder](QWidget* w) {
      auto* dialog = qobject_cast<CDownloadProgressDlg*>(w);
      ASSERT_NE(dialog, nullptr);
      auto* poll = new QTimer(dialog);
      // Cancel once the recorder began the backup (its first chunk came), then Exit once the
      // dialog has said what the cancel kept.
      QObject::connect(poll, &QTimer::timeout, [&folder, dialog] {
        if (!TempDir::Read(folder / "CH01_0001.dvr").empty() || !dialog->Status().empty())
          dialog->Command(IDC_BKDLG_CANCEL);
      });
      poll->start(5);
    });
    page.Command(IDC_BK_START);
    EXPECT_TRUE(WaitUntil([&] { return !page.BackupRunning(); }, 30000, PumpEvents));
    EXPECT_EQ(CountOf("/CancelNB.cgi"), cancels);
  }
}

// A backup the recorder refused (401, 500, or a status head instead of the stream) or was busy
// for (202) has nothing to cancel there: Exit after its final status, which says what the reply
// said, sends no /CancelNB.cgi, though the fixture's firmware takes the cancel.
TEST_F(RecordingsTest, ExitAfterABackupThatNeverBeganSendsNoCancel) {
  const std::string refused = "The recorder refused the download";
  const struct Case {
    const char* name;
    std::function<void(fake::FakeRecorder&, bool)> make;
    std::string says;
  } cases[] = {
      {"refused", [](fake::FakeRecorder& f, bool on) { f.RefuseCommand("/NetworkBk.cgi", on); },
       refused},
      {"failed", [](fake::FakeRecorder& f, bool on) { f.FailCommand("/NetworkBk.cgi", on); },
       refused},
      {"refused by its head",
       [](fake::FakeRecorder& f, bool on) {
         fake::BackupSettings s;
         s.httpHead = on;
         f.SetBackup(s);
       },
       refused},
      {"busy", [](fake::FakeRecorder& f, bool on) { f.BusyCommand("/NetworkBk.cgi", on); },
       std::string(LoadStr(IDS_SEND_COMMAND_FAILED)) +
           " The recorder is busy (status 202): nothing was downloaded. Try again later."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(fake_, true);
    fake_.ClearRequests();
    MessageBoxRecorder boxes;
    MySystemDialog sheet;
    DownloadFilePage& page = Open(sheet, sheet.m_NetworkBackupPage);
    page.SetFolder(dir_.path());
    std::string status;
    WhenModal([&status](QWidget* w) {
      auto* dialog = qobject_cast<CDownloadProgressDlg*>(w);
      ASSERT_NE(dialog, nullptr);
      auto* poll = new QTimer(dialog);
      QObject::connect(poll, &QTimer::timeout, [&status, dialog] {
        if (!status.empty() || dialog->Status().empty()) return;
        status = dialog->Status();
        dialog->Command(IDC_BKDLG_CANCEL);  // Exit
      });
      poll->start(5);
    });
    page.Command(IDC_BK_START);
    EXPECT_TRUE(WaitUntil([&] { return !page.BackupRunning(); }, 30000, PumpEvents));
    EXPECT_NE(status.find(c.says), std::string::npos) << status;
    EXPECT_EQ(CountOf("/NetworkBk.cgi"), 1u);
    EXPECT_EQ(CountOf("/CancelNB.cgi"), 0u);
    c.make(fake_, false);
  }
}

// A backup of 300,000 bytes in chunks of 1,000, as `change` makes it end.
template <typename Change>
fake::BackupSettings Backup300k(Change change) {
  fake::BackupSettings s;
  s.totalBytes = 300000;
  s.chunkSize = 1000;
  change(s);
  return s;
}

// Downloads that end early through the page: cut by the network, aborted by the recorder,
// cancelled by the operator and stopped by the program's end. Each keeps the whole chunks that
// came under the partial name and nothing under the backup's name; the dialog's final status
// names the partial file (whole, in its place); the next download's number passes it over.
TEST_F(RecordingsTest, ADownloadEndedEarlyKeepsItsChunksUnderAPartialNameTheDialogNames) {
  using End = fake::BackupSettings::End;
  enum class How { ByItself, Cancel, ProgramEnd };
  struct Case {
    const char* name;
    fake::BackupSettings settings;
    How how;
    std::size_t bytes;
    std::string status;  // before the partial file's name
  };
  const Case cases[] = {
      {"cut by the network", Backup300k([](fake::BackupSettings& s) { s.cutInsideChunk = 250; }),
       How::ByItself, 250000, "Download file is failed!"},
      {"aborted by the recorder", Backup300k([](fake::BackupSettings& s) { s.end = End::Abort; }),
       How::ByItself, 300000, "Wait a monent and retry again."},
      {"cancelled by the operator",
       Backup300k([](fake::BackupSettings& s) { s.stallAfterChunks = 7; }), How::Cancel, 7000,
       "Download cancelled."},
      {"stopped by the program's end",
       Backup300k([](fake::BackupSettings& s) { s.stallAfterChunks = 7; }), How::ProgramEnd, 7000,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder("partial");
    fake_.SetBackup(c.settings);
    fake_.ClearRequests();
    MessageBoxRecorder boxes;
    MySystemDialog sheet;
    DownloadFilePage& page = Open(sheet, sheet.m_NetworkBackupPage);
    page.SetFolder(folder.path());
    page.Command(IDC_BK_START);
    CDownloadProgressDlg* dialog = page.ProgressDialog();
    ASSERT_NE(dialog, nullptr);
    if (c.how != How::ByItself) {
      ASSERT_TRUE(WaitUntil([&] { return fake_.RunningBackups() > 0; }, 10000, PumpEvents));
      // The stall is reached: every chunk before it has been written.
      ASSERT_TRUE(
          WaitUntil([&] { return TempDir::Read(folder / "CH01_0001.dvr").size() == c.bytes; },
                    10000, PumpEvents));
      if (c.how == How::Cancel) {
        dialog->Command(IDC_BKDLG_CANCEL);
      } else {
        EXPECT_GE(RunEndStep(EndStep::StopWindowThreads), 1u);
      }
    }
    const std::string name = "CH01_0001.partial.dvr";
    if (c.how != How::ProgramEnd) {
      const std::string told =
          c.status + " Kept as " + name + " (" + std::to_string(c.bytes) + " bytes).";
      EXPECT_TRUE(WaitUntil([&] { return dialog->Status() == told; }, 30000, PumpEvents))
          << dialog->Status();
      EXPECT_TRUE(dialog->StatusArea().contains(dialog->StatusTextRect()))
          << dialog->StatusTextRect().width() << "x" << dialog->StatusTextRect().height();
      EXPECT_TRUE(page.BackupRunning());  // the dialog stays until Exit
    }
    EXPECT_EQ(BackupFilesIn(folder), std::vector<std::string>{name});
    std::string target;
    for (const auto& r : fake_.Requests())
      if (r.path == "/NetworkBk.cgi") target = r.target();
    ExpectKept(folder / "CH01_0001.dvr", Kept::Partial, c.bytes,
               target.substr(target.find('?') + 1), c.settings.totalBytes);
    dialog->Command(IDC_BKDLG_CANCEL);
    EXPECT_TRUE(WaitUntil([&] { return !page.BackupRunning(); }, 5000, PumpEvents));
    EXPECT_EQ(page.Item<QLineEdit>(IDC_BK_PATH)->text().toStdString(), folder / "CH01_0002.dvr");
    EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
  }
}

// The backup's folder is moved while it downloads, then the download ends early: cut by the
// network, aborted by the recorder, cancelled by the operator, stopped by the program's end.
// The whole chunks that came stay under the partial name in the moved folder, nothing under the
// backup's name, and the dialog's final status names the file and the folder it is in now.
TEST_F(RecordingsTest, ADownloadWhoseFolderMovesKeepsItsChunksUnderThePartialNameWhereItWent) {
  using End = fake::BackupSettings::End;
  enum class How { ByItself, Cancel, ProgramEnd };
  struct Case {
    const char* name;
    fake::BackupSettings settings;
    How how;
    std::size_t movedAt;  // bytes written when the folder moves
    std::size_t bytes;
    std::string status;  // before the partial file's name
  };
  const Case cases[] = {
      {"cut by the network", Backup300k([](fake::BackupSettings& s) {
         s.holdAfterChunks = 100;
         s.cutInsideChunk = 250;
       }),
       How::ByItself, 100000, 250000, "Download file is failed!"},
      {"aborted by the recorder", Backup300k([](fake::BackupSettings& s) {
         s.holdAfterChunks = 100;
         s.end = End::Abort;
       }),
       How::ByItself, 100000, 300000, "Wait a monent and retry again."},
      {"cancelled by the operator",
       Backup300k([](fake::BackupSettings& s) { s.stallAfterChunks = 7; }), How::Cancel, 7000, 7000,
       "Download cancelled."},
      {"stopped by the program's end",
       Backup300k([](fake::BackupSettings& s) { s.stallAfterChunks = 7; }), How::ProgramEnd, 7000,
       7000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root("moving");
    const std::string chosen = root / "dl";
    const std::string moved = root / "dl-moved";
    std::filesystem::create_directory(chosen);
    fake_.SetBackup(c.settings);
    fake_.ClearRequests();
    MessageBoxRecorder boxes;
    MySystemDialog sheet;
    DownloadFilePage& page = Open(sheet, sheet.m_NetworkBackupPage);
    page.SetFolder(chosen);
    page.Command(IDC_BK_START);
    CDownloadProgressDlg* dialog = page.ProgressDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return fake_.RunningBackups() > 0; }, 10000, PumpEvents));
    ASSERT_TRUE(
        WaitUntil([&] { return TempDir::Read(chosen + "/CH01_0001.dvr").size() == c.movedAt; },
                  10000, PumpEvents));
    std::filesystem::rename(chosen, moved);
    if (c.how == How::ByItself) {
      fake_.ReleaseBackupHold();
    } else if (c.how == How::Cancel) {
      dialog->Command(IDC_BKDLG_CANCEL);
    } else {
      EXPECT_GE(RunEndStep(EndStep::StopWindowThreads), 1u);
    }
    const std::string name = "CH01_0001.partial.dvr";
    const std::string folderNow = std::filesystem::canonical(moved).string();
    if (c.how != How::ProgramEnd) {
      const std::string told = c.status + " Kept as " + name + " in " + folderNow + " (" +
                               std::to_string(c.bytes) + " bytes).";
      EXPECT_TRUE(WaitUntil([&] { return dialog->Status() == told; }, 30000, PumpEvents))
          << dialog->Status();
    } else {
      EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(moved + "/" + name); }, 10000,
                            PumpEvents));
    }
    EXPECT_FALSE(std::filesystem::exists(chosen));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(moved))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{name});
    std::string target;
    for (const auto& r : fake_.Requests())
      if (r.path == "/NetworkBk.cgi") target = r.target();
    ExpectKept(moved + "/CH01_0001.dvr", Kept::Partial, c.bytes,
               target.substr(target.find('?') + 1), c.settings.totalBytes);
    dialog->Command(IDC_BKDLG_CANCEL);
    EXPECT_TRUE(WaitUntil([&] { return !page.BackupRunning(); }, 5000, PumpEvents));
    EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
  }
}

// The backup's folder is deleted while it downloads, then the operator cancels: the dialog says
// the bytes that arrived are gone (nothing is left to keep) and stays until Exit, and the sheet's
// bar does not stay at the download's percentage.
TEST_F(RecordingsTest, ACancelAfterTheFolderWasDeletedSaysTheBytesAreGone) {
  TempDir root("deleted");
  const std::string chosen = root / "dl";
  std::filesystem::create_directory(chosen);
  fake_.SetBackup(Backup300k([](fake::BackupSettings& s) { s.stallAfterChunks = 7; }));
  MessageBoxRecorder boxes;
  MySystemDialog sheet;
  DownloadFilePage& page = Open(sheet, sheet.m_NetworkBackupPage);
  page.SetFolder(chosen);
  page.Command(IDC_BK_START);
  CDownloadProgressDlg* dialog = page.ProgressDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return TempDir::Read(chosen + "/CH01_0001.dvr").size() == 7000; },
                        10000, PumpEvents));
  ASSERT_TRUE(WaitUntil([&] { return sheet.ProgressShown(); }, 5000, PumpEvents));
  std::filesystem::remove_all(chosen);
  dialog->Command(IDC_BKDLG_CANCEL);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return dialog->Status() ==
               "Download cancelled. The file was deleted (or its folder): the 7000 bytes that "
               "arrived are gone.";
      },
      10000, PumpEvents))
      << dialog->Status();
  EXPECT_TRUE(page.BackupRunning());  // the dialog stays until Exit
  EXPECT_TRUE(WaitUntil([&] { return !sheet.ProgressShown(); }, 5000, PumpEvents));
  dialog->Command(IDC_BKDLG_CANCEL);
  EXPECT_TRUE(WaitUntil([&] { return !page.BackupRunning(); }, 5000, PumpEvents));
  EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
}

// The sheet's progress painter, held: it takes the first job and keeps the block busy until
// released, so the next writer waits in a wait that no cancellation ends.
class HeldProgressPainter {
 public:
  HeldProgressPainter() : block_(std::make_shared<ProgressJobBlock>()) {
    SetProgressJobBlock(block_);
    thread_ = std::thread([this] {
      int job = 0, value = 0;
      while (block_->Take(job, value)) {
        std::unique_lock<std::mutex> lock(mutex_);
        took_ = true;
        cv_.wait(lock, [this] { return released_; });
        lock.unlock();
        block_->Done();
      }
    });
  }
  ~HeldProgressPainter() {
    Release();
    block_->Close();
    thread_.join();
    SetProgressJobBlock(nullptr);
  }
  bool Took() {
    std::lock_guard<std::mutex> lock(mutex_);
    return took_;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::shared_ptr<ProgressJobBlock> block_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool took_ = false;
  bool released_ = false;
  std::thread thread_;
};

// A cancel left to the end's last step leaves a trace line when it goes unanswered, or when
// another recorder answers at the address (nothing is sent then); an answered one says nothing.
TEST_F(RecordingsTest, ACancelAtTheEndThatIsNotAnsweredIsTraced) {
  TraceLog_Init(300, dir_.Folder());
  RecorderIdentity other = CurrentRecorder();
  other.mac = "00112233CCDD";
  int sentToOther = 0;
  TellTheRecorderAtTheEnd("the silent cancel", CurrentRecorder(),
                          [](const RecorderSession&, plat::WORD) { return false; });
  TellTheRecorderAtTheEnd("the other's cancel", other, [&](const RecorderSession&, plat::WORD) {
    ++sentToOther;
    return true;
  });
  TellTheRecorderAtTheEnd("the answered cancel", CurrentRecorder(),
                          [](const RecorderSession&, plat::WORD) { return true; });
  EXPECT_GE(RunEndStep(EndStep::TellTheRecorder), 3u);
  EXPECT_EQ(sentToOther, 0);
  const std::string trace = TempDir::Read(dir_ / "trace.log");
  EXPECT_NE(trace.find("the silent cancel sent, not answered"), std::string::npos) << trace;
  EXPECT_NE(trace.find("the other's cancel not sent"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("the answered cancel"), std::string::npos) << trace;
}

// A dialog closed once the end has begun, before the GUI thread read the signal that began it
// (Cancel taken first), leaves its request to the end's last step, where it goes uncut: a
// request now would be cut. Both kinds, the recorder's session and a transfer's own.
TEST_F(RecordingsTest, ACloseAfterTheEndBeganLeavesTheRequestToTheEnd) {
  std::vector<bool> cutWhenSent;
  const TellTheRecorderSend send = [&](const RecorderSession&, plat::WORD) {
    cutWhenSent.push_back(plat::RequestsCut());
    return true;
  };
  const std::optional<RecorderSession> session = SessionFor(CurrentRecorder());
  ASSERT_TRUE(session);
  {
    const fake::TheEndBegun end;
    TellTheRecorderNowOrAtTheEnd("the recorder's cancel", CurrentRecorder(), send);
    TellTheRecorderNowOrAtTheEnd("the transfer's cancel", *session, send);
    EXPECT_TRUE(cutWhenSent.empty());
    RunEndStep(EndStep::TellTheRecorder);
  }
  EXPECT_EQ(cutWhenSent, (std::vector<bool>{false, false}));
}

// The dialog goes while its download thread cannot end (it waits for a held painter): the
// bounded stop gives up on the thread, which keeps what it uses and finishes with it later
// without touching the dialog; the stop is traced and the thread counted as stranded.
TEST_F(RecordingsTest, ADialogGoneAfterAStopPastItsBoundLeavesTheDownloadItsRun) {
  TraceLog_Init(300, dir_.Folder());
  BackupsOf(100000);
  MySystemDialog sheet;
  DownloadFilePage& page = sheet.m_NetworkBackupPage;
  ChooseBackup(page, dir_ / "held.dvr");
  {
    HeldProgressPainter painter;
    auto dialog = std::make_unique<CDownloadProgressDlg>(nullptr, page);
    dialog->OnInitDialog();
    ASSERT_TRUE(WaitUntil([&] { return painter.Took(); }));
    StopPastItsBound(CDownloadProgressDlg::kStopBoundMs, [&] { dialog.reset(); });
    EXPECT_EQ(plat::StrandedThreadCount(), 1u);
    EXPECT_NE(TempDir::Read(dir_ / "trace.log").find("kept network backup download"),
              std::string::npos);
    painter.Release();
    EXPECT_TRUE(WaitUntil([] { return plat::StrandedThreadCount() == 0; }));
  }
  ProcessEvents(10);  // a late status would arrive here
  TraceLog_Close();
}

}  // namespace
