// The alarm sound: the WAV chunk walk, buffer filling, the fallback file, and the playback
// thread driven through the capture sink.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/AppRecord.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/messages.h"
#include "platform/thread.h"
#include "session/AlarmSound.h"
#include "session/AlarmWave.h"
#include "sound_fixture.h"
#include "tests/support/FifoWait.h"
#include "tests/support/LeaseHolder.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/WaitUntil.h"

using namespace plat;

namespace {

// 16-bit stereo at 48 kHz unless a case says otherwise.
Bytes Fmt16() { return FmtBody(1, 2, 48000, 16); }

struct ParseCase {
  const char* name;
  Bytes file;
  WaveParseResult result;
  std::size_t dataSize;  // when Ok
};

std::vector<ParseCase> ParseCases() {
  const Bytes samples = Ramp(400);
  Bytes oddList = Chunk("LIST", Bytes(5, 'x'));
  oddList.push_back(0);  // the pad byte of an odd-sized chunk
  return {
      {"plain", Riff({Chunk("fmt ", Fmt16()), Chunk("data", samples)}), WaveParseResult::Ok, 400},
      {"LIST before data",
       Riff({Chunk("fmt ", Fmt16()), Chunk("LIST", Bytes(26, 'i')), Chunk("data", samples)}),
       WaveParseResult::Ok, 400},
      {"18-byte format chunk",
       Riff({Chunk("fmt ", FmtBody(1, 2, 48000, 16, 0)), Chunk("data", samples)}),
       WaveParseResult::Ok, 400},
      {"DATA in capitals", Riff({Chunk("fmt ", Fmt16()), Chunk("DATA", samples)}),
       WaveParseResult::Ok, 400},
      {"odd chunk with its pad byte",
       Riff({Chunk("fmt ", Fmt16()), oddList, Chunk("data", samples)}), WaveParseResult::Ok, 400},
      {"fact chunk before format",
       Riff({Chunk("fact", Bytes(4, 0)), Chunk("fmt ", Fmt16()), Chunk("data", samples)}),
       WaveParseResult::Ok, 400},
      {"data size beyond the file is cut",
       Riff({Chunk("fmt ", Fmt16()), Chunk("data", samples, 1000000)}), WaveParseResult::Ok, 400},
      {"partial last block dropped", Riff({Chunk("fmt ", Fmt16()), Chunk("data", Ramp(402))}),
       WaveParseResult::Ok, 400},
      {"no data chunk", Riff({Chunk("fmt ", Fmt16()), Chunk("LIST", Bytes(8, 0))}),
       WaveParseResult::NoData, 0},
      {"empty data chunk", Riff({Chunk("fmt ", Fmt16()), Chunk("data", {})}),
       WaveParseResult::EmptyData, 0},
      {"data smaller than a block", Riff({Chunk("fmt ", Fmt16()), Chunk("data", Bytes(3, 1))}),
       WaveParseResult::EmptyData, 0},
      {"chunk size past the end",
       Riff({Chunk("fmt ", Fmt16()), Chunk("LIST", Bytes(8, 0), 0xFFFFFFF0u)}),
       WaveParseResult::NoData, 0},
      {"compressed format",
       Riff({Chunk("fmt ", FmtBody(0x11, 1, 8000, 4)), Chunk("data", samples)}),
       WaveParseResult::UnsupportedFormat, 0},
      {"24-bit samples", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 24)), Chunk("data", samples)}),
       WaveParseResult::UnsupportedFormat, 0},
      {"format chunk too short", Riff({Chunk("fmt ", Bytes(10, 1)), Chunk("data", samples)}),
       WaveParseResult::BadFormatChunk, 0},
      {"data before any format", Riff({Chunk("data", samples)}), WaveParseResult::BadFormatChunk,
       0},
      {"only the RIFF header", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
       WaveParseResult::TooShort, 0},
  };
}

