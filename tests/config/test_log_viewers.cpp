// The event-log viewers offscreen: cells of both families, filtering, clearing the log.
#include <QCheckBox>
#include <QTimer>
#include <cstring>
#include <string>

#include "config/EventLogViewers.h"
#include "tests/config/config_fixture.h"
#include "tests/support/MessageBoxRecorder.h"

namespace {

// Builds one 32-byte log record. The id goes little-endian into bytes 0 to 3, six time bytes into
// 4 to 9, b10 into byte 10, the user into byte 11 (at most 16 bytes, so a 16-character name gets
// no terminator) and the ddns byte into byte 27. Every record carries the same time, which the
// viewers show as 26-03-09 14:05:07.
std::string Record(std::uint32_t id, std::uint8_t b10 = 0, const char* user = "",
                   std::uint8_t ddns = 0) {
  std::string r(32, '\0');
  for (int b = 0; b < 4; ++b) r[b] = static_cast<char>(id >> (8 * b));
  const char when[6] = {26, 3, 9, 14, 5, 7};
  std::memcpy(&r[4], when, 6);
  r[10] = static_cast<char>(b10);
  std::memcpy(&r[11], user, std::min<std::size_t>(16, std::strlen(user)));
  r[27] = static_cast<char>(ddns);
  return r;
}

// "number|event|time|ch" per row.
std::vector<std::string> Rows(const CEventLogViewer& v) {
  std::vector<std::string> out;
  ui::ReportList* list = v.List();
  for (int r = 0; r < list->GetItemCount(); ++r) {
    std::string row;
    for (int c = 0; c < list->columnCount(); ++c)
      row += (c ? "|" : "") + list->GetItemText(r, c).toStdString();
    out.push_back(row);
  }
  return out;
}

template <class Viewer>
void Show(Viewer& v, const std::string& records) {
  // The viewer reads the string's bytes in place, so the string must outlive the viewer's use of
  // them. The count is size / 32, so a trailing partial record is never read.
  v.m_pLogRecords = reinterpret_cast<const std::uint8_t*>(records.data());
  v.m_nRecordCount = static_cast<std::uint32_t>(records.size() / 32);
  // The zero-delay timer fires only once DoModal's loop runs, which is after OnInitDialog has
  // filled the list. It then ends the dialog, so the test goes on with a filled viewer.
  QTimer::singleShot(0, &v, [&v] { v.EndDialog(0); });
  v.DoModal();  // runs OnInitDialog, which fills the list
}

TEST(LogViewers, DvrCells) {
  // Eleven records give eight rows: the expectations leave three records without a row and number
  // the rest in order. Byte 10 fills the last column, or NO when it is 0. The ddns byte makes the
  // first 0x4000 record a success and the second a failure.
  const std::string records = Record(0x1) + Record(0x100, 3, "viewer2") + Record(0x4000, 0, "", 1) +
                              Record(0x4000) + Record(0x800) + Record(0xFFFF) + Record(0) +
                              Record(0x1000) + Record(0x3) + Record(0x10000, 0) + Record(0x400, 12);
  CDvrLogDlg v;
  Show(v, records);
  const std::vector<std::string> expected = {
      " 1|POWER ON|26-03-09 14:05:07|NO",
      " 2|REMOTE LOGIN ( viewer2 )|26-03-09 14:05:07|3",
      " 3|DDNS UPDATE SUCCESS|26-03-09 14:05:07|NO",
      " 4|DDNS UPDATE FAIL|26-03-09 14:05:07|NO",
      " 5|USB_ERROR|26-03-09 14:05:07|NO",
      " 6|NO EVENT|26-03-09 14:05:07|NO",
      " 7|DHCP SUCCESS|26-03-09 14:05:07|NO",
      " 8|HDD DMA ERROR|26-03-09 14:05:07|12",
  };
  EXPECT_EQ(Rows(v), expected);
  EXPECT_EQ(v.List()->columnCount(), 4);
}

TEST(LogViewers, ServerCellsEveryEvent) {
  // For the alarm id 0x4, byte 10 picks the bracketed number as the cases expect: 0x06, whose
  // lowest set bit is bit 1, shows (2), 0x80 shows (8), and 0 shows no number.
  const struct {
    std::uint32_t id;
    std::uint8_t b10;
    const char* event;
  } cases[] = {{0x1, 0, "POWER ON"},
               {0x2, 0, "RESET DEFAULT"},
               {0x4, 0x06, "ALARM (2)"},
               {0x4, 0, "ALARM"},
               {0x4, 0x80, "ALARM (8)"},
               {0x10, 0, "REMOTE LOGIN ( guest )"},
               {0x20, 0, "REMOTE LOGOUT ( guest )"},
               {0x100, 0, "EMAIL SUCCESS"},
               {0x200, 0, "FTP SUCCESS"},
               {0x1000, 0, "PPPOE SUCCESS"},
               {0x10000, 0, "EMAIL FAILED"},
               {0x20000, 0, "FTP FAILED"},
               {0x40000, 0, "SNTP FAILED"},
               {0x100000, 0, "PPPOE FAILED"},
               {0x400, 0, "NO EVENT"}};
  std::string records;
  for (const auto& c : cases) records += Record(c.id, c.b10, "guest");
  CServerLogDlg v;
  Show(v, records);
  const auto rows = Rows(v);
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Only the 0x1 case has bit 0 set, and the server viewer shows that row without a time. %2d
    // pads numbers below 10, giving " 1".
    const std::string time = (cases[i].id & 1) ? "" : "26-03-09 14:05:07";
    char number[8];
    std::snprintf(number, sizeof number, "%2d", static_cast<int>(i + 1));
    EXPECT_EQ(rows[i], std::string(number) + "|" + cases[i].event + "|" + time);
  }
  EXPECT_EQ(v.List()->columnCount(), 3);
  EXPECT_TRUE(v.GetDlgItem(1446)->isHidden());
}

