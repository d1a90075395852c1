/*
 * Records what the alarm, peripheral and general pages opened with, and applies the alarm, device,
 * detection, peripheral and general pages by laying each page's values over a recorder copy of the
 * section and sending that copy. SaveOriginalDeviceSettings fills the m_nOrig, m_byOrig and
 * m_strOrig fields that the alarm, peripheral and general steps compare against. The device and
 * peripheral steps raise m_fDeviceTableChanged and m_fPeripheralChanged only after a confirmed
 * send. The two Rebuild methods refill the client's control device table from the recorder's RS485
 * or peripheral section. Each apply step returns 1 when nothing had to go or the send succeeded,
 * and 0 after reporting through ApplyStepFailed.
 */
#include <cstring>

#include "config/MySystemDialog.h"
#include "config/PageModel.h"
#include "core/Model.h"
#include "core/Strings.h"
#include "core/UiInterfaces.h"
#include "platform/messages.h"
#include "session/SectionWriters.h"
#include "session/SysCfg.h"

// The baseline rows and apply steps of the alarm, device, detection, peripheral and general
// pages. A page the operator never opened contributes nothing. A step writes what the page
// shows that differs from the baseline over a copy of the record's section; the record and the
// baseline take it once the recorder answered 200.

using sect::AlarmSection;
using sect::PeriSection;
using sect::Rs485Section;
using sect::SystemSection;

namespace {

// Only to the sheet's recorder, confirmed, in its session read just before the send.
int Send(MySystemDialog& sheet, SysCfgOption option, const std::uint8_t* bytes, std::size_t size) {
  // Turns the bool send result into the 1/0 convention the apply steps return.
  return sheet.SendApplySection(option, bytes, size) ? 1 : 0;
}

}  // namespace

void MySystemDialog::SaveOriginalDeviceSettings(const pagemodel::Sections& sections) {
  const sect::Device d = pagemodel::ConnectedDevice();
  AlarmSection alarm;
  AlarmSection::Decode(sections.Data(SYSCFG_ALARM), AlarmSection::kSize, d, alarm);
  // The stored duration becomes the page's choice index, which depends on the connected device.
  m_nOrigAlarmDuration = AlarmSection::DurationChoice(d, alarm.duration);
  // The stored post number counts from 1 and the page index counts from 0, so 3 becomes 2. A
  // stored 0 is kept at 0 rather than wrapping, which means stored 0 and 1 both map to index 0.
  m_byOrigPostNumber = static_cast<std::uint8_t>(alarm.postNumber ? alarm.postNumber - 1 : 0);
  m_byOrigAlarmImageSize = alarm.imageSize;
  m_byOrigAlarmMethod = alarm.alarmMethod;
  m_byOrigAlarmVideoSource = alarm.StoredVideoSource();

  PeriSection peri;
  PeriSection::Decode(sections.Data(SYSCFG_PERI), PeriSection::kSize, peri);
  m_nOrigPeriBaud1 = sect::BaudChoice(peri.baud[0]);
  m_nOrigPeriBaud2 = sect::BaudChoice(peri.baud[1]);
  m_nOrigPeriModel1 = ValueToIndex11(peri.model[0]);
  m_nOrigPeriModel2 = ValueToIndex11(peri.model[1]);
  m_nOrigPeriId1 = peri.id[0];
  m_nOrigPeriId2 = peri.id[1];

  // The title as the General page shows it (cut to 8), so an unchanged title is not sent.
  SystemSection sys;
  SystemSection::Decode(sections.Data(SYSCFG_SYSTEM), SystemSection::kSize, sys);
  m_strOrigDeviceName = sys.deviceName.substr(0, SystemSection::kDeviceNameLimit);
  // Cleared first, so a device without K40R channel names leaves empty baselines instead of the
  // previous device's names.
  m_strOrigChannelName1.clear();
  m_strOrigChannelName2.clear();
  if (d.K40RChannelNames()) {
    Rs485Section rs;
    Rs485Section::Decode(sections.Data(SYSCFG_RS485), Rs485Section::kSize, d, rs);
    // Only the first 3 characters are kept, so a stored "ABCD" gives the baseline "ABC".
    m_strOrigChannelName1 = rs.channelName1.substr(0, 3);
    m_strOrigChannelName2 = rs.channelName2.substr(0, 3);
  }
}

