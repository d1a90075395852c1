// The configuration sheet against the fake recorder: REBOOT, and the recorder's switches the
// configuration pages are tested with.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QPushButton>
#include <chrono>
#include <thread>

#include "config/MySystemDialog.h"
#include "engine/AppRecord.h"
#include "mainwnd/SystemSheet.h"
#include "platform/net.h"
#include "session/CgiRequest.h"
#include "session/Command.h"
#include "session/SysCfg.h"
#include "tests/config/config_fixture.h"
#include "tests/support/FakeRecorder.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestSession.h"

namespace {

// Whether a connection to 127.0.0.1:port is refused now.
bool ConnectionRefused(std::uint16_t port) {
  // A blocking connect to the loopback port: any nonzero result, a refusal included, counts as
  // refused, and the socket is closed either way so the probe can be repeated inside WaitUntil.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(fd);
  return rc != 0;
}

// Takes RecorderPageTest's setup as it is, and stops at once if that setup failed fatally.
class SheetRecorderTest : public RecorderPageTest {
 protected:
  void SetUp() override {
    RecorderPageTest::SetUp();
    if (HasFatalFailure()) return;
  }
};

TEST_F(SheetRecorderTest, RebootSendsTheCookieAndTellsWhatBecameOfOneThatFailed) {
  MessageBoxRecorder boxes;
  Model("K47R", "1010");
  // The fake goes away after a reboot for long enough that the second press below finds the port
  // refused.
  fake_.SetRebootOutage(2000);
  MySystemDialog sheet;
  sheet.CreateSheet(nullptr, QRect(0, 0, 1920, 1080));
  sheet.SheetButton(IDC_SHEET_REBOOT)->click();
  // The click returns before the request reaches the fake, so the count is polled for up to three
  // seconds.
  ASSERT_TRUE(WaitUntil([&] { return fake_.RebootCount() != 0; }, 3000));
  EXPECT_EQ(fake_.RebootCount(), 1);
  // The reboot request's query is the current session's cookie.
  EXPECT_EQ(fake_.Requests().back().target(), "/Reboot.cgi?Cookie=" + app_->GetSessionId());
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_TRUE(sheet.IsSheetOpen());
  // The recorder is away: the next press cannot reach it; the box says what became of the
  // request, and the sheet stays.
  ASSERT_TRUE(WaitUntil([&] { return ConnectionRefused(fake_.Port()); }, 2000));
  // Pressed while the port refuses, the reboot yields exactly one box and leaves the sheet open.
  sheet.SheetButton(IDC_SHEET_REBOOT)->click();
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0],
            "Send command to device is failed !!\nNothing was sent to the recorder.");
  EXPECT_TRUE(sheet.IsSheetOpen());
}

TEST_F(SheetRecorderTest, ExitAndApplyWithNoPageOpenedSendNothing) {
  Model("K40R", "1010");
  // Each button gets a fresh sheet; the request count checked after the loop covers both buttons.
  for (int button : {IDC_SHEET_EXIT, IDC_SHEET_APPLY}) {
    MySystemDialog sheet;
    sheet.CreateSheet(nullptr, QRect(0, 0, 1920, 1080));
    sheet.SheetButton(button)->click();
    EXPECT_FALSE(sheet.IsSheetOpen());
  }
  EXPECT_EQ(fake_.RequestCount(), 0u);
}

TEST_F(SheetRecorderTest, PlausibleSectionsAndAFailingOption) {
  Model("K40R", "0002");
  fake_.SetPlausibleSections();
  fake_.FailSetSysCfg("FTP", true);
  // Bytes 4 and 7 of the IP section hold 127 and 1, and the port sits low byte first in 16 and 17:
  // port 8080 (0x1F90) gives 0x90 and 0x1F.
  ASSERT_EQ(LoadDeviceConfig(), 1);
  EXPECT_EQ(app_->SysCfg_IP[4], 127);
  EXPECT_EQ(app_->SysCfg_IP[7], 1);
  EXPECT_EQ(app_->SysCfg_IP[16] | (app_->SysCfg_IP[17] << 8), fake_.Port());
  EXPECT_EQ(app_->SysCfg_IP[22], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(app_->SysCfg_SECURE + 8)), "admin");
  // With FTP made to fail, setting that section returns 0 while DNS, left alone, returns 1.
  EXPECT_EQ(SetSysCfgSection(CurrentSession(), SYSCFG_FTP, app_->SysCfg_FTP, kSysCfgSizeFTP, 0), 0);
  EXPECT_EQ(SetSysCfgSection(CurrentSession(), SYSCFG_DNS, app_->SysCfg_DNS, kSysCfgSizeDNS, 0), 1);
  // A section from a file of the wrong size is refused.
  const std::string path =
      std::string(std::getenv("TRELVIX_TEST_TMP") ? std::getenv("TRELVIX_TEST_TMP") : "/tmp") +
      "/sheet-dns-section.bin";
  // Twelve bytes are written; DNS accepts them as its section, while FTP and an unknown option
  // name refuse the same file.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 1, 12, f);
  std::fclose(f);
  EXPECT_TRUE(fake_.LoadSectionFile("DNS", path));
  EXPECT_EQ(fake_.Section("DNS"),
            std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 12));
  EXPECT_FALSE(fake_.LoadSectionFile("FTP", path));
  EXPECT_FALSE(fake_.LoadSectionFile("NOPE", path));
  std::remove(path.c_str());
}

// The switches the device pages are tried with: the INF capability word and MULTICH.
TEST_F(SheetRecorderTest, CapabilityWordAndMultiChannelSwitches) {
  Model("K41R", "1100");
  // The capability word shows up low byte first in INF bytes 20 to 23: 0x280 gives 0x80, 0x02, 0,
  // 0.
  fake_.SetCapabilityWord(0x00000280);
  fake_.SetMultiChannel(1);
  std::uint8_t inf[kSysCfgSizeINF] = {};
  ASSERT_EQ(GetSysCfgSection(SYSCFG_INF, inf, sizeof inf), 1);
  EXPECT_EQ(inf[20], 0x80);
  EXPECT_EQ(inf[21], 0x02);
  EXPECT_EQ(inf[22] | inf[23], 0);
  CCgiRequest info(14);
  info.AddCookie(CurrentSession());
  std::uint8_t reply[512] = {};
  plat::DWORD length = 0;
  // The last byte of the zeroed reply is held back from the read, so a full reply still ends in a
  // zero.
  ASSERT_EQ(ZududSendCommand(info, nullptr, 0, nullptr, reply, sizeof reply - 1, &length, 15, 15),
            1);
  // The body is taken from the returned length, not from a terminator, and searched for
  // semicolon-ended pairs.
  const std::string body(reinterpret_cast<const char*>(reply), length);
  EXPECT_NE(body.find("MULTICH=1;"), std::string::npos) << body;
  EXPECT_NE(body.find("USERLEVEL=30;"), std::string::npos) << body;
}

}  // namespace
