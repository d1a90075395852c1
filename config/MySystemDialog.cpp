#include "config/MySystemDialog.h"

#include <QCloseEvent>
#include <QPushButton>
#include <algorithm>
#include <cstring>
#include <span>

#include "config/PageModel.h"
#include "config/SheetRecorder.h"
#include "core/Messages.h"
#include "core/Model.h"
#include "core/Strings.h"
#include "core/TraceLog.h"
#include "engine/AppRecord.h"
#include "mainwnd/RecorderWindows.h"
#include "platform/endwait.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/messages.h"
#include "session/Command.h"
#include "session/RecorderIdentity.h"
#include "session/SearchList.h"
#include "session/Sections.h"
#include "session/SheetCommands.h"
#include "session/SysCfg.h"
#include "ui/Lifetime.h"

std::uint32_t MySystemDialog::FetchedSections() {
  std::uint32_t mask = 0;
  for (std::uint8_t o = 0; o < SYSCFG_ALL; ++o) {
    if (IsSysCfgSectionFetched(o)) mask |= 1u << o;
  }
  return mask;
}

std::optional<RecorderSession> MySystemDialog::SessionOfTheOpenedRecorder(
    const std::string& action, const std::string& failure, RecorderAnswer* answer) {
  std::optional<RecorderSession> now = SessionFor(m_openedFor);
  const RecorderAnswer who = now ? RecorderAnswer::Confirmed : WhoAnswers(m_openedFor);
  if (answer) *answer = who;
  if (who == RecorderAnswer::NotConfirmed) {
    plat::MessageBox(Hwnd(), failure + "\n" + NotConfirmedNote());
  } else if (who == RecorderAnswer::Another) {
    CloseForOtherRecorder(action);
  }
  return now;
}

void MySystemDialog::CloseForOtherRecorder(const std::string& action) {
  // The sections, snapshots and pages are the other recorder's: nothing of them may reach this
  // one, and the sheet cannot be brought to this recorder's values without losing the edits.
  // The windows opened for the sheet's recorder go first, sending nothing.
  const std::vector<std::string> closed = CloseWindowsOfOtherRecorders();
  const std::string dropped = WhatACloseDrops();
  // Only what the sheet knows: the recorder that answers now may already be another again
  // (or the sheet's own, back), so none is named as the one at the address.
  const std::string change = RecorderChange(m_openedFor, CurrentRecorder());
  std::string text = "Another recorder answered at the address since this sheet was opened for " +
                     m_openedFor.Text() + (change.empty() ? std::string() : " (" + change + ")") +
                     ".\n" + action + " Nothing was sent to the recorder.";
  if (!dropped.empty()) text += "\n" + dropped;
  text += ClosedWindowsText(closed);
  CloseWithCode(0);
  plat::MessageBox(Hwnd(), text);
}

namespace {
// "the page A" or "the pages A, B".
std::string ThePages(const std::vector<std::string>& titles) {
  std::string text = titles.size() == 1 ? "the page " : "the pages ";
  for (std::size_t i = 0; i < titles.size(); ++i) text += (i == 0 ? "" : ", ") + titles[i];
  return text;
}
bool Among(const std::vector<std::string>& titles, const std::string& title) {
  return std::find(titles.begin(), titles.end(), title) != titles.end();
}
}  // namespace

template <class Pick>
std::vector<std::string> MySystemDialog::PageTitles(Pick&& pick) const {
  std::vector<std::string> titles;
  for (int i = 0; i < GetPageCount(); ++i) {
    const ui::PropertyPage* page = GetPage(i);
    if (!page || !page->HasWindow()) continue;
    const std::string title = page->Caption().toStdString();
    if (pick(*page, title) && !Among(titles, title)) titles.push_back(title);
  }
  return titles;
}

std::string MySystemDialog::WhatACloseDrops() const {
  // Only what the sheet knows: the edits the last APPLY left are dropped for certain, and so
  // are those of an opened page whose edit state is no longer the one it was filled with (or
  // the recorder last took whole); a page that cannot tell is named as one that may hold some.
  using Edits = ui::PropertyPage::Edits;
  const std::vector<std::string> left = PageTitles(
      [this](const ui::PropertyPage&, const std::string& t) { return Among(m_leftPages, t); });
  auto editedSo = [this](Edits edits) {
    return [this, edits](const ui::PropertyPage& page, const std::string& t) {
      return !Among(m_leftPages, t) && page.EditsSinceSnapshot() == edits;
    };
  };
  const std::vector<std::string> edited = PageTitles(editedSo(Edits::Some));
  const std::vector<std::string> maybe = PageTitles(editedSo(Edits::Unknown));
  const std::vector<std::string> partly =
      PageTitles([this](const ui::PropertyPage&, const std::string& t) {
        return Among(m_partlyTakenPages, t);
      });
  std::string text;
  auto line = [&text](const std::string& words) { text += (text.empty() ? "" : "\n") + words; };
  if (!left.empty())
    line("Not applied: the edits the recorder did not take at the last APPLY, on " +
         ThePages(left) + ".");
  if (!edited.empty())
    line((left.empty() ? "Not applied: the edits on " : "Nor the edits on ") + ThePages(edited) +
         ".");
  if (!maybe.empty())
    line((left.empty() && edited.empty() ? "Not applied: whatever was edited on "
                                         : "Nor whatever was edited on ") +
         ThePages(maybe) + ".");
  if (!partly.empty())
    line("The recorder holds only part of the settings of " + ThePages(partly) +
         ": of what an APPLY sent, it took some of the requests and not the rest.");
  return text;
}

