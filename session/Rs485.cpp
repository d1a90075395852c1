/*
 * Builds and sends RS-485 control commands. DoDeviceCommand finds the current device type's key
 * table. SendRS485Command packs the chosen key slot into a body, using values derived from the
 * control table and the model. The CGI request addressing the device is built separately and
 * carries the session it is given. Each failure shows a message box and returns 0; a sent command
 * returns 1.
 */
#include "session/Rs485.h"

#include "core/Model.h"
#include "core/Strings.h"
#include "platform/messages.h"
#include "session/Command.h"
#include "session/ControlDeviceTable.h"
#include "session/RecorderIdentity.h"
#include "session/SessionRecord.h"

Rs485Values MakeRs485Values(const CControlDeviceTable& table, const std::string& productId,
                            bool multiChannel, std::uint8_t accessMode) {
  Rs485Values v;
  v.videoDeviceId = table.GetVideoDeviceId();
  v.accessLevel = Rs485AccessLevel(accessMode);
  // On a K41R-family recorder without MULTICH the bus device is the PTZ head chosen last.
  v.busDeviceId =
      (IsModelFamilyK41(productId) && !multiChannel) ? table.GetPtzDeviceId() : v.videoDeviceId;
  return v;
}

CCgiRequest BuildRs485AddressedRequest(const CControlDeviceTable& table,
                                       const std::string& productId, bool multiChannel,
                                       Rs485Pelco pelco, const RecorderSession& session) {
  CCgiRequest req(CGI_RS485CMD);
  // `video`: the addressed device is the video device, where Pelco-D may count as well.
  auto addPelco = [&req, pelco](std::uint8_t type, bool video) {
    const bool pelcoD = video && pelco == Rs485Pelco::PelcoHeadsAndVideoD && type == DT_PTZ_PELCO_D;
    if (pelco == Rs485Pelco::Never || (type != DT_PTZ_PELCO && !pelcoD)) return;
    req.AddParam("PELOCO", "1");
    req.AddParam("PROTOCOL", "PELCO");
  };
  req.AddParam("Control", "K41R");
  const int o = table.GetCurrentOrdinal();
  // With MULTICH on a K41-family recorder, ordinal 0 is the master; any other ordinal is addressed
  // one lower, so ordinal 2 sends CH=1, MASTER=0.
  if (IsModelFamilyK41(productId) && multiChannel) {
    if (o == 0) {
      req.AddParam("MASTER", "1");
    } else {
      req.AddParamInt("CH", o - 1);
      req.AddParam("MASTER", "0");
      addPelco(table.GetCurrentType(), false);
    }
  } else if (!table.IsCurrentVideo()) {
    req.AddParamInt("CH", o);
    req.AddParam("MASTER", "0");
    addPelco(table.GetNthPtzType(o), false);
  } else {
    // For the video device only these models get a CH and possibly Pelco-D; others send MASTER=1
    // alone.
    if (IsModelK40R(productId) || IsModelFamilyK44(productId) || IsModelK47R(productId)) {
      req.AddParamInt("CH", o);
      addPelco(table.GetVideoDeviceType(), true);
    }
    req.AddParam("MASTER", "1");
  }
  req.AddCookie(session);
  return req;
}

CCgiRequest BuildRs485Request(const CControlDeviceTable& table, const std::string& productId,
                              bool multiChannel, std::uint16_t keyFlags,
                              const RecorderSession& session) {
  // A key flagged SBF_NOPELCO never adds Pelco parameters.
  const Rs485Pelco pelco =
      (keyFlags & SBF_NOPELCO) ? Rs485Pelco::Never : Rs485Pelco::PelcoHeadsAndVideoD;
  return BuildRs485AddressedRequest(table, productId, multiChannel, pelco, session);
}

int SendRS485Command(const RecorderSession& session, const CtrlCommandSlot& slot,
                     std::uint8_t repeat, std::uint16_t keyFlags) {
  SessionRecord* app = g_lpSession;
  if (!app) return 0;
  const std::string productId = app->GetProductID();
  const bool multi = app->by_MultiChannel.load() != 0;
  const Rs485Values values =
      MakeRs485Values(app->C_ControlD, productId, multi, app->by_AccessMode.load());
  std::vector<std::uint8_t> body;
  // The body is built before any request; an empty or bad slot shows its message and sends
  // nothing.
  switch (BuildRs485Packet(slot, repeat, app->f_PresetMode.load() != 0, values, body)) {
    case Rs485Build::Empty:
      MessageBoxById(app->h_MainDialogHandle.load(), IDS_COMMAND_NOT_SUPPORTED);
      return 0;
    case Rs485Build::Bad:
      MessageBoxById(app->h_MainDialogHandle.load(), IDS_PLEASE_INPUT_SERVER_COMMAND);
      return 0;
    case Rs485Build::Ok:
      break;
  }
  const CCgiRequest req = BuildRs485Request(app->C_ControlD, productId, multi, keyFlags, session);
  CgiReplyRecord reply;
  // The outcome, refusal status and session check are read right after the failed send, on the
  // thread that sent it.
  if (!ZududSendCommand(req, body.data(), static_cast<plat::DWORD>(body.size()), &reply, nullptr, 0,
                        nullptr, 20, 20)) {
    // The box says what the reply said: the request refused, its session refused (the
    // recorder is asked again who it is), no answer, or nothing sent.
    plat::MessageBox(app->h_MainDialogHandle.load(),
                     WithOutcomeNote(LoadStr(IDS_SEND_COMMAND_FAILED), LastSendOutcome(),
                                     WhoAnswers(session.Recorder()), LastRefusedStatus(),
                                     LastSessionCheckTaken()));
    return 0;
  }
  return 1;
}

int DoDeviceCommand(const RecorderSession& session, int turbo, std::uint16_t key) {
  SessionRecord* app = g_lpSession;
  // Keys at or beyond kPanelKeyCount are dropped without a message.
  if (!app || key >= kPanelKeyCount) return 0;
  const std::uint8_t type = app->C_ControlD.GetCurrentType();
  // A type beyond the table, or one without a control record, has no command protocol to send.
  if (type >= kDeviceTypeCount) {
    MessageBoxById(app->h_MainDialogHandle.load(), IDS_NO_COMMAND_PROTOCOL);
    return 0;
  }
  const DeviceTypeEntry& entry = DeviceTypeTable[type];
  const CtrlDeviceRecord* record = entry.pCtrlRecord;
  if (!record) {
    MessageBoxById(app->h_MainDialogHandle.load(), IDS_NO_COMMAND_PROTOCOL);
    return 0;
  }
  // Turbo repeats the slot by the record's turbo step; otherwise the slot is sent once.
  const std::uint8_t repeat = turbo ? app->by_TurboRepeatStep.load() : 1;
  return SendRS485Command(session, record->Keys[key], repeat, entry.Rows[key].wFlags);
}
