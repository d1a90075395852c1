// The configuration sheet "System setting": every configuration page of the client, the
// pages that fit the connected model in its tree, and EXIT, APPLY and REBOOT. APPLY runs one
// apply step per page in a fixed order; each acts only when its page has a window (the
// operator opened it) and sends only what changed.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/AccountPropertyPage.h"
#include "config/AlarmDataPage.h"
#include "config/AlarmPropertyPage.h"
#include "config/CAlarmTriggerPage.h"
#include "config/CDNSPage.h"
#include "config/CEventPage.h"
#include "config/CK4RPeripheral.h"
#include "config/COnlineUserPage.h"
#include "config/CPeripheralPage.h"
#include "config/CSNTPPage.h"
#include "config/CScheduleRecordPage.h"
#include "config/CSetZududCmdPage.h"
#include "config/CameraPage.h"
#include "config/DVRDatePage.h"
#include "config/DVRRecordPage.h"
#include "config/DetectionPage.h"
#include "config/DevicePage.h"
#include "config/DownloadFilePage.h"
#include "config/FTPPropertyPage.h"
#include "config/MailPropertyPage.h"
#include "config/NetworkConfigPage.h"
#include "config/NetworkSnapshot.h"
#include "config/RecordPage.h"
#include "config/TimerRecordPage.h"
#include "config/ToolBoxPropertyPage.h"
#include "config/TreePropSheet.h"
#include "mainwnd/SystemSheet.h"
#include "session/Command.h"
#include "session/RecorderIdentity.h"
#include "session/SysCfg.h"

class QPushButton;
namespace pagemodel {
class IRecorder;
struct Sections;
}  // namespace pagemodel

enum SystemSheetButton : int {
  IDC_SHEET_EXIT = 8000,
  IDC_SHEET_APPLY = 8001,
  IDC_SHEET_REBOOT = 8002
};

class MySystemDialog : public CTreePropSheet, public ISystemSheet {
  Q_OBJECT

 public:
  explicit MySystemDialog(QString caption = QStringLiteral("System setting"),
                          QWidget* parent = nullptr);
  ~MySystemDialog() override;

  // ---- ISystemSheet ----
  bool CreateSheet(QWidget* mainWindow, const QRect& workArea) override;
  bool IsSheetOpen() const override { return m_bOpen; }
  void CloseSheet() override { OnClickOK(); }
  std::string WhatACloseDrops() const override;
  void RecorderAnswered() override;
  void StreamReleased() override;
  // Closes now; deleted once no handler of the sheet, its pages or their dialogs runs.
  void Release() override;

  int AddConfigPages();
  int SaveOriginalSetting();
  void OnClickApply();
  // Closes the sheet (CloseSheet: the main window's closes, which tell what was dropped
  // themselves).
  void OnClickOK();
  // EXIT, and a window manager's close: closes the sheet, and a box then names what the close
  // dropped (WhatACloseDrops), when anything.
  void OnClickExit();
  void OnClickReboot();
  int DisableSheetButtons();
  int EnableSheetButtons();

  // The apply steps, in the order APPLY runs them. Each does nothing for a page without a
  // window.
  int ApplyAccountPage(AccountPropertyPage& page);
  int ApplyAlarmPage(AlarmPropertyPage& page, CAlarmTriggerPage& retr);
  int ApplyMailPage(MailPropertyPage& page);
  int ApplyFtpPage(FTPPropertyPage& page);
  int ApplyDevicePage(DevicePage& page);
  int ApplyDetectionPage(DetectionPage& page);
  int ApplyCameraPage(CameraPage& page);
  int ApplyDnsPage(CDNSPage& page);
  int ApplyPeripheralPage(CPeripheralPage& page);
  int ApplySntpPage(CSNTPPage& page);
  int ApplyGeneralPage(ToolBoxPropertyPage& page);
  int ApplyTimerRecordPage(TimerRecordPage& page);
  int ApplyDvrDatePage(DVRDatePage& page);
  int ApplyDvrRecordPage(DVRRecordPage& page);
  int ApplyNetworkPage(NetworkConfigPage& page);

  // The time-server page's "Sync Time" ended: its choice goes into a copy of the SNTP section,
  // sent when it changed; once the recorder took it (or nothing changed) the record's copy and
  // the sheet's snapshot hold the choice.
  plat::LPARAM OnSyncTimeDone();
  // The video-setting page's step (its page is never added, so nothing calls it): 1 when the
  // picture size or the video type changed.
  int ApplyVideoSettingPage(CSetZududCmdPage& page);

