// The address book: the recorders the operator connects to often (user name, address,
// comment, web port), kept in "IPRecord.dat" in the program folder. Read when the window
// opens; rewritten from the lists when it ends (or, never ended, is destroyed, or the program
// ends with it open), unless the file could not be read. A book that cannot be saved, opened or
// read is reported to the operator.
//
// The file's texts are bytes, shown and edited through the one text codec (ui/TextCodec.h): an
// entry nobody edited goes back exactly as it was read, and an edit takes no more than its
// field holds; a text that cannot be stored is refused with a message and the entry stays open.
//
// The four lists show the same rows at the same heights at all times: one row height for all,
// no horizontal scroll bars (a text wider than its column is cut at the column's edge and shown
// whole in its tool tip) and one vertical position, which the lists share.
#pragma once
#include <QStringList>
#include <string>
#include <vector>

#include "engine/ExitShutdown.h"
#include "session/IPRecordFile.h"
#include "ui/Window.h"

class QListWidget;
class QScrollBar;

// The end code that carries a choice.
constexpr int kAddressBookSelected = 100;

namespace book_id {
constexpr int kUserList = 1232;
constexpr int kIpAddressList = 1233;
constexpr int kScrollBar = 1234;
constexpr int kCommentList = 1235;
constexpr int kMajorPortList = 1242;
constexpr int kUserEdit = 1238;
constexpr int kIpAddressEdit = 1042;
constexpr int kCommentEdit = 1239;
constexpr int kMajorPortEdit = 1240;
constexpr int kAdd = 1118;
constexpr int kDelete = 1117;
constexpr int kSelect = 1029;
constexpr int kEdit = 1119;
constexpr int kCancel = 1;  // the framework's OK id, captioned "CANCEL"
constexpr int kEntryOK = 1244;
}  // namespace book_id

class CAddressBookDialog : public ui::Window {
  Q_OBJECT

 public:
  explicit CAddressBookDialog(QWidget* parent = nullptr);
  ~CAddressBookDialog() override;

  bool OnInitDialog() override;
  void OnOK() override;  // the "CANCEL" button

  void OnAdd();
  void OnEditButton();
  void OnEntryOK();
  void OnDelete();
  void OnSelect();
  void OnSelchange(int list, int row);
  void OnVScroll(int action);  // QAbstractSlider::SliderAction

  // The file's full path (the settings' program folder + "IPRecord.dat").
  static std::string RecordFilePath();

  // Longest texts of the entry fields, in characters (bytes in the codec).
  static constexpr int kUserLimit = 15;
  static constexpr int kTextLimit = static_cast<int>(kIPRecordTextField) - 1;

  // The shown texts of the entries.
  QStringList m_arrUser, m_arrIPAddress, m_arrComment, m_arrMajorPort;
  int m_iUserNumber = 0;
  int m_nCurSel = -1;
  // The entry fields' texts as the file's bytes (SELECT hands them to the login window).
  std::string m_strUser, m_strIPAddress, m_strComment, m_strMajorPort;
  int m_iMajorPort = 0;
  int m_fAddMode = 0;
  int m_fEntryMode = 0;
  bool m_bFileOpen = false;

  // Ends the window: the book is saved first (the operator told if it cannot be).
  void done(int code) override;

 private:
  QListWidget* List(int index) const { return m_lists[index]; }
  void SelectRowEverywhere(int row);
  void ShowEntryMode(bool entry);
  // Adds a row at the end of the four columns and counts it.
  void AppendRow(const IPRecordEntry& entry);
  void SetRowTexts(int row);
  void AfterCountChanged();
  // The bytes of the text in edit `id`: `*read` when the edit still shows it, else the edit's
  // text if it fits `limit`; false (the operator told, the edit focused) if not.
  bool TakeText(int id, const std::string* read, int limit, std::string& out);
  // The entry fields' texts into m_strUser, m_strIPAddress, m_strComment; `row`: the entry
  // being edited (nullptr for a new one).
  bool ReadEntryTexts(const IPRecordEntry* row);
  bool ReadEntryPort(bool& portIsNumber);
  // Rewrites the file once; false when that failed (told to the operator when `tell`).
  bool SaveFile(bool tell);
  // The rows to be saved, once: false when the book was not read or nothing changed.
  bool TakeEdits(std::vector<IPRecordEntry>& entries);
  // The save as an entry of the end's, which owns the rows.
  void LeaveTheSaveToTheEnd();
  static constexpr int kSaveAtTheEndBoundMs = 2000;
  void AlignLists(int value);

  QListWidget* m_lists[4] = {};
  std::vector<IPRecordEntry> m_entries;  // the file's bytes of each row
  std::vector<std::uint8_t> m_rest;      // the file's bytes behind its last whole record
  std::vector<IPRecordEntry> m_loaded;   // the rows as the file gave them
  QScrollBar* m_scroll = nullptr;
  std::string m_path;
  ExitStep m_exitSave;  // armed while the book is open from a file it read
};
