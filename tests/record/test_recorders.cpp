// The alarm and manual recorders fed frame by frame in lock step, writing real files that the
// test reader checks record by record.
#include "tests/record/RecorderFixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LockHolder.h"
#include "tests/support/manual_clock.h"

#include "core/SystemConfig.h"
#include "core/TraceLog.h"
#include "engine/EngineHosts.h"
#include "record/RecorderHost.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace rectest {
namespace {

// Frames fed, in order, must appear in the file in order with sequence numbers from 1,
// their time values, channel and picture bytes.
void ExpectFrames(const ovrtest::File& f, const std::vector<std::uint8_t>& bytes,
                  std::uint32_t firstFrame, std::uint32_t count) {
  ASSERT_EQ(f.frames.size(), count);
  for (std::uint32_t k = 0; k < count; ++k) {
    const ovrtest::Frame& fr = f.frames[k];
    const std::uint32_t i = firstFrame + k;
    SCOPED_TRACE(i);
    EXPECT_EQ(fr.seq, k + 1);
    EXPECT_EQ(fr.time, 1000 + 40 * i);
    EXPECT_EQ(fr.channel, 3);
    EXPECT_EQ(fr.width, 320);
    EXPECT_EQ(fr.height, 240);
    const auto pic = FramePicture(i);
    ASSERT_EQ(fr.length, pic.size());
    EXPECT_TRUE(std::equal(pic.begin(), pic.end(), bytes.begin() + std::ptrdiff_t(fr.jpegOffset)));
  }
}

TEST_F(RecorderTest, AlarmFileBeginsWithTwentyPreAlarmFramesOldestFirst) {
  for (std::uint32_t i = 1; i <= 30; ++i) Feed(i);
  std::string path = folder;
  ASSERT_EQ(alarm.StartRecord(path, 0), 1);
  EXPECT_EQ(path, folder + "/");  // the caller's setting gains the separator
  ASSERT_TRUE(WaitUntil([&] { return alarm.m_fRecording.load() == 1; }));
  Feed(31);  // the frame that triggered the alarm
  for (std::uint32_t i = 32; i <= 35; ++i) Feed(i);
  ASSERT_EQ(alarm.StopRecord(), 1);
  EXPECT_EQ(alarm.m_fFileOpen.load(), 0);

  const auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  const auto bytes = ReadBytes(files[0]);
  const ovrtest::File f = ReadOvr(files[0]);
  ExpectFrames(f, bytes, 12, 24);  // 12..31 pre-alarm (31 last), then 32..35
  EXPECT_EQ(f.header.kind, 1);
  EXPECT_EQ(f.header.userName, "operator");
  EXPECT_EQ(std::vector<std::uint8_t>(f.header.ip, f.header.ip + 4),
            (std::vector<std::uint8_t>{192, 168, 1, 20}));
  EXPECT_EQ(f.header.firstTime, TimeOf(12));
  EXPECT_EQ(f.header.lastTime, TimeOf(35));
  EXPECT_NE(files[0].find("ALARM_MJPEG_"), std::string::npos);
  EXPECT_NE(files[0].find("_a_b_.ovr"), std::string::npos);  // session id made safe

  std::lock_guard<std::mutex> lk(host.m);
  ASSERT_EQ(host.fileNames.size(), 1u);
  EXPECT_EQ(plat::MapPath(host.fileNames[0]), plat::MapPath(files[0]));
  ASSERT_EQ(host.items.size(), 1u);
  EXPECT_EQ(host.items[0].first, 24u);
  EXPECT_EQ(host.items[0].second, "192.168.1.20");
  EXPECT_EQ(host.startTimes.size(), 1u);
  EXPECT_TRUE(host.failures.empty());
}

TEST_F(RecorderTest, AlarmSoonAfterTheThreadStartsWritesOnlyTheFramesStoredSoFar) {
  for (std::uint32_t i = 1; i <= 2; ++i) Feed(i);
  std::string path = folder;
  ASSERT_EQ(alarm.StartRecord(path, 0), 1);
  ASSERT_TRUE(WaitUntil([&] { return alarm.m_fRecording.load() == 1; }));
  Feed(3);
  EXPECT_EQ(alarm.StartRecord(path, 0), 0);  // one alarm file at a time
  alarm.StopRecord();
  const auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  ExpectFrames(ReadOvr(files[0]), ReadBytes(files[0]), 1, 3);
}

// An alarm stopped before its first frame leaves no file of none: it ends with that frame,
// written after the pre-alarm frames; ended by the stream before any frame came, its file goes
// and nothing is listed.
TEST_F(RecorderTest, AlarmStoppedBeforeItsFirstFrameEndsWithThatFrameOrLeavesNothing) {
  for (std::uint32_t i = 1; i <= 3; ++i) Feed(i);
  std::string path = folder;
  ASSERT_EQ(alarm.StartRecord(path, 0), 1);
  ASSERT_TRUE(WaitUntil([&] { return alarm.m_fRecording.load() == 1; }));
  alarm.StopRecord();
  EXPECT_EQ(alarm.m_fFileOpen.load(), 1);
  Feed(4);
  ASSERT_TRUE(AlarmSettled());
  auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  ExpectFrames(ReadOvr(files[0]), ReadBytes(files[0]), 1, 4);
  EXPECT_EQ(WithHost([&] { return host.items; }),
            (std::vector<std::pair<std::uint32_t, std::string>>{{4u, "192.168.1.20"}}));

  std::filesystem::remove(files[0]);
  ASSERT_EQ(alarm.StartRecord(path, 0), 1);
  alarm.StopRecord();
  plat::SetEvent(host.endEvent);
  ASSERT_TRUE(AlarmSettled());
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(WithHost([&] { return host.items.size(); }), 1u);
}

TEST_F(RecorderTest, NoImageFramesCarryTheMarkerByte) {
  std::string path = folder;
  ASSERT_EQ(user.StartRecord(path, 0), 1);
  ASSERT_TRUE(WaitUntil([&] { return user.m_fRecording.load() == 1; }));
  Feed(1);
  Feed(2, true);
  Feed(3);
  user.StopRecord();
  const auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  const ovrtest::File f = ReadOvr(files[0]);
  ASSERT_EQ(f.frames.size(), 3u);
  EXPECT_FALSE(f.frames[0].noImage);
  EXPECT_TRUE(f.frames[1].noImage);
  EXPECT_EQ(f.frames[2].offset - f.frames[1].offset, FramePicture(2).size() + 32);
  EXPECT_EQ(f.header.kind, 0);

  // Pictures of 9, 10 and 11 bytes: records of 40, 42 (no image) and 42 bytes from offset 90,
  // then the index {90, 0} {130, 0} {172, 0} and the count 3.
  const auto bytes = ReadBytes(files[0]);
  ASSERT_EQ(bytes.size(), 214u + 24 + 4);
  const std::vector<std::uint8_t> tail = {90, 0, 0,   0, 0, 0, 0, 0, 130, 0, 0, 0, 0, 0,
                                          0,  0, 172, 0, 0, 0, 0, 0, 0,   0, 3, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 28, bytes.end()), tail);
  EXPECT_EQ(ovrtest::U32(&bytes[48]), 3u);            // header frame count
  EXPECT_EQ(ovrtest::U32(&bytes[40]), TimeOf(1));     // first time value
  EXPECT_EQ(ovrtest::U32(&bytes[44]), TimeOf(3));     // last time value
  EXPECT_EQ(ovrtest::U32(&bytes[130]), 0xE00008FFu);  // the no-image record's flag word
}