void MySystemDialog::NoteWhatTheApplyLeft() {
  auto failed = [this](const std::string& title) -> const ApplyFailure* {
    for (const ApplyFailure& f : m_applyRefused) {
      if (f.title == title) return &f;
    }
    if (m_applyStopped && m_applyStopped->title == title) return &*m_applyStopped;
    return nullptr;
  };
  for (int i = 0; i < GetPageCount(); ++i) {
    ui::PropertyPage* page = GetPage(i);
    if (!page || !page->HasWindow()) continue;
    const std::string title = page->Caption().toStdString();
    const ApplyFailure* f = failed(title);
    const bool held = std::any_of(m_applyHeld.begin(), m_applyHeld.end(),
                                  [&title](const auto& h) { return h.first == title; });
    const bool left = f != nullptr || held || Among(m_applyNotSent, title);
    std::erase(m_leftPages, title);
    if (left) m_leftPages.push_back(title);
    std::erase(m_leftEditedPages, title);
    if (left && Among(m_applyEdited, title)) m_leftEditedPages.push_back(title);
    // A page not sent this time holds what it held; one whose step ran through holds it whole.
    if (f && f->partly) {
      if (!Among(m_partlyTakenPages, title)) m_partlyTakenPages.push_back(title);
    } else if (!left) {
      std::erase(m_partlyTakenPages, title);
    }
    // The recorder holds what the page shows: only later edits are the page's own.
    if (!left) page->TakeEditSnapshot();
  }
}

namespace {
constexpr const char* kEditsKeptText =
    "The settings stay on the pages: APPLY sends them once the recorder answers again.";
constexpr const char* kEditsKeptStoppedText =
    "Nothing more was sent: the settings stay on the pages for the next APPLY.";
constexpr const char* kRefusedKeptText =
    "What the recorder refused stays on its page for the next APPLY.";
constexpr const char* kHeldKeptText = "What was not sent stays on its page for the next APPLY.";
}  // namespace

RecorderIdentity SheetRecorderOf(const ui::PropertyPage& page, const RecorderIdentity& alone) {
  if (const auto* sheet = dynamic_cast<const MySystemDialog*>(page.Sheet()))
    return sheet->OpenedFor();
  return alone;
}

ISystemSheet* SystemSheetFactory::NewSystemSheet() {
  auto* sheet = new MySystemDialog(QString::fromLatin1(LoadStr(IDS_SYSTEM_SETTING)));
  // The client's own settings the pages show.
  if (pagemodel::IClient* client = pagemodel::Client()) {
    sheet->m_FilePathPage.m_strRecordPath = client->Settings().m_strRecordPath.Get();
    sheet->m_FilePathPage.m_strSnapshotPath = client->Settings().m_strSnapshotPath.Get();
    sheet->m_FilePathPage.m_strTriggerWavPath = client->Settings().m_strTriggerWavPath.Get();
    sheet->m_GeneralPage.m_nTurboRepeat = client->TurboRepeatStep().load() - 1;
    sheet->m_AlarmPage.m_byAlarmTriggerRecord = client->Settings().m_byAlarmTriggerRecord.load();
    sheet->m_AlarmPage.m_byAlarmAutoSwitchVideo =
        client->Settings().m_byAlarmAutoSwitchVideo.load();
    sheet->m_AlarmTriggerPage.m_byRecord = client->Settings().m_byRetrAlarmRecord.load();
  }
  return sheet;
}

MySystemDialog::MySystemDialog(QString caption, QWidget* parent)
    : CTreePropSheet(std::move(caption), parent),
      m_openedFor(CurrentRecorder()),
      m_fetchedAtOpen(FetchedSections()) {
  AddConfigPages();
  OnCommand(IDC_SHEET_EXIT, [this] { OnClickExit(); });
  OnCommand(IDC_SHEET_APPLY, [this] { OnClickApply(); });
  OnCommand(IDC_SHEET_REBOOT, [this] { OnClickReboot(); });
  OnMessage(WM_SYNCTIMEDONE, [this](plat::WPARAM, plat::LPARAM) { return OnSyncTimeDone(); });
  // A recording picked in the search list: the backup page comes forward with it.
  sl::g_PendingBackup.Clear();
  OnMessage(msg::WM_OPENNETWORKBACKUP, [this](plat::WPARAM, plat::LPARAM) -> plat::LPARAM {
    const int index = GetPageIndex(&m_NetworkBackupPage);
    if (index >= 0 && SetActivePage(index)) SelectPageItem(index);
    return 0;
  });
}

MySystemDialog::~MySystemDialog() {
  StopProgressWorker();
  if (g_lpApp && m_bOpen) g_lpApp->f_SystemDialogOpen.exchange(0);
  // Deleted with the main window (its Qt parent): the record must not keep a dangling sheet.
  if (g_lpApp) g_lpApp->lp_SystemDialog.compare_exchange(this, nullptr);
  // The pages are our members: out of the sheet before they go.
  ForgetPages();
}

