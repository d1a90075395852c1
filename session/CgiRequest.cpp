/*
 * Builds a recorder request target: the constructor takes the command's path from the fixed table,
 * AddParam and AddCookie append query pairs, and Reset rebuilds the bare path so the object can be
 * reused.
 */
#include "session/CgiRequest.h"

const CgiCommandRow CgiCommandTable[CGI_COMMAND_COUNT] = {
    {0, "/Login.cgi"},
    {1, "/Getvideo.cgi"},
    {2, "/SetChannel.cgi"},
    {3, "/Setresolution.cgi"},
    {4, "/Setquality.cgi"},
    {5, "/Setbrcssa.cgi"},
    {6, "/GetSysCfg.cgi"},
    {7, "/Periodcommand.cgi"},
    {8, "/SetSysCfg.cgi"},
    {9, "/UpgradeFW.cgi"},
    {10, "/GetOnlineUser.cgi"},
    {11, "/RS485Cmd.cgi"},
    {12, "/SetZudud.cgi"},
    {13, "/Reboot.cgi"},
    {14, "/Getdeviceinfo.cgi"},
    {15, "/Getlog.cgi"},
    {16, "/SetRetr.cgi"},
    {17, "/GetDvrHDD.cgi"},
    {18, "/NetworkBk.cgi"},
    {19, "/PTZReset.cgi"},
    {20, "/GetColor.cgi"},
    {21, "/SetColor.cgi"},
    {22, "/SyncTime.cgi"},
    {23, "/GetSearchList.cgi"},
    {24, "/GetVersion.cgi"},
    {25, "/CancelNB.cgi"},
    {26, "/GetVersion.cgi"},
    {27, "/GetDvrName.cgi"},
    {28, "/getDefaultLang.cgi"},
    {29, "/getIndexLang.cgi"},
    {30, "/OV9653Zoom.cgi"},
    {31, "/OV9653Rotate.cgi"},
    {32, "/ClearLog.cgi"},
    {33, "/GetDvrDate.cgi"},
    {34, "/SetDvrDate.cgi"},
    {35, "/GetRecordSetting.cgi"},
    {36, "/SetRecordSetting.cgi"},
    {37, "/CancelUPFW.cgi"},
    {38, "/SetBuzzer.cgi"},
    {39, "/SearchPlayBack.cgi"},
};

const char* CgiCommandPath(unsigned command) {
  // Each row's index equals its position, so codes 0 to 39 index the table directly; 40 and above
  // yield "".
  return command < CGI_COMMAND_COUNT ? CgiCommandTable[command].path : "";
}

CCgiRequest::CCgiRequest(unsigned command)
    : m_strUrl(CgiCommandPath(command & 0xFFu)), m_byCommand(static_cast<std::uint8_t>(command)) {}

int CCgiRequest::AddParam(const std::string& name, const std::string& value) {
  // The count, not the URL text, picks the separator: two calls on login give
  // "/Login.cgi?a=1&b=2".
  m_strUrl += (m_wParamCount == 0) ? '?' : '&';
  m_strUrl += name;
  m_strUrl += '=';
  m_strUrl += value;
  ++m_wParamCount;
  return 1;
}

int CCgiRequest::AddParamInt(const std::string& name, std::int32_t value) {
  return AddParam(name, std::to_string(value));
}

int CCgiRequest::AddCookie(const RecorderSession& session) {
  // The session is kept even with an empty identifier, though no parameter is appended then.
  m_session = session;
  if (session.Id().empty()) return 0;
  return AddParam("Cookie", session.Id());
}

int CCgiRequest::Reset() {
  m_strUrl = CgiCommandPath(m_byCommand);
  m_session.reset();
  m_wParamCount = 0;
  return 1;
}