TEST_F(RecorderTest, AlarmOfMoreThan6000FramesSplitsWithOneAlarmListEntry) {
  std::string path = folder;
  Feed(0);
  ASSERT_EQ(alarm.StartRecord(path, 0), 1);
  ASSERT_TRUE(WaitUntil([&] { return alarm.m_fRecording.load() == 1; }));
  for (std::uint32_t i = 1; i <= 6001; ++i) Feed(i);  // frame 0 comes as the pre-alarm frame
  alarm.StopRecord();

  const auto files = Files();  // the second file's name gets a suffix when made in the same second
  ASSERT_EQ(files.size(), 2u);
  std::vector<ovrtest::File> read;
  for (const auto& p : files) read.push_back(ReadOvr(p));
  std::sort(read.begin(), read.end(),
            [](const auto& a, const auto& b) { return a.count > b.count; });
  EXPECT_EQ(read[0].count, 6000u);
  EXPECT_EQ(read[0].frames.front().time, TimeOf(0));
  EXPECT_EQ(read[0].header.lastTime, TimeOf(5999));
  ASSERT_EQ(read[1].count, 2u);
  EXPECT_EQ(read[1].frames[0].seq, 1u);
  EXPECT_EQ(read[1].frames[0].time, TimeOf(6000));
  EXPECT_EQ(read[1].header.firstTime, TimeOf(6000));

  std::lock_guard<std::mutex> lk(host.m);
  ASSERT_EQ(host.fileNames.size(), 1u);  // the entry names the first file
  ASSERT_EQ(host.items.size(), 1u);
  EXPECT_EQ(host.items[0].first, 6002u);  // every frame of the alarm
}

// The alarm list's entry holds 259 bytes of path: an alarm recording whose path is longer is
// recorded whole all the same, and is not listed under a cut name that names no file. The
// operator is told once, until a recording is listed again.
TEST_F(RecorderTest, AnAlarmWhosePathDoesNotFitTheListIsRecordedWholeAndToldNotListed) {
  // One alarm in the short folder gives the length of an alarm file's name.
  AlarmFrames(3);
  alarm.StopRecord();
  ASSERT_TRUE(AlarmSettled());
  const std::size_t name = WithHost([&] { return host.fileNames.at(0).size(); }) - folder.size();
  // Folders whose recordings' paths are 259 bytes (listed) and 260 (not), and one of ~120
  // Japanese characters (two levels: a component holds 255 bytes).
  // (A folder of its own for each alarm: a second name made in the same second grows.)
  auto padded = [&](std::size_t pathBytes, char pad) {
    return folder + "/" + std::string(pathBytes - name - folder.size() - 1, pad);
  };
  auto japanese = [&](const char* last) {
    std::string level;
    for (int i = 0; i < 59; ++i) level += "\xE9\x8C\xB2";
    return folder + "/" + level + "/" + level + last;
  };
  const std::string fits = padded(259, 'a'), fitsAgain = padded(259, 'b');
  const std::string tooLong = padded(260, 'c');
  const std::string farAway = japanese("\xE7\x94\xBB"), farAwayAgain = japanese("\xE5\x83\x8F");
  for (const std::string& f : {fits, fitsAgain, tooLong, farAway, farAwayAgain})
    ASSERT_TRUE(plat::CreateDirectories(f));

  struct Step {
    const std::string& folder;
    bool listed;
    bool told;  // the operator is told of this one
  };
  const Step steps[] = {
      {fits, true, false},      {tooLong, false, true},      {farAway, false, false},
      {fitsAgain, true, false}, {farAwayAgain, false, true},
  };
  std::size_t listed = 1, told = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.folder.size());
    folder = step.folder;
    AlarmFrames(4);
    alarm.StopRecord();
    ASSERT_TRUE(AlarmSettled());
    // The recording is whole wherever it went.
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(step.folder))
      if (e.is_regular_file()) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string path = files[0];
    EXPECT_GE(ReadOvr(path).count, 4u);
    listed += step.listed;
    told += step.told;
    std::lock_guard<std::mutex> lk(host.m);
    ASSERT_EQ(host.items.size(), listed);
    ASSERT_EQ(host.fileNames.size(), listed);
    if (step.listed) {
      EXPECT_EQ(plat::MapPath(host.fileNames.back()), path);
    }
    for (const std::string& n : host.fileNames) EXPECT_LE(n.size(), 259u);
    ASSERT_EQ(host.notListed.size(), told);
    if (step.told) {
      EXPECT_EQ(host.notListed.back(), AlarmNotListedText(path));
    }
    EXPECT_TRUE(host.failures.empty());
  }
  std::lock_guard<std::mutex> lk(host.m);
  EXPECT_NE(host.notListed.at(0).find(tooLong), std::string::npos);
  EXPECT_NE(host.notListed.at(0).find("260 bytes"), std::string::npos);
}

TEST_F(RecorderTest, ManualRecordingOf6001FramesGoesOnInASecondFile) {
  std::string path = folder;
  ASSERT_EQ(user.StartRecord(path, 0), 1);
  ASSERT_TRUE(WaitUntil([&] { return user.m_fRecording.load() == 1; }));
  for (std::uint32_t i = 1; i <= 6001; ++i) Feed(i);
  user.StopRecord();
  const auto files = Files();
  ASSERT_EQ(files.size(), 2u);
  std::vector<ovrtest::File> read;
  for (const auto& p : files) read.push_back(ReadOvr(p));
  std::sort(read.begin(), read.end(),
            [](const auto& a, const auto& b) { return a.count > b.count; });
  EXPECT_EQ(read[0].count, 6000u);
  EXPECT_EQ(read[0].header.firstTime, TimeOf(1));
  EXPECT_EQ(read[0].header.lastTime, TimeOf(6000));
  ASSERT_EQ(read[1].count, 1u);
  EXPECT_EQ(read[1].frames[0].time, TimeOf(6001));
  EXPECT_EQ(read[1].header.kind, 0);
}

