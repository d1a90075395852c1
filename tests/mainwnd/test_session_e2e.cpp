// The main window with the whole engine behind it against the fake recorder: the window's
// initialisation releases the stream, the receive, compose and show threads draw into it,
// alarms in the frame headers reach it, and a cut stream is reconnected by the re-login thread.
#include <QApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/Messages.h"
#include "engine/Resources.h"
#include "mainwnd/TrelvixDlg.h"
#include "mainwnd_fixture.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/jpeg.h"
#include "platform/thread.h"
#include "platform/wave.h"
#include "tests/support/OvrReader.h"
#include "tests/support/QtWait.h"

namespace {

using mwtest::EngineFixture;

// Pictures with an alarm word that the test raises and clears, and a cut on demand.
class AlarmProducer : public fake::StreamProducer {
 public:
  explicit AlarmProducer(const fake::StreamSettings& s)
      : settings_(s), jpeg_(fake::MakeJpeg(s.width, s.height, 70)) {}
  bool NextPacket(int, bool newHeader, std::string& packet) override {
    if (cut.exchange(false)) return false;
    fake::StreamSettings s = settings_;
    const int word = alarm.load();
    if (word >= 0) s.alarmWord = static_cast<std::uint16_t>(word);
    const auto len = static_cast<std::uint32_t>(jpeg_.size());
    packet = (newHeader ? fake::DefaultStreamProducer::HeaderV1(s, len)
                        : fake::DefaultStreamProducer::HeaderV0(s, len)) +
             jpeg_;
    ++packets;
    return true;
  }
  std::atomic<int> alarm{-1};  // -1: no alarm section in the header
  std::atomic<bool> cut{false};
  std::atomic<int> packets{0};

 private:
  fake::StreamSettings settings_;
  std::string jpeg_;
};

class SessionE2E : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    if (!app_) return;
    app_->CSettingINI.m_strTriggerWavPath.Set(std::string(TRELVIX_BIN_DIR) + "/alarm.wav");
  }

  // Pictures of 320 x 240 for a producer of the test's own, the fake paced at 25 a second.
  fake::StreamSettings SmallPicturesAt25Fps() {
    fake::StreamSettings pace;
    pace.fps = 25;
    fake_.SetStreamSettings(pace);
    fake::StreamSettings pictures;
    pictures.width = 320;
    pictures.height = 240;
    return pictures;
  }

  int AlarmFiles() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder_ + "rec"))
      n += e.path().filename().string().rfind("ALARM_", 0) == 0 &&
           std::filesystem::file_size(e.path()) > 0;
    return n;
  }
};