TEST(WaveParse, ChunkWalk) {
  for (const ParseCase& c : ParseCases()) {
    WaveFileInfo info;
    EXPECT_EQ(ParseWaveFile(c.file.data(), c.file.size(), info), c.result) << c.name;
    if (c.result == WaveParseResult::Ok) {
      EXPECT_EQ(info.dataSize, c.dataSize) << c.name;
      ASSERT_LE(info.dataOffset + info.dataSize, c.file.size()) << c.name;
      EXPECT_EQ(c.file[info.dataOffset], 0) << c.name;  // the ramp starts at 0
      EXPECT_EQ(c.file[info.dataOffset + 1], 1) << c.name;
    }
  }
}

TEST(WaveParse, FormatFieldsAreTaken) {
  const Bytes f = Riff({Chunk("fmt ", FmtBody(1, 1, 11025, 8, 0)), Chunk("data", Ramp(10))});
  WaveFileInfo info;
  ASSERT_EQ(ParseWaveFile(f.data(), f.size(), info), WaveParseResult::Ok);
  EXPECT_EQ(info.format.wFormatTag, 1);
  EXPECT_EQ(info.format.nChannels, 1);
  EXPECT_EQ(info.format.nSamplesPerSec, 11025u);
  EXPECT_EQ(info.format.nAvgBytesPerSec, 11025u);
  EXPECT_EQ(info.format.nBlockAlign, 1);
  EXPECT_EQ(info.format.wBitsPerSample, 8);
  EXPECT_EQ(info.format.cbSize, 0);
}

// The bytes a sound of `size` ramp bytes yields when played gaplessly from its start.
Bytes Repeated(std::size_t size, std::size_t total) {
  Bytes out(total);
  for (std::size_t i = 0; i < total; ++i) out[i] = static_cast<std::uint8_t>((i % size) % 251);
  return out;
}

TEST(AlarmWaveFill, ShortSoundRepeatsAcrossBuffersWithoutGap) {
  for (std::size_t size : {3000u, 8000u, 8001u, 20000u, 1u}) {
    AlarmWaveBlock block;
    block.lpSamples.reset(new BYTE[size]);
    const Bytes ramp = Ramp(size);
    std::copy(ramp.begin(), ramp.end(), block.lpSamples.get());
    block.dwDataSize = static_cast<DWORD>(size);
    Bytes played;
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < kAlarmWaveBufferCount; ++i) {
        block.aHeader[i].dwFlags.store(WHDR_DONE | WHDR_PREPARED);
        CAlarmWave::FillBuffer(&block, i);
        EXPECT_EQ(block.aHeader[i].dwFlags.load(), WHDR_PREPARED);
        EXPECT_EQ(block.aHeader[i].lpData, block.aBuffer[i]);
        EXPECT_EQ(block.aHeader[i].dwBufferLength, kAlarmWaveBufferSize);
        played.insert(played.end(), block.aBuffer[i], block.aBuffer[i] + kAlarmWaveBufferSize);
      }
    }
    EXPECT_EQ(played, Repeated(size, played.size())) << size;
  }
  // 3000 bytes: the first buffer holds the sound two and two-thirds times.
  AlarmWaveBlock block;
  block.lpSamples.reset(new BYTE[3000]());
  block.dwDataSize = 3000;
  CAlarmWave::FillBuffer(&block, 0);
  EXPECT_EQ(block.dwPlayPos, 2000u);
}

TEST(AlarmWaveFill, NoSamplesGiveSilenceNotALoop) {
  AlarmWaveBlock block;
  block.aBuffer[2][7] = 9;
  CAlarmWave::FillBuffer(&block, 2);
  EXPECT_EQ(block.aBuffer[2][7], 0);
  CAlarmWave::FillBuffer(&block, 8);  // out of range: nothing happens
  CAlarmWave::FillBuffer(nullptr, 0);
}

class AlarmSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedBackend_ = GetWaveBackend();
    SetWaveBackend(WaveBackend::Capture);
    WaveCaptureClear();
    app_ = std::make_unique<AppRecord>();
    app_->CSettingINI.m_strProgramPath.Set(dir_.path() + "/");
    g_lpApp = app_.get();
    savedBox_ =
        SetMessageBoxHandler([this](HWND, const std::string& text, const std::string&, unsigned) {
          std::lock_guard<std::mutex> lock(boxesMutex_);
          boxes_.push_back(text);
          return IDOK;
        });
  }
  void TearDown() override {
    SetAlarmWaveReadObserver({});
    StopAlarmSound(*app_);
    for (auto* h : {&app_->h_AlarmWavBufferDoneEvent, &app_->h_StopAlarmWavEvent}) {
      if (h->load()) CloseHandle(h->exchange(0));
    }
    g_lpApp = nullptr;
    SetMessageBoxHandler(savedBox_);
    SetWaveBackend(savedBackend_);
  }

  std::string WriteWav(const std::string& name, const Bytes& samples) {
    const std::string p = dir_ / name;
    WriteBytes(p, Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 8)), Chunk("data", samples)}));
    return p;
  }

  // The boxes told so far (the sound thread tells them).
  std::vector<std::string> Boxes() {
    std::lock_guard<std::mutex> lock(boxesMutex_);
    return boxes_;
  }

  // One alarm as the window sees it: every picture asks for the sound; the sound either plays
  // or its thread ends having failed; then the alarm's end stops it.
  void Alarm(bool plays, int pictures = 25) {
    for (int i = 0; i < pictures; ++i) EXPECT_EQ(StartAlarmSound(*app_), 0);
    if (plays) {
      EXPECT_TRUE(WaveCaptureWaitQueued(8, 5000));
    } else if (const HANDLE thread = app_->h_PlayAudioWavThread.load()) {
      EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    }
    EXPECT_EQ(StopAlarmSound(*app_), 0);
    WaveCaptureClear();
  }

  TempDir dir_;
  std::unique_ptr<AppRecord> app_;
  std::mutex boxesMutex_;
  std::vector<std::string> boxes_;
  MessageBoxHandler savedBox_;
  WaveBackend savedBackend_{};
};

TEST_F(AlarmSoundTest, MissingTriggerFileFallsBackToProgramFoldersAlarmWav) {
  WriteWav("alarm.wav", Ramp(100));
  CAlarmWave wave;
  ASSERT_EQ(wave.LoadWaveFile(dir_ / "nowhere.wav"), 1);
  EXPECT_EQ(wave.GetPath(), dir_ / "nowhere.wav");
  EXPECT_EQ(wave.GetLoadedFile(), dir_ / "alarm.wav");
  ASSERT_NE(wave.GetBlock(), nullptr);
  EXPECT_EQ(wave.GetBlock()->dwDataSize, 100u);

  // A trigger file that exists is used as it is.
  WriteWav("mine.wav", Ramp(50));
  ASSERT_EQ(wave.LoadWaveFile(dir_ / "mine.wav"), 1);
  EXPECT_EQ(wave.GetBlock()->dwDataSize, 50u);
}

TEST_F(AlarmSoundTest, NeitherFileShowsTheLoadMessageAndPlaysNothing) {
  app_->CSettingINI.m_strTriggerWavPath.Set(dir_ / "nowhere.wav");
  Alarm(false);
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{"Load alarm audio file is failed\n" + dir_ / "alarm.wav" +
                                     " could not be read (No such file or directory)."});
  EXPECT_EQ(WaveCaptureSnapshot().opens, 0);
  EXPECT_EQ(app_->C_AlarmWave.GetBlock(), nullptr);

  // A file that opens but holds no playable sound fails the same way, without a fallback.
  WriteWav("alarm.wav", Ramp(100));
  WriteBytes(dir_ / "broken.wav", Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 8)), Chunk("LIST", {})}));
  app_->CSettingINI.m_strTriggerWavPath.Set(dir_ / "broken.wav");
  Alarm(false);
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1], "Load alarm audio file is failed\n" + dir_ / "broken.wav" +
                            " holds no playable sound.");
  EXPECT_EQ(app_->C_AlarmWave.GetBlock(), nullptr);
}