TEST_F(RecorderTest, ManualRecordingSurvivesAReconnectionInTheSameFile) {
  std::string path = folder;
  ASSERT_EQ(user.StartRecord(path, 0), 1);
  ASSERT_TRUE(WaitUntil([&] { return user.m_fRecording.load() == 1; }));
  for (std::uint32_t i = 1; i <= 5; ++i) Feed(i);
  Reconnect();
  EXPECT_TRUE(user.IsFileOpen());
  ASSERT_EQ(user.Resume(), 1);
  EXPECT_EQ(alarm.m_fQuit.load(), 0);
  ASSERT_TRUE(WaitUntil([&] { return user.m_fRecording.load() == 1; }));
  for (std::uint32_t i = 6; i <= 8; ++i) Feed(i);
  user.StopRecord();
  EXPECT_FALSE(user.IsFileOpen());
  EXPECT_EQ(user.Resume(), 0);

  const auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  ExpectFrames(ReadOvr(files[0]), ReadBytes(files[0]), 1, 8);
}

// Another recorder answers after the reconnection: the file of the first is finished with its
// index while the stream is down, and the recording goes on in a new file once the threads are
// made again; without a recording open nothing is made.
TEST_F(RecorderTest, ManualRecordingGoesOnInANewFileForAnotherRecorder) {
  std::string finished, next;
  EXPECT_EQ(user.ContinueInNewFile(finished, next), 0);
  EXPECT_TRUE(Files().empty());
  std::string path = folder;
  ASSERT_EQ(user.StartRecord(path, 0), 1);
  ASSERT_TRUE(WaitUntil([&] { return user.m_fRecording.load() == 1; }));
  for (std::uint32_t i = 1; i <= 5; ++i) Feed(i);
  const std::string first = user.CurrentPath();
  // The stream ends; its threads and kernel objects go.
  plat::SetEvent(host.endEvent);
  user.ExitThread();
  user.ReleaseResource();
  ASSERT_EQ(user.ContinueInNewFile(finished, next), 1);
  EXPECT_EQ(finished, first);
  ASSERT_FALSE(next.empty());
  EXPECT_NE(next, first);
  EXPECT_EQ(user.CurrentPath(), next);
  // The threads are made again and the stream released: the new file takes the pictures.
  plat::CloseHandle(host.endEvent);
  host.endEvent = plat::CreateEvent(true, false);
  ASSERT_EQ(user.CreateResource(), 1);
  ASSERT_EQ(user.CreateThread(0), 1);
  ASSERT_EQ(user.Resume(), 1);
  ASSERT_TRUE(WaitUntil([&] { return user.m_fRecording.load() == 1; }));
  for (std::uint32_t i = 6; i <= 8; ++i) Feed(i);
  user.StopRecord();
  EXPECT_FALSE(user.IsFileOpen());
  ExpectFrames(ReadOvr(first), ReadBytes(first), 1, 5);
  ExpectFrames(ReadOvr(next), ReadBytes(next), 6, 3);
  EXPECT_EQ(Files().size(), 2u);
}

TEST_F(RecorderTest, StopWhileTheStreamIsDownFinishesTheManualFile) {
  std::string path = folder;
  ASSERT_EQ(user.StartRecord(path, 0), 1);
  ASSERT_TRUE(WaitUntil([&] { return user.m_fRecording.load() == 1; }));
  for (std::uint32_t i = 1; i <= 4; ++i) Feed(i);
  plat::SetEvent(host.endEvent);  // the stream fails; no thread is left to finish the file
  user.ExitThread();
  ASSERT_TRUE(user.IsFileOpen());
  user.StopRecord();  // the operator stops (or the program closes) before a reconnection
  EXPECT_FALSE(user.IsFileOpen());
  const auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  ExpectFrames(ReadOvr(files[0]), ReadBytes(files[0]), 1, 4);
}

// A manual recording that ends before its first picture leaves no file, as an alarm's does:
// stopped at once, or cut by another recorder's answer (the first file, without a picture, is not
// named) and then ended (the program's end, the recorder gone) before the new file's first.
TEST_F(RecorderTest, AManualRecordingWithoutAPictureLeavesNoFile) {
  std::string path = folder;
  ASSERT_EQ(user.StartRecord(path, 0), 1);
  user.StopRecord();
  EXPECT_TRUE(Files().empty());

  for (const std::uint32_t before : {0u, 3u}) {
    SCOPED_TRACE(before);
    for (const auto& f : Files()) std::filesystem::remove(f);
    path = folder;
    ASSERT_EQ(user.StartRecord(path, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return user.m_fRecording.load() == 1; }));
    for (std::uint32_t i = 1; i <= before; ++i) Feed(i);
    const std::string first = user.CurrentPath();
    plat::SetEvent(host.endEvent);  // the stream ends
    user.ExitThread();
    std::string finished, next;
    ASSERT_EQ(user.ContinueInNewFile(finished, next), 1);
    EXPECT_EQ(finished, before == 0 ? std::string() : first);
    ASSERT_FALSE(next.empty());
    user.StopRecord();  // the end, before a picture of the recorder that answers now
    EXPECT_FALSE(user.IsFileOpen());
    const auto files = Files();
    ASSERT_EQ(files.size(), before == 0 ? 0u : 1u);
    if (before != 0) ExpectFrames(ReadOvr(first), ReadBytes(first), 1, before);
    plat::CloseHandle(host.endEvent);
    host.endEvent = plat::CreateEvent(true, false);
    ASSERT_EQ(user.CreateThread(0), 1);
  }
}

TEST_F(RecorderTest, RecordingsStartedInTheSameSecondNeverReplaceEachOther) {
  for (int n = 0; n < 3; ++n) {
    std::string path = folder;
    ASSERT_EQ(user.StartRecord(path, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return user.m_fRecording.load() == 1; }));
    Feed(std::uint32_t(n));
    user.StopRecord();
  }
  const auto files = Files();
  ASSERT_EQ(files.size(), 3u);
  for (const auto& p : files) EXPECT_EQ(ReadOvr(p).count, 1u) << p;
}