int MySystemDialog::ApplyAlarmPage(AlarmPropertyPage& page, CAlarmTriggerPage&) {
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  // When there is no recorder, or the page was never created, there is nothing to apply, and the
  // step counts as a success.
  if (!recorder || !page.HasWindow()) return 1;
  page.UpdateData(true);
  const sect::Device d = pagemodel::ConnectedDevice();
  const sect::AlarmPageValues now{page.m_byAlarmMethod, page.m_byAlarmImageSize, page.m_nPostNumber,
                                  page.m_byAlarmVideoSource, page.m_nAlarmDuration};
  const sect::AlarmPageValues opened{m_byOrigAlarmMethod, m_byOrigAlarmImageSize,
                                     m_byOrigPostNumber, m_byOrigAlarmVideoSource,
                                     m_nOrigAlarmDuration};
  std::uint8_t out[AlarmSection::kSize];
  recorder->CopySection(SYSCFG_ALARM, out, sizeof out);
  // Even when the writer reports no difference, the copy is still sent if Unknown reports the
  // alarm section.
  if (!sect::WriteAlarmPage(out, d, now, opened) && !Unknown(SYSCFG_ALARM)) return 1;
  if (!Send(*this, SYSCFG_ALARM, out, sizeof out)) {
    ApplyStepFailed(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED));
    return 0;
  }
  return 1;
}

int MySystemDialog::ApplyDevicePage(DevicePage& page) {
  // Reset before any early return, so the flag reads 1 only after a confirmed send further down.
  m_fDeviceTableChanged = 0;
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  if (!recorder || !page.HasWindow()) return 1;
  page.UpdateData(true);
  // An unmodified page sends nothing. Unlike the alarm step, there is no Unknown check here.
  if (!page.m_bModified) return 1;
  const sect::Device d = pagemodel::ConnectedDevice();
  sect::Rs485DeviceValues values;
  for (std::size_t c = 0; c < Rs485Section::kChannels; ++c) {
    values.kind[c] = page.m_byDeviceKind[c];
    values.deviceId[c] = page.m_byDeviceId[c];
    values.protocol[c] = page.m_byProtocol[c];
    values.baud[c] = page.m_dwBaud[c];
  }
  std::uint8_t out[Rs485Section::kSize];
  recorder->CopySection(SYSCFG_RS485, out, sizeof out);
  // The writer's result is not consulted, so a modified page always sends the RS485 copy.
  sect::WriteRs485Devices(out, d, values);
  // The device table follows the channels' devices once the recorder took them.
  if (!Send(*this, SYSCFG_RS485, out, sizeof out)) {
    ApplyStepFailed(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED));
    return 0;
  }
  m_fDeviceTableChanged = 1;
  return 1;
}

int MySystemDialog::ApplyDetectionPage(DetectionPage& page) {
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  if (!recorder || !page.HasWindow()) return 1;
  page.UpdateData(true);
  if (!page.m_bLiveChanged && !page.m_bAlarmChanged) return 1;
  // The edited channels over the sections as the recorder last took them.
  std::uint8_t live[sect::DvrLiveSection::kSize];
  std::uint8_t alarm[AlarmSection::kSize];
  recorder->CopySection(SYSCFG_DVRLIVE, live, sizeof live);
  recorder->CopySection(SYSCFG_ALARM, alarm, sizeof alarm);
  for (int row = 0; row < DetectionPage::kChannels; ++row) {
    // Each row owns one bit of the row masks; row 2, for example, tests the value 4.
    const std::uint32_t bit = 1u << row;
    // A row is written only if either mask has its bit. The section whose mask lacks the bit is
    // passed as null.
    if ((page.m_liveRows | page.m_alarmRows) & bit)
      sect::WriteDetectionChannel(page.m_liveRows & bit ? live : nullptr,
                                  page.m_alarmRows & bit ? alarm : nullptr, row,
                                  page.RowValues(row));
  }
  // Live goes first. If its send fails, the alarm copy is not sent.
  if (page.m_bLiveChanged && !Send(*this, SYSCFG_DVRLIVE, live, sizeof live)) {
    ApplyStepFailed(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED));
    return 0;
  }
  if (page.m_bAlarmChanged && !Send(*this, SYSCFG_ALARM, alarm, sizeof alarm)) {
    ApplyStepFailed(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED));
    return 0;
  }
  return 1;
}

