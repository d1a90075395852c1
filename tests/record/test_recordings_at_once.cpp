// An insisting signal's last words finish the open recordings at once (FinishRecordingsAtOnce):
// whatever the recorders' threads, the end's own close or a re-login do meanwhile, every file
// reads whole up to its last whole frame, and a writer stuck in its write holds the words no
// longer than their bound.
#include "platform/signalsForTest.h"
#include "tests/record/RecorderFixture.h"
#include "tests/support/manual_clock.h"

#include <condition_variable>
#include <functional>
#include <thread>

namespace rectest {
namespace {

// What runs while the last words finish the recordings.
enum class Meanwhile {
  Nothing,
  FramesBeingWritten,  // the stream goes on feeding both recorders
  TheEndsOwnClose,     // the end's step closes both recordings
  ReLogin,             // the stream's threads are torn down; the manual file stays open
};

class RecordingsAtOnceTest : public RecorderTest, public ::testing::WithParamInterface<Meanwhile> {
 protected:
  // Waits until both recorders have given back the last frame fed (written it).
  void Settle() {
    for (CRecordCore* r : {static_cast<CRecordCore*>(&alarm), static_cast<CRecordCore*>(&user)}) {
      ASSERT_EQ(plat::WaitForSingleObject(r->m_hFreeSem, 5000), plat::WAIT_OBJECT_0);
      plat::ReleaseSemaphore(r->m_hFreeSem, 1);
    }
  }
  std::vector<std::string> OvrFiles() const {
    std::vector<std::string> v;
    for (const std::string& p : Files())
      if (p.ends_with(".ovr")) v.push_back(p);
    return v;
  }
};

TEST_P(RecordingsAtOnceTest, EveryOpenRecordingReadsWholeAndStaysAsTheWordsLeftIt) {
  const Meanwhile meanwhile = GetParam();
  std::string path = folder;
  ASSERT_EQ(user.StartRecord(path, 0), 1);
  ASSERT_TRUE(WaitUntil([&] { return user.m_fRecording.load() == 1; }));
  AlarmFrames(5);  // both recordings take these frames
  Settle();
  ASSERT_TRUE(alarm.IsFileOpen());
  const std::string manual = user.CurrentPath();

  std::atomic<bool> stop{false};
  std::function<void()> other;
  switch (meanwhile) {
    case Meanwhile::Nothing:
      break;
    case Meanwhile::FramesBeingWritten:
      other = [&] {
        for (std::uint32_t i = 100; !stop.load(); ++i) Feed(i);
      };
      break;
    case Meanwhile::TheEndsOwnClose:
      other = [&] {
        alarm.Close();
        user.StopRecord();
      };
      break;
    case Meanwhile::ReLogin:
      other = [&] {
        plat::SetEvent(host.endEvent);
        alarm.ExitThread();
        user.ExitThread();
      };
      break;
  }
  std::thread running;
  if (other) running = std::thread(other);
  const RecordingsAtOnce said = FinishRecordingsAtOnce(5000);
  stop = true;
  if (running.joinable()) running.join();

  EXPECT_TRUE(said.unfinished.empty());
  EXPECT_TRUE(said.removed.empty());
  const std::vector<std::string> files = OvrFiles();
  ASSERT_EQ(files.size(), 2u);
  std::vector<std::vector<std::uint8_t>> bytes;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const ovrtest::File read = ReadOvr(file);  // header count = records = index entries
    if (meanwhile == Meanwhile::FramesBeingWritten) {
      EXPECT_GE(read.count, 5u);
    } else {
      EXPECT_EQ(read.count, 5u);
    }
    EXPECT_EQ(read.header.kind, file.find("ALARM_") != std::string::npos ? 1 : 0);
    bytes.push_back(ReadBytes(file));
  }
  // What the words did not finish, the end had finished before them.
  for (const RecordingsAtOnce::Finished& f : said.finished) {
    EXPECT_NE(std::find(files.begin(), files.end(), f.path), files.end()) << f.path;
    EXPECT_EQ(f.alarm, f.path.find("ALARM_") != std::string::npos) << f.path;
  }
  if (meanwhile == Meanwhile::Nothing || meanwhile == Meanwhile::FramesBeingWritten) {
    EXPECT_EQ(said.finished.size(), 2u);
  }
  if (meanwhile == Meanwhile::ReLogin) {
    // The manual file stays open for the next login: only the words finish it.
    EXPECT_TRUE(std::any_of(said.finished.begin(), said.finished.end(),
                            [&](const auto& f) { return f.path == manual; }));
  }