// A FIFO as the chosen sound or as the program folder's alarm.wav is never opened to wait on: the
// alarm falls back as from an unreadable file, and one box names the file (and what plays).
TEST_F(AlarmSoundTest, AFifoAsTheSoundFallsBackAtOnce) {
  struct Case {
    const char* trigger;  // made a FIFO when it is "fifo.wav"
    bool alarmWavIsFifo;
    bool plays;
    std::string box;
  } cases[] = {{"fifo.wav", false, true,
                dir_ / "fifo.wav" + " is not a regular file.\n" + dir_ / "alarm.wav" +
                    " plays in its place."},
               {"nowhere.wav", true, false, dir_ / "alarm.wav" + " is not a regular file."},
               {"fifo.wav", true, false, dir_ / "alarm.wav" + " is not a regular file."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.trigger) + (c.alarmWavIsFifo ? ", alarm.wav a FIFO" : ""));
    std::filesystem::remove(dir_ / "fifo.wav");
    std::filesystem::remove(dir_ / "alarm.wav");
    ASSERT_EQ(::mkfifo((dir_ / "fifo.wav").c_str(), 0600), 0);
    if (c.alarmWavIsFifo) {
      ASSERT_EQ(::mkfifo((dir_ / "alarm.wav").c_str(), 0600), 0);
    } else {
      WriteWav("alarm.wav", Ramp(100));
    }
    {
      std::lock_guard<std::mutex> lock(boxesMutex_);
      boxes_.clear();
    }
    app_->CSettingINI.m_strTriggerWavPath.Set(dir_ / c.trigger);
    // The alarm's next alarms ask for the sound again: it is told once, not in a box each.
    EXPECT_TRUE(ReturnsWithNobodyAtTheOtherEnd({dir_ / "fifo.wav", dir_ / "alarm.wav"}, [&] {
      Alarm(c.plays);
      Alarm(c.plays);
    }));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Load alarm audio file is failed\n" + c.box});
    if (c.plays) {
      EXPECT_EQ(app_->C_AlarmWave.GetLoadedFile(), dir_ / "alarm.wav");
    }
  }
}

// 30 MB of something that is not a sound as the alarm sound: the window's thread only starts the
// sound's own thread, which reads the header alone, once per alarm; the failure is remembered
// for that file, so the next alarms read nothing until the file changes, and told once.
TEST_F(AlarmSoundTest, ThirtyMegabytesOfZerosAreReadOnceAndNeverOnTheWindowsThread) {
  const std::string zeros = dir_ / "alarm.wav";
  std::ofstream(zeros).close();
  std::filesystem::resize_file(zeros, 30u << 20);
  app_->CSettingINI.m_strTriggerWavPath.Set(zeros);
  struct Read {
    std::thread::id thread;
    std::size_t bytes;
  };
  std::mutex mutex;
  std::vector<Read> reads;
  SetAlarmWaveReadObserver([&](const std::string&, std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    reads.push_back({std::this_thread::get_id(), bytes});
  });
  auto taken = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(reads, {});
  };

  Alarm(false);
  const std::vector<Read> first = taken();
  EXPECT_FALSE(first.empty());
  std::size_t total = 0;
  for (const Read& r : first) {
    EXPECT_NE(r.thread, std::this_thread::get_id()) << "read on the window's thread";
    total += r.bytes;
  }
  EXPECT_LT(total, 64u << 10) << "more than a header read";
  const std::vector<std::string> told{"Load alarm audio file is failed\n" + zeros +
                                      " holds no playable sound."};
  EXPECT_EQ(Boxes(), told);

  Alarm(false);
  Alarm(false);
  EXPECT_TRUE(taken().empty()) << "the same file read again";

  std::filesystem::resize_file(zeros, (30u << 20) + 2);  // another size, another time
  Alarm(false);
  EXPECT_FALSE(taken().empty()) << "a changed file is read again";
  EXPECT_EQ(Boxes(), told);
}