int MySystemDialog::AddConfigPages() {
  const std::string id = pagemodel::ProductId();
  std::vector<ui::PropertyPage*> pages;
  if (IsModelFamilyK41(id)) {
    pages = {&m_NetworkPage,    &m_DnsPage,         &m_MailPage,      &m_FtpPage,
             &m_CameraPage,     &m_DevicePage,      &m_DetectionPage, &m_NetworkBackupPage,
             &m_SearchListPage, &m_TimerRecordPage, &m_DatePage,      &m_RecordSettingPage,
             &m_AlarmPage};
    pagemodel::IClient* client = pagemodel::Client();
    if (client && client->Devices().FindSpecialType() == 1) pages.push_back(&m_AlarmListPage);
    for (ui::PropertyPage* p : std::initializer_list<ui::PropertyPage*>{
             &m_GeneralPage, &m_AccountPage, &m_OnlineUserPage, &m_FilePathPage})
      pages.push_back(p);
  } else if (IsModelK40R(id)) {
    pages = {&m_NetworkPage, &m_DnsPage,        &m_MailPage,       &m_FtpPage,
             &m_SntpPage,    &m_AlarmPage,      &m_AlarmListPage,  &m_GeneralPage,
             &m_AccountPage, &m_PeripheralPage, &m_OnlineUserPage, &m_FilePathPage};
  } else if (IsModelK47R(id)) {
    pages = {&m_NetworkPage, &m_DnsPage,        &m_MailPage,      &m_FtpPage,
             &m_SntpPage,    &m_AlarmPage,      &m_AlarmListPage, &m_GeneralPage,
             &m_AccountPage, &m_OnlineUserPage, &m_FilePathPage};
  } else if (IsModelFamilyK44(id)) {
    pages = {&m_NetworkPage, &m_MailPage,    &m_FtpPage,        &m_AlarmPage,
             &m_GeneralPage, &m_AccountPage, &m_OnlineUserPage, &m_FilePathPage};
  }
  for (ui::PropertyPage* p : pages) AddPage(p);
  m_fDeviceTableChanged = 0;
  m_fPeripheralChanged = 0;
  return 1;
}

bool MySystemDialog::CreateSheet(QWidget* mainWindow, const QRect& workArea) {
  SetMainWindow(mainWindow, workArea);
  // A top-level window owned by the main window: the main window runs a modal loop, and only
  // windows it owns take input while it does.
  if (mainWindow) setParent(mainWindow, windowFlags() | Qt::Window);
  const bool ok = Create();
  m_bOpen = true;
  if (g_lpApp) g_lpApp->f_SystemDialogOpen.exchange(1);
  return ok;
}

bool MySystemDialog::OnInitDialog() {
  const bool result = CTreePropSheet::OnInitDialog();
  // The open sheet's job block: progress writers reach the bar through it.
  SetProgressJobBlock(GetProgressJobBlockOfSheet());
  SaveOriginalSetting();

  const int W = width(), H = height();
  const double s = pagemodel::Scale();
  const std::string id = pagemodel::ProductId();
  auto make = [&](int buttonId, int k) {
    auto* b = new QPushButton(QString::fromLatin1(LoadStr(static_cast<unsigned>(buttonId))), this);
    const int left = static_cast<int>(W - k * s);
    const int top = static_cast<int>(H - 27 * s);
    b->setGeometry(left, top, static_cast<int>(80 * s), static_cast<int>(22 * s));
    b->setAutoDefault(false);
    b->show();
    AddControl(buttonId, b);
    return b;
  };
  m_btnExit = make(IDC_SHEET_EXIT, 340);
  if (IsModelFamilyK41(id) || IsModelFamilyK44(id) || IsModelK40R(id) || IsModelK47R(id)) {
    m_btnApply = make(IDC_SHEET_APPLY, 100);
  }
  if (IsModelK40R(id) || IsModelK47R(id)) m_btnReboot = make(IDC_SHEET_REBOOT, 220);
  // No close box: EXIT closes the sheet (a window manager's close acts as EXIT).
  setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                 ~Qt::WindowCloseButtonHint);
  return result;
}

QPushButton* MySystemDialog::SheetButton(int id) const { return Item<QPushButton>(id); }

int MySystemDialog::SaveOriginalSetting() {
  // A new baseline: the sections as the record holds them now, nothing taken from this sheet
  // nor left by an APPLY.
  m_baseline.clear();
  m_takenFromSheet = 0;
  m_unknownSections = 0;
  m_lostSends.clear();
  m_unknownBy.clear();
  m_leftPages.clear();
  m_leftEditedPages.clear();
  m_partlyTakenPages.clear();
  if (pagemodel::IRecorder* recorder = pagemodel::Recorder()) {
    const sect::Device d = recorder->Device();
    const bool newPppoe = UsesNewPppoeBlock(d.productId, d.firmware);
    recorder->WithSections([&](const pagemodel::Sections& sections) {
      for (int o = 0; o < SYSCFG_ALL; ++o) {
        const auto option = static_cast<SysCfgOption>(o);
        const std::span<std::uint8_t> block =
            option == SYSCFG_PPPOE && newPppoe ? sections.pppoeNew : sections[option];
        m_baseline[o].assign(block.begin(), block.end());
      }
    });
  }
  ReadBaseline();
  SaveOriginalVideoSettings();
  return 1;
}

void MySystemDialog::ReadBaseline() {
  if (!pagemodel::Recorder()) return;
  // A view of the baseline as the record's sections are seen, each block at its full size
  // (one the record lacks reads as zeros).
  pagemodel::Sections view;
  for (int o = 0; o < SYSCFG_ALL; ++o) {
    std::vector<std::uint8_t>& block = m_baseline[o];
    if (block.size() < SysCfgSectionSizes[o]) block.resize(SysCfgSectionSizes[o], 0);
    view.block[o] = std::span<std::uint8_t>(block);
  }
  // Either layout of PPPOE reads the block the firmware uses.
  view.pppoeNew = view.block[SYSCFG_PPPOE];
  SaveOriginalNetworkSettings(view);
  SaveOriginalDeviceSettings(view);
  SaveOriginalRecordingSettings(view);
}