  // No later frame, no close of the end and no second finish writes into a finished file, and
  // no recording begins a new file.
  if (meanwhile != Meanwhile::ReLogin) {
    for (std::uint32_t i = 200; i < 205; ++i) Feed(i);
  }
  alarm.Close();
  user.StopRecord();
  EXPECT_TRUE(FinishRecordingsAtOnce(5000).empty());
  path = folder;
  EXPECT_EQ(user.StartRecord(path, 0), 0);
  ASSERT_EQ(OvrFiles(), files);
  for (std::size_t k = 0; k < files.size(); ++k)
    EXPECT_EQ(ReadBytes(files[k]), bytes[k]) << files[k];
}

INSTANTIATE_TEST_SUITE_P(LastWords, RecordingsAtOnceTest,
                         ::testing::Values(Meanwhile::Nothing, Meanwhile::FramesBeingWritten,
                                           Meanwhile::TheEndsOwnClose, Meanwhile::ReLogin),
                         [](const ::testing::TestParamInfo<Meanwhile>& param) {
                           switch (param.param) {
                             case Meanwhile::Nothing:
                               return "Nothing";
                             case Meanwhile::FramesBeingWritten:
                               return "FramesBeingWritten";
                             case Meanwhile::TheEndsOwnClose:
                               return "TheEndsOwnClose";
                             case Meanwhile::ReLogin:
                               return "ReLogin";
                           }
                           return "";
                         });

// The manual recorder's thread is stuck in a frame's write (its disk stalls) and keeps the
// file's lock: the words wait for it no longer than their bound on the program's clock, name
// that file unfinished, and the alarm recording beside it is finished whole all the same.
TEST_F(RecordingsAtOnceTest, AWriterStuckInAFrameHoldsTheWordsNoLongerThanTheirBound) {
  GatedFs gated;
  user.SetFileSystem(&gated);
  std::string path = folder;
  ASSERT_EQ(user.StartRecord(path, 0), 1);
  ASSERT_TRUE(WaitUntil([&] { return user.m_fRecording.load() == 1; }));
  AlarmFrames(3);
  Settle();
  const std::string stuck = user.CurrentPath();
  const std::string alarmPath = alarm.CurrentPath();
  gated.Close();
  // However the test ends, the gate opens again and the recording is stopped before the gated
  // files go.
  struct Reopen {
    GatedFs& gated;
    CUserRecord& recorder;
    IRecordFileSystem& files;
    ~Reopen() {
      gated.Open();
      recorder.StopRecord();
      recorder.SetFileSystem(&files);
    }
  } reopen{gated, user, fs};
  AlarmFrames(1);  // the manual recorder's write of this frame waits at the gate
  ASSERT_TRUE(WaitUntil([&] { return gated.Held(); }));
  // The alarm recorder has written it.
  ASSERT_EQ(plat::WaitForSingleObject(alarm.m_hFreeSem, 5000), plat::WAIT_OBJECT_0);
  plat::ReleaseSemaphore(alarm.m_hFreeSem, 1);

  RecordingsAtOnce said;
  {
    const ManualClock clock;
    ASSERT_TRUE(WaitUntil([] { return plat::LastWordsHelpersBusy() == 0; }));
    std::thread words([&] { said = FinishRecordingsAtOnce(300); });
    // The words wait on the clock while only the stuck file's helper is busy and the alarm's
    // file is finished: the bound passes.
    EXPECT_TRUE(WaitUntil([&] {
      if (plat::LastWordsHelpersBusy() != 1) return false;
      ovrtest::File read;
      std::string error;
      return ovrtest::ReadFile(ReadBytes(alarmPath), read, error) && read.count == 4;
    }));
    plat::Advance(300);
    words.join();
  }
  EXPECT_EQ(said.unfinished, std::vector<std::string>{stuck});
  ASSERT_EQ(said.finished.size(), 1u);
  EXPECT_EQ(said.finished[0].path, alarmPath);
  EXPECT_TRUE(said.finished[0].alarm);
  EXPECT_EQ(ReadOvr(alarmPath).count, 4u);
}

// A manual recording stopped by the words before its first picture leaves no file, as a stop
// leaves none; an idle recorder begins no recording after the words.
TEST_F(RecordingsAtOnceTest, ARecordingWithoutAPictureIsRemovedAndNoneBeginsAfter) {
  std::string path = folder;
  ASSERT_EQ(user.StartRecord(path, 0), 1);
  const std::string open = user.CurrentPath();
  const RecordingsAtOnce said = FinishRecordingsAtOnce(5000);
  EXPECT_EQ(said.removed, std::vector<std::string>{open});
  EXPECT_TRUE(said.finished.empty());
  EXPECT_TRUE(said.unfinished.empty());
  EXPECT_TRUE(OvrFiles().empty());
  path = folder;
  EXPECT_EQ(alarm.StartRecord(path, 0), 0);
  Feed(1);
  user.StopRecord();
  EXPECT_TRUE(OvrFiles().empty());
}

}  // namespace
}  // namespace rectest