  // The recorder the sheet was opened for (the record's identity when it was made).
  const RecorderIdentity& OpenedFor() const { return m_openedFor; }

  // How the last APPLY ended (tests). OtherRecorder: another recorder answered since the sheet
  // opened; nothing was sent and the sheet closed with a message naming the pages not applied.
  // SectionsLost: the recorder is the sheet's, but another answered in between and the record no
  // longer holds the sections the sheet opened with; nothing was sent, the sheet stays open.
  // NotConfirmed: the connection was cut and no recorder has said who it is since (before or
  // during the APPLY); what was not sent stays on the pages and the sheet stays open.
  // Busy: a request of the APPLY was answered with the recorder's busy reply (202); nothing
  // was sent after it, and the sheet stays open with the edits the recorder did not take.
  // NoAnswer: a request of the APPLY got no answer (a 401 whose check got none among them) or
  // was not sent while the session stands: as Busy.
  // Refused: every step ran, and the recorder refused one or more requests with another status
  // (a 401 whose check of its session was answered 200 among them): the sheet stays open with
  // the refused pages' edits.
  // Held: every step ran and nothing was refused, but a page that needs another page's edit in
  // what the recorder holds was not sent (PPPoE needs DDNS on, DDNS off needs the recorder off
  // PPPoE): the sheet stays open with it.
  enum class ApplyEnd {
    None,
    Blocked,
    CheckFailed,
    Closed,
    OtherRecorder,
    SectionsLost,
    NotConfirmed,
    Busy,
    NoAnswer,
    Refused,
    Held
  };
  ApplyEnd LastApplyEnd() const { return m_lastApplyEnd; }
  // A step of APPLY failed (GUI thread, after its request): `failure` is its own text, and what
  // the reply said is read from the request (refused with its status, its session refused and
  // the recorder asked again, busy, no answer so it may have been applied, nothing sent). A
  // request refused with a status keeps its page's edit and the later steps go on; a busy reply,
  // no answer, nothing sent or a cut stops the APPLY: the later steps send nothing. The page's
  // first failure is the one told. Within an APPLY nothing is shown here: its end shows one box
  // for the whole APPLY (ApplyReport). Called alone, outside an APPLY, it shows its box at once.
  void ApplyStepFailed(const std::string& failure);
  // The session an apply step sends in (GUI thread, read just before the send): the sheet's
  // recorder's, confirmed (SessionFor), and nothing once a request of this APPLY was answered
  // busy or got no answer: the later steps then send nothing and their edits wait for the next
  // APPLY. A request refused with another status stops nothing.
  std::optional<RecorderSession> ApplySession();
  // Sends `bytes` as the section `option` in ApplySession's session. The record's copy of the
  // section and the sheet's baseline of it take them only once the recorder answered 200, so a
  // section answered busy, refused, cut or never sent stays as the recorder has it, and the next
  // APPLY lays the page's edits over it again and sends them. Bytes the recorder already took
  // from this sheet as that section, and that the record still holds, are not sent again: true
  // at once. False when the recorder did not take it (the caller tells ApplyStepFailed).
  bool SendApplySection(SysCfgOption option, const std::uint8_t* bytes, std::size_t size);
  // The recorder answered 200 to `bytes` as the section `option`: the record's copy is the
  // recorder's again.
  static void RecordTakes(pagemodel::IRecorder& recorder, SysCfgOption option,
                          const std::uint8_t* bytes, std::size_t size);
  // A request of this APPLY's current step the recorder answered 200. The box of an APPLY that
  // kept anything names as taken the pages (their titles in the sheet's tree, each once) the
  // operator edited whose every request of this APPLY the recorder took; a page not edited that
  // only sent again a section another page's unanswered send left unknown is never named: what
  // became of that send (taken, refused, not sent) is told under the page whose edit it carried.
  // A section the recorder refused earlier in the APPLY and took afterwards for the same page (a
  // page's own send after another page's re-send of it) is that page's no longer refused.
  void ApplyTaken();
  // The current step's page is not sent because it needs another page's edit that the recorder
  // does not hold: `reason` says which. Its edits stay on the page; the APPLY's box names it as
  // not sent with the reason. Called alone, outside an APPLY, it shows its box at once.
  void ApplyStepHeld(const std::string& reason);
  // A request of the section got no answer (or its refusal was followed by a check of the
  // session that got none): the recorder may have carried it out, so what it holds of the
  // section is unknown until it answers 200 to a send of it. Until then every apply step whose
  // page writes the section sends it, its values equal to the baseline or not.
  bool Unknown(SysCfgOption option) const {
    return option < SYSCFG_ALL && (m_unknownSections & (1u << option)) != 0;
  }
  // A send of the section `option` got no answer: the section is unknown (Unknown), and the
  // recorder may hold `bytes` as it until it answers 200 to a send of the section.
  void NoteUnanswered(SysCfgOption option, const std::uint8_t* bytes, std::size_t size);
  // Whether a send of the unknown section `option` that got no answer asked for what `asks`
  // finds in its bytes: the recorder may hold that although the record's copy (which only a
  // 200 moves) says otherwise.
  template <class Asks>
  bool LostSendAsked(SysCfgOption option, Asks&& asks) const {
    if (!Unknown(option)) return false;
    const auto lost = m_lostSends.find(option);
    if (lost == m_lostSends.end()) return false;
    for (const std::vector<std::uint8_t>& bytes : lost->second) {
      if (asks(bytes.data(), bytes.size())) return true;
    }
    return false;
  }
  // The end code of the last close: 0 EXIT, 3 APPLY.
  int EndCode() const { return m_nEndCode; }
  QPushButton* SheetButton(int id) const;