void MySystemDialog::BaselineTakes(SysCfgOption option, const std::uint8_t* bytes, std::size_t size,
                                   bool fromSheet) {
  if (option >= SYSCFG_ALL) return;
  m_baseline[option].assign(bytes, bytes + size);
  if (fromSheet) m_takenFromSheet |= 1u << option;
  // The recorder's 200: it holds what was sent, whatever an unanswered send before did.
  m_unknownSections &= ~(1u << option);
  m_lostSends.erase(option);
  m_unknownBy.erase(option);
  ReadBaseline();
}

void MySystemDialog::NoteUnanswered(SysCfgOption option, const std::uint8_t* bytes,
                                    std::size_t size) {
  if (option >= SYSCFG_ALL) return;
  m_unknownSections |= 1u << option;
  // The page whose edit the send carried: the step's own, or the one it sent for.
  if (m_applyRunning && m_applyStep)
    m_unknownBy[option] =
        !m_stepEdited && m_stepFor ? *m_stepFor : m_applyStep->Caption().toStdString();
  std::vector<std::vector<std::uint8_t>>& lost = m_lostSends[option];
  std::vector<std::uint8_t> sent(bytes, bytes + size);
  if (std::find(lost.begin(), lost.end(), sent) == lost.end()) lost.push_back(std::move(sent));
}

int MySystemDialog::DisableSheetButtons() {
  for (QPushButton* b : {m_btnExit, m_btnApply, m_btnReboot}) {
    if (b) b->setEnabled(false);
  }
  return 1;
}

int MySystemDialog::EnableSheetButtons() {
  for (QPushButton* b : {m_btnExit, m_btnApply, m_btnReboot}) {
    if (b) b->setEnabled(true);
  }
  return 1;
}

void MySystemDialog::CloseWithCode(int code) {
  m_nEndCode = code;
  if (!m_bOpen) return;
  m_bOpen = false;
  // The pages' workers are cancelled: nothing they report later opens a window for a sheet
  // that is gone.
  for (int i = 0; i < GetPageCount(); ++i) GetPage(i)->OnSheetClosed();
  // Writers of progress are released and find no sheet any more.
  StopProgressWorker();
  hide();
  if (g_lpApp) g_lpApp->f_SystemDialogOpen.exchange(0);
}

void MySystemDialog::closeEvent(QCloseEvent* event) {
  OnClickExit();
  event->accept();
}

void MySystemDialog::OnClickOK() { CloseWithCode(0); }

void MySystemDialog::OnClickExit() {
  if (!m_bOpen) return;
  // What the sheet held that the recorder does not have is told once the sheet is closed.
  const std::string dropped = WhatACloseDrops();
  CloseWithCode(0);
  if (!dropped.empty())
    plat::MessageBox(Hwnd(),
                     "EXIT closed the configuration sheet: nothing more was sent to the "
                     "recorder.\n" +
                         dropped);
}

void MySystemDialog::Release() {
  CloseSheet();
  DeleteWhenIdle();
}

void MySystemDialog::RecorderAnswered() {
  if (!m_bOpen) return;
  const RecorderAnswer who = WhoAnswers(m_openedFor);
  if (who == RecorderAnswer::NotConfirmed) return;
  if (who == RecorderAnswer::Confirmed) {
    // Its own recorder is back: the pages read what the cut withheld, once the stream runs
    // again (StreamReleased).
    m_bReadsDue = true;
    return;
  }
  const ui::HandlerScope scope(this);
  CloseForOtherRecorder("Its settings were not applied.");
}

void MySystemDialog::StreamReleased() {
  if (!m_bOpen || !m_bReadsDue) return;
  // Still its own recorder, confirmed: another one answering closes the sheet by its own
  // notice, a new cut leaves the reads for the next return.
  if (WhoAnswers(m_openedFor) != RecorderAnswer::Confirmed) return;
  // The stream's request not sent yet: the receiver tells again once it is.
  if (g_lpSession && g_lpSession->f_StreamAwaited.load() != 0) return;
  m_bReadsDue = false;
  TraceLog_Append("sheet: the reads a cut withheld, after the stream's release");
  const ui::HandlerScope scope(this);
  for (int i = 0; i < GetPageCount(); ++i) {
    ui::PropertyPage* page = GetPage(i);
    if (page && page->HasWindow() && m_bOpen) page->OnRecorderConfirmed();
  }
}

void MySystemDialog::OnClickReboot() {
  const std::optional<RecorderSession> session =
      SessionOfTheOpenedRecorder("REBOOT was not sent.", LoadStr(IDS_SEND_COMMAND_FAILED));
  if (!session) return;
  const std::uint64_t sends = SendCount();
  if (!SendReboot(*session)) {
    plat::MessageBox(Hwnd(), WithOutcomeNote(LoadStr(IDS_SEND_COMMAND_TIMEOUT), OutcomeSince(sends),
                                             WhoAnswers(m_openedFor), LastRefusedStatus(),
                                             LastSessionCheckTaken()));
  }
}