TEST_F(RecorderTest, FailedCreateRecordsNothing) {
  fs.failCreate = true;
  std::string path = folder;
  EXPECT_EQ(user.StartRecord(path, 0), 0);
  EXPECT_FALSE(user.IsFileOpen());
  EXPECT_EQ(alarm.StartRecord(path, 0), 0);
  EXPECT_EQ(alarm.StartRecord(path, 0), 0);
  EXPECT_EQ(alarm.m_fFileOpen.load(), 0);
  Feed(1);  // the feed does not block on recorders that record nothing
  EXPECT_TRUE(Files().empty());
  std::lock_guard<std::mutex> lk(host.m);
  // The alarm recorder reports its failure once, as one that recorded nothing.
  ASSERT_EQ(host.alarmFailed.size(), 1u);
  EXPECT_EQ(host.failures.size(), 1u);
  const std::string& text = host.alarmFailed[0];
  EXPECT_EQ(text.rfind("Create alarm record file is failed: " + folder + "/ALARM_MJPEG_", 0), 0u)
      << text;
  EXPECT_EQ(text.substr(text.find('\n')), "\nNothing was recorded.") << text;
}

// A full disk, or the process's file-size limit (a write past it refused with EFBIG), stops the
// recording; its file keeps the frames that fit with their index and count.
TEST_F(RecorderTest, FullDiskStopsTheRecordingWithACorrectlyIndexedFile) {
  struct Case {
    const char* name;
    bool alarm;
    bool sizeLimit;  // the file-size limit, not the disk, runs out
  } cases[] = {{"manual", false, false},
               {"alarm", true, false},
               {"manual, file-size limit", false, true},
               {"alarm, file-size limit", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& p : Files()) std::filesystem::remove(p);
    // Room for the preamble and a few records; the last one is cut off by the full disk.
    constexpr std::int64_t kRoom = 90 + 5 * 45;
    std::optional<FileSizeLimit> limit;
    if (c.sizeLimit) {
      limit.emplace(rlim_t(kRoom));
    } else {
      fs.space = kRoom;
    }
    std::string path = folder;
    CRecordCore& r = c.alarm ? static_cast<CRecordCore&>(alarm) : static_cast<CRecordCore&>(user);
    ASSERT_EQ(c.alarm ? alarm.StartRecord(path, 0) : user.StartRecord(path, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return r.m_fRecording.load() == 1; }));
    std::uint32_t i = 1;
    // Keep feeding until the recorder has given up (every frame after it goes straight by).
    while (r.m_fRecording.load() && i < 100) Feed(i++);
    ASSERT_LT(i, 100u);
    ASSERT_TRUE(WaitUntil([&] { return !r.IsFileOpen(); }));
    for (int k = 0; k < 5; ++k) Feed(i++);
    limit.reset();

    const auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    const auto bytes = ReadBytes(files[0]);
    EXPECT_LE(bytes.size(), std::size_t(kRoom));
    const ovrtest::File f = ReadOvr(files[0]);
    EXPECT_GE(f.count, 1u);
    EXPECT_LT(f.count, 6u);
    // The report and the alarm-list entry follow the file's close on the recorder's thread.
    EXPECT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> lk(host.m);
      return !host.failures.empty() &&
             (!c.alarm || (!host.items.empty() && alarm.m_fFileOpen.load() == 0));
    }));
    std::lock_guard<std::mutex> lk(host.m);
    EXPECT_EQ(host.failures.size(), 1u);
    if (c.alarm) {
      ASSERT_EQ(host.items.size(), 1u);
      EXPECT_EQ(host.items[0].first, f.count);  // the entry counts the frames really written
      EXPECT_EQ(alarm.m_fFileOpen.load(), 0);
    }
    host.failures.clear();
    host.items.clear();
    fs.space = INT64_MAX;
  }
}

// A manual recording that the full disk (or the file-size limit) ends by itself: the operator is
// told once, with the path as written ('/') and what became of the file, and no file without a
// picture is left behind.
TEST_F(RecorderTest, ManualRecordingEndedByAFullDiskLeavesNoEmptyFileAndIsToldOnce) {
  const std::string stopped = "\nThe recording has stopped.";
  const std::string removed =
      "\nThe recording has stopped; it held no picture, so the file was removed.";
  struct Case {
    const char* name;
    std::int64_t space;
    bool fileKept;
    const std::string& after;  // the message's second line
    bool sizeLimit;            // `space` is the file-size limit, the disk has room
  } cases[] = {{"no room for the header", 0, false, removed, false},
               {"room for the header only", 90 + 20, false, removed, false},
               {"room for a few pictures", 90 + 5 * 45, true, stopped, false},
               {"file-size limit below the header", 0, false, removed, true},
               {"file-size limit of the header only", 90 + 20, false, removed, true},
               {"file-size limit of a few pictures", 90 + 5 * 45, true, stopped, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& p : Files()) std::filesystem::remove(p);
    std::optional<FileSizeLimit> limit;
    if (c.sizeLimit) {
      limit.emplace(rlim_t(c.space));
    } else {
      fs.space = c.space;
    }
    std::string path = folder;
    ASSERT_EQ(user.StartRecord(path, 0), 1);
    const std::string file = user.CurrentPath();
    ASSERT_TRUE(WaitUntil([&] { return user.m_fRecording.load() == 1; }));
    std::uint32_t i = 1;
    while (user.m_fRecording.load() && i < 100) Feed(i++);
    ASSERT_LT(i, 100u);
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> lk(host.m);
      return !host.ended.empty();
    }));
    EXPECT_FALSE(user.IsFileOpen());  // told after the file is closed
    limit.reset();
    const auto files = Files();
    if (c.fileKept) {
      ASSERT_EQ(files.size(), 1u);
      EXPECT_GE(ReadOvr(files[0]).count, 1u);
    } else {
      EXPECT_TRUE(files.empty()) << files.size() << " file(s), "
                                 << (files.empty() ? 0 : ReadBytes(files[0]).size()) << " bytes";
    }
    std::lock_guard<std::mutex> lk(host.m);
    EXPECT_EQ(host.ended,
              std::vector<std::string>{"Write record file is failed: " + file + c.after});
    EXPECT_EQ(file.rfind(folder + "/USER_MJPEG_", 0), 0u) << file;
    EXPECT_EQ(host.failures.size(), 1u);
    host.ended.clear();
    host.failures.clear();
    fs.space = INT64_MAX;
  }
  // The operator's own stop of a recording without pictures leaves no file and tells nothing.
  for (const auto& p : Files()) std::filesystem::remove(p);
  std::string path = folder;
  ASSERT_EQ(user.StartRecord(path, 0), 1);
  user.StopRecord();
  EXPECT_TRUE(Files().empty());
  std::lock_guard<std::mutex> lk(host.m);
  EXPECT_TRUE(host.ended.empty());
}