// Six alarms with no sound to load tell it in one box; another path, or a load that succeeded in
// between, tells it again.
TEST_F(AlarmSoundTest, AFailureIsToldOnceUntilASoundLoadsOrThePathChanges) {
  const std::string missing = "Load alarm audio file is failed\n" + dir_ / "alarm.wav" +
                              " could not be read (No such file or directory).";
  app_->CSettingINI.m_strTriggerWavPath.Set(dir_ / "alarm.wav");
  for (int i = 0; i < 6; ++i) Alarm(false);
  EXPECT_EQ(Boxes(), std::vector<std::string>{missing});

  WriteWav("alarm.wav", Ramp(100));
  Alarm(true);
  std::filesystem::remove(dir_ / "alarm.wav");
  Alarm(false);
  Alarm(false);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{missing, missing}));

  app_->CSettingINI.m_strTriggerWavPath.Set(dir_ / "ALARM.WAV");
  Alarm(false);
  EXPECT_EQ(Boxes().size(), 3u);
}

// A sound chosen on the File Path page that cannot be read is replaced by the program folder's,
// and that is told once.
TEST_F(AlarmSoundTest, AChosenSoundReplacedByTheProgramFoldersIsToldOnce) {
  WriteWav("alarm.wav", Ramp(100));
  app_->CSettingINI.m_strTriggerWavPath.Set(dir_ / "door.wav");
  for (int i = 0; i < 3; ++i) {
    Alarm(true);
    EXPECT_EQ(app_->C_AlarmWave.GetLoadedFile(), dir_ / "alarm.wav");
  }
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{"Load alarm audio file is failed\n" + dir_ / "door.wav" +
                                     " could not be read (No such file or directory).\n" +
                                     dir_ / "alarm.wav" + " plays in its place."});
}

TEST_F(AlarmSoundTest, PlaysTheSoundRepeatedWithoutAGap) {
  app_->CSettingINI.m_strTriggerWavPath.Set(WriteWav("t.wav", Ramp(3000)));
  ASSERT_EQ(StartAlarmSound(*app_), 0);
  EXPECT_EQ(app_->f_AlarmAudioOn.load(), 1);
  EXPECT_EQ(app_->f_AlarmSoundStarted.load(), 1);
  EXPECT_EQ(StartAlarmSound(*app_), 0);  // already started: no second thread
  ASSERT_TRUE(WaveCaptureWaitQueued(8, 5000));
  // Play 20 buffers, two at a time, each time letting the thread refill what came back.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(WaveCaptureRelease(2), 2u);
    ASSERT_TRUE(WaveCaptureWaitQueued(8, 5000)) << "round " << i;
  }
  const Bytes played = WaveCaptureBytes();
  ASSERT_EQ(played.size(), 20u * kAlarmWaveBufferSize);
  EXPECT_EQ(played, Repeated(3000, played.size()));
  EXPECT_EQ(WaveCaptureSnapshot().format.nSamplesPerSec, 8000u);
}