int MySystemDialog::ApplyPeripheralPage(CPeripheralPage& page) {
  // Reset first, so an early return or a failed send leaves the flag at 0.
  m_fPeripheralChanged = 0;
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  if (!recorder || !page.HasWindow()) return 1;
  // An id outside 0..255 was refused: nothing of this page goes out.
  if (!page.UpdateData(true)) return 0;
  const sect::PeriPageValues now{
      {{page.m_nId1, page.m_nModel1, page.m_nBaud1}, {page.m_nId2, page.m_nModel2, page.m_nBaud2}}};
  const sect::PeriPageValues opened{{{m_nOrigPeriId1, m_nOrigPeriModel1, m_nOrigPeriBaud1},
                                     {m_nOrigPeriId2, m_nOrigPeriModel2, m_nOrigPeriBaud2}}};
  std::uint8_t out[PeriSection::kSize];
  sect::PeriPageWrite written;
  recorder->CopySection(SYSCFG_PERI, out, sizeof out);
  written = sect::WritePeriPage(out, now, opened);
  // An unchanged page still sends when Unknown reports the peripheral section.
  if (!written.changed && !Unknown(SYSCFG_PERI)) return 1;
  // The device table follows the peripherals once the recorder took them.
  if (!Send(*this, SYSCFG_PERI, out, sizeof out)) {
    ApplyStepFailed(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED));
    return 0;
  }
  // A successful send raises the flag only when the writer reports that the table-relevant fields
  // changed.
  if (written.tableChanged) m_fPeripheralChanged = 1;
  return 1;
}

int MySystemDialog::ApplyGeneralPage(ToolBoxPropertyPage& page) {
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  if (!recorder || !page.HasWindow()) return 1;
  const sect::Device d = pagemodel::ConnectedDevice();
  const sect::GeneralPageValues now{page.m_strTitle, page.m_strChannelName1,
                                    page.m_strChannelName2};
  const sect::GeneralPageValues opened{m_strOrigDeviceName, m_strOrigChannelName1,
                                       m_strOrigChannelName2};
  std::uint8_t sys[SystemSection::kSize];
  std::uint8_t rs[Rs485Section::kSize];
  // Both sections are copied inside one WithSections callback, so they come from the same view of
  // the record.
  recorder->WithSections([&](const pagemodel::Sections& sections) {
    std::memcpy(sys, sections.Data(SYSCFG_SYSTEM), sizeof sys);
    std::memcpy(rs, sections.Data(SYSCFG_RS485), sizeof rs);
  });
  sect::GeneralPageWrite written =
      sect::WriteGeneralPage(sys, rs, d, now, opened, IsSysCfgSectionFetched(SYSCFG_SYSTEM));
  // A section whose last send got no answer goes with what the page shows.
  written.system = written.system || Unknown(SYSCFG_SYSTEM);
  // An unknown RS485 state forces a send only on devices with K40R channel names.
  written.rs485 = written.rs485 || (d.K40RChannelNames() && Unknown(SYSCFG_RS485));
  bool failed = false;
  if (written.system) {
    // The main window shows the title once the recorder took it.
    if (Send(*this, SYSCFG_SYSTEM, sys, sizeof sys))
      recorder->SetDeviceName(page.m_strTitle);
    else
      failed = true;
  }
  // RS485 is attempted even after a system send failed. Either failure sets failed.
  if (written.rs485 && !Send(*this, SYSCFG_RS485, rs, sizeof rs)) failed = true;
  // One message for the page, whichever send failed.
  if (failed) {
    ApplyStepFailed(LoadStr(IDS_CHANGE_SYSTEM_CONFIG_FAILED));
    return 0;
  }
  return 1;
}