// An alarm held while the record folder is full, its frames fed as the stream's parser does
// (a recording started on every frame while none is open). The frames that fit stay in one
// valid, listed file; a file left without frames is removed and not listed; the operator is
// told once; a new file is tried only after the retry pause, or at once when space returns,
// and then the alarm records again. Each case's failure is told anew after that recording. The
// alarms skipped while the disk stays full leave one trace line for each stretch.
TEST_F(RecorderTest, AlarmHeldOnAFullDiskLeavesNoEmptyFilesAndIsToldOnce) {
  TempDir logs("trace");
  TraceLog_Init(kTraceLogLineLimit, logs.path());
  struct CloseTrace {
    ~CloseTrace() { TraceLog_Close(); }
  } closeTrace;
  const auto skippedLines = [&] {
    const auto bytes = ReadBytes(logs / kTraceLogFileName);
    const std::string text(bytes.begin(), bytes.end());
    std::size_t n = 0;
    for (std::size_t at = text.find("alarms are skipped"); at != std::string::npos;
         at = text.find("alarms are skipped", at + 1))
      ++n;
    return n;
  };
  std::size_t stretches = 0;
  const std::string stopped = "\nThe recording has stopped.";
  const std::string removed =
      "\nThe recording has stopped; it held no picture, so the file was removed.";
  struct Case {
    const char* name;
    std::int64_t space;
    bool fileKept;
    const std::string& after;  // the message's second line
  } cases[] = {{"no room for the header", 0, false, removed},
               {"room for the header only", 90 + 20, false, removed},
               {"room for a few pictures", 90 + 5 * 45, true, stopped}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& p : Files()) std::filesystem::remove(p);
    WithHost([&] {
      host.fileNames.clear();
      host.items.clear();
      host.failures.clear();
      host.alarmFailed.clear();
      return 0;
    });
    fs.space = c.space;
    {
      ManualClock clock;
      AlarmFrames(100);  // four seconds of alarm frames while the clock stands still
      ASSERT_TRUE(AlarmSettled());
      const auto files = Files();
      std::uint32_t kept = 0;
      if (c.fileKept) {
        ASSERT_EQ(files.size(), 1u);
        kept = ReadOvr(files[0]).count;
        EXPECT_GE(kept, 1u);
      } else {
        EXPECT_TRUE(files.empty()) << files.size() << " file(s), "
                                   << (files.empty() ? 0 : ReadBytes(files[0]).size()) << " bytes";
      }
      WithHost([&] {
        EXPECT_EQ(host.fileNames.size(), 1u);  // one file tried
        EXPECT_EQ(host.alarmFailed, std::vector<std::string>{"Write alarm record file is failed: " +
                                                             host.fileNames[0] + c.after});
        EXPECT_EQ(host.failures.size(), 1u);
        if (c.fileKept) {
          EXPECT_EQ(host.items.size(), 1u);
          if (!host.items.empty()) {
            EXPECT_EQ(host.items[0].first, kept);
          }
        } else {
          EXPECT_TRUE(host.items.empty());
        }
        return 0;
      });

      // Still full: nothing is tried before the pause is over, one file after it, and that
      // one leaves nothing behind and tells nothing more.
      plat::Advance(CAlarmRecord::kRetryPauseMs - 1);
      AlarmFrames(25);
      EXPECT_EQ(WithHost([&] { return host.fileNames.size(); }), 1u);
      plat::Advance(1);
      AlarmFrames(25);
      ASSERT_TRUE(AlarmSettled());
      EXPECT_EQ(WithHost([&] { return host.fileNames.size(); }), 2u);
      EXPECT_EQ(Files().size(), files.size());
      WithHost([&] {
        EXPECT_EQ(host.failures.size(), 1u);
        EXPECT_EQ(host.items.size(), c.fileKept ? 1u : 0u);
        return 0;
      });
      EXPECT_EQ(skippedLines(), ++stretches);

      // Space returns: the next alarm frame records, without waiting for the pause.
      fs.space = INT64_MAX;
      AlarmFrames(30);
      EXPECT_EQ(alarm.m_fFileOpen.load(), 1);
    }
    alarm.StopRecord();
    ASSERT_EQ(alarm.m_fFileOpen.load(), 0);
    const auto files = Files();
    ASSERT_EQ(files.size(), c.fileKept ? 2u : 1u);
    const std::string fresh = WithHost([&] { return host.fileNames.back(); });
    const ovrtest::File f = ReadOvr(fresh);
    EXPECT_GE(f.count, 20u);  // the pre-alarm frames and what followed
    WithHost([&] {
      EXPECT_EQ(host.fileNames.size(), 3u);
      EXPECT_EQ(host.failures.size(), 1u);
      EXPECT_EQ(host.items.size(), c.fileKept ? 2u : 1u);
      if (!host.items.empty()) {
        EXPECT_EQ(host.items.back().first, f.count);
      }
      return 0;
    });
  }
}

// An alarm held on a full disk whose space returns: the recording that starts then is a new
// one, and when the disk fills again under it the operator is told again, once; both files
// hold frames and are listed, and no empty file is left.
TEST_F(RecorderTest, AlarmThatRecordsAgainAfterSpaceReturnedIsToldOfTheNextFullDisk) {
  ManualClock clock;
  fs.space = 90 + 5 * 45;
  AlarmFrames(50);
  ASSERT_TRUE(AlarmSettled());
  ASSERT_EQ(WithHost([&] { return host.alarmFailed.size(); }), 1u);

  // Room again: the next alarm frame records, and the frames go on into that file.
  fs.space = CAlarmRecord::kRoomToRetry;
  AlarmFrames(30);
  ASSERT_EQ(alarm.m_fFileOpen.load(), 1);
  ASSERT_EQ(WithHost([&] { return host.fileNames.size(); }), 2u);

  // The disk fills again: told once more, and no more while it stays full.
  fs.space = 0;
  AlarmFrames(50);
  ASSERT_TRUE(AlarmSettled());
  plat::Advance(CAlarmRecord::kRetryPauseMs);
  AlarmFrames(50);
  ASSERT_TRUE(AlarmSettled());
  const auto files = Files();
  ASSERT_EQ(files.size(), 2u);
  WithHost([&] {
    EXPECT_EQ(host.alarmFailed.size(), 2u);
    EXPECT_EQ(host.failures.size(), 2u);
    EXPECT_EQ(host.fileNames.size(), 3u);  // the third, tried after the pause, left nothing
    EXPECT_EQ(host.items.size(), 2u);
    return 0;
  });
  for (std::size_t k = 0; k < files.size(); ++k) {
    SCOPED_TRACE(files[k]);
    const ovrtest::File f = ReadOvr(files[k]);
    EXPECT_GE(f.count, 1u);
    EXPECT_EQ(WithHost([&] { return k < host.items.size() ? host.items[k].first : 0u; }), f.count);
  }
}

