// The search list and the playback search against the fake recorder: the list's pages and
// filters, the hand-over to the backup page, the list's errors and kept choices, and the
// playback search dialog.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QTimeEdit>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>

#include "config/CEventPage.h"
#include "config/DownloadFilePage.h"
#include "config/MySystemDialog.h"
#include "config/PlaybackSearchDlg.h"
#include "core/SettingINI.h"
#include "session/NetworkBackup.h"
#include "session/RecorderIdentityStore.h"
#include "session/SearchList.h"
#include "tests/config/recordings_fixture.h"
#include "tests/support/FailureText.h"
#include "tests/support/FakeRecorder.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestSession.h"

namespace {

// Builds n encoded search records of one type, all on 2007-01-22 at 08:mm:00. The minute is i %
// 60, so after 60 records the minutes repeat, for example record 61 has the same time as record 1.
std::vector<std::string> Records(int n, std::uint8_t type = 0x30) {
  std::vector<std::string> r;
  for (int i = 0; i < n; ++i)
    r.push_back(fake::FakeRecorder::SearchRecord(type, 2007, 1, 22, 8, i % 60, 0));
  return r;
}

// Walks paged fetching case by case. With 200 records in pages of 20 and a maximum of 128, six
// full pages give 120 and a seventh adds the last 8, so 7 requests return 128. With 29 records,
// two requests return 29. An empty list still costs one request, while a maximum of 0 sends none.
TEST_F(RecordingsTest, SearchListPages) {
  struct Case {
    const char* name;
    // announceExtra and tail are passed straight into the fake's page settings, to make the
    // announced size and the bytes after the records differ from the records themselves.
    int records, pageSize, announceExtra;
    std::string tail;
    unsigned max;
    // requests is the expected count of GetSearchList.cgi calls, and got is the expected number of
    // records returned.
    std::size_t requests, got;
  };
  const Case cases[] = {
      {"128 of 20-record pages", 200, 20, 0, "", 128, 7, 128},
      {"short last page", 29, 20, 0, "", 128, 2, 29},
      {"empty list", 0, 20, 0, "", 128, 1, 0},
      {"size 170 and tail bytes", 40, 10, 10, std::string(10, '\x55'), 10, 1, 10},
      {"size announcing more than came", 15, 20, 320, "", 128, 2, 15},
      {"maximum 0", 50, 20, 0, "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::RecordingsSettings r;
    // The records sit in list 2 because FetchSearchList is called with HDD 2, which the loop below
    // checks as HDD=2 in every query.
    r.lists[2] = Records(c.records);
    r.pageSize = c.pageSize;
    r.announceExtra = c.announceExtra;
    r.pageTail = c.tail;
    fake_.SetRecordings(r);
    // Requests from earlier cases are dropped here so that CountOf and Requests see only this
    // case.
    fake_.ClearRequests();
    std::vector<sl::SearchListRecord> got;
    int pauses = 0;
    EXPECT_EQ(sl::FetchSearchList(CurrentRecorder(), 2, 0, c.max, got, nullptr, [&] { ++pauses; }),
              sl::FetchResult::Ok);
    EXPECT_EQ(got.size(), c.got);
    EXPECT_EQ(CountOf("/GetSearchList.cgi"), c.requests);
    const auto requests = fake_.Requests();
    for (std::size_t i = 0; i < requests.size(); ++i) {
      // Only the first page is asked for with STATE=LAST; every later page uses PREV. The type
      // argument 0 goes out as TYPE=8.
      EXPECT_EQ(requests[i].query.at("STATE"), i == 0 ? "LAST" : "PREV");
      EXPECT_EQ(requests[i].query.at("HDD"), "2");
      EXPECT_EQ(requests[i].query.at("TYPE"), "8");
    }
  }
  // A list the recorder refuses must come back as Failed rather than as Ok with no records.
  fake::RecordingsSettings failing;
  failing.failSearchList = true;
  fake_.SetRecordings(failing);
  std::vector<sl::SearchListRecord> got;
  EXPECT_EQ(sl::FetchSearchList(CurrentRecorder(), 0, 3, 10, got, nullptr, nullptr),
            sl::FetchResult::Failed);
}

// Each record's byte 7 holds the type and bytes 8 to 11 hold year, month, day and hour. TimeText
// shows byte 8 as an offset from 2000, so 7 becomes 2007, and it puts two spaces between date and
// time. The hours run 8 to 12, so each record can be told apart by its hour.
TEST(SearchListRecords, FiltersRowsAndHandOver) {
  std::vector<sl::SearchListRecord> records(5);
  const std::uint8_t types[] = {0x02, 0x20, 0x30, 0x13, 0x77};
  for (std::size_t i = 0; i < 5; ++i) {
    records[i].bytes[7] = types[i];
    records[i].bytes[8] = 7;
    records[i].bytes[9] = 1;
    records[i].bytes[10] = 22;
    records[i].bytes[11] = static_cast<std::uint8_t>(8 + i);
  }
  // FiltersOfListType(0) lets the type-0x20 record through, and clearing only its alarm flag hides
  // it.
  sl::Filters all = sl::FiltersOfListType(0);
  EXPECT_TRUE(sl::IsVisible(records[1], all));  // timer with all four
  sl::Filters noAlarm = all;
  noAlarm.alarm = false;
  EXPECT_FALSE(sl::IsVisible(records[1], noAlarm));
  EXPECT_EQ(sl::RowToRecord(records, noAlarm, 0), 2u);  // the manual record, not the array's first
  // A row past the rows the filter shows yields 0.
  EXPECT_EQ(sl::RowToRecord(records, noAlarm, 9), 0u);
  EXPECT_EQ(sl::EventText(records[3]), "MOTION");
  // ChannelText pads to two characters, so channel 4 reads " 4". A record whose channel shows as
  // ALL gives ALL instead.
  EXPECT_EQ(sl::ChannelText(records[3]), " 4");
  EXPECT_EQ(sl::ChannelText(records[2]), "ALL");
  EXPECT_EQ(sl::TimeText(records[0]), "2007-01-22  08:00:00");
  EXPECT_EQ(sl::EventText(records[4]), "");
  // HandOver fills the global g_PendingBackup. For record 3 with argument 1 this is year 7, month
  // 1, day 22, hour 11 (8 + 3), and the channel 4 in the last byte. For the ALL record that last
  // byte is 0.
  sl::HandOver(records[3], 1);
  EXPECT_EQ(sl::g_PendingBackup.bytes,
            (std::array<std::uint8_t, 10>{1, 1, 7, 1, 22, 11, 0, 0, 1, 4}));
  sl::HandOver(records[2], 0);
  EXPECT_EQ(sl::g_PendingBackup.bytes[1], 3);
  EXPECT_EQ(sl::g_PendingBackup.bytes[9], 0);
  // The pending hand-over is global, so it is cleared here to keep it out of later tests that
  // check Pending().
  sl::g_PendingBackup.Clear();
}

// The year travels as year minus 2000, so 2007 is sent as 7. An event search carries the session
// cookie, channelNum and eventType=0. A time search with an empty session id has no Cookie, and it
// drops channel and eventType.
TEST(PlaybackSearch, Targets) {
  sl::PlaybackSearch s;
  s.year = 2007;
  s.month = 1;
  s.day = 22;
  s.hour = 9;
  s.minute = 30;
  s.second = 5;
  s.hddNum = "5";
  s.channel = 2;
  EXPECT_EQ(sl::PlaybackSearchTarget(s, TestSession("ID")),
            "/SearchPlayBack.cgi?Cookie=ID&searchType=event"
            "&channelNum=2&eventType=0&year=7&month=1&day=22&hour=9&"
            "min=30&sec=5&hddNum=5");
  s.timeSearch = true;
  s.hddNum = "ALL";
  EXPECT_EQ(
      sl::PlaybackSearchTarget(s, TestSession("")),
      "/SearchPlayBack.cgi?searchType=time&year=7&month=1&day=22&hour=9&min=30&sec=5&hddNum=ALL");
}

TEST_F(RecordingsTest, PickInTheListBringsTheBackupPageForwardFilledIn) {
  MessageBoxRecorder boxes;
  fake::RecordingsSettings r;
  r.diskReply = std::string("\x05", 1) + std::string(32, '\0');  // MASTER1, MASTER2
  r.lists[2] = {fake::FakeRecorder::SearchRecord(0x02, 2007, 1, 22, 9, 30, 5),
                fake::FakeRecorder::SearchRecord(0x13, 2007, 2, 3, 10, 11, 12)};
  fake_.SetRecordings(r);
  MySystemDialog sheet;
  CEventPage& list = Open(sheet, sheet.m_SearchListPage);
  // The list is asked for on the second disk, with type 0 and at most 50 records. The HDD choice
  // is expected to reappear on the backup page.
  list.Item<ui::DropList>(IDC_SL_HDD)->SetCurSel(1);
  list.Item<ui::DropList>(IDC_SL_TYPE)->SetCurSel(0);
  list.Item<QLineEdit>(IDC_SL_MAX)->setText(QStringLiteral("50"));
  // Runs once the full-list dialog opens modally from DownloadList below. All checks on the dialog
  // must happen inside it, before it closes.
  WhenModal([](QWidget* w) {
    auto* dialog = qobject_cast<CFullListDlg*>(w);
    ASSERT_NE(dialog, nullptr);
    auto* rows = dialog->Item<ui::ReportList>(IDC_FL_LIST);
    ASSERT_EQ(rows->GetItemCount(), 2);
    EXPECT_EQ(rows->GetItemText(1, 3).toStdString(), "2007-02-03  10:11:12");
    // Nothing selected: Download asks for an item, a double click does nothing.
    dialog->OnDownload(true);
    dialog->Command(IDC_FL_DOWNLOAD);
    rows->SelectRow(1);
    dialog->Command(IDC_FL_DOWNLOAD);
  });
  DownloadList(list);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Please select an item"});
  // The switch to the backup page happens through queued events, so events are pumped for up to a
  // second.
  WaitUntil([&] { return sheet.GetActivePage() == &sheet.m_NetworkBackupPage; }, 1000, PumpEvents);
  DownloadFilePage& page = sheet.m_NetworkBackupPage;
  ASSERT_EQ(sheet.GetActivePage(), &page);
  // Channel, disk and time come from row 1, which is the 2007-02-03 10:11:12 record. The page then
  // takes the pending hand-over, leaving nothing pending.
  EXPECT_EQ(page.Item<QLineEdit>(IDC_BK_CHANNEL)->text().toStdString(), "4");
  EXPECT_EQ(page.Item<ui::DropList>(IDC_BK_HDD)->GetCurSel(), 1);
  EXPECT_EQ(page.Item<QDateEdit>(IDC_BK_DATE)->date(), QDate(2007, 2, 3));
  EXPECT_EQ(page.Item<QTimeEdit>(IDC_BK_TIME)->time(), QTime(10, 11, 12));
  EXPECT_FALSE(sl::g_PendingBackup.Pending());
}

// Odd but real times of the list reach the backup page exactly. A record whose date or time
// cannot exist is refused with a message: the list stays, the page keeps what it showed, and
// nothing is left for it to take instead. The page refuses such a hand-over as well.
TEST_F(RecordingsTest, AHandOverTakesEveryRealTimeExactlyAndRefusesOneThatCannotExist) {
  // A zone with summer time: its skipped and doubled hours are handed over as they are.
  const char* zone = std::getenv("TZ");
  // TZ is copied into a string because setenv may invalidate the pointer getenv returned. It is
  // restored at the end.
  const std::string previousZone = zone ? zone : "";
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  // In Berlin, 2023-03-26 02:30 falls in the skipped hour and 2023-10-29 02:30 in the doubled one.
  // 2038-01-19 03:14:08 is one second past the largest signed 32-bit Unix time, and 2100 is not a
  // leap year.
  struct Case {
    int year, month, day, hour, minute, second;
    bool exists;
  } cases[] = {
      {2000, 1, 1, 0, 0, 0, true},       {2037, 12, 31, 23, 59, 59, true},
      {2038, 1, 19, 3, 14, 8, true},     {2024, 2, 29, 12, 0, 0, true},
      {2255, 12, 31, 23, 59, 59, true},  {2023, 3, 26, 2, 30, 0, true},
      {2023, 10, 29, 2, 30, 0, true},    {2023, 2, 29, 10, 0, 0, false},
      {2099, 13, 32, 25, 61, 61, false}, {2100, 2, 29, 0, 0, 0, false},
      {2023, 4, 31, 8, 0, 0, false},     {2023, 1, 1, 24, 0, 0, false},
      {2023, 1, 1, 0, 0, 60, false},     {2023, 0, 1, 0, 0, 0, false},
      {2023, 1, 0, 0, 0, 0, false},
  };
  MessageBoxRecorder boxes;
  MySystemDialog sheet;
  CEventPage& list = Open(sheet, sheet.m_SearchListPage);
  DownloadFilePage& page = sheet.m_NetworkBackupPage;
  // The page is given known values first, so that a refused hand-over can be shown to leave them
  // untouched.
  sheet.SetActivePage(&page);
  page.Item<QDateEdit>(IDC_BK_DATE)->setDate(QDate(2010, 5, 6));
  page.Item<QTimeEdit>(IDC_BK_TIME)->setTime(QTime(7, 8, 9));
  page.Item<QLineEdit>(IDC_BK_CHANNEL)->setText(QStringLiteral("9"));
  // textEdited is emitted by hand because setText does not emit it.
  emit page.Item<QLineEdit>(IDC_BK_CHANNEL)->textEdited(QStringLiteral("9"));
  struct Shown {
    QDate date;
    QTime time;
    std::string channel;
    int hdd;
    bool operator==(const Shown&) const = default;
  };
  // Takes a snapshot of the four backup-page fields, and the defaulted == compares all four.
  auto shown = [&page] {
    return Shown{page.Item<QDateEdit>(IDC_BK_DATE)->date(),
                 page.Item<QTimeEdit>(IDC_BK_TIME)->time(),
                 page.Item<QLineEdit>(IDC_BK_CHANNEL)->text().toStdString(),
                 page.Item<ui::DropList>(IDC_BK_HDD)->GetCurSel()};
  };
  for (const Case& c : cases) {
    // Each case is encoded by the fake's own encoder and copied into a one-record list, so the
    // bytes match what a fetched list would hold.
    std::vector<sl::SearchListRecord> records(1);
    const std::string bytes =
        fake::FakeRecorder::SearchRecord(0x02, c.year, c.month, c.day, c.hour, c.minute, c.second);
    std::copy(bytes.begin(), bytes.end(), records[0].bytes.begin());
    const std::string text = sl::TimeText(records[0]);
    SCOPED_TRACE(text);
    // The list page is made active again before each pick, so a hand-over is seen as a change of
    // page.
    sheet.SetActivePage(&list);
    const Shown before = shown();
    const std::size_t boxesBefore = boxes.Texts().size();
    // The dialog is built directly rather than through DoModal, so OnInitDialog is called by hand.
    // m_pNotifyWindow points at the sheet so the hand-over reaches it.
    CFullListDlg dialog(nullptr, &records, "Full Record List", 1, 0);
    dialog.m_pNotifyWindow = &sheet;
    dialog.OnInitDialog();
    dialog.show();
    dialog.Item<ui::ReportList>(IDC_FL_LIST)->SelectRow(0);
    dialog.Command(IDC_FL_DOWNLOAD);
    if (c.exists) {
      EXPECT_TRUE(WaitUntil([&] { return sheet.GetActivePage() == &page; }, 2000, PumpEvents));
      EXPECT_FALSE(dialog.isVisible());
      // Every record has type 0x02 and the dialog is built with the same arguments each time. So
      // channel "3" and disk 1 are expected in every case, and only the date and time vary.
      const Shown expected{QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second), "3",
                           1};
      EXPECT_TRUE(shown() == expected)
          << shown().date.toString().toStdString() << " " << shown().time.toString().toStdString();
      EXPECT_EQ(boxes.Texts().size(), boxesBefore);
    } else {
      // A short pump gives any queued hand-over its chance to run before the test asserts that
      // none happened.
      ProcessEvents(10);
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(sheet.GetActivePage(), &list);
      ASSERT_EQ(boxes.Texts().size(), boxesBefore + 1);
      EXPECT_EQ(boxes.Texts().back(),
                "The recording's time (" + text +
                    ") does not exist: it cannot be handed to the network backup.");
      EXPECT_FALSE(sl::g_PendingBackup.Pending());
      // Going to the page after a refusal must find nothing pending, so its fields stay as they
      // were.
      sheet.SetActivePage(&page);
      EXPECT_TRUE(shown() == before);
    }
  }
  // Left for the page by other means, such a time is refused there too.
  sheet.SetActivePage(&list);
  const Shown before = shown();
  // A pending hand-over dated 2023-02-29 is written straight into the global. The page refuses it
  // with its own text and clears it when it becomes active.
  sl::g_PendingBackup.bytes = {1, 0, 23, 2, 29, 10, 0, 0, 0, 5};
  sheet.SetActivePage(&page);
  EXPECT_EQ(boxes.Texts().back(), "The recording's time does not exist: it cannot be backed up.");
  EXPECT_FALSE(sl::g_PendingBackup.Pending());
  EXPECT_TRUE(shown() == before);
  // If TZ was unset before, it is unset again rather than set empty. tzset makes the C library
  // read the restored zone.
  if (zone) {
    ::setenv("TZ", previousZone.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// Expects three boxes: NO LIST DATA for an empty list, a refusal when the list fails, and a 401
// refusal in a session still accepted.
TEST_F(RecordingsTest, ListDownloadErrors) {
  MessageBoxRecorder boxes;
  fake::RecordingsSettings r;
  fake_.SetRecordings(r);  // no records
  MySystemDialog sheet;
  CEventPage& list = Open(sheet, sheet.m_SearchListPage);
  list.Item<QLineEdit>(IDC_SL_MAX)->setText(QStringLiteral("20"));
  DownloadList(list);
  r.failSearchList = true;
  fake_.SetRecordings(r);
  DownloadList(list);
  auto* max = list.Item<QLineEdit>(IDC_SL_MAX);
  max->setText(QStringLiteral("5000"));
  emit max->textEdited(max->text());
  // A maximum above 2048 is clamped to 2048 as soon as it is edited.
  EXPECT_EQ(max->text().toStdString(), "2048");
  // A failed page says what its reply said: refused (500), then refused with 401 in a session
  // the recorder still takes.
  r.failSearchList = false;
  fake_.SetRecordings(r);
  fake_.RefuseCommand("/GetSearchList.cgi", true);
  DownloadList(list);
  EXPECT_EQ(boxes.Texts(),
            (std::vector<std::string>{
                "NO LIST DATA", failtest::Refused("Send command to device is failed !!"),
                failtest::Refused("Send command to device is failed !!", 401, true)}));
}

// Type 3, the second disk and a maximum of 77 are chosen, together with a backup folder, and all
// must be saved by Apply.
TEST_F(RecordingsTest, ApplyKeepsTheListChoicesAndTheBackupFolder) {
  fake::RecordingsSettings r;
  r.diskReply = std::string("\x21", 1) + std::string(32, '\0');  // MASTER1, EXT-02
  fake_.SetRecordings(r);
  MySystemDialog sheet;
  CEventPage& list = Open(sheet, sheet.m_SearchListPage);
  auto* type = list.Item<ui::DropList>(IDC_SL_TYPE);
  type->SetCurSel(3);
  // onSelChange is called next to SetCurSel so the page registers the choice.
  type->onSelChange(3);
  auto* hdd = list.Item<ui::DropList>(IDC_SL_HDD);
  hdd->SetCurSel(1);
  hdd->onSelChange(1);
  auto* max = list.Item<QLineEdit>(IDC_SL_MAX);
  max->setText(QStringLiteral("77"));
  emit max->textEdited(max->text());
  DownloadFilePage& backup = sheet.m_NetworkBackupPage;
  sheet.SetActivePage(&backup);
  // The picker returns the folder with a trailing slash. The path field then shows it with
  // CH01_0001.dvr appended, while the saved setting has no trailing slash.
  SetBackupFolderPicker([this](QWidget*, std::string& folder) {
    folder = dir_.path() + "/";
    return true;
  });
  backup.Command(IDC_BK_BROWSE);
  // The stub picker is removed so that later tests do not pick up the stubbed folder.
  SetBackupFolderPicker({});
  EXPECT_EQ(backup.Item<QLineEdit>(IDC_BK_PATH)->text().toStdString(), dir_ / "CH01_0001.dvr");
  sheet.OnClickApply();
  EXPECT_EQ(app_->CSettingINI.m_bySearchListType.load(), 3);
  // The HDD setting keeps the disk number 5, not the selection index 1.
  EXPECT_EQ(app_->CSettingINI.m_wSearchListHDD.load(), 5);  // EXT-02 by its disk number
  EXPECT_EQ(app_->CSettingINI.m_wSearchListMaxNumber.load(), 77);
  EXPECT_EQ(app_->CSettingINI.m_strNetworkFileDirectory.Get(), dir_.path());
}

// The backup's folder is a setting: one longer than it holds is refused naming it, and the
// page keeps the folder it had.
TEST_F(RecordingsTest, ABackupFolderLongerThanItsSettingIsRefused) {
  MessageBoxRecorder boxes;
  MySystemDialog sheet;
  DownloadFilePage& backup = Open(sheet, sheet.m_NetworkBackupPage);
  const std::string before = backup.Item<QLineEdit>(IDC_BK_PATH)->text().toStdString();
  // Adding 256 characters to the temporary folder makes the path longer than the setting can hold.
  const std::string tooLong = dir_.path() + "/" + std::string(256, 'n');
  SetBackupFolderPicker([&](QWidget*, std::string& folder) {
    folder = tooLong + "/";
    return true;
  });
  backup.Command(IDC_BK_BROWSE);
  SetBackupFolderPicker({});
  // The message names the setting key and the folder without its trailing slash. The path field
  // and m_bFolderChosen stay as they were before.
  EXPECT_EQ(boxes.Texts(),
            std::vector<std::string>{SettingTooLongText(KEY_NETWORK_FILE_DIRECTORY, tooLong)});
  EXPECT_EQ(backup.Item<QLineEdit>(IDC_BK_PATH)->text().toStdString(), before);
  EXPECT_FALSE(backup.m_bFolderChosen);
}

TEST_F(RecordingsTest, PlaybackSearchDialog) {
  struct Case {
    const char* model;
    const char* type;
    const char* disk;
    int channel;
    bool fail;
    bool closes;
    const char* expectChannel;  // "" when absent
  };
  // Only the first case is expected to leave the dialog closed after OK. A failed playback request
  // keeps it open, and channelNum is absent whenever a time search is made.
  const Case cases[] = {
      {"K42R", "EVENT SEARCH", "EXT-02", 2, false, true, "2"},
      {"K42R", "TIME SEARCH", "ALL", 0, false, false, ""},
      {"K41R", "EVENT SEARCH", "MASTER1", 0, true, false, "0"},
      {"K44R", "TIME SEARCH", "MASTER1", 0, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.type + " " + c.disk);
    RecorderIdentityStore(*app_).SetProductID(c.model);
    fake::RecordingsSettings r;
    r.diskReply = std::string("\x21", 1) + std::string(32, '\0');  // MASTER1, EXT-02
    r.failPlayback = c.fail;
    fake_.SetRecordings(r);
    fake_.ClearRequests();
    CPlaybackSearchDlg dialog;
    bool closed = true;
    WhenModal([&](QWidget*) {
      if (std::string(c.model) == "K42R") {
        EXPECT_EQ(dialog.m_pChannelCombo->count(), 8);
      }
      dialog.m_pSearchTypeCombo->setCurrentText(QString::fromLatin1(c.type));
      dialog.OnSelchangeSearchType();
      EXPECT_EQ(dialog.m_pChannelCombo->isEnabled(), std::string(c.type) == "EVENT SEARCH");
      dialog.m_pHddCombo->setCurrentText(QString::fromLatin1(c.disk));
      // A channel is set only when the model's combo has entries. Time searches must still send no
      // channelNum.
      if (dialog.m_pChannelCombo->count() > 0) dialog.m_pChannelCombo->setCurrentIndex(c.channel);
      dialog.m_pDateCtrl->setDate(QDate(2007, 1, 22));
      dialog.Command(IDC_PS_OK);
      closed = !dialog.isVisible();
      // A dialog still open after OK is ended here so that DoModal returns and the loop goes on.
      if (!closed) dialog.EndDialog(0);
    });
    dialog.DoModal();
    EXPECT_EQ(closed, c.closes);
    const auto requests = fake_.Requests();
    // Exactly two requests are made, and the second one is the playback search checked below.
    ASSERT_EQ(requests.size(), 2u);
    const auto& q = requests[1].query;
    EXPECT_EQ(q.at("year"), "7");
    EXPECT_EQ(q.at("hddNum"),
              std::string(c.disk) == "ALL" ? "ALL" : std::to_string(nb::DiskNumberOfName(c.disk)));
    EXPECT_EQ(q.count("channelNum") ? q.at("channelNum") : "", c.expectChannel);
  }
  // A disk list that cannot be read: 4065 with what the reply said, and the dialog closes at
  // once.
  MessageBoxRecorder boxes;
  fake::RecordingsSettings failing;
  failing.failDiskList = true;
  fake_.SetRecordings(failing);
  CPlaybackSearchDlg dialog;
  // When the disk list cannot be read, DoModal returns -1 after a single refusal box.
  EXPECT_EQ(dialog.DoModal(), -1);
  EXPECT_EQ(boxes.Texts(),
            std::vector<std::string>{failtest::Refused("Send command to device is failed !!")});
  // Run from the main window's key it ends as cancelled: the window's own "could not be
  // created" box does not follow the one that says why.
  ModalToolDialogs tools;
  // Run through the tool dialogs, the failure ends as IDCANCEL and adds only its own box, making
  // two in all.
  EXPECT_EQ(tools.RunPlaybackSearch(nullptr), plat::IDCANCEL);
  EXPECT_EQ(boxes.Texts().size(), 2u);
  // The list refused with 401 in a session the recorder still takes: said as that request's
  // refusal; the recorder stays confirmed.
  fake_.SetRecordings(fake::RecordingsSettings{});
  // The disk list is refused with 401. The message names that refusal, and the recorder's
  // confirmed state is left as it was.
  fake_.RefuseCommand("/GetDvrHDD.cgi", true);
  CPlaybackSearchDlg refused;
  EXPECT_EQ(refused.DoModal(), -1);
  ASSERT_EQ(boxes.Texts().size(), 3u);
  EXPECT_EQ(boxes.Texts()[2], failtest::Refused("Send command to device is failed !!", 401, true));
  EXPECT_EQ(WhoAnswers(CurrentRecorder()), RecorderAnswer::Confirmed);
  // Refusing is turned off and the boxes are cleared so that the cut case starts fresh.
  fake_.RefuseCommand("/GetDvrHDD.cgi", false);
  boxes.Clear();
  // After a cut the disk list is not asked for, and the box says the recorder is being asked
  // again.
  fake_.SetRecordings(fake::RecordingsSettings{});
  // After Cut, opening the dialog sends no request at all. Its box ends with the note that the
  // recorder is not confirmed.
  RecorderIdentityStore(*app_).Cut("the stream lost");
  fake_.ClearRequests();
  CPlaybackSearchDlg afterCut;
  EXPECT_EQ(afterCut.DoModal(), -1);
  EXPECT_TRUE(fake_.Requests().empty());
  EXPECT_EQ(boxes.Texts(),
            std::vector<std::string>{"Send command to device is failed !!\n" + NotConfirmedNote()});
}

}  // namespace