// A K41R linked to a recorder type enters that recorder through the R.E.T.R. key, and only
// that entry makes its alarms sound and record. The first login (the window's initialisation)
// and the re-login after a cut stream must both leave that entry, so alarms keep working.
TEST_F(SessionE2E, AlarmSoundAndRecordingWorkBeforeAndAfterAReconnection) {
  Device("K41R", "1030", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;LINKDEVICE=14;RETR=1;");
  app_->CSettingINI.m_byAlarmTriggerRecord = 1;
  app_->CSettingINI.m_byRetrAlarmRecord = 1;
  const fake::StreamSettings s = SmallPicturesAt25Fps();
  auto producer = std::make_shared<AlarmProducer>(s);
  fake_.SetStreamProducer(producer);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitUntil([&] { return !dlg_->View().Displayed().isEmpty(); }, 10000, PumpEvents))
      << "pictures are drawn";
  EXPECT_NE(app_->C_ControlD.FindSpecialType(), 0);

  auto alarmCycle = [&](const char* when, int filesBefore) {
    SCOPED_TRACE(when);
    producer->alarm = 0x0004;
    EXPECT_TRUE(WaitUntil([&] { return app_->f_AlarmAudioOn.load() == 1; }, 10000, PumpEvents))
        << "alarm sound started";
    EXPECT_TRUE(
        WaitUntil([&] { return app_->C_AlarmRecord.m_fFileOpen.load() == 1; }, 10000, PumpEvents))
        << "alarm recording";
    producer->alarm = -1;
    EXPECT_TRUE(WaitUntil([&] { return app_->f_AlarmAudioOn.load() == 0; }, 10000, PumpEvents))
        << "alarm sound stopped";
    EXPECT_TRUE(
        WaitUntil([&] { return app_->C_AlarmRecord.m_fFileOpen.load() == 0; }, 10000, PumpEvents))
        << "recording finished";
    EXPECT_TRUE(WaitUntil([&] { return AlarmFiles() == filesBefore + 1; }, 10000, PumpEvents));
  };
  alarmCycle("first login", 0);

  // The recorder cuts the stream; the re-login thread logs in again and rebuilds it.
  const int logins = Requests("/Login.cgi");
  producer->cut = true;
  ASSERT_TRUE(WaitUntil([&] { return Requests("/Getvideo.cgi") >= 2; }, 20000, PumpEvents))
      << "reconnected";
  EXPECT_EQ(Requests("/Login.cgi"), logins + 1);
  EXPECT_EQ(Requests("/Getdeviceinfo.cgi"), 2);
  const int before = producer->packets.load();
  ASSERT_TRUE(WaitUntil([&] { return producer->packets.load() >= before + 5; }, 10000, PumpEvents))
      << "pictures resume";
  EXPECT_NE(app_->C_ControlD.FindSpecialType(), 0);
  EXPECT_EQ(app_->C_ControlD.GetRetrState(), 1);
  alarmCycle("after the re-login", 1);

  // Shut-down with an alarm recording open finishes its file (one that has its first frames:
  // a file without any is no recording and goes).
  producer->alarm = 0x0001;
  ASSERT_TRUE(
      WaitUntil([&] { return app_->C_AlarmRecord.m_fFileOpen.load() == 1; }, 10000, PumpEvents));
  const std::string recording = app_->C_AlarmRecord.CurrentPath();
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::error_code error;
        return std::filesystem::file_size(recording, error) > 90 && !error;
      },
      10000, PumpEvents))
      << "a frame written after the file's header";
  EXPECT_TRUE(dlg_->DestroyWindow());
  EXPECT_EQ(app_->C_AlarmRecord.m_fFileOpen.load(), 0);
  EXPECT_EQ(AlarmFiles(), 3);
}

// A K47R counts its header in the newer header's frame length: every picture arrives whole,
// with no grey blocks at its end.
TEST_F(SessionE2E, K47rPicturesArriveWhole) {
  Device("K47R", "1000", "LIFETIME=60;USERLEVEL=30;VIDEOMODE=0;");
  fake::StreamSettings s;
  s.width = 320;
  s.height = 240;
  fake_.SetStreamSettings(s);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(
      WaitUntil([&] { return fake_.FramesSent() >= 3 && !dlg_->View().Displayed().isEmpty(); },
                10000, PumpEvents));
  EXPECT_TRUE(fake_.NewHeaderAsked());
  EXPECT_EQ(dlg_->View().Displayed(), QRect(0, 0, 320, 240));

  const std::string jpeg = fake::DefaultStreamProducer(s).Picture();
  std::vector<std::uint8_t> expected(320 * 240 * 3);
  int w = 0, h = 0;
  ASSERT_TRUE(plat::JpegDecodeBgrBottomUp(reinterpret_cast<const std::uint8_t*>(jpeg.data()),
                                          jpeg.size(), expected.data(), expected.size(), w, h));
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 240);
  const QImage surface = dlg_->View().Surface();
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &expected[(std::size_t(h - 1 - y) * w + x) * 3];
      wrong += surface.pixel(x, y) != qRgb(p[2], p[1], p[0]);
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace

namespace {

// Two recorders' pictures, told apart by their bytes: the stream shows the first recorder's
// until it is cut, and the second's on every connection after.
class TwoRecordersProducer : public fake::StreamProducer {
 public:
  explicit TwoRecordersProducer(const fake::StreamSettings& s)
      : settings_(s),
        pictures_{fake::MakeJpeg(s.width, s.height, 70, 1),
                  fake::MakeJpeg(s.width, s.height, 40, 2)} {}
  bool NextPacket(int, bool newHeader, std::string& packet) override {
    if (cut.exchange(false)) {
      second = true;  // the recorder that answers after the cut
      return false;
    }
    const std::string& jpeg = pictures_[second ? 1 : 0];
    const auto len = static_cast<std::uint32_t>(jpeg.size());
    packet = (newHeader ? fake::DefaultStreamProducer::HeaderV1(settings_, len)
                        : fake::DefaultStreamProducer::HeaderV0(settings_, len)) +
             jpeg;
    return true;
  }
  const std::string& Picture(int n) const { return pictures_[n]; }
  std::atomic<bool> cut{false};
  std::atomic<bool> second{false};

