// The "Record Setting" page of the configuration sheet (K41R family from firmware "1058"):
// how the recorder records (manual, event and timer recording with their picture rates,
// overwrite, image size, quality, sharing of the total rate), read once with
// /GetRecordSetting.cgi when the page is first shown; the sheet's APPLY sends
// /SetRecordSetting.cgi.
#pragma once
#include <cstdint>

#include "config/PageReads.h"
#include "session/DvrSettings.h"
#include "ui/PropertySheet.h"

enum DvrRecordControl : int {
  IDC_REC_MANUAL_YES = 1483,
  IDC_REC_MANUAL_NO = 1484,
  IDC_REC_MANUAL_IPS = 1195,
  IDC_REC_EVENT_YES = 1485,
  IDC_REC_EVENT_NO = 1486,
  IDC_REC_EVENT_IPS = 1198,
  IDC_REC_TIMER_YES = 1487,
  IDC_REC_TIMER_NO = 1488,
  IDC_REC_TIMER_IPS = 1197,
  IDC_REC_OVERWRITE_YES = 1489,
  IDC_REC_OVERWRITE_NO = 1490,
  IDC_REC_FRAME = 1491,
  IDC_REC_FIELD = 1492,
  IDC_REC_CIF = 1493,
  IDC_REC_QUALITY = 1494,
  IDC_REC_FIX = 1496,
  IDC_REC_GROUP = 1497,
};

class DVRRecordPage : public ui::PropertyPage {
  Q_OBJECT

 public:
  explicit DVRRecordPage(QWidget* parent = nullptr);

  int m_nMotionRate = -1;
  int m_nManualRate = -1;
  int m_nTimerRate = -1;
  int m_nQuality = -1;
  RecordSettingValues m_read;  // as read, then as the recorder last took it from the sheet
  // The settings (RecordSettingItem bits) a request changed that got no answer: the recorder
  // may hold them or m_read's, so every APPLY sends them until it answers 200 or they are read
  // again.
  std::uint32_t m_unknownItems = 0;
  std::uint8_t m_byManualSel = 0, m_byEventSel = 0, m_byTimerSel = 0, m_byOverwriteSel = 0;
  std::uint8_t m_byQualitySel = 0, m_byRecModeSel = 0, m_byIpsShareSel = 0;
  bool m_bFilled = false;

  void DoDataExchange(ui::DataExchange& dx) override;
  // The settings as chosen on the page (a rate list without a choice keeps the rate read).
  RecordSettingValues Chosen();

  void OnYesNo(int yesId, std::uint8_t& choice, bool yes);
  void OnModeFrame();
  void OnModeField();
  void OnModeCif();
  void OnSelchangeQuality();
  void OnIpsShare(bool fix);
  // The read is made once when the page is first entered; a read that failed (withheld by a
  // cut, unanswered, refused) is made again at the page's next entry, or when the sheet's
  // recorder is back after a cut (the re-login has released the stream). Each entry whose read
  // the recorder refuses tells it in one box; the read at the recorder's return tells nothing.
  bool OnSetActive() override;
  void OnRecorderConfirmed() override;

 protected:
  bool OnInitDialog() override;

 private:
  // Reads the recorder's record settings and fills the page; false when the page does not
  // apply to the recorder or nothing was read (no confirmed session, the request failed).
  bool ReadFromRecorder();
  void ReadWithheld();
  PageRead m_pageRead{"record settings", "Entering the page again asks the recorder again."};
  void FillRates(int recMode);
  void SetPair(int yesId, std::uint8_t value);
  void CheckMode(int mode);
  int ChannelClass() const;
};