TEST_F(AlarmSoundTest, StopWithAllBuffersQueuedEndsTheThreadAtOnce) {
  app_->CSettingINI.m_strTriggerWavPath.Set(WriteWav("t.wav", Ramp(16000)));
  ASSERT_EQ(StartAlarmSound(*app_), 0);
  ASSERT_TRUE(WaveCaptureWaitQueued(8, 5000));
  const HANDLE thread = app_->h_PlayAudioWavThread.load();
  ASSERT_NE(thread, 0u);

  // The stop event alone ends the thread with 0 (not the cancellation's 31).
  SetEvent(app_->h_StopAlarmWavEvent.load());
  ASSERT_EQ(WaitForSingleObject(thread, 2000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 0u);

  const WaveCaptureState s = WaveCaptureSnapshot();
  EXPECT_EQ(s.resets, 1);
  EXPECT_EQ(s.buffersReturnedByReset, 8u);
  EXPECT_EQ(s.queued, 0u);
  EXPECT_EQ(s.prepared, 0u);
  EXPECT_EQ(s.closes, 1);
  EXPECT_EQ(s.openDevices, 0);
  EXPECT_TRUE(WaveCaptureBytes().empty());  // nothing played after the stop

  EXPECT_EQ(StopAlarmSound(*app_), 0);
  EXPECT_EQ(app_->h_PlayAudioWavThread.load(), 0u);
  EXPECT_EQ(app_->f_AlarmAudioOn.load(), 0);
  EXPECT_EQ(app_->f_AlarmSoundStarted.load(), 0);
}

TEST_F(AlarmSoundTest, StopMessageAndRestartLoadTheFileAgain) {
  const std::string path = WriteWav("t.wav", Ramp(500));
  app_->CSettingINI.m_strTriggerWavPath.Set(path);
  ASSERT_EQ(StartAlarmSound(*app_), 0);
  ASSERT_TRUE(WaveCaptureWaitQueued(8, 5000));
  EXPECT_EQ(StopAlarmSound(*app_), 0);
  EXPECT_EQ(WaveCaptureSnapshot().openDevices, 0);

  WriteWav("t.wav", Ramp(700));  // a changed sound takes effect at the next alarm
  WaveCaptureClear();
  ASSERT_EQ(StartAlarmSound(*app_), 0);
  ASSERT_TRUE(WaveCaptureWaitQueued(8, 5000));
  EXPECT_EQ(app_->C_AlarmWave.GetBlock()->dwDataSize, 700u);
  ASSERT_EQ(WaveCaptureRelease(1), 1u);
  EXPECT_EQ(WaveCaptureBytes(), Repeated(700, kAlarmWaveBufferSize));  // from the beginning
}

TEST_F(AlarmSoundTest, ClickSilencesButKeepsTheSoundCountedAsStarted) {
  app_->CSettingINI.m_strTriggerWavPath.Set(WriteWav("t.wav", Ramp(500)));
  ASSERT_EQ(StartAlarmSound(*app_), 0);
  ASSERT_TRUE(WaveCaptureWaitQueued(8, 5000));
  SilenceAlarmSound(*app_);
  EXPECT_EQ(WaitForSingleObject(app_->h_PlayAudioWavThread.load(), 2000), WAIT_OBJECT_0);
  EXPECT_EQ(app_->f_AlarmAudioOn.load(), 0);
  EXPECT_EQ(app_->f_AlarmSoundStarted.load(), 1);
  const int opens = WaveCaptureSnapshot().opens;
  EXPECT_EQ(StartAlarmSound(*app_), 0);
  EXPECT_EQ(WaveCaptureSnapshot().opens, opens);  // not restarted
}

TEST_F(AlarmSoundTest, DeviceThatCannotOpenEndsTheThreadWithMinusOne) {
  app_->CSettingINI.m_strTriggerWavPath.Set(WriteWav("t.wav", Ramp(500)));
  WaveCaptureFailNextOpen();
  ASSERT_EQ(StartAlarmSound(*app_), 0);
  const HANDLE thread = app_->h_PlayAudioWavThread.load();
  ASSERT_EQ(WaitForSingleObject(thread, 2000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 0xFFFFFFFFu);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(app_->f_AlarmAudioOn.load(), 1);  // stays on until the stop message
}

TEST_F(AlarmSoundTest, CancelledThreadStillReleasesTheDevice) {
  app_->CSettingINI.m_strTriggerWavPath.Set(WriteWav("t.wav", Ramp(500)));
  ASSERT_EQ(StartAlarmSound(*app_), 0);
  ASSERT_TRUE(WaveCaptureWaitQueued(8, 5000));
  // The exit step ends the thread without its stop event.
  const HANDLE thread = app_->h_PlayAudioWavThread.load();
  StopThread(thread, 10, 31);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 31u);
  const WaveCaptureState s = WaveCaptureSnapshot();
  EXPECT_EQ(s.openDevices, 0);
  EXPECT_EQ(s.queued, 0u);
  EXPECT_EQ(s.prepared, 0u);
}

// A sound file that failed to load and is then mended is loaded by the next alarm, even when the
// mending changed nothing but the file's change time (its mode, or bytes written back with the old
// size and modification time).
TEST_F(AlarmSoundTest, ASoundMendedAfterAFailedLoadIsLoadedAtTheNextAlarm) {
  const Bytes fmt = Chunk("fmt ", FmtBody(1, 1, 8000, 8));
  struct Case {
    const char* name;
    bool asAnotherUser;  // the file's reader must not be root, who reads any file
    std::function<void(const std::string&)> spoil, mend;
    std::string failure;  // after the file's name
  } cases[] = {
      {"unreadable, then made readable", true,
       [&](const std::string& file) {
         WriteBytes(file, Riff({fmt, Chunk("data", Ramp(100))}));
         ASSERT_EQ(::chmod(file.c_str(), 0), 0);
       },
       [](const std::string& file) { ASSERT_EQ(::chmod(file.c_str(), 0644), 0); },
       " could not be read (Permission denied)"},
      {"no sound, then a sound of the same size and time", false,
       [&](const std::string& file) {
         WriteBytes(file, Riff({fmt, Chunk("LIST", Ramp(100))}));
       },
       [&](const std::string& file) {
         struct stat before {};
         ASSERT_EQ(::stat(file.c_str(), &before), 0);
         WriteBytes(file, Riff({fmt, Chunk("data", Ramp(100))}));
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
       },
       " holds no playable sound"},
  };
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ordinary_user::OpenFolder folder;
    const std::string file = folder.Folder() + "alarm.wav";
    std::unique_ptr<ordinary_user::FileAccessOnThisThread> user;
    if (c.asAnotherUser) {
      user = std::make_unique<ordinary_user::FileAccessOnThisThread>();
      if (!user->Taken()) {
        skipped += std::string(c.name) + ": " + user->Why() + "; ";
        continue;
      }
    }
    CAlarmWave wave;
    c.spoil(file);
    EXPECT_EQ(wave.LoadWaveFile(file, file), 0);
    EXPECT_EQ(wave.GetLoadFailure(), file + c.failure);
    EXPECT_EQ(wave.LoadWaveFile(file, file), 0) << "the same file loads as it failed";
    c.mend(file);
    EXPECT_EQ(wave.LoadWaveFile(file, file), 1) << wave.GetLoadFailure();
    ASSERT_NE(wave.GetBlock(), nullptr);
    EXPECT_EQ(wave.GetBlock()->dwDataSize, 100u);
  }
  if (!skipped.empty()) GTEST_SKIP() << "not tried: " << skipped;
}

