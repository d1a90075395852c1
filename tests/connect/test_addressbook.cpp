// The address book window and its file.
#include <sys/resource.h>
#include <sys/stat.h>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "connect/AddressBookDialog.h"
#include "connect/LoginDialog.h"
#include "engine/ExitShutdown.h"
#include "platform/fileopen.h"
#include "session/IPRecordFile.h"
#include "tests/connect/connect_fixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LeaseHolder.h"
#include "tests/support/QtWait.h"
#include "tests/support/ShutdownSignal.h"
#include "tests/support/manual_clock.h"
#include "ui/SignalShutdown.h"

namespace {

// One record takes 400 bytes, so a 500-byte size limit lets a one-record book be rewritten but not
// a two-record book of 800 bytes.
constexpr rlim_t kRoomForOneRecord = 500;

// Helpers that read and write IPRecord.dat in the fixture's scratch folder.
class AddressBookTest : public ConnectFixture {
 protected:
  // Sorted, so comparing the names before and after shows any file left behind, such as a
  // temporary one.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string File() const { return folder_.string() + "/IPRecord.dat"; }
  std::vector<std::uint8_t> Bytes() const {
    std::ifstream in(File(), std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
  }
  // Fails the test when the file does not parse, and returns what was parsed.
  std::vector<IPRecordEntry> Entries() const {
    const auto bytes = Bytes();
    std::vector<IPRecordEntry> out;
    EXPECT_TRUE(ParseIPRecords(bytes.data(), bytes.size(), out));
    return out;
  }
  static void Type(CAddressBookDialog& d, const QString& user, const QString& ip,
                   const QString& comment, const QString& port) {
    d.Item<QLineEdit>(book_id::kUserEdit)->setText(user);
    d.Item<QLineEdit>(book_id::kIpAddressEdit)->setText(ip);
    d.Item<QLineEdit>(book_id::kCommentEdit)->setText(comment);
    d.Item<QLineEdit>(book_id::kMajorPortEdit)->setText(port);
  }
  // The same steps an operator takes: Add opens the entry fields, the four fields are typed, and
  // OK confirms.
  static void Add(CAddressBookDialog& d, const QString& user, const QString& ip,
                  const QString& comment, const QString& port) {
    d.Command(book_id::kAdd);
    Type(d, user, ip, comment, port);
    d.Command(book_id::kEntryOK);
  }
  static int Row(CAddressBookDialog& d, int list) {
    return d.Item<QListWidget>(list)->currentRow();
  }
  // Writes raw bytes, for files the serializer would not make.
  void Write(const std::vector<std::uint8_t>& bytes) const {
    std::ofstream out(File(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
};

// The four columns, in the order ShownRows returns them.
constexpr int kListIds[4] = {book_id::kUserList, book_id::kIpAddressList, book_id::kCommentList,
                             book_id::kMajorPortList};

// Where each list shows each row (an empty rectangle: not shown), list by list.
std::vector<std::vector<QRect>> ShownRows(CAddressBookDialog& d) {
  std::vector<std::vector<QRect>> out;
  for (int id : kListIds) {
    auto* list = d.Item<QListWidget>(id);
    std::vector<QRect> rows;
    for (int r = 0; r < list->count(); ++r) {
      // Cut to the viewport, a row scrolled out of view gives an empty rectangle; x and width are
      // set to 0 and 1 so lists of different widths compare by top and height alone.
      const QRect at = list->visualItemRect(list->item(r)).intersected(list->viewport()->rect());
      rows.push_back(at.isEmpty() ? QRect() : QRect(0, at.top(), 1, at.height()));
    }
    out.push_back(rows);
  }
  return out;
}

// The four lists show the same rows at the same heights, the current one among them, with no
// scroll bar of their own.
void ExpectListsInLine(CAddressBookDialog& d, const char* when) {
  const auto rows = ShownRows(d);
  for (std::size_t i = 0; i < 4; ++i) {
    auto* list = d.Item<QListWidget>(kListIds[i]);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << when << " list " << i;
    EXPECT_FALSE(list->verticalScrollBar()->isVisible()) << when << " list " << i;
    EXPECT_EQ(list->viewport()->height(), d.Item<QListWidget>(kListIds[0])->viewport()->height())
        << when << " " << i;
    // Every list shows the same rows at the same tops and heights as the user list.
    EXPECT_EQ(rows[i], rows[0]) << when << " list " << i;
    const int current = list->currentRow();
    ASSERT_GE(current, 0) << when;
    // The current row is in view in every list.
    EXPECT_FALSE(rows[i][static_cast<std::size_t>(current)].isNull()) << when << " list " << i;
  }
}

// Opening a missing book creates it empty. The added entry becomes one 400-byte record, and its
// 200-character comment is cut to 127 bytes.
TEST_F(AddressBookTest, AMissingFileIsCreatedAndOneAddedEntryWritesOneRecord) {
  {
    CAddressBookDialog book;
    ASSERT_TRUE(book.OnInitDialog());
    EXPECT_TRUE(std::filesystem::exists(File()));
    EXPECT_EQ(std::filesystem::file_size(File()), 0u);
    // The entry's OK button stays hidden until Add opens an entry.
    EXPECT_FALSE(book.GetDlgItem(book_id::kEntryOK)->isVisibleTo(&book));
    Add(book, "admin", "192.168.0.5", std::string(200, 'c').c_str(), "80");
    EXPECT_EQ(book.m_iUserNumber, 1);
    // After OK the Add button is back, and the new row is current.
    EXPECT_TRUE(book.GetDlgItem(book_id::kAdd)->isVisibleTo(&book));
    EXPECT_EQ(Row(book, book_id::kMajorPortList), 0);
  }
  EXPECT_EQ(std::filesystem::file_size(File()), 400u);
  const auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], (IPRecordEntry{"admin", "192.168.0.5", std::string(127, 'c'), 80}));
}

// An empty user or address, or a port outside 1 to 9999, gives one box and adds nothing. The
// bounds 1 and 9999 themselves are added.
TEST_F(AddressBookTest, AddRefusesEmptyFieldsAndPortsOutOfRange) {
  CAddressBookDialog book;
  ASSERT_TRUE(book.OnInitDialog());
  struct Case {
    const char *user, *ip, *port;
    const char* box;  // nullptr: added
  } cases[] = {
      {"", "1.2.3.4", "80", "User name & ip address cant be empty,try again"},
      {"u", "", "80", "User name & ip address cant be empty,try again"},
      {"u", "1.2.3.4", "0", "Port number can't be out of range 1 ~ 9999,try again"},
      {"u", "1.2.3.4", "10000", "Port number can't be out of range 1 ~ 9999,try again"},
      {"u", "1.2.3.4", "9999", nullptr},
      {"u", "1.2.3.4", "1", nullptr},
  };
  int added = 0;
  for (const Case& c : cases) {
    ClearBoxes();
    Add(book, c.user, c.ip, "", c.port);
    if (c.box) {
      EXPECT_EQ(Boxes(), std::vector<std::string>{c.box}) << c.port;
    } else {
      EXPECT_TRUE(Boxes().empty()) << c.port;
      ++added;
    }
    // The count rises only in the accepted cases, and a refused entry still ends entry mode with
    // SELECT shown again.
    EXPECT_EQ(book.m_iUserNumber, added);
    EXPECT_EQ(book.m_fEntryMode, 0);
    EXPECT_TRUE(book.GetDlgItem(book_id::kSelect)->isVisibleTo(&book));
  }
  // Only the two accepted ports, in the order they were added.
  EXPECT_EQ(book.m_arrMajorPort, (QStringList{"9999", "1"}));
}

TEST_F(AddressBookTest, EditDeleteAndSelectWorkOnTheSelectedRowInAllFourLists) {
  ASSERT_TRUE(SaveIPRecordFile(File(), {{"a", "10.0.0.1", "one", 81},
                                        {"b", "10.0.0.2", "two", 82},
                                        {"c", "10.0.0.3", "three", 83}}));
  {
    CAddressBookDialog book;
    ASSERT_TRUE(book.OnInitDialog());
    EXPECT_EQ(Row(book, book_id::kUserList), 2);  // the last row is selected at opening

    // A selection in one list selects the same row in the other three.
    book.Item<QListWidget>(book_id::kCommentList)->setCurrentRow(0);
    for (int id : {book_id::kUserList, book_id::kIpAddressList, book_id::kCommentList,
                   book_id::kMajorPortList}) {
      EXPECT_EQ(Row(book, id), 0) << id;
    }
    // Edit copies the selected row into the fields and disables the lists until OK.
    book.Command(book_id::kEdit);
    EXPECT_EQ(book.GetDlgItemText(book_id::kIpAddressEdit), "10.0.0.1");
    EXPECT_FALSE(book.GetDlgItem(book_id::kUserList)->isEnabled());
    Type(book, "", "10.9.9.9", "edited", "8000");  // an empty user name is accepted when editing
    book.Command(book_id::kEntryOK);
    EXPECT_TRUE(book.GetDlgItem(book_id::kUserList)->isEnabled());
    EXPECT_EQ(book.Item<QListWidget>(book_id::kIpAddressList)->item(0)->text(), "10.9.9.9");
    // OK writes the edited row back and keeps row 0 selected.
    EXPECT_EQ(Row(book, book_id::kMajorPortList), 0);

    book.Item<QListWidget>(book_id::kUserList)->setCurrentRow(1);
    // Deleting row 1 removes "b" from every list; the row after it, now row 1, becomes the
    // selected one.
    book.Command(book_id::kDelete);
    EXPECT_EQ(book.m_iUserNumber, 2);
    EXPECT_EQ(book.m_arrUser, (QStringList{"", "c"}));
    EXPECT_EQ(Row(book, book_id::kCommentList), 1);

    book.Item<QListWidget>(book_id::kUserList)->setCurrentRow(1);
    // SELECT hands back the selected row's fields and ends the window with kAddressBookSelected.
    book.Command(book_id::kSelect);
    EXPECT_EQ(book.result(), kAddressBookSelected);
    EXPECT_EQ(book.m_strUser, "c");
    EXPECT_EQ(book.m_strIPAddress, "10.0.0.3");
    EXPECT_EQ(book.m_iMajorPort, 83);
  }
  // The changes reach the file whatever ended the window.
  EXPECT_EQ(Entries(), (std::vector<IPRecordEntry>{{"", "10.9.9.9", "edited", 8000},
                                                   {"c", "10.0.0.3", "three", 83}}));
  {
    CAddressBookDialog book;
    ASSERT_TRUE(book.OnInitDialog());
    // The last row is selected at opening, so Delete removes "c". CANCEL ends with 1, and the book
    // is still saved as one 400-byte record.
    book.Command(book_id::kDelete);
    book.Command(book_id::kCancel);
    EXPECT_EQ(book.result(), 1);
  }
  EXPECT_EQ(std::filesystem::file_size(File()), 400u);
}

// In an empty book nothing is selected: Edit and Delete ask for a setting, Select asks for an
// item, and none of them ends the window, so the result stays 0.
TEST_F(AddressBookTest, ActionsWithoutASelectedRowAreRefused) {
  CAddressBookDialog book;
  ASSERT_TRUE(book.OnInitDialog());
  book.Command(book_id::kEdit);
  book.Command(book_id::kDelete);
  book.Command(book_id::kSelect);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Please select a setting", "Please select a setting",
                                               "Please select an item"}));
  EXPECT_EQ(book.result(), 0);
}