 private:
  fake::StreamSettings settings_;
  std::string pictures_[2];
};

}  // namespace

// REC on while another recorder (another MAC, the same session identifier, its own login)
// takes the address after a cut: the recording of the first is finished with its index at the
// switch and the recording goes on in a new file of the second, so each file holds one
// recorder's pictures; the button stays on and the operator is told.
TEST_F(SessionE2E, AManualRecordingGoesOnInANewFileWhenAnotherRecorderAnswers) {
  Device("K44R", "1050", "LIFETIME=60;USERLEVEL=30;MULTICH=0;VIDEOMODE=0;");
  app_->sz_MacAddress.Set(fake_.GetIdentity().mac);  // as the login stored it
  const fake::StreamSettings s = SmallPicturesAt25Fps();
  auto producer = std::make_shared<TwoRecordersProducer>(s);
  fake_.SetStreamProducer(producer);
  mwtest::MessageBoxes boxes;
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitUntil([&] { return !dlg_->View().Displayed().isEmpty(); }, 10000, PumpEvents));
  dlg_->Commands().OnRecordButton();
  ASSERT_TRUE(app_->C_UserRecord.IsFileOpen());
  // Five pictures or more written into the file at `path` (read from the file, not the thread).
  const auto fiveFramesIn = [&](const std::string& path, int n) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return !ec && size > 90 + 5 * (producer->Picture(n).size() + 32);
  };
  ASSERT_TRUE(WaitUntil([&] { return fiveFramesIn(app_->C_UserRecord.CurrentPath(), 0); }, 10000,
                        PumpEvents));
  const std::string firstFile = app_->C_UserRecord.CurrentPath();

  fake::Identity other = fake_.GetIdentity();
  other.mac = "00112233CCDD";
  fake_.SetIdentity(other);
  producer->cut = true;
  ASSERT_TRUE(WaitUntil([&] { return Requests("/Getvideo.cgi") >= 2; }, 20000, PumpEvents))
      << "reconnected";
  ASSERT_TRUE(WaitUntil(
      [&] {
        return app_->C_UserRecord.CurrentPath() != firstFile &&
               fiveFramesIn(app_->C_UserRecord.CurrentPath(), 1);
      },
      10000, PumpEvents))
      << "recording in a new file";
  EXPECT_TRUE(app_->C_UserRecord.IsFileOpen()) << "REC stays on";
  ASSERT_TRUE(WaitUntil([&] { return !boxes.Texts().empty(); }, 5000, PumpEvents));
  const std::string told = boxes.Texts().back();
  EXPECT_NE(told.find("(another MAC)"), std::string::npos) << told;
  const auto name = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
  EXPECT_NE(told.find("manual recording " + name(firstFile)), std::string::npos) << told;
  // The new file is not named: it held no picture when the message was made.
  EXPECT_NE(told.find("goes on in a new file"), std::string::npos) << told;
  EXPECT_EQ(told.find(name(app_->C_UserRecord.CurrentPath())), std::string::npos) << told;
  dlg_->Commands().OnRecordButton();  // the operator's stop
  ASSERT_FALSE(app_->C_UserRecord.IsFileOpen());

  // Two whole files, one of each recorder.
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder_ + "rec"))
    if (e.path().filename().string().rfind("USER_", 0) == 0) files.push_back(e.path().string());
  std::sort(files.begin(), files.end(), [&](const std::string& a, const std::string& b) {
    return (a == firstFile) > (b == firstFile);
  });
  ASSERT_EQ(files.size(), 2u);
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(files[n]);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(plat::ReadWholeFile(files[n], bytes));
    ovrtest::File file;
    std::string error;
    ASSERT_TRUE(ovrtest::ReadFile(bytes, file, error)) << error;
    EXPECT_GT(file.count, 0u);
    EXPECT_EQ(file.count, file.frames.size());
    for (const ovrtest::Frame& f : file.frames) {
      const std::string picture(reinterpret_cast<const char*>(bytes.data() + f.jpegOffset),
                                f.length);
      EXPECT_EQ(picture, producer->Picture(n)) << "frame " << f.seq;
    }
  }
}