// An alarm held under the process's file-size limit, its frames fed as the stream's parser does:
// each file ends at the limit whole, with the index and count of its frames, and is listed with
// them. The folder keeps its room, so a new file is tried only after the retry pause, and the
// operator is told once, in the full disk's words, however many files the limit ends.
TEST_F(RecorderTest, AlarmHeldUnderAFileSizeLimitIsToldOnceAndEveryFileReadsWhole) {
  constexpr rlim_t kLimit = 2048;
  ManualClock clock;
  std::optional<FileSizeLimit> limit(std::in_place, kLimit);
  AlarmFrames(100);
  ASSERT_TRUE(AlarmSettled());
  EXPECT_EQ(WithHost([&] { return host.fileNames.size(); }), 1u);
  for (std::size_t tried = 1; tried < 3; ++tried) {
    SCOPED_TRACE(tried);
    plat::Advance(CAlarmRecord::kRetryPauseMs - 1);
    AlarmFrames(25);
    EXPECT_EQ(WithHost([&] { return host.fileNames.size(); }), tried);
    plat::Advance(1);
    AlarmFrames(100);
    ASSERT_TRUE(AlarmSettled());
    EXPECT_EQ(WithHost([&] { return host.fileNames.size(); }), tried + 1);
  }
  limit.reset();
  EXPECT_EQ(Files().size(), 3u);
  const std::vector<std::string> names = WithHost([&] { return host.fileNames; });
  ASSERT_EQ(names.size(), 3u);
  WithHost([&] {
    EXPECT_EQ(host.alarmFailed,
              std::vector<std::string>{"Write alarm record file is failed: " + names[0] +
                                       "\nThe recording has stopped."});
    EXPECT_EQ(host.failures.size(), 1u);
    EXPECT_EQ(host.items.size(), 3u);
    return 0;
  });
  for (std::size_t k = 0; k < names.size(); ++k) {
    SCOPED_TRACE(names[k]);
    EXPECT_LE(ReadBytes(names[k]).size(), std::size_t(kLimit));
    const ovrtest::File f = ReadOvr(names[k]);
    EXPECT_GE(f.count, 1u);
    EXPECT_EQ(WithHost([&] { return k < host.items.size() ? host.items[k].first : 0u; }), f.count);
  }
}

// The file of a 6000-frame split cannot be created: the recording ends there, the finished
// first file stays whole, and the failure is reported once.
TEST_F(RecorderTest, FailedCreateAtASplitEndsTheRecordingAndKeepsTheFirstFile) {
  struct Case {
    const char* name;
    bool alarm;
  } cases[] = {{"alarm", true},
               {"manual", false}};  // alarm first: its ring holds no earlier frames
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& p : Files()) std::filesystem::remove(p);
    std::string path = folder;
    CRecordCore& r = c.alarm ? static_cast<CRecordCore&>(alarm) : static_cast<CRecordCore&>(user);
    ASSERT_EQ(c.alarm ? alarm.StartRecord(path, 0) : user.StartRecord(path, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return r.m_fRecording.load() == 1; }));
    for (std::uint32_t i = 1; i <= 6000; ++i) Feed(i);
    fs.failCreate = true;
    Feed(6001);
    ASSERT_TRUE(WaitUntil([&] { return !r.IsFileOpen() && r.m_fRecording.load() == 0; }));
    Feed(6002);  // frames after the failure pass the recorder by
    fs.failCreate = false;

    const auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    const ovrtest::File f = ReadOvr(files[0]);
    EXPECT_EQ(f.count, 6000u);
    EXPECT_EQ(f.header.lastTime, TimeOf(6000));
    // The report and the alarm-list entry follow the file's close on the recorder's thread.
    EXPECT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> lk(host.m);
      return !host.failures.empty() &&
             (!c.alarm || (!host.items.empty() && alarm.m_fFileOpen.load() == 0));
    }));
    std::lock_guard<std::mutex> lk(host.m);
    EXPECT_EQ(host.failures.size(), 1u);
    if (c.alarm) {
      EXPECT_EQ(alarm.m_fFileOpen.load(), 0);  // the next alarm may start a new recording
      ASSERT_EQ(host.items.size(), 1u);
      EXPECT_EQ(host.items[0].first, 6000u);
    }
    host.failures.clear();
  }
}