template <class Apply>
int MySystemDialog::RunApplyStep(ui::PropertyPage& page, Apply&& apply) {
  m_applyStep = &page;
  m_stepAfterStop = m_applyStop != ApplyEnd::None;
  m_stepSends = SendCount();
  m_stepOutcome.reset();
  m_stepFailure.reset();
  m_stepHeld.reset();
  m_stepTaken = 0;
  m_stepTakenBefore = 0;
  const std::string title = page.Caption().toStdString();
  // The operator's own: an edit since the recorder last took the page whole, or one an earlier
  // APPLY left (set back since, it still goes). A page that only sends again a section another
  // page's unanswered send left unknown is not credited with it.
  const bool edited =
      page.EditsSinceSnapshot() != ui::PropertyPage::Edits::None || Among(m_leftEditedPages, title);
  if (edited && !Among(m_applyEdited, title)) m_applyEdited.push_back(title);
  m_stepEdited = edited;
  m_stepFor.reset();
  const int result = apply();
  // A page the operator did not edit sends only a section another page's unanswered send left
  // unknown: what became of it is that page's, and told under its title.
  const std::string told = !edited && m_stepFor ? *m_stepFor : title;
  // A page is told once: refused, or as what stopped the APPLY, it is not named again as not
  // sent or taken.
  const bool refusedBefore =
      std::any_of(m_applyRefused.begin(), m_applyRefused.end(),
                  [&told](const ApplyFailure& earlier) { return earlier.title == told; });
  const bool toldBefore = refusedBefore || (m_applyStopped && m_applyStopped->title == told);
  if (m_stepHeld && !m_stepFailure) {
    // Nothing of it went out: after a stop its edits wait with the rest, otherwise the box says
    // why it waits.
    if (m_stepAfterStop) {
      if (!Among(m_applyNotSent, told) && !toldBefore) m_applyNotSent.push_back(told);
    } else {
      m_applyHeld.emplace_back(told, *m_stepHeld);
    }
  } else if (m_stepFailure) {
    ApplyFailure f = *m_stepFailure;
    f.title = told;
    f.partly = m_stepTaken > 0 || m_stepTakenBefore > 0;
    // Not taken whole after all (another page's send of its section was taken before).
    std::erase(m_applyTaken, told);
    if (m_stepAfterStop) {
      // Nothing of it went out: its edits wait with the rest.
      if (!Among(m_applyNotSent, told) && !toldBefore) m_applyNotSent.push_back(told);
    } else if (f.Cut()) {
      m_applyStop = ApplyEnd::NotConfirmed;
      m_applyStopped = f;
    } else if (f.outcome == SendOutcome::Busy) {
      m_applyStop = ApplyEnd::Busy;
      m_applyStopped = f;
    } else if (f.outcome == SendOutcome::Refused) {
      // Refused with a status while the session stands: the page keeps its edit, and the later
      // steps go on. A page is told refused once (held in part where any of its steps says so).
      const auto earlier =
          std::find_if(m_applyRefused.begin(), m_applyRefused.end(),
                       [&told](const ApplyFailure& refused) { return refused.title == told; });
      if (earlier == m_applyRefused.end()) {
        m_applyRefused.push_back(f);
      } else {
        earlier->partly = earlier->partly || f.partly;
        // Refusals of two sections: a later 200 of one answers no longer the page's refusal.
        if (earlier->option != f.option) earlier->option = -1;
      }
    } else {
      // No answer (the recorder may have carried it out) or not sent: nothing more goes out.
      m_applyStop = ApplyEnd::NoAnswer;
      m_applyStopped = f;
    }
  } else if (m_stepTaken > 0 && (edited || m_stepFor) && !Among(m_applyTaken, told) &&
             !Among(m_applyNotSent, told) && !toldBefore) {
    // Taken: the page's own edit, or (sent by another page) the section it left unknown, its
    // value set back included.
    m_applyTaken.push_back(told);
  }
  m_applyStep = nullptr;
  return result;
}

template <class Page>
int MySystemDialog::ApplyStep(int (MySystemDialog::*apply)(Page&), Page& page) {
  return RunApplyStep(page, [&] { return (this->*apply)(page); });
}