// A failure that passes by itself is not remembered: a load that met "Too many open files" reads
// the same file again at the next alarm.
TEST_F(AlarmSoundTest, ALoadThatRanOutOfOpenFilesIsTriedAgain) {
  const std::string file = WriteWav("alarm.wav", Ramp(100));
  CAlarmWave wave;
  {
    // The process may open no further file while this lives: its lowest free descriptor is the
    // limit.
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    rlimit none = was;
    none.rlim_cur = static_cast<rlim_t>(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    const BOOL loaded = wave.LoadWaveFile(file, file);
    ::setrlimit(RLIMIT_NOFILE, &was);
    EXPECT_EQ(loaded, 0);
  }
  EXPECT_EQ(wave.GetLoadFailure(), file + " could not be read (Too many open files)");
  EXPECT_EQ(wave.LoadWaveFile(file, file), 1) << wave.GetLoadFailure();
}

// Another program's lease on the sound never given up (a file server sharing the folder): the
// alarm's end does not wait for it, and the sound thread waits a moment of its own (the program's
// clock, stood still here until the test moves it), then tells once that another program holds
// the sound, whenever the alarm ended; the next alarm, the lease still held, tells nothing new,
// and the alarm after the lease was given up plays the sound. No thread is left running.
TEST_F(AlarmSoundTest, ASoundHeldByALeaseThroughItsAlarmIsToldOnce) {
  const std::string file = WriteWav("alarm.wav", Ramp(100));
  app_->CSettingINI.m_strTriggerWavPath.Set(file);
  const std::size_t threadsBefore = LiveThreadCount();
  const std::size_t strandedBefore = StrandedThreadCount();
  LeaseHolder lease(file, F_WRLCK);
  if (!lease.Held()) GTEST_SKIP() << lease.Why();
  SetManualClock(true);
  struct ClockRuns {
    ~ClockRuns() { SetManualClock(false); }
  } clockRuns;
  const std::vector<std::string> told{"Load alarm audio file is failed\n" + file +
                                      " could not be read (another program holds it)."};
  // The alarm ends while the sound thread waits for the lease; then the program's clock runs.
  auto alarmThroughTheLease = [&] {
    ASSERT_EQ(StartAlarmSound(*app_), 0);
    const HANDLE thread = app_->h_PlayAudioWavThread.load();
    ASSERT_NE(thread, 0u);
    ASSERT_TRUE(WaitUntil([&] { return lease.Breaking(); }, 30000));
    EXPECT_EQ(StopAlarmSound(*app_), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
          Advance(50);
          return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
        },
        30000))
        << "the sound thread waits past its moment";
    EXPECT_EQ(StopAlarmSound(*app_), 0);
    EXPECT_EQ(app_->h_PlayAudioWavThread.load(), 0u);
  };
  alarmThroughTheLease();
  EXPECT_EQ(Boxes(), told);
  alarmThroughTheLease();
  EXPECT_EQ(Boxes(), told) << "told once";
  EXPECT_EQ(StrandedThreadCount(), strandedBefore) << "the sound thread outlived its stop";
  EXPECT_TRUE(WaitUntil([&] { return LiveThreadCount() == threadsBefore; }, 30000));
  EXPECT_TRUE(lease.Held());
  EXPECT_EQ(WaveCaptureSnapshot().opens, 0);

  lease.Release();
  SetManualClock(false);
  Alarm(true);
  EXPECT_EQ(app_->C_AlarmWave.GetLoadedFile(), file);
  EXPECT_EQ(Boxes(), told);
}