  // The pages, as members of the sheet (constructed in this order).
  NetworkConfigPage m_NetworkPage;
  MailPropertyPage m_MailPage;
  FTPPropertyPage m_FtpPage;
  AccountPropertyPage m_AccountPage;
  CPeripheralPage m_PeripheralPage;
  ToolBoxPropertyPage m_GeneralPage;
  RecordPage m_FilePathPage;
  AlarmPropertyPage m_AlarmPage;
  CK4RPeripheral m_K4RPeripheralPage;
  CAlarmTriggerPage m_AlarmTriggerPage;
  COnlineUserPage m_OnlineUserPage;
  CScheduleRecordPage m_ScheduleRecordPage;
  AlarmDataPage m_AlarmListPage;
  CSetZududCmdPage m_VideoSettingPage;
  CSNTPPage m_SntpPage;
  CDNSPage m_DnsPage;
  DevicePage m_DevicePage;
  DetectionPage m_DetectionPage;
  CameraPage m_CameraPage;
  DownloadFilePage m_NetworkBackupPage;
  CEventPage m_SearchListPage;
  TimerRecordPage m_TimerRecordPage;
  DVRDatePage m_DatePage;
  DVRRecordPage m_RecordSettingPage;

  int m_fDeviceTableChanged = 0;
  int m_fPeripheralChanged = 0;

  // What each page compares with: its values as the recorder holds them, read from the sheet's
  // baseline of the sections (m_baseline below). The baseline is the sections as the sheet
  // opened, and a section's advances to the bytes the sheet sent once the recorder answered
  // them 200 (and to the time-server choice Sync Time wrote), never otherwise; the values below
  // are read again from it then. So what a page shows that differs from what the recorder holds
  // goes at the next APPLY, a value set back included, and nothing the recorder holds goes again.
  // The time-server and timer values (SaveOriginalRecordingSettings), and the video-setting
  // block's as the sheet opened (SaveOriginalVideoSettings: not a section).
  std::string m_strOrigSntpServer;
  int m_nOrigZoneIndex = 0;
  std::uint8_t m_byOrigTimeMode = 0;
  std::uint8_t m_byOrigSntpAutomatic = 0;
  int m_nOrigVideoType = 0;
  std::uint16_t m_wOrigFrameWidth = 0;
  std::uint16_t m_wOrigFrameHeight = 0;
  int m_nOrigQuality = 0;
  int m_nOrigVideoRate = 0;
  std::uint8_t m_byOrigTimerDay[7] = {};
  std::uint16_t m_wOrigTimerStart[7] = {};
  std::uint16_t m_wOrigTimerEnd[7] = {};
  // The network, DDNS, mail, FTP and account settings as the sheet opened.
  NetworkSnapshot m_origNetwork;
  // Snapshot of the alarm, peripheral and general pages' values at the sheet's opening.
  int m_nOrigAlarmDuration = 0;
  std::uint8_t m_byOrigPostNumber = 0;
  std::uint8_t m_byOrigAlarmImageSize = 0, m_byOrigAlarmMethod = 0, m_byOrigAlarmVideoSource = 0;
  int m_nOrigPeriBaud1 = 0, m_nOrigPeriModel1 = 0, m_nOrigPeriId2 = 0, m_nOrigPeriId1 = 0,
      m_nOrigPeriModel2 = 0, m_nOrigPeriBaud2 = 0;
  std::string m_strOrigDeviceName, m_strOrigChannelName1, m_strOrigChannelName2;
  // The device table rebuilt after APPLY from PERI (peripherals changed) or RS485 (devices).
  void RebuildControlTableFromPeri();
  void RebuildControlTableFromRs485();