void MySystemDialog::OnClickApply() {
  m_applyStartSends = SendCount();
  m_stepSends = m_applyStartSends;
  m_applyStop = ApplyEnd::None;
  m_applyRefused.clear();
  m_applyStopped.reset();
  m_applyTaken.clear();
  m_applyEdited.clear();
  m_applyNotSent.clear();
  m_applyHeld.clear();
  // Whatever way this APPLY ends, a step called after it starts afresh.
  struct Running {
    MySystemDialog& sheet;
    explicit Running(MySystemDialog& s) : sheet(s) { sheet.m_applyRunning = true; }
    ~Running() {
      sheet.m_applyRunning = false;
      sheet.m_applyStop = ApplyEnd::None;
      sheet.m_applyStep = nullptr;
      sheet.m_stepOutcome.reset();
      sheet.m_stepFailure.reset();
      sheet.m_stepHeld.reset();
      sheet.m_applyRefused.clear();
      sheet.m_applyStopped.reset();
      sheet.m_applyTaken.clear();
      sheet.m_applyEdited.clear();
      sheet.m_applyNotSent.clear();
      sheet.m_applyHeld.clear();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
  } running(*this);
  // 0. Only to the recorder the sheet was opened for, confirmed.
  RecorderAnswer answer = RecorderAnswer::Confirmed;
  const std::optional<RecorderSession> session = SessionOfTheOpenedRecorder(
      "APPLY was refused.",
      std::string(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED)) + "\n" + kEditsKeptText, &answer);
  if (!session) {
    m_lastApplyEnd =
        answer == RecorderAnswer::Another ? ApplyEnd::OtherRecorder : ApplyEnd::NotConfirmed;
    return;
  }
  if ((FetchedSections() & m_fetchedAtOpen) != m_fetchedAtOpen) {
    // Another recorder answered in between: the record no longer vouches for the sections the
    // sheet holds, and no send of them would go out. The edits stay on screen.
    plat::MessageBox(
        Hwnd(),
        "Another recorder answered at the address since this sheet was opened. Nothing was sent to the "
        "recorder: close the sheet with EXIT and open it again to apply the settings.");
    m_lastApplyEnd = ApplyEnd::SectionsLost;
    return;
  }
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  const std::string id = pagemodel::ProductId();
  // 1. PPPoE needs DDNS. The K44R family has no DDNS page and never sends the network page,
  //    so the check would only block its APPLY for good. The pages are checked here; the network
  //    page's step also waits until the recorder holds DDNS on (ApplyNetworkPage).
  if (!IsModelFamilyK44(id)) {
    std::uint8_t ipType = 0;
    int ddns = 0;
    if (m_NetworkPage.HasWindow()) {
      ipType = g_byNetworkIpType;
    } else if (recorder) {
      recorder->WithSections([&](const pagemodel::Sections& sections) {
        sect::IpSection ip;
        if (sect::IpSection::Decode(sections.Data(SYSCFG_IP), sect::IpSection::kSize, ip))
          ipType = ip.ipType;
      });
    }
    if (m_DnsPage.HasWindow()) {
      ddns = m_DnsPage.m_bDdnsEnable;
    } else if (recorder) {
      recorder->WithSections([&](const pagemodel::Sections& sections) {
        sect::SmtpSection smtp;
        if (sect::SmtpSection::Decode(sections.Data(SYSCFG_SMTP), sect::SmtpSection::kSize, smtp))
          ddns = smtp.ddnsEnable;
      });
    }
    if (ipType == 1 && ddns == 0) {
      plat::MessageBox(Hwnd(), LoadStr(IDS_PPPOE_NEEDS_DDNS));
      m_lastApplyEnd = ApplyEnd::Blocked;
      return;
    }
  }
  // The checks of every opened page come before anything is sent: a page whose values do not
  // pass stays in front and nothing goes out.
  for (int i = 0; i < GetPageCount(); ++i) {
    ui::PropertyPage* page = GetPage(i);
    if (page->HasWindow() && !page->UpdateData(true)) {
      SetActivePage(i);
      SelectPageItem(i);
      m_lastApplyEnd = ApplyEnd::CheckFailed;
      return;
    }
  }
  // 2. The apply steps in their order. A request refused with a status keeps its page's edit
  //    and the later steps go on; one answered busy, not answered or not sent, or a cut, stops
  //    the APPLY: the later steps send nothing.
  ApplyStep(&MySystemDialog::ApplyAccountPage, m_AccountPage);
  RunApplyStep(m_AlarmPage, [&] { return ApplyAlarmPage(m_AlarmPage, m_AlarmTriggerPage); });
  ApplyStep(&MySystemDialog::ApplyMailPage, m_MailPage);
  ApplyStep(&MySystemDialog::ApplyFtpPage, m_FtpPage);
  ApplyStep(&MySystemDialog::ApplyDevicePage, m_DevicePage);
  ApplyStep(&MySystemDialog::ApplyDetectionPage, m_DetectionPage);
  ApplyStep(&MySystemDialog::ApplyCameraPage, m_CameraPage);
  ApplyStep(&MySystemDialog::ApplyDnsPage, m_DnsPage);
  if (IsModelK40R(id) || IsModelK47R(id)) {
    ApplyStep(&MySystemDialog::ApplyPeripheralPage, m_PeripheralPage);
    ApplyStep(&MySystemDialog::ApplySntpPage, m_SntpPage);
  }
  if (m_GeneralPage.HasWindow()) {
    m_GeneralPage.UpdateData(true);
    if (IsModelFamilyK41(id) || IsModelK40R(id))
      ApplyStep(&MySystemDialog::ApplyGeneralPage, m_GeneralPage);
  }
  if (IsModelFamilyK41(id)) {
    ApplyStep(&MySystemDialog::ApplyTimerRecordPage, m_TimerRecordPage);
    ApplyStep(&MySystemDialog::ApplyDvrDatePage, m_DatePage);
    ApplyStep(&MySystemDialog::ApplyDvrRecordPage, m_RecordSettingPage);
  }
  int networkChanged = 0;
  if (!IsModelFamilyK44(id))
    networkChanged = ApplyStep(&MySystemDialog::ApplyNetworkPage, m_NetworkPage);
  // A network change cuts the connection by itself once it was taken; a cut otherwise, with no
  // step left to tell it, keeps the sheet as one during a step does.
  if (m_applyStop == ApplyEnd::None && !networkChanged && !session->StillConfirmed()) {
    m_applyStop = ApplyEnd::NotConfirmed;
    ApplyFailure cut;
    cut.who = RecorderAnswer::NotConfirmed;
    m_applyStopped = cut;
  }
  // 3. The recorder restarts its network (a pause that gives way to the program's end).
  if (networkChanged) plat::PauseUnlessTheEnd(3000);
  // 4, 5. The client's own settings and folders, whatever the recorder answered: they are the
  //    client's, not the recorder's.
  StoreClientSettings();
  // 7, 8. The device table follows the peripherals or the channels' RS-485 devices the
  //    recorder took.
  if (m_fPeripheralChanged) RebuildControlTableFromPeri();
  if (m_fDeviceTableChanged) RebuildControlTableFromRs485();
  NoteWhatTheApplyLeft();
  if (m_applyStop == ApplyEnd::None && m_applyRefused.empty() && m_applyHeld.empty()) {
    m_lastApplyEnd = ApplyEnd::Closed;
    CloseWithCode(3);
    return;
  }
  // Something was kept: the sheet stays open with it for the next APPLY, and one box tells the
  // whole APPLY.
  m_lastApplyEnd = m_applyStop != ApplyEnd::None ? m_applyStop
                   : !m_applyRefused.empty()     ? ApplyEnd::Refused
                                                 : ApplyEnd::Held;
  plat::MessageBox(Hwnd(), ApplyReport());
}