TEST(LogViewers, UntickingAndTickingRenumbers) {
  const std::string records = Record(0x1) + Record(0x2) + Record(0x1) + Record(0x800);
  CDvrLogDlg v;
  Show(v, records);
  ASSERT_EQ(Rows(v).size(), 4u);
  // Ticking off 1442 drops both 0x1 records and renumbers the other two from 1. This viewer shows
  // the 0x2 record as VIDEO LOSS.
  v.Item<QCheckBox>(1442)->click();  // POWER ON off
  EXPECT_FALSE(v.Item<QCheckBox>(1442)->isChecked());
  EXPECT_EQ(Rows(v), (std::vector<std::string>{" 1|VIDEO LOSS|26-03-09 14:05:07|NO",
                                               " 2|USB_ERROR|26-03-09 14:05:07|NO"}));
  v.Item<QCheckBox>(1442)->click();
  EXPECT_TRUE(v.Item<QCheckBox>(1442)->isChecked());
  const auto rows = Rows(v);
  ASSERT_EQ(rows.size(), 4u);
  // Ticking it back restores all four rows in record order, so the second POWER ON is row 3 again.
  EXPECT_EQ(rows[2], " 3|POWER ON|26-03-09 14:05:07|NO");
}

class ClearLogTest : public RecorderPageTest {};

TEST_F(ClearLogTest, NoSendsNothingYesClosesOn200AndStaysOn500) {
  Model("K40R");
  const std::string records = Record(0x1);
  {
    MessageBoxRecorder no(plat::IDNO);
    CServerLogDlg v;
    Show(v, records);
    v.OnClearServerLog();
    EXPECT_EQ(no.Texts(), std::vector<std::string>{"Clear server log ?"});
    EXPECT_EQ(fake_.RequestCount(), 0u);
  }
  // This recorder lives to the end of the test, so Texts().back() at the end is the box raised by
  // the failing clear.
  MessageBoxRecorder yes(plat::IDYES);
  {
    // On 200 the viewer closes (its modal loop ends).
    CServerLogDlg v;
    // Show is not used here because the clear command, sent once the modal loop runs, must be what
    // ends the loop. DoModal returning 0 then shows that the viewer closed on the recorder's
    // success.
    v.m_pLogRecords = reinterpret_cast<const std::uint8_t*>(records.data());
    v.m_nRecordCount = 1;
    QTimer::singleShot(0, &v, [&v] { v.Command(IDC_LOG_CLEAR); });
    EXPECT_EQ(v.DoModal(), 0);
    EXPECT_EQ(Targets(),
              std::vector<std::string>{"/ClearLog.cgi?Cookie=" + fake_.GetIdentity().sessionId});
    EXPECT_EQ(fake_.ClearLogCount(), 1);
  }
  fake::EventLogSettings failing;
  failing.failClear = true;
  fake_.SetEventLog(failing);
  CServerLogDlg v;
  Show(v, records);
  // Show leaves the dialog ended; showing it again lets isVisible tell whether the failed clear
  // closed it.
  v.show();
  v.OnClearServerLog();
  EXPECT_TRUE(v.isVisible());
  EXPECT_EQ(yes.Texts().back(), "Clear server log is failed");
  EXPECT_EQ(Rows(v).size(), 1u);
}

}  // namespace