TEST_F(AddressBookTest, ACorruptFileClosesTheWindowAndIsLeftByteForByte) {
  std::vector<std::uint8_t> bytes =
      SerializeIPRecords({{"a", "1.1.1.1", "", 80}, {"b", "2.2.2.2", "", 81}});
  bytes[400 + 132] = 0x4D;  // the second record's address check code
  {
    std::ofstream out(File(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  {
    CAddressBookDialog book;
    // A damaged record fails the opening; DoModal gives -1 and the file is not rewritten.
    EXPECT_EQ(book.DoModal(), -1);
  }
  EXPECT_EQ(Bytes(), bytes);
}

// The book is rewritten through a temporary file. When that write fails, the original bytes stay
// and the temporary file is removed.
TEST_F(AddressBookTest, AFailedRewriteKeepsTheOldFileWhole) {
  ASSERT_TRUE(SaveIPRecordFile(File(), {{"a", "10.0.0.1", "", 81}}));
  const auto before = Bytes();
  const auto names = FolderNames();
  std::optional<FileSizeLimit> full;
  {
    CAddressBookDialog book;
    ASSERT_TRUE(book.OnInitDialog());
    Add(book, "b", "10.0.0.2", "", "82");
    full.emplace(kRoomForOneRecord);  // the disk takes the old book, not the new one
  }
  // The limit is lifted only after the window's destructor has tried to save.
  full.reset();
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(FolderNames(), names) << "the temporary file is removed";
}

// A book opened and closed untouched, however the window ends, is not rewritten: the file is
// the same one, not a copy of it put in its place.
TEST_F(AddressBookTest, ABookClosedUntouchedIsNotRewritten) {
  ASSERT_TRUE(SaveIPRecordFile(File(), {{"a", "10.0.0.1", "", 81}}));
  const auto before = Bytes();
  // The inode shows whether the file was replaced: a rewrite through a temporary file and a rename
  // would give a new inode.
  struct stat was {};
  ASSERT_EQ(::stat(File().c_str(), &was), 0);
  // CANCEL, SELECT and a plain close of the dialog, each with no change made.
  const std::function<void(CAddressBookDialog&)> ends[] = {
      [](CAddressBookDialog& d) { d.Command(book_id::kCancel); },
      [](CAddressBookDialog& d) { d.Command(book_id::kSelect); },
      [](CAddressBookDialog& d) { static_cast<QDialog&>(d).reject(); },
  };
  for (const auto& end : ends) {
    {
      CAddressBookDialog book;
      ASSERT_TRUE(book.OnInitDialog());
      end(book);
    }
    struct stat now {};
    ASSERT_EQ(::stat(File().c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(Bytes(), before);
  }
}

// Bytes behind the last whole record are not read; opening and closing the book keeps them,
// and a changed book puts them back behind its records.
TEST_F(AddressBookTest, ARemainderIsKeptWhenTheFileIsRewritten) {
  std::vector<std::uint8_t> bytes =
      SerializeIPRecords({{"a", "1.1.1.1", "", 80}, {"b", "2.2.2.2", "", 81}});
  // Eight bytes, fewer than a record's 400, so they form no record and are not parsed.
  const std::vector<std::uint8_t> rest = {0x12, 0x12, 0x12, 0x12, 'c', 0, 0xFF, 7};
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  Write(bytes);
  {
    CAddressBookDialog book;
    ASSERT_TRUE(book.OnInitDialog());
    // Only the two whole records are read.
    EXPECT_EQ(book.m_iUserNumber, 2);
    book.Command(book_id::kCancel);
  }
  EXPECT_EQ(Bytes(), bytes);
  {
    CAddressBookDialog book;
    ASSERT_TRUE(book.OnInitDialog());
    Add(book, "c", "10.0.0.3", "", "83");
    book.Command(book_id::kCancel);
  }
  std::vector<std::uint8_t> expected = SerializeIPRecords(
      {{"a", "1.1.1.1", "", 80}, {"b", "2.2.2.2", "", 81}, {"c", "10.0.0.3", "", 83}});
  // The remainder goes back after the three records.
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(Bytes(), expected);
}

// Two clients started from one folder: a save under way in the other client (its temporary
// file beside the book) is left alone, and this client's save lands and is not reported failed.
TEST_F(AddressBookTest, ASaveLeavesAnotherClientsSaveUnderWayAlone) {
  ASSERT_TRUE(SaveIPRecordFile(File(), {{"a", "10.0.0.1", "", 81}}));
  // The other client's temporary name; its 200 bytes are half of one record.
  const std::string other = File() + ".tmp";
  const std::vector<std::uint8_t> half = SerializeIPRecords({{"x", "10.9.9.9", "", 99}});
  {
    std::ofstream out(other, std::ios::binary);
    out.write(reinterpret_cast<const char*>(half.data()), 200);
  }
  const auto names = FolderNames();
  {
    CAddressBookDialog book;
    ASSERT_TRUE(book.OnInitDialog());
    Add(book, "b", "10.0.0.2", "", "82");
    book.Command(book_id::kCancel);
  }
  // No failure box: this save did not stop at the other client's file.
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Entries(),
            (std::vector<IPRecordEntry>{{"a", "10.0.0.1", "", 81}, {"b", "10.0.0.2", "", 82}}));
  std::ifstream in(other, std::ios::binary);
  EXPECT_EQ(std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>()),
            std::vector<std::uint8_t>(half.begin(), half.begin() + 200));
  // This save left no file of its own behind.
  EXPECT_EQ(FolderNames(), names);
}

// Ten rows fit with the bar disabled; from eleven rows it is enabled, with the last row index, 10,
// as its maximum.
TEST_F(AddressBookTest, TheScrollBarWorksOnlyWithMoreThanTenEntriesAndMovesAllLists) {
  std::vector<IPRecordEntry> entries;
  for (int i = 0; i < 10; ++i)
    entries.push_back({"u" + std::to_string(i), "10.0.0." + std::to_string(i), "", 80});
  ASSERT_TRUE(SaveIPRecordFile(File(), entries));
  {
    CAddressBookDialog book;
    ASSERT_TRUE(book.OnInitDialog());
    EXPECT_FALSE(book.GetDlgItem(book_id::kScrollBar)->isEnabled());
    Add(book, "u10", "10.0.0.10", "", "80");
    auto* bar = book.Item<QScrollBar>(book_id::kScrollBar);
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_EQ(bar->maximum(), 10);
    struct Step {
      QAbstractSlider::SliderAction action;
      int row;
    } steps[] = {
        {QAbstractSlider::SliderPageStepSub, 5},   {QAbstractSlider::SliderSingleStepSub, 4},
        {QAbstractSlider::SliderPageStepSub, 0},   {QAbstractSlider::SliderPageStepSub, 0},
        {QAbstractSlider::SliderSingleStepAdd, 1}, {QAbstractSlider::SliderPageStepAdd, 6},
        {QAbstractSlider::SliderPageStepAdd, 10}};
    // A page step moves the selection by 5 and a single step by 1, clamped to 0 and 10. From row
    // 10: page up gives 5, line up 4, page up 0 and again 0, line down 1, page down 6, and page
    // down 10 rather than 11.
    for (const Step& s : steps) {
      book.OnVScroll(s.action);
      EXPECT_EQ(Row(book, book_id::kIpAddressList), s.row);
      EXPECT_EQ(Row(book, book_id::kUserList), s.row);
    }
  }
}

TEST_F(AddressBookTest, EntriesNobodyEditedGoBackByteForByte) {
  // Texts that are no UTF-8, bytes after a zero and a field that has no zero.
  std::vector<std::uint8_t> bytes = SerializeIPRecords(
      {{"caf\xe9", "h\xf4te.local", "M\xfcller's recorder", 80}, {"b", "10.0.0.2", "", 81}});
  // A byte after the zero that ends the first user name.
  bytes[4 + 5] = 0x41;
  // The second record's comment field, at 400 + 268, filled to all 128 bytes with no zero.
  std::memset(bytes.data() + 400 + 268, 0xE9, 128);
  Write(bytes);
  {
    CAddressBookDialog book;
    ASSERT_TRUE(book.OnInitDialog());
    // Shown as the characters of the bytes.
    EXPECT_EQ(book.m_arrUser[0], QString::fromUtf8("café"));
    EXPECT_EQ(book.Item<QListWidget>(book_id::kCommentList)->item(0)->text(),
              QString::fromUtf8("Müller's recorder"));
    // Read as 127 characters: the field's last byte is not taken.
    EXPECT_EQ(book.m_arrComment[1], QString(127, QChar(0xE9)));
    book.Command(book_id::kCancel);
    EXPECT_EQ(book.result(), 1);
    EXPECT_TRUE(Boxes().empty());
  }
  // Cancelled untouched, the file keeps every byte, including the bytes after the zero.
  EXPECT_EQ(Bytes(), bytes);
  {
    // Opened for editing and confirmed unchanged, an entry is still what was read.
    CAddressBookDialog book;
    ASSERT_TRUE(book.OnInitDialog());
    // Edit and OK with no change, on each row.
    for (int row : {0, 1}) {
      book.Item<QListWidget>(book_id::kUserList)->setCurrentRow(row);
      book.Command(book_id::kEdit);
      book.Command(book_id::kEntryOK);
    }
    book.Item<QListWidget>(book_id::kUserList)->setCurrentRow(0);
    book.Command(book_id::kSelect);
    EXPECT_EQ(book.m_strUser, "caf\xe9");  // the file's bytes, for the login window
    EXPECT_EQ(book.m_strIPAddress, "h\xf4te.local");
    EXPECT_TRUE(Boxes().empty());
  }
  // Even after edits that changed nothing, every byte is as it was.
  EXPECT_EQ(Bytes(), bytes);
}

// Each edit is capped, at 15 characters for the user and 127 for the others, and each character is
// stored as one byte. A text with a character that has no byte is refused.
TEST_F(AddressBookTest, AnEditTakesNoMoreThanItsFieldAndATextThatCannotBeStoredIsRefused) {
  const QString e1 = QString::fromUtf8("é");
  const QString euro = QString::fromUtf8("€");
  struct Case {
    int edit;
    QString typed;
    std::string stored;   // the field's bytes in the file
    const char* refusal;  // nullptr: added
  } cases[] = {
      {book_id::kUserEdit, e1.repeated(15), std::string(15, '\xe9'), nullptr},
      {book_id::kUserEdit, e1.repeated(16), std::string(15, '\xe9'), nullptr},  // the edit takes 15
      {book_id::kUserEdit, QString::fromUtf8("用户"), "", "cannot store"},
      {book_id::kIpAddressEdit, e1.repeated(127), std::string(127, '\xe9'), nullptr},
      {book_id::kIpAddressEdit, e1.repeated(128), std::string(127, '\xe9'),
       nullptr},  // the edit takes 127
      {book_id::kCommentEdit, QString(126, 'a') + euro, std::string(126, 'a') + "\x80", nullptr},
      {book_id::kCommentEdit, QString(127, 'a') + euro, std::string(127, 'a'), nullptr},
      {book_id::kCommentEdit, QString::fromUtf8("日本"), "", "cannot store"},
  };
  for (const Case& c : cases) {
    // Removed each time, so the book holds only this case's record.
    std::filesystem::remove(File());
    ClearBoxes();
    // A label for failures: the field's id and the first three typed characters.
    const QString label = QString("%1 %2").arg(c.edit).arg(c.typed.left(3));
    std::vector<IPRecordEntry> written;
    {
      CAddressBookDialog book;
      ASSERT_TRUE(book.OnInitDialog());
      book.Command(book_id::kAdd);
      Type(book, "u", "10.0.0.1", "", "80");
      book.Item<QLineEdit>(c.edit)->setText(c.typed);
      // The edit's own limit has already cut the typed text; with 127 'a' plus €, the € is what is
      // cut.
      EXPECT_LE(book.Item<QLineEdit>(c.edit)->text().size(),
                c.edit == book_id::kUserEdit ? 15 : 127);
      book.Command(book_id::kEntryOK);
      if (c.refusal) {
        ASSERT_EQ(Boxes().size(), 1u) << label.toStdString();
        EXPECT_NE(Boxes()[0].find(c.refusal), std::string::npos) << Boxes()[0];
        EXPECT_EQ(book.m_iUserNumber, 0);
        // The entry stays open with what the operator typed.
        EXPECT_TRUE(book.GetDlgItem(book_id::kEntryOK)->isVisibleTo(&book));
        EXPECT_EQ(book.GetDlgItemText(c.edit), c.typed);
        // After a refusal a plain "x" is typed, so the entry can still be added and checked.
        book.SetDlgItemText(c.edit, "x");
        ClearBoxes();
        book.Command(book_id::kEntryOK);
      }
      EXPECT_TRUE(Boxes().empty()) << label.toStdString();
      EXPECT_EQ(book.m_iUserNumber, 1) << label.toStdString();
    }
    const auto bytes = Bytes();
    ASSERT_EQ(bytes.size(), 400u) << label.toStdString();
    // The field's offset in the 400-byte record: user at 4, address at 136, comment at 268, 128
    // bytes each.
    const std::size_t offset = c.edit == book_id::kUserEdit        ? 4
                               : c.edit == book_id::kIpAddressEdit ? 136
                                                                   : 268;
    const std::string expected = c.refusal ? std::string("x") : c.stored;
    std::string field(reinterpret_cast<const char*>(bytes.data() + offset), 128);
    // The stored bytes, padded with zeros to 128.
    EXPECT_EQ(field, expected + std::string(128 - expected.size(), '\0')) << label.toStdString();
  }
}

// A 40-byte user name from the file is shown whole. OK with a changed 40-character text is refused
// under the 15-character limit, while putting back the stored text is accepted and the file is not
// rewritten.
TEST_F(AddressBookTest, AStoredTextLongerThanItsEditIsShownWholeAndRefusedOnlyWhenChangedTooLong) {
  std::vector<std::uint8_t> bytes =
      SerializeIPRecords({{std::string(40, '\xe9'), "10.0.0.1", "", 80}});
  Write(bytes);
  {
    CAddressBookDialog book;
    ASSERT_TRUE(book.OnInitDialog());
    book.Command(book_id::kEdit);
    EXPECT_EQ(book.GetDlgItemText(book_id::kUserEdit), QString(40, QChar(0xE9)));
    book.SetDlgItemText(book_id::kUserEdit, QString(39, QChar(0xE9)) + "x");
    book.Command(book_id::kEntryOK);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Enter no more than 15 characters."});
    EXPECT_TRUE(book.GetDlgItem(book_id::kEntryOK)->isVisibleTo(&book));  // still editing
    book.SetDlgItemText(book_id::kUserEdit, QString(40, QChar(0xE9)));
    book.Command(book_id::kEntryOK);
    // No second box: the unchanged text passes.
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_FALSE(book.GetDlgItem(book_id::kEntryOK)->isVisibleTo(&book));
  }
  EXPECT_EQ(Bytes(), bytes);
}

// Thirty rows in a 700 by 360 window, with texts wider than their columns and an empty name in row
// 0.
TEST_F(AddressBookTest, TheFourListsShowTheSameRowsAtTheSameHeights) {
  // Texts wider than their columns, and an empty user name (an empty row must not be lower).
  std::vector<IPRecordEntry> entries;
  for (int i = 0; i < 30; ++i)
    entries.push_back({"u" + std::to_string(i), "10.0.0." + std::to_string(i), "", 80 + i});
  entries[3].user = std::string(40, 'W');
  entries[5].ip = std::string(127, 'W');
  entries[7].comment = std::string(127, 'W');
  entries[0].user = "";
  ASSERT_TRUE(SaveIPRecordFile(File(), entries));
  CAddressBookDialog book;
  ASSERT_TRUE(book.OnInitDialog());
  book.resize(700, 360);
  book.show();
  // Lets the shown window lay out its lists before they are measured.
  ProcessEvents(3);
  // Under 300 pixels of list height, so not all 30 rows fit and the lists must scroll.
  ASSERT_LT(book.Item<QListWidget>(book_id::kUserList)->viewport()->height(),
            30 * 10);  // not all rows shown
  ExpectListsInLine(book, "opened");

  Add(book, QString(15, 'W'), QString(127, 'W'), QString(127, 'W'), "8000");
  ProcessEvents(3);
  // The added row is row 30, and it is current.
  EXPECT_EQ(Row(book, book_id::kMajorPortList), 30);
  ExpectListsInLine(book, "after ADD");

  for (auto action : {QAbstractSlider::SliderPageStepSub, QAbstractSlider::SliderPageStepSub,
                      QAbstractSlider::SliderSingleStepSub, QAbstractSlider::SliderPageStepSub,
                      QAbstractSlider::SliderPageStepSub, QAbstractSlider::SliderPageStepSub}) {
    book.OnVScroll(action);
    ProcessEvents(2);
    ExpectListsInLine(book, "scrolled");
  }
  // Moving one list's view moves the other three with it.
  book.Item<QListWidget>(book_id::kCommentList)->verticalScrollBar()->setValue(4);
  ProcessEvents(2);
  const auto rows = ShownRows(book);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(rows[i], rows[0]) << i;
  EXPECT_EQ(book.Item<QListWidget>(book_id::kMajorPortList)->verticalScrollBar()->value(), 4);
  book.hide();
}

// A failed save gives one box naming the file and the error, whether the window ends by CANCEL,
// SELECT or a close, and the file keeps its old bytes.
TEST_F(AddressBookTest, ABookThatCannotBeSavedSaysSoHoweverTheWindowEnds) {
  ASSERT_TRUE(SaveIPRecordFile(File(), {{"a", "10.0.0.1", "", 81}}));
  const auto before = Bytes();
  // The reason, and that what the operator typed is not kept.
  const std::string told = "The address book could not be saved in " + File() +
                           ": the write failed (File too large).\n"
                           "The entries added or changed in it are not kept.";
  struct End {
    const char* name;
    std::function<void(CAddressBookDialog&)> act;
  } ends[] = {
      {"CANCEL", [](CAddressBookDialog& d) { d.Command(book_id::kCancel); }},
      {"SELECT", [](CAddressBookDialog& d) { d.Command(book_id::kSelect); }},
      {"closed", [](CAddressBookDialog& d) { static_cast<QDialog&>(d).reject(); }},
  };
  // The disk takes the old book, not the new one.
  std::optional<FileSizeLimit> full(std::in_place, kRoomForOneRecord);
  for (const End& end : ends) {
    ClearBoxes();
    {
      CAddressBookDialog book;
      ASSERT_TRUE(book.OnInitDialog());
      Add(book, "b", "10.0.0.2", "", "82");
      end.act(book);
      // The box is already shown before the window is destroyed.
      EXPECT_EQ(Boxes(), std::vector<std::string>{told}) << end.name;
    }
    // The destructor shows no second box.
    EXPECT_EQ(Boxes().size(), 1u) << end.name;  // told once
    EXPECT_EQ(Bytes(), before) << end.name;
  }
  // With the limit lifted, the same steps save both entries and show nothing.
  full.reset();
  ClearBoxes();
  {
    CAddressBookDialog book;
    ASSERT_TRUE(book.OnInitDialog());
    Add(book, "b", "10.0.0.2", "", "82");
    book.Command(book_id::kCancel);
  }
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(AddressBookTest, ABookThatCannotBeOpenedOrReadSaysSo) {
  // A folder in the file's place: it can be neither read nor created.
  std::filesystem::create_directory(File());
  {
    CAddressBookDialog book;
    // The folder cannot be opened as a book, so DoModal gives -1.
    EXPECT_EQ(book.DoModal(), -1);
  }
  EXPECT_EQ(Boxes(), std::vector<std::string>{"The address book could not be opened in " + File() +
                                              ": it is not a regular file."});
  std::filesystem::remove(File());
  // A pipe nobody reads is refused at once, not waited on.
  ClearBoxes();
  ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
  {
    CAddressBookDialog book;
    EXPECT_EQ(book.DoModal(), -1);
  }
  EXPECT_EQ(Boxes(), std::vector<std::string>{"The address book could not be opened in " + File() +
                                              ": it is not a regular file."});
  std::filesystem::remove(File());
  ClearBoxes();
  std::vector<std::uint8_t> bytes = SerializeIPRecords({{"a", "1.1.1.1", "", 80}});
  // With the first byte zeroed, the one record no longer parses; the book is called damaged, and
  // the file is left untouched.
  bytes[0] = 0;
  Write(bytes);
  {
    CAddressBookDialog book;
    EXPECT_EQ(book.DoModal(), -1);
  }
  EXPECT_EQ(Boxes(), std::vector<std::string>{"The address book in " + File() +
                                              " is damaged. It was left as it is."});
  EXPECT_EQ(Bytes(), bytes);
}

// Another program's lease on the book never given up (a file server sharing the folder): the
// window's thread waits its moment for the break, then the box says that another program holds
// the file, not the kernel's "Resource temporarily unavailable". The book is left as it was.
TEST_F(AddressBookTest, ABookAnotherProgramHoldsIsToldSo) {
  Write(SerializeIPRecords({{"a", "1.1.1.1", "", 80}}));
  const std::vector<std::uint8_t> before = Bytes();
  // Takes a write lease on the book; the test is skipped where the system grants none.
  LeaseHolder lease(File(), F_WRLCK);
  if (!lease.Held()) GTEST_SKIP() << lease.Why();
  const ManualClock clock;
  // Bounds the window thread's wait for the lease to break; the -1 set after the window restores
  // the default.
  plat::SetThreadLeaseWait(plat::kLeaseMomentMs);
  std::atomic<bool> opened{false};
  // The program's clock is carried on while the window's open waits for the break.
  std::thread hand([&] {
    while (!opened.load()) {
      // Each time the lease is breaking, the manual clock moves 50 ms, so the wait runs out
      // without real time passing.
      if (lease.Breaking()) plat::Advance(50);
      std::this_thread::yield();
    }
  });
  int answer = 0;
  {
    CAddressBookDialog book;
    answer = book.DoModal();
  }
  // Stops the hand thread once the window has given up.
  opened = true;
  hand.join();
  plat::SetThreadLeaseWait(-1);
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{"The address book could not be opened in " + File() +
                                     ": the file could not be read (another program holds it)."});
  // The lease is still held, so the window did not take the file.
  EXPECT_TRUE(lease.Held());
  lease.Release();
  EXPECT_EQ(Bytes(), before);
}

// A book that is a link is read and written where the link points; when that fails, the words
// name where it points and why, not the program folder the link stands in.
TEST_F(AddressBookTest, ABookThroughALinkThatFailsSaysWhereItPoints) {
  const std::string elsewhere = folder_.string() + "/elsewhere";
  struct Case {
    const char* name;
    std::string to;  // where the link points
    std::string why;
  };
  // A link into a missing folder, and a link to its own name, which makes a loop. Each message
  // names the target and the system's error.
  const Case cases[] = {
      {"into a missing folder", elsewhere + "/IPRecord.dat",
       "it is a link to " + elsewhere +
           "/IPRecord.dat, where the file could not be made (No such file or directory)"},
      {"a loop", "IPRecord.dat",
       "it is a link to " + File() +
           ", where the file could not be made (Too many levels of symbolic links)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearBoxes();
    // The link is made in the book's place.
    ASSERT_EQ(::symlink(c.to.c_str(), File().c_str()), 0);
    {
      CAddressBookDialog book;
      EXPECT_EQ(book.DoModal(), -1);
    }
    EXPECT_EQ(Boxes(), std::vector<std::string>{"The address book could not be opened in " +
                                                File() + ": " + c.why + "."});
    EXPECT_TRUE(std::filesystem::is_symlink(File()));
    // The failed open made no folder where the link points.
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    std::filesystem::remove(File());
  }
  // Opened through the link; its target's folder goes before the book is saved.
  ClearBoxes();
  std::filesystem::create_directories(elsewhere);
  ASSERT_EQ(::symlink((elsewhere + "/IPRecord.dat").c_str(), File().c_str()), 0);
  // Saved through the link, so the record lands in the target.
  ASSERT_TRUE(SaveIPRecordFile(File(), {{"a", "10.0.0.1", "", 81}}));
  {
    CAddressBookDialog book;
    ASSERT_TRUE(book.OnInitDialog());
    Add(book, "b", "10.0.0.2", "", "82");
    // The target's folder moves away after opening, so the save cannot make its temporary file
    // beside the target.
    std::filesystem::rename(elsewhere, elsewhere + "-moved");
    book.Command(book_id::kCancel);
  }
  EXPECT_EQ(Boxes(), std::vector<std::string>{
                         "The address book could not be saved in " + File() + ": it is a link to " +
                         elsewhere +
                         "/IPRecord.dat, where its temporary file could not be made (No such file "
                         "or directory).\nThe entries added or changed in it are not kept."});
  EXPECT_TRUE(std::filesystem::is_symlink(File()));
  // The moved file still holds one record, so the failed save changed nothing.
  EXPECT_EQ(std::filesystem::file_size(elsewhere + "-moved/IPRecord.dat"), 400u);
}

// The login fields get the entry as the book shows it, with é and ô, while the book's own fields
// keep the file's bytes.
TEST_F(AddressBookTest, TheLoginWindowTakesTheChosenEntryAsTheBookShowsIt) {
  ASSERT_TRUE(SaveIPRecordFile(File(), {{"caf\xe9", "h\xf4te.local", "", 8080}}));
  LoginDialog login;
  // Chooses the only entry as soon as the modal book shows, which lets OnAddressButton return.
  WhenModal<CAddressBookDialog>([](CAddressBookDialog& book) { book.Command(book_id::kSelect); });
  login.OnAddressButton();
  EXPECT_EQ(login.m_strUserText, QString::fromUtf8("café"));
  EXPECT_EQ(login.m_strHostText, QString::fromUtf8("hôte.local"));
  EXPECT_EQ(login.m_strPortText, "8080");
  EXPECT_TRUE(Boxes().empty());
}

}  // namespace

namespace {

// A book with an added entry closed by a shut-down signal: its close writes nothing and shows
// nothing (a full disk or a stalled share would hold that end, or ask a person); the end's save
// step writes the entry, after Setting.ini and within its bound, and a failure there is traced.
TEST_F(AddressBookTest, ABookClosedByASignalIsSavedByTheEndAndShowsNothing) {
  ASSERT_TRUE(SaveIPRecordFile(File(), {{"a", "10.0.0.1", "", 81}}));
  const auto before = Bytes();
  ui::SignalShutdown shutdown;
  ASSERT_TRUE(shutdown.Installed());
  // The signal goes to the process; Underway becomes true once the GUI thread has taken it, so the
  // wait pumps events.
  ASSERT_TRUE(SendShutdownSignal(SIGTERM));
  ASSERT_TRUE(WaitUntil([] { return ui::SignalShutdown::Underway(); }, 5000, PumpEvents));
  {
    CAddressBookDialog book;
    ASSERT_TRUE(book.OnInitDialog());
    Add(book, "b", "10.0.0.2", "", "82");
    static_cast<QDialog&>(book).reject();  // the signal's close of the window on top
    // A close made while the end is under way writes nothing.
    EXPECT_EQ(Bytes(), before);
  }
  EXPECT_EQ(Bytes(), before);
  // The end's save step writes the book and returns 1 here.
  EXPECT_EQ(RunEndStep(EndStep::SaveSettings), 1u);
  // Neither the book nor the end's step shows a box.
  EXPECT_TRUE(Boxes().empty());
  ASSERT_EQ(Entries().size(), 2u);
  EXPECT_EQ(Entries()[1], (IPRecordEntry{"b", "10.0.0.2", "", 82}));
}

}  // namespace