MySystemDialog::ApplyFailure MySystemDialog::FailureSince(std::uint64_t sends) const {
  ApplyFailure f;
  f.outcome = OutcomeSince(sends);
  // A step that failed after an earlier request was answered sent nothing of its own.
  if (f.outcome == SendOutcome::Answered) f.outcome = SendOutcome::NotSent;
  f.status = LastRefusedStatus();
  f.sessionStands = LastSessionCheckTaken();
  f.who = WhoAnswers(m_openedFor);
  return f;
}

std::optional<RecorderSession> MySystemDialog::ApplySession() {
  // Every request of APPLY goes out on this thread, one at a time, and none after one answered
  // busy or not answered: the last one sent in this APPLY tells (a step that sends its requests
  // before it tells its failure is held here). A session the recorder refused is cut, and
  // SessionFor gives none.
  if (m_applyRunning && m_applyStop == ApplyEnd::None) {
    const SendOutcome last = OutcomeSince(m_applyStartSends);
    if (last == SendOutcome::Busy)
      m_applyStop = ApplyEnd::Busy;
    else if (last == SendOutcome::Unanswered)
      m_applyStop = ApplyEnd::NoAnswer;
  }
  if (m_applyStop != ApplyEnd::None) return std::nullopt;
  return SessionFor(m_openedFor);
}

bool MySystemDialog::TakenBefore(SysCfgOption option, const std::uint8_t* bytes,
                                 std::size_t size) const {
  if (option >= SYSCFG_ALL || (m_takenFromSheet & (1u << option)) == 0 || Unknown(option))
    return false;
  const auto taken = m_baseline.find(option);
  if (taken == m_baseline.end() || taken->second.size() != size ||
      std::memcmp(taken->second.data(), bytes, size) != 0)
    return false;
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  if (!recorder) return false;
  const sect::Device d = recorder->Device();
  const bool newPppoe = option == SYSCFG_PPPOE && UsesNewPppoeBlock(d.productId, d.firmware);
  bool holds = false;
  recorder->WithSections([&](const pagemodel::Sections& sections) {
    const std::span<std::uint8_t> block = newPppoe ? sections.pppoeNew : sections[option];
    holds = block.size() == size && std::memcmp(block.data(), bytes, size) == 0;
  });
  return holds;
}

bool MySystemDialog::SendApplySection(SysCfgOption option, const std::uint8_t* bytes,
                                      std::size_t size) {
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  // The recorder holds these bytes from an earlier APPLY of this sheet: nothing to send.
  if (recorder && TakenBefore(option, bytes, size)) {
    ++m_stepTakenBefore;
    return true;
  }
  // A page the operator did not edit sends a section only because another page's send of it
  // got no answer: its step is that page's.
  if (m_applyRunning && m_applyStep && !m_stepEdited && !m_stepFor && Unknown(option)) {
    const auto by = m_unknownBy.find(option);
    if (by != m_unknownBy.end()) m_stepFor = by->second;
  }
  const std::uint64_t sends = SendCount();
  const std::optional<RecorderSession> session = ApplySession();
  if (!recorder || !session ||
      !SetSysCfgSection(*session, option, bytes, static_cast<std::uint32_t>(size), 0)) {
    // Read now: a later request of the step would hide what this one's reply said.
    ApplyFailure f = FailureSince(sends);
    f.option = option;
    if (f.outcome == SendOutcome::Unanswered) NoteUnanswered(option, bytes, size);
    if (!m_stepOutcome) m_stepOutcome = f;
    return false;
  }
  RecordTakes(*recorder, option, bytes, size);
  BaselineTakes(option, bytes, size, true);
  if (m_applyRunning && m_applyStep) {
    // The recorder holds the section as this page's step sent it: an earlier refusal of that
    // section in this APPLY, told under the same page, is answered.
    const std::string told =
        !m_stepEdited && m_stepFor ? *m_stepFor : m_applyStep->Caption().toStdString();
    std::erase_if(m_applyRefused, [&](const ApplyFailure& refused) {
      return refused.title == told && refused.option == option;
    });
  }
  ApplyTaken();
  return true;
}

void MySystemDialog::RecordTakes(pagemodel::IRecorder& recorder, SysCfgOption option,
                                 const std::uint8_t* bytes, std::size_t size) {
  // The newer PPPoE layout has a block of its own beside the older one.
  const sect::Device d = recorder.Device();
  const bool newPppoe = option == SYSCFG_PPPOE && UsesNewPppoeBlock(d.productId, d.firmware);
  recorder.WithSections([&](const pagemodel::Sections& sections) {
    const std::span<std::uint8_t> block = newPppoe ? sections.pppoeNew : sections[option];
    std::memcpy(block.data(), bytes, std::min(size, block.size()));
  });
}

void MySystemDialog::ApplyTaken() {
  if (m_applyRunning && m_applyStep) ++m_stepTaken;
}