// The record folder is deleted under a recording (or replaced by another folder of the same
// name holding a file of the recording's name, or renamed). The recording stops as on a failed
// write, either on a later frame or at the operator's stop; the operator is told once that it
// was moved or deleted and ended there; the alarm gets no list entry; nothing is written into
// or removed from the new folder. A renamed folder's file is finished through the descriptor
// the recorder holds: it reads back whole there, every frame written with its index, its count
// and the header's frame count.
TEST_F(RecorderTest, RecordFolderRemovedOrRenamedUnderARecordingStopsItAndIsToldOnce) {
  enum class Then { Removed, Replaced, Renamed };
  struct Case {
    const char* name;
    bool alarm;
    bool stopAtOnce;  // the operator (or the alarm's end) stops it right after the removal
    Then then;        // Replaced: a new folder with a file of the recording's name takes its place
  } cases[] = {{"manual, frames go on", false, false, Then::Removed},
               {"alarm, frames go on", true, false, Then::Removed},
               {"manual, stopped at once", false, true, Then::Removed},
               {"alarm, stopped at once", true, true, Then::Removed},
               {"manual, folder replaced", false, true, Then::Replaced},
               {"alarm, folder replaced", true, true, Then::Replaced},
               {"manual, renamed, frames go on", false, false, Then::Renamed},
               {"alarm, renamed, frames go on", true, false, Then::Renamed},
               {"manual, renamed, stopped at once", false, true, Then::Renamed},
               {"alarm, renamed, stopped at once", true, true, Then::Renamed}};
  const std::string sub = folder + "/rec";
  const std::string moved = folder + "/rec-old";
  ManualClock clock;  // no retry of the alarm's file while the folder is missing
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(sub);
    std::filesystem::remove_all(moved);
    std::filesystem::create_directories(sub);
    if (c.alarm) {
      // An alarm that records well after the pause: the next failure is told anew.
      plat::Advance(CAlarmRecord::kRetryPauseMs);
      AlarmFrames(2);
      alarm.StopRecord();
      ASSERT_TRUE(AlarmSettled());
      std::filesystem::remove_all(sub);
      std::filesystem::create_directories(sub);
    }
    WithHost([&] {
      host.fileNames.clear();
      host.items.clear();
      host.failures.clear();
      host.alarmFailed.clear();
      host.ended.clear();
      return 0;
    });
    CRecordCore& r = c.alarm ? static_cast<CRecordCore&>(alarm) : static_cast<CRecordCore&>(user);
    std::string path = sub;
    ASSERT_EQ(c.alarm ? alarm.StartRecord(path, 0) : user.StartRecord(path, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return r.m_fRecording.load() == 1; }));
    for (int k = 0; k < 10; ++k) c.alarm ? AlarmFrames(1) : Feed(nextManualFrame_++);
    const std::string file = r.CurrentPath();
    ASSERT_TRUE(std::filesystem::exists(file));

    if (c.then == Then::Renamed) {
      std::filesystem::rename(sub, moved);
    } else {
      std::filesystem::remove_all(sub);
    }
    if (c.then == Then::Replaced) {
      std::filesystem::create_directories(sub);
      std::ofstream(file, std::ios::binary) << "other";
    }
    if (c.stopAtOnce) {
      c.alarm ? alarm.StopRecord() : user.StopRecord();
    } else {
      // Frames keep coming until the recorder notices; it checks at a bounded rate.
      EXPECT_TRUE(WaitUntil([&] {
        c.alarm ? AlarmFrames(1) : Feed(nextManualFrame_++);
        return !r.IsFileOpen();
      }));
      for (int k = 0; k < 10; ++k) c.alarm ? AlarmFrames(1) : Feed(nextManualFrame_++);
    }
    ASSERT_TRUE(
        WaitUntil([&] { return !r.IsFileOpen() && (!c.alarm || alarm.m_fFileOpen.load() == 0); }));
    EXPECT_EQ(r.m_fRecording.load(), 0);
    // The recorder's thread tells the host after it has let the file go.
    EXPECT_TRUE(WaitUntil([&] { return WithHost([&] { return !host.failures.empty(); }); }));

    const std::string told =
        "The " + std::string(c.alarm ? "alarm record" : "record") + " file " + file +
        " was moved or deleted (or its folder).\nThe recording ended there; a moved file keeps what was recorded.";
    WithHost([&] {
      EXPECT_EQ(c.alarm ? host.alarmFailed : host.ended, std::vector<std::string>{told});
      EXPECT_EQ(host.failures.size(), 1u);
      EXPECT_TRUE(host.items.empty());
      EXPECT_LE(host.fileNames.size(), 1u);  // the alarm tried no other file
      return 0;
    });
    if (c.then == Then::Replaced) {
      std::vector<std::uint8_t> bytes;
      ASSERT_TRUE(plat::ReadWholeFile(file, bytes));
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "other");
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sub),
                              std::filesystem::directory_iterator()),
                1);
    } else {
      EXPECT_FALSE(std::filesystem::exists(sub));
    }
    if (c.then == Then::Renamed) {
      const std::string there = moved + file.substr(sub.size());
      const ovrtest::File f = ReadOvr(there);
      EXPECT_GE(f.count, 10u);
      if (c.stopAtOnce && !c.alarm) ExpectFrames(f, ReadBytes(there), nextManualFrame_ - 10, 10);
      EXPECT_EQ(f.header.frameCount, f.count);
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(moved),
                              std::filesystem::directory_iterator()),
                1);
    }
  }
}

TEST_F(RecorderTest, CloseEndsTheAlarmRecordingAndRefusesNewOnes) {
  std::string path = folder;
  ASSERT_EQ(alarm.StartRecord(path, 0), 1);
  ASSERT_TRUE(WaitUntil([&] { return alarm.m_fRecording.load() == 1; }));
  Feed(1);
  const int clearsBefore = host.alarmWordClears.load();
  ASSERT_EQ(alarm.Close(), 1);
  EXPECT_GT(host.alarmWordClears.load(), clearsBefore);
  EXPECT_EQ(alarm.m_fFileOpen.load(), 0);
  EXPECT_EQ(alarm.StartRecord(path, 0), 0);
  // The thread ended after closing its file; a reconnection's CreateThread allows alarms again.
  Reconnect();
  EXPECT_EQ(alarm.StartRecord(path, 0), 1);
  alarm.StopRecord();
  EXPECT_EQ(Files().size(), 2u);
}

TEST_F(RecorderTest, StreamEndDuringAnAlarmFinishesTheFileAndItsEntry) {
  std::string path = folder;
  ASSERT_EQ(alarm.StartRecord(path, 0), 1);
  ASSERT_TRUE(WaitUntil([&] { return alarm.m_fRecording.load() == 1; }));
  Feed(1);
  Feed(2);
  plat::SetEvent(host.endEvent);
  ASSERT_TRUE(WaitUntil([&] { return alarm.m_fFileOpen.load() == 0; }));
  const auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ReadOvr(files[0]).count, 2u);
  std::lock_guard<std::mutex> lk(host.m);
  EXPECT_EQ(host.items.size(), 1u);
}

TEST_F(RecorderTest, CancelledThreadsLeaveUsableFiles) {
  std::string path = folder;
  ASSERT_EQ(alarm.StartRecord(path, 0), 1);
  ASSERT_EQ(user.StartRecord(path, 0), 1);
  ASSERT_TRUE(
      WaitUntil([&] { return alarm.m_fRecording.load() == 1 && user.m_fRecording.load() == 1; }));
  Feed(1);
  Feed(2);
  // Wait until both have written frame 2 (they give their free semaphore back after it).
  for (CRecordCore* r : {static_cast<CRecordCore*>(&alarm), static_cast<CRecordCore*>(&user)}) {
    ASSERT_EQ(plat::WaitForSingleObject(r->m_hFreeSem, 3000), plat::WAIT_OBJECT_0);
    plat::ReleaseSemaphore(r->m_hFreeSem, 1);
  }
  // The threads do not answer the end event in time (it is never set here): they are cancelled.
  alarm.ExitThread();
  user.ExitThread();
  EXPECT_EQ(alarm.m_fRecording.load(), 0);
  EXPECT_EQ(user.m_fRecording.load(), 0);
  EXPECT_EQ(alarm.m_fFileOpen.load(), 0);
  EXPECT_TRUE(user.IsFileOpen());
  Feed(3);  // the feed passes recorders whose threads are gone

  Reconnect();
  ASSERT_EQ(user.Resume(), 1);
  ASSERT_TRUE(WaitUntil([&] { return user.m_fRecording.load() == 1; }));
  Feed(4);
  user.StopRecord();
  int alarmFiles = 0, userFiles = 0;
  for (const auto& p : Files()) {
    const ovrtest::File f = ReadOvr(p);
    if (p.find("ALARM_") != std::string::npos) {
      ++alarmFiles;
      EXPECT_EQ(f.count, 2u);
    } else {
      ++userFiles;
      ASSERT_EQ(f.count, 3u);
      EXPECT_EQ(f.frames[2].time, TimeOf(4));
    }
  }
  EXPECT_EQ(alarmFiles, 1);
  EXPECT_EQ(userFiles, 1);
}

