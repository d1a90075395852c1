// The FTP page against the fake recorder: its port edit and the bytes APPLY sends.
#include <gtest/gtest.h>

#include "tests/config/network_pages_fixture.h"

namespace {

// The FTP section is 104 bytes: marker bytes at 0 and 103, text fields at 4, 36, 52 and 68, and
// the port in bytes 100 and 101.
TEST_F(NetworkPagesTest, FtpPortChangesOnlyItsTwoBytes) {
  Model("K40R", "1010");
  std::string ftp(104, '\0');
  ftp[0] = '\xA5';
  ftp[103] = '\x5A';
  Put(ftp, 4, "ftp.example.com");
  Put(ftp, 36, "bob");
  Put(ftp, 52, "secret");
  Put(ftp, 68, "/alarm");
  // Port 21 is stored low byte first, so byte 101 stays zero.
  ftp[100] = 21;
  fake_.SetSection("FTP", ftp);
  OpenSheet();
  auto& page = Open<FTPPropertyPage>("FTP");
  EXPECT_EQ(Text(page, IDC_FTP_SERVER), "ftp.example.com");
  Type(page, IDC_FTP_PORT, "2121");
  Apply();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  std::string expected = ftp;
  // 2121 is 0x0849, stored low byte first: 0x49 at 100 and 0x08 at 101. Every other byte must come
  // back as the recorder reported it.
  expected[100] = 0x49;
  expected[101] = 0x08;
  EXPECT_EQ(sent[0].first, "FTP");
  EXPECT_EQ(sent[0].second, expected);
}

TEST_F(NetworkPagesTest, FtpPortTypingAndLeaving) {
  MessageBoxRecorder boxes;
  Model("K47R", "1010");
  OpenSheet();
  auto& page = Open<FTPPropertyPage>("FTP");
  struct Case {
    const char* typed;
    const char* shown;
    bool refused;
  } cases[] = {
      {"0", "21", true}, {"70000", "21", true}, {"8080", "8080", false}, {"65535", "65535", false}};
  for (const Case& c : cases) {
    // The count is taken before each case, so each case expects exactly one new box or none.
    const std::size_t before = boxes.Texts().size();
    Type(page, IDC_FTP_PORT, c.typed);
    EXPECT_EQ(Text(page, IDC_FTP_PORT).toStdString(), c.shown) << c.typed;
    EXPECT_EQ(boxes.Texts().size() - before, c.refused ? 1u : 0u) << c.typed;
    if (c.refused) {
      EXPECT_EQ(boxes.Texts().back(), "Port number is wrong");
    }
  }
  // An emptied port keeps the operator on the page.
  Type(page, IDC_FTP_PORT, "");
  const int here = sheet_->GetActiveIndex();
  // An empty port makes SelectPageItem return false, so the sheet stays on the FTP page.
  EXPECT_FALSE(sheet_->SelectPageItem(0));
  EXPECT_EQ(sheet_->GetActiveIndex(), here);
  EXPECT_EQ(boxes.Texts().back(), "You should type the port number");
}

}  // namespace