void MySystemDialog::ApplyStepHeld(const std::string& reason) {
  if (m_applyRunning && m_applyStep) {
    m_stepHeld = reason;
    return;
  }
  // A step called alone: its box now.
  plat::MessageBox(Hwnd(), "Not sent: " + reason + "\n" + kHeldKeptText);
}

void MySystemDialog::ApplyStepFailed(const std::string& failure) {
  ApplyFailure f = m_stepOutcome ? *m_stepOutcome : FailureSince(m_stepSends);
  m_stepOutcome.reset();
  f.failure = failure;
  if (m_applyRunning && m_applyStep) {
    // The page's first failure is told, at the APPLY's end.
    if (!m_stepFailure) m_stepFailure = f;
    return;
  }
  // A step called alone: its box now.
  m_stepSends = SendCount();
  if (f.outcome == SendOutcome::Refused && !f.Cut())
    m_applyRefused = {f};
  else
    m_applyStopped = f;
  const std::string text = ApplyReport();
  m_applyRefused.clear();
  m_applyStopped.reset();
  plat::MessageBox(Hwnd(), text);
}

std::string MySystemDialog::ApplyReport() const {
  const ApplyFailure* first = !m_applyRefused.empty() ? &m_applyRefused.front()
                              : m_applyStopped        ? &*m_applyStopped
                                                      : nullptr;
  std::string text = first ? first->failure : std::string();
  auto line = [&text](const std::string& words) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += words;
  };
  auto told = [&line](const ApplyFailure& f) {
    std::string words = OutcomeNote(f.outcome, f.who, f.status, f.sessionStands);
    if (!f.title.empty()) words = f.title + ": " + words;
    if (f.partly)
      words +=
          " The recorder took the page's other requests, so it holds part of the page's "
          "settings until an APPLY sends the rest.";
    line(words);
  };
  auto pages = [](const std::vector<std::string>& titles) {
    std::string list;
    for (std::size_t i = 0; i < titles.size(); ++i) list += (i == 0 ? " " : ", ") + titles[i];
    return list + ".";
  };
  bool cut = false;
  for (const ApplyFailure& f : m_applyRefused) {
    told(f);
    cut = cut || f.Cut();
  }
  if (m_applyStopped) {
    told(*m_applyStopped);
    cut = cut || m_applyStopped->Cut();
  }
  for (const auto& [title, reason] : m_applyHeld) line(title + ": not sent: " + reason);
  if (!m_applyTaken.empty())
    line("The recorder took everything this APPLY sent of:" + pages(m_applyTaken));
  if (!m_applyNotSent.empty()) line("Not sent:" + pages(m_applyNotSent));
  if (cut)
    line(kEditsKeptText);
  else if (m_applyStopped)
    line(kEditsKeptStoppedText);
  else if (!m_applyRefused.empty())
    line(kRefusedKeptText);
  else
    line(kHeldKeptText);
  return text;
}

void MySystemDialog::StoreClientSettings() {
  pagemodel::IClient* client = pagemodel::Client();
  if (!client) return;
  if (m_FilePathPage.HasWindow()) {
    client->Settings().m_strRecordPath.Set(m_FilePathPage.m_strRecordPath);
    client->Settings().m_strSnapshotPath.Set(m_FilePathPage.m_strSnapshotPath);
    client->Settings().m_strTriggerWavPath.Set(m_FilePathPage.m_strTriggerWavPath);
    // The two folders exist from now on, and the paths are kept in Setting.ini at once.
    for (const std::string& folder :
         {m_FilePathPage.m_strRecordPath, m_FilePathPage.m_strSnapshotPath}) {
      if (!folder.empty()) plat::CreateDirectories(folder);
    }
    client->Settings().SaveSettingOrTell(Hwnd());
  }
  client->Settings().m_byAlarmTriggerRecord = m_AlarmPage.m_byAlarmTriggerRecord;
  client->Settings().m_byAlarmAutoSwitchVideo = m_AlarmPage.m_byAlarmAutoSwitchVideo;
  // A turbo list left without a choice keeps the step.
  if (m_GeneralPage.m_nTurboRepeat >= 0 && m_GeneralPage.m_nTurboRepeat < 30) {
    client->TurboRepeatStep() = static_cast<std::uint8_t>(m_GeneralPage.m_nTurboRepeat + 1);
  }
  // Recordings: the backup folder picked, the search list's choices changed.
  if (m_NetworkBackupPage.HasWindow() && m_NetworkBackupPage.m_bFolderChosen) {
    client->Settings().m_strNetworkFileDirectory.Set(m_NetworkBackupPage.m_strFolder);
  }
  if (m_SearchListPage.HasWindow()) {
    CEventPage& list = m_SearchListPage;
    if (list.m_bTypeChanged && list.m_nListType >= 0) {
      client->Settings().m_bySearchListType = static_cast<std::uint8_t>(list.m_nListType);
    }
    if (list.m_bHddChanged && list.m_nHddIndex >= 0 &&
        list.m_byIndexToHdd[static_cast<std::size_t>(list.m_nHddIndex) & 0xFF] != 0xFF) {
      client->Settings().m_wSearchListHDD =
          list.m_byIndexToHdd[static_cast<std::size_t>(list.m_nHddIndex) & 0xFF];
    }
    if (list.m_bMaxChanged)
      client->Settings().m_wSearchListMaxNumber = static_cast<std::uint16_t>(list.m_nMaxListNumber);
  }
}