 protected:
  bool OnInitDialog() override;
  void closeEvent(QCloseEvent* event) override;
  // Enter and Esc close nothing.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  // The pages' values read from the baseline `sections`, in three parts, each beside the apply
  // steps that compare with it: network, DDNS, mail, FTP and account; alarm, peripherals,
  // general and titles; time server and timer slots.
  void SaveOriginalNetworkSettings(const pagemodel::Sections& sections);
  void SaveOriginalDeviceSettings(const pagemodel::Sections& sections);
  void SaveOriginalRecordingSettings(const pagemodel::Sections& sections);
  // The video-setting block and the picture's size as the sheet opened (not a section).
  void SaveOriginalVideoSettings();
  // The pages' values read again from the baseline.
  void ReadBaseline();
  // The recorder answered 200 to `bytes` as the section `option` (`fromSheet`: sent by this
  // sheet): the baseline of the section becomes them, and the pages' values are read again.
  void BaselineTakes(SysCfgOption option, const std::uint8_t* bytes, std::size_t size,
                     bool fromSheet);
  void CloseWithCode(int code);
  // The client's own settings on the pages (File Path, the Alarm page's switches, the turbo
  // step, the backup folder, the search list's choices): stored at every APPLY that reached its
  // steps, whatever the recorder answered.
  void StoreClientSettings();
  // Runs `apply` as the step of APPLY for `page`, whose title the APPLY's box uses.
  template <class Apply>
  int RunApplyStep(ui::PropertyPage& page, Apply&& apply);
  template <class Page>
  int ApplyStep(int (MySystemDialog::*apply)(Page&), Page& page);
  // What became of a request of a step that the recorder did not take.
  struct ApplyFailure {
    std::string failure;  // the step's own text
    SendOutcome outcome = SendOutcome::NotSent;
    RecorderAnswer who = RecorderAnswer::Confirmed;
    int status = 0;
    bool sessionStands = false;
    std::string title;    // the page's title in the tree (empty: no page)
    bool partly = false;  // the recorder holds others of the page's requests
    int option = -1;      // the section refused (SendApplySection), -1 for another request
    bool Cut() const {
      return outcome == SendOutcome::SessionRefused || who == RecorderAnswer::NotConfirmed;
    }
  };
  // The failure of the request just sent (or not sent) since `sends`.
  ApplyFailure FailureSince(std::uint64_t sends) const;
  // The one box of an APPLY that kept anything: each page refused and what its reply said, what
  // stopped it, the pages taken whole and those not sent, and what became of the edits.
  std::string ApplyReport() const;
  // The recorder already took `bytes` as the section `option` from this sheet, and the record
  // still holds them.
  bool TakenBefore(SysCfgOption option, const std::uint8_t* bytes, std::size_t size) const;
  // The session of the recorder the sheet was opened for, confirmed, for the command about to
  // be sent. Nothing when another recorder answers (the sheet closes with its message, `action`
  // naming what is not done; every window of another recorder closes with it and the message
  // names them), nor while no recorder is confirmed after a cut (the message is `failure` with
  // the note that nothing was sent; the sheet stays open with its edits). `answer` (when
  // given) receives which it was.
  std::optional<RecorderSession> SessionOfTheOpenedRecorder(const std::string& action,
                                                            const std::string& failure,
                                                            RecorderAnswer* answer = nullptr);
  // Closes the sheet and the windows of another recorder than the sheet's, with the message.
  void CloseForOtherRecorder(const std::string& action);
  // After an APPLY's steps: the pages it left with edits the recorder did not take (refused,
  // stopped, not sent) and those the recorder holds only in part; a page whose step ran through
  // is neither any more.
  void NoteWhatTheApplyLeft();
  // The pages opened in the sheet, each title once and in the tree's order, that `pick` (the
  // page and its title) chooses.
  template <class Pick>
  std::vector<std::string> PageTitles(Pick&& pick) const;
  // The sections fetched when the sheet was made (bit per option).
  static std::uint32_t FetchedSections();
  RecorderIdentity m_openedFor;
  std::uint32_t m_fetchedAtOpen = 0;
  bool m_bOpen = false;
  // The sheet's recorder was confirmed again after a cut: the pages' reads it withheld go out
  // once the re-login has released the stream.
  bool m_bReadsDue = false;
  int m_nEndCode = -1;
  ApplyEnd m_lastApplyEnd = ApplyEnd::None;
  // The requests sent before this APPLY and before its current step (SendCount), and how the
  // APPLY was stopped (None: it was not; Busy, NoAnswer or NotConfirmed).
  std::uint64_t m_applyStartSends = 0;
  std::uint64_t m_stepSends = 0;
  ApplyEnd m_applyStop = ApplyEnd::None;
  // The step running: its page, whether it began after the APPLY was stopped, the first failure
  // of its requests (the outcome read at once, before any later request of the step), and how
  // many of its requests the recorder took in this APPLY or had taken from this sheet before.
  const ui::PropertyPage* m_applyStep = nullptr;
  bool m_stepAfterStop = false;
  std::optional<ApplyFailure> m_stepOutcome;
  std::optional<ApplyFailure> m_stepFailure;
  std::optional<std::string> m_stepHeld;  // why the step's page was not sent
  int m_stepTaken = 0;
  int m_stepTakenBefore = 0;
  // Whether the operator edited the step's page, and, for one he did not, the page whose section
  // left unknown it sends (m_unknownBy): what becomes of the step is told under that page.
  bool m_stepEdited = false;
  std::optional<std::string> m_stepFor;
  // This APPLY's pages: refused (in order), the failure that stopped it, those whose every
  // request the recorder took, and those with something to send after the stop (titles, each
  // once).
  std::vector<ApplyFailure> m_applyRefused;
  std::optional<ApplyFailure> m_applyStopped;
  std::vector<std::string> m_applyTaken;
  // This APPLY's pages the operator edited (RunApplyStep): only they are named as taken.
  std::vector<std::string> m_applyEdited;
  std::vector<std::string> m_applyNotSent;
  // The pages not sent because they need another page's edit the recorder does not hold: each
  // title with the reason.
  std::vector<std::pair<std::string, std::string>> m_applyHeld;
  // OnClickApply runs (an apply step called alone looks at no earlier request).
  bool m_applyRunning = false;
  // The sheet's baseline: each section as the recorder holds it for this sheet (by option; the
  // PPPOE entry is the block of the layout the firmware uses), and the options whose baseline
  // the recorder took from this sheet.
  std::map<int, std::vector<std::uint8_t>> m_baseline;
  std::uint32_t m_takenFromSheet = 0;
  // The options whose last send got no answer (Unknown), and by option the bytes of each send
  // of it that got no answer since the recorder last answered 200 to one (each once).
  std::uint32_t m_unknownSections = 0;
  std::map<int, std::vector<std::vector<std::uint8_t>>> m_lostSends;
  // By unknown option, the title of the page whose edit the unanswered send carried.
  std::map<int, std::string> m_unknownBy;
  // What the last APPLY left (NoteWhatTheApplyLeft): the pages whose edits the recorder did not
  // take, and those of them (or of an earlier APPLY's) it holds only part of.
  std::vector<std::string> m_leftPages;
  std::vector<std::string> m_partlyTakenPages;
  // Those of m_leftPages the operator had edited: their edits, set back since or not, are his.
  std::vector<std::string> m_leftEditedPages;
  QPushButton* m_btnExit = nullptr;
  QPushButton* m_btnApply = nullptr;
  QPushButton* m_btnReboot = nullptr;
};

// The factory the program registers at start-up (SetSystemSheetFactory).
class SystemSheetFactory : public ISystemSheetFactory {
 public:
  ISystemSheet* NewSystemSheet() override;
};