TEST_F(RecorderTest, ThreadsEndPromptlyAndLeaveNothingRunning) {
  const std::size_t before = plat::LiveThreadCount();
  EXPECT_GE(before, 2u);
  plat::SetEvent(host.endEvent);
  // Each thread ends by itself on the end of the stream, before any stop has to cancel it.
  EXPECT_TRUE(WaitUntil([&] { return plat::LiveThreadCount() == before - 2; }, 60000));
  alarm.ExitThread();
  user.ExitThread();
  EXPECT_EQ(plat::LiveThreadCount(), before - 2);
  EXPECT_EQ(plat::StrandedThreadCount(), 0u);
}

// The test host, whose alarm-list calls go to the program's own host (the alarm list in the
// program folder); the paths of the alarms started are kept in order.
class ListingHost : public TestHost {
 public:
  ListingHost() {
    InstallEngineHosts();
    program_ = &DefaultRecorderHost();
  }
  void AlarmListSetFileName(const std::string& p) override {
    TestHost::AlarmListSetFileName(p);
    program_->AlarmListSetFileName(p);
  }
  void AlarmListSetStartTime(const RecordTime& t) override { program_->AlarmListSetStartTime(t); }
  void AlarmListAddItem(std::uint32_t frames, const std::string& server) override {
    program_->AlarmListAddItem(frames, server);
  }

 private:
  IRecorderHost* program_;
};

// Another client of the list keeps its lock, past the list's 10 s bound: no alarm waits for it.
// The list stands, empty (a lock file without its list keeps no entry off: the list is made).
// The other client uses the program folder, or it is another installation whose list the
// program folder's list is a symbolic link to (its lock is the one beside the list the link
// names). The alarm before, those while its entry waits and while it is kept past the bound, and
// the one after the lock is free each record their frames from the first; no file without frames
// is left, and once the lock is free the list names every alarm in order with its frames (a link
// stays a link).
class AlarmListLockTest : public RecorderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AlarmListLockTest, AlarmsWhileAnotherProcessHoldsTheListsLockEachRecordTheirFrames) {
  const bool throughLink = GetParam();
  TempDir program("program");
  TempDir installation("installation");
  const std::string formerFolder = plat::ProgramFolder();
  plat::SetProgramFolder(program.path() + "/");
  // The list the alarms go to: the program folder's, or the one its link names.
  const std::string list =
      throughLink ? installation / kAlarmDBFileName : program / kAlarmDBFileName;
  if (throughLink) {
    ASSERT_EQ(::symlink(list.c_str(), (program / kAlarmDBFileName).c_str()), 0);
  }
  const std::vector<std::uint8_t> empty = BuildAlarmDB({});
  {
    std::ofstream out(list, std::ios::binary);
    out.write(reinterpret_cast<const char*>(empty.data()), std::streamsize(empty.size()));
  }
  ListingHost listing;
  listing.ring = &ring;
  listing.endEvent = host.endEvent;
  // The host is swapped while the alarm thread is stopped: the thread reads it unguarded.
  alarm.ExitThread();
  alarm.SetHost(&listing);
  ASSERT_EQ(alarm.CreateThread(0), 1);
  struct Finally {
    std::function<void()> f;
    ~Finally() { f(); }
  } restore{[&] {
    // The alarm thread is done with the listing host before it goes.
    alarm.ExitThread();
    alarm.SetHost(&host);
    g_SystemConfig.AlarmDB_FlushPending();
    plat::SetProgramFolder(formerFolder);
  }};
  const ManualClock clock;
  // The stream's parser stops the alarm; the test looks for its end itself.
  auto stopAlarm = [&] {
    plat::SetEvent(alarm.m_hStopEvent);
    return AlarmSettled();
  };
  auto writerWaits = [] {
    return g_SystemConfig.AlarmDB_Writing() && g_SystemConfig.AlarmDB_PendingCount() > 0;
  };
  {
    LockHolder other(list + ".lock");
    ASSERT_TRUE(other.Held());
    AlarmFrames(30);
    ASSERT_TRUE(stopAlarm()) << "the alarm's end waits for the list";
    ASSERT_TRUE(WaitUntil(writerWaits));
    AlarmFrames(30);  // while the entry before waits for the lock
    ASSERT_TRUE(stopAlarm());
    // Past the bound: the entries are kept, and the writer waits to try again.
    ASSERT_TRUE(WaitUntil([] {
      if (plat::TimedWaitCount() > 0) return true;
      plat::Advance(1000);
      return false;
    }));
    EXPECT_EQ(g_SystemConfig.AlarmDB_PendingCount(), 2u);
    EXPECT_EQ(ReadBytes(list), empty);
    AlarmFrames(30);  // while entries are kept
    ASSERT_TRUE(stopAlarm());
  }
  AlarmFrames(30);  // the lock is free
  ASSERT_TRUE(stopAlarm());
  ASSERT_TRUE(WaitUntil([] {
    return !g_SystemConfig.AlarmDB_Writing() && g_SystemConfig.AlarmDB_PendingCount() == 0;
  }));

  std::vector<std::string> started;
  {
    std::lock_guard<std::mutex> lk(listing.m);
    started = listing.fileNames;
  }
  ASSERT_EQ(started.size(), 4u);
  EXPECT_EQ(Files().size(), 4u);
  std::vector<std::uint8_t> bytes = ReadBytes(list);
  AlarmDBHeader header;
  std::vector<AlarmDBItem> items;
  ASSERT_EQ(ParseAlarmDB(bytes.data(), bytes.size(), header, items), AlarmDBParse::Ok);
  ASSERT_EQ(items.size(), 4u);
  for (std::size_t k = 0; k < items.size(); ++k) {
    SCOPED_TRACE(started[k]);
    const ovrtest::File f = ReadOvr(started[k]);
    EXPECT_GE(f.count, 30u);
    EXPECT_EQ(f.frames.back().time, TimeOf(30 * std::uint32_t(k + 1)));
    EXPECT_EQ(items[k].szFileName, started[k]);
    EXPECT_EQ(items[k].dwFrames, f.count);
  }
  EXPECT_EQ(std::filesystem::is_symlink(program / kAlarmDBFileName), throughLink);
}

INSTANTIATE_TEST_SUITE_P(Lists, AlarmListLockTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& list) {
                           return std::string(list.param ? "ThroughALink" : "InTheFolder");
                         });

}  // namespace
}  // namespace rectest