// After a sound that played, the file replaced by one that holds no playable sound, and the
// alarm's end coming while the sound thread reads it (held there by the read's seam until the end
// was handled): what the load found is told all the same, once, and nothing is played.
TEST_F(AlarmSoundTest, ASoundWithNothingToPlayIsToldWhenTheAlarmEndsDuringItsLoad) {
  const std::string file = WriteWav("alarm.wav", Ramp(100));
  app_->CSettingINI.m_strTriggerWavPath.Set(file);
  Alarm(true);
  ASSERT_TRUE(Boxes().empty());
  WriteBytes(file, Riff({Chunk("fmt ", FmtBody(1, 1, 8000, 8)), Chunk("LIST", Ramp(100))}));
  const std::size_t threadsBefore = LiveThreadCount();
  std::mutex mutex;
  std::condition_variable changed;
  bool reading = false, ended = false;
  SetAlarmWaveReadObserver([&](const std::string&, std::size_t) {
    std::unique_lock<std::mutex> lock(mutex);
    if (reading) return;
    reading = true;
    changed.notify_all();
    changed.wait(lock, [&] { return ended; });
  });
  ASSERT_EQ(StartAlarmSound(*app_), 0);
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return reading; }));
  }
  EXPECT_EQ(StopAlarmSound(*app_), 0);
  {
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
  }
  changed.notify_all();
  ASSERT_TRUE(WaitUntil([&] { return LiveThreadCount() == threadsBefore; }, 30000));
  SetAlarmWaveReadObserver({});
  const std::vector<std::string> told{"Load alarm audio file is failed\n" + file +
                                      " holds no playable sound."};
  EXPECT_EQ(Boxes(), told);
  EXPECT_EQ(WaveCaptureSnapshot().opens, 0);
  Alarm(false);
  EXPECT_EQ(Boxes(), told) << "told once";
}

}  // namespace