void MySystemDialog::RebuildControlTableFromPeri() {
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  pagemodel::IClient* client = pagemodel::Client();
  if (!recorder || !client) return;
  PeriSection peri;
  recorder->WithSections([&](const pagemodel::Sections& sections) {
    PeriSection::Decode(sections.Data(SYSCFG_PERI), PeriSection::kSize, peri);
  });
  CControlDeviceTable& table = client->Devices();
  // The table is emptied, and every peripheral device is re-added as a video entry from the
  // decoded section.
  table.Reset();
  for (std::size_t i = 0; i < PeriSection::kDevices; ++i) {
    table.Add(static_cast<int>(peri.baud[i]), peri.id[i], peri.model[i], CDF_VIDEO);
  }
  // When the selected channel is 1, video entry 0 becomes current; any other value selects entry
  // 1.
  table.MakeCurrent(CDF_VIDEO, client->Settings().m_bySelectedChannel.load() == 1 ? 0 : 1);
  pagemodel::ILive* live = pagemodel::Live();
  if (IMainWindow* main = live ? live->MainWindow() : nullptr) {
    main->ChangeItemPositionForDeviceModified();
  }
}

void MySystemDialog::RebuildControlTableFromRs485() {
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  pagemodel::IClient* client = pagemodel::Client();
  pagemodel::ILive* live = pagemodel::Live();
  if (!recorder || !client) return;
  const sect::Device d = pagemodel::ConnectedDevice();
  Rs485Section rs;
  recorder->WithSections([&](const pagemodel::Sections& sections) {
    Rs485Section::Decode(sections.Data(SYSCFG_RS485), Rs485Section::kSize, d, rs);
  });
  CControlDeviceTable& table = client->Devices();
  IMainWindow* main = live ? live->MainWindow() : nullptr;
  // The current kind and ordinal are captured before the table is changed, so they can be restored
  // afterwards.
  const bool wasVideo = table.IsCurrentVideo() != 0;
  const int ordinal = table.GetCurrentOrdinal();
  if (IsModelFamilyK41(d.productId) && IsMultiChannel()) {
    // The recorder's own entry, then one video entry per channel.
    const std::uint8_t recorderType = table.GetNthVideoType(0);
    table.Reset();
    table.Add(0, 0, recorderType, CDF_VIDEO);
    for (std::size_t c = 0; c < Rs485Section::kChannels; ++c) {
      table.Add(static_cast<int>(rs.baud[c]), rs.deviceId[c], rs.DeviceType(c), CDF_VIDEO);
    }
    // The old ordinal is restored. Ordinal 0 is now the recorder's own entry and channels follow
    // from 1.
    table.MakeCurrent(CDF_VIDEO, ordinal);
  } else {
    // The video entries stay; the channels' devices become the control entries.
    table.Compact();
    for (std::size_t c = 0; c < Rs485Section::kChannels; ++c) {
      table.Add(static_cast<int>(rs.baud[c]), rs.deviceId[c], rs.DeviceType(c), CDF_PTZ);
    }
    // A current video entry is left as it is. Only a previously current PTZ entry is re-checked.
    if (!wasVideo) {
      const std::uint8_t type = table.GetNthPtzType(ordinal);
      // Only the PTZ types 11 and 18 keep the old ordinal current. Any other type resets the main
      // window's PTZ mode button and falls back to video entry 0.
      if (type == 11 || type == 18) {
        table.MakeCurrent(CDF_PTZ, ordinal);
      } else {
        if (main) main->ResetPtzModeButton();
        table.MakeCurrent(CDF_VIDEO, 0);
      }
    }
  }
  // The main window repositions its items after either table rebuild, when a main window exists.
  if (main) main->ChangeItemPositionForDeviceModified();
}
