#include "core/SettingINI.h"
#include "core/SettingINIForTest.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/RecordState.h"
#include "core/Strings.h"
#include "core/TraceLog.h"
#include "platform/clock.h"
#include "platform/fileopen.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/registry.h"

const char* const kSettingKeyNames[KEY_COUNT] = {
    "Ovistra",                   // 0: the section
    "LANGUAGE",                  // 1
    "Image Quility",             // 2
    "ServerPort",                // 3
    "Image Resolution",          // 4
    "Turbo repeat step",         // 5
    "Username",                  // 6
    "brightness",                // 7
    "contrast",                  // 8
    "saturation",                // 9
    "AvSwitch Option",           // 10
    "RETR Alarm Record",         // 11
    "Enable_ALARM",              // 12
    "ALARM_DURATION",            // 13
    "Server Name",               // 14
    "Sub Port Number",           // 15
    "Network File Directory",    // 16
    "",                          // 17
    "Zoom Ratio",                // 18
    "Frame Rate",                // 19
    "Target Bit Rate",           // 20
    "Peak Bit Rate",             // 21
    "Control Bit Rate Type",     // 22
    "Resolution Type",           // 23
    "Selected Channel",          // 24
    "Dynamic Download Option",   // 25
    "Write CD Option",           // 26
    "Record Path",               // 27
    "Snapshot Path",             // 28
    "Upgrade FW Path",           // 29
    "Last Connection MAC1",      // 30
    "Last Connection MAC2",      // 31
    "Alarm Trigger Record",      // 32
    "Alarm Trigger Audio",       // 33
    "Alarm Audio New Path III",  // 34
    "Alarm Enable Button",       // 35
    "Alarm Trigger Quality",     // 36
    "Alarm Trigger Resolution",  // 37
    "Trigger Wav Path",          // 38
    "Trigger Wav Path LOWORD",   // 39
    "Trigger Close Time Hour",   // 40
    "Trigger Close Time Min",    // 41
    "Trigger Close Time date",   // 42
    "Search List HDD",           // 43
    "Search List Type",          // 44
    "Search List Max Number",    // 45
    "Upgrade DVR FW Path",       // 46
    "Alarm auto switch video",   // 47
    "Write CD Close Option",     // 48
};

namespace {

constexpr const char* kDefaultUser = "vexor";
constexpr const char* kDefaultServer = "192.168.1.10";

// A text as a profile value that reads back the same: line breaks cannot be stored (they
// would end the line) and are dropped; a value with surrounding blanks, or one that is itself
// in double quotes, is written in quotes because reading strips blanks and one pair of quotes.
std::string ProfileValue(const std::string& text) {
  std::string v;
  v.reserve(text.size() + 2);
  for (char c : text) {
    if (c != '\r' && c != '\n') v.push_back(c);
  }
  if (v.empty()) return v;
  const bool blankEdge =
      v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t';
  const bool quoted = v.size() >= 2 && v.front() == '"' && v.back() == '"';
  return (blankEdge || quoted) ? "\"" + v + "\"" : v;
}

// The length of the UTF-8 sequence at `at`, or 0 when none begins there.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t size = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < size) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < size; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return size;
}

}  // namespace

std::size_t SettingTextChars(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t at = 0; at < text.size(); ++chars) {
    const std::size_t n = Utf8SequenceAt(text, at);
    at += n ? n : 1;
  }
  return chars;
}

bool SettingTextFits(std::string_view text) {
  // Each character takes at least one byte: only a longer text needs counting.
  return text.size() <= kMaxSettingChars || SettingTextChars(text) <= kMaxSettingChars;
}

std::string SettingTooLongText(int key, const std::string& value) {
  const char* name = key >= 0 && key < KEY_COUNT ? kSettingKeyNames[key] : "";
  return "Not taken: \"" + std::string(name) + "\" holds at most " +
         std::to_string(kMaxSettingChars) + " characters, and this one has " +
         std::to_string(SettingTextChars(value)) + ":\n" + value;
}

bool SettingFitsOrTell(plat::HWND owner, int key, const std::string& value) {
  if (SettingTextFits(value)) return true;
  plat::MessageBox(owner, SettingTooLongText(key, value), "", plat::MB_OK | plat::MB_ICONWARNING);
  return false;
}

std::string SettingsRefusedText(const std::string& file,
                                const std::vector<std::pair<int, std::size_t>>& refused) {
  std::string text = "These values in " + file + " are longer than " +
                     std::to_string(kMaxSettingChars) + " characters and were not used:";
  for (const auto& [key, chars] : refused) {
    text += "\n\"" + std::string(kSettingKeyNames[key]) + "\" (" + std::to_string(chars) +
            " characters)";
  }
  text +=
      "\nTheir defaults stand in for them (a folder: the Desktop folder). The file keeps the "
      "values until another is chosen in the program.";
  return text;
}

bool EndsWithPathSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

std::string WithTrailingSeparator(const std::string& path) {
  return EndsWithPathSeparator(path) ? path : path + "/";
}

std::string WithoutOneTrailingSeparator(const std::string& path) {
  return EndsWithPathSeparator(path) ? path.substr(0, path.size() - 1) : path;
}

CSettingINI::CSettingINI() : m_strSection(kSettingSection) {
  for (int i = 0; i < KEY_COUNT; ++i) m_strKeyName[i] = kSettingKeyNames[i];
  m_strUsername.Set(kDefaultUser);
  m_strPassword.Set(kDefaultUser);
  m_strServerName.Set(kDefaultServer);
  m_wWebPort = 80;
  m_nSubPort = 8888;
  m_wZoomRatio = 100;
  m_nContrast = 96;
  m_nBrightness = 0;
  m_nSaturation = 0;
  m_nImageResolution = 0;
}

CSettingINI::~CSettingINI() = default;

std::string CSettingINI::SettingFilePath() const {
  // Before the settings are read the program folder is not yet taken over: the file is still
  // the program folder's, never one in the machine's root folder.
  const std::string folder = m_strProgramPath.Get();
  return WithTrailingSeparator(folder.empty() ? plat::ProgramFolder() : folder) + kSettingFileName;
}

int CSettingINI::LoadSetting() {
  m_strProgramPath.Set(WithTrailingSeparator(plat::ProgramFolder()));
  const std::string file = SettingFilePath();
  const std::string& sec = m_strSection;
  // A save cut short (the program crashed or was killed while it wrote) left its temporary
  // file: those of processes that no longer run go; another running client's save stays.
  plat::RemoveStaleTemporaries(file);

  // The file is read whole, once, and every key taken from that one reading. A file that is not
  // there holds no values: the defaults are the settings. One that is there and could not be read
  // (another program's lease held past the window's moment, no permission, a folder in its place)
  // is told at once; the defaults then stand in for every value, and no save writes them over the
  // file's (see m_standIn).
  plat::ProfileDocument doc;
  std::string unread;
  if (!doc.Load(file)) {
    const int error = errno;
    if (error != ENOENT) unread = plat::ReadFailureText(file, error);
  }
  {
    std::lock_guard<std::mutex> lock(m_savedLock);
    m_loadFailure = unread;
  }
  auto lookUp = [&](int key) -> const std::string* {
    const plat::ProfileEntry* e = doc.Find(sec, m_strKeyName[key]);
    return e ? &e->value : nullptr;
  };
  auto readInt = [&](int key, int def) {
    const std::string* v = lookUp(key);
    // A key without a value reads as missing.
    return v && !v->empty() ? plat::ParseLeadingInt(*v) : def;
  };
  // A text too long for its key is refused whole (never cut): the default stands in for it.
  std::vector<std::pair<int, std::size_t>> refused;
  m_standIn = {};
  auto readStr = [&](int key, const std::string& def) {
    const std::string* read = lookUp(key);
    std::string v = read ? *read : def;
    if (SettingTextFits(v)) return v;
    refused.emplace_back(key, SettingTextChars(v));
    return def;
  };
  // Each integer is kept at its member's width (an 8-bit member keeps the low 8 bits).
  auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
  auto u16 = [](int v) { return static_cast<std::uint16_t>(v); };

  m_nBrightness = readInt(KEY_BRIGHTNESS, m_nBrightness);
  m_nContrast = readInt(KEY_CONTRAST, m_nContrast);
  m_nSaturation = readInt(KEY_SATURATION, m_nSaturation);
  m_nImageResolution = readInt(KEY_IMAGE_RESOLUTION, 1);
  m_strUsername.Set(readStr(KEY_USERNAME, m_strUsername.Get()));
  m_strServerName.Set(readStr(KEY_SERVER_NAME, kDefaultServer));
  m_wWebPort = u16(readInt(KEY_SERVER_PORT, m_wWebPort));
  m_nSubPort = readInt(KEY_SUB_PORT, m_nSubPort);
  m_wZoomRatio = u16(readInt(KEY_ZOOM_RATIO, 100));
  m_wFrameRate = u16(readInt(KEY_FRAME_RATE, 30));
  m_wTargetBitRate = u16(readInt(KEY_TARGET_BIT_RATE, 400));
  m_wPeakBitRate = u16(readInt(KEY_PEAK_BIT_RATE, 450));
  m_wControlBitRateType = u16(readInt(KEY_CONTROL_BIT_RATE_TYPE, 1));
  m_byResolutionType = u8(readInt(KEY_RESOLUTION_TYPE, 3));
  m_byImageQuality = u8(readInt(KEY_IMAGE_QUALITY, 0));
  m_bySelectedChannel = u8(readInt(KEY_SELECTED_CHANNEL, 1));
  m_nOperatorChannel = -1;
  m_nDynamicDownload = readInt(KEY_DYNAMIC_DOWNLOAD, 0);
  m_nWriteCD = readInt(KEY_WRITE_CD, 0);
  m_nWriteCDClose = readInt(KEY_WRITE_CD_CLOSE, 0);
  m_wLastMAC1 = u16(readInt(KEY_LAST_MAC1, 255));
  m_wLastMAC2 = u16(readInt(KEY_LAST_MAC2, 255));
  m_byAlarmTriggerRecord = u8(readInt(KEY_ALARM_TRIGGER_RECORD, 1));
  m_wAlarmEnableButton = u16(readInt(KEY_ALARM_ENABLE_BUTTON, 3));

  // The R.E.T.R. switch always starts on; the file's value is not read.
  m_byRetrAlarmRecord = 1;
  const std::uint8_t turbo = u8(readInt(KEY_TURBO_REPEAT_STEP, 5));
  if (ICoreRecord* r = CoreRecord()) r->TurboRepeatStep() = turbo;

  m_wSearchListHDD = u16(readInt(KEY_SEARCH_LIST_HDD, 0));
  m_bySearchListType = u8(readInt(KEY_SEARCH_LIST_TYPE, 0));
  m_wSearchListMaxNumber = u16(readInt(KEY_SEARCH_LIST_MAX, 128));
  m_nAlarmTriggerQuality = readInt(KEY_ALARM_TRIGGER_QUALITY, 0);
  m_nAlarmTriggerResolution = readInt(KEY_ALARM_TRIGGER_RESOLUTION, 1);
  m_dwTriggerWavPathLoword = static_cast<std::uint32_t>(readInt(KEY_TRIGGER_WAV_PATH_LOWORD, 0));
  m_byTriggerCloseHour = u8(readInt(KEY_TRIGGER_CLOSE_HOUR, 0));
  m_byTriggerCloseMin = u8(readInt(KEY_TRIGGER_CLOSE_MIN, 0));
  m_byTriggerCloseDate = u8(readInt(KEY_TRIGGER_CLOSE_DATE, 0));
  m_byAlarmAutoSwitchVideo = u8(readInt(KEY_ALARM_AUTO_SWITCH_VIDEO, 0));

  // The Desktop folder is the default of every folder key. Without one the operator is told
  // and the folders stay as they are (empty at start-up).
  const std::string desktop = plat::DesktopFolder();
  if (desktop.empty()) {
    MessageBoxById(0, IDS_READ_DESKTOP_PATH_ERROR, plat::MB_OK);
  } else {
    m_strDesktopPath.Set(desktop);
  }
  const std::string desk = m_strDesktopPath.Get();

  m_strRecordPath.Set(readStr(KEY_RECORD_PATH, desk));
  m_strSnapshotPath.Set(readStr(KEY_SNAPSHOT_PATH, desk));
  m_strUpgradeFWPath.Set(readStr(KEY_UPGRADE_FW_PATH, desk));
  m_strUpgradeDVRFWPath.Set(readStr(KEY_UPGRADE_DVR_FW_PATH, desk));
  // A drive letter means nothing here: the network downloads default to the Desktop too.
  m_strNetworkFileDirectory.Set(readStr(KEY_NETWORK_FILE_DIRECTORY, desk));

  m_strUpgradeFWPath.Set(WithTrailingSeparator(m_strUpgradeFWPath.Get()));
  m_strUpgradeDVRFWPath.Set(WithoutOneTrailingSeparator(m_strUpgradeDVRFWPath.Get()));

  const std::string wavDefault = m_strProgramPath.Get() + "alarm.wav";
  m_strTriggerWavPath.Set(readStr(KEY_TRIGGER_WAV_PATH, wavDefault));

  if (m_strRecordPath.Empty()) m_strRecordPath.Set(desk);
  if (m_strSnapshotPath.Empty()) m_strSnapshotPath.Set(desk);

  // One level each; an existing folder or a failure is of no consequence here.
  for (const std::string& folder : {m_strRecordPath.Get(), m_strSnapshotPath.Get()}) {
    if (!folder.empty()) ::mkdir(plat::MapPath(folder).c_str(), 0777);
  }

  // What the load set is no change of this run.
  for (const CurrentValue& v : CurrentValues()) {
    if (v.change) v.change->ForgetChange();
  }
  if (!unread.empty()) {
    // Nothing of the file is known: every value as it stands now is a default, never the
    // operator's, and a save leaves the file's own value for each key not changed since.
    for (const CurrentValue& v : CurrentValues()) m_standIn[v.key] = v.value;
    plat::MessageBox(0, SettingsUnreadText(unread), "", plat::MB_OK | plat::MB_ICONWARNING);
  }
  m_loaded = true;
  if (!refused.empty()) {
    for (const auto& r : refused) {
      if (SharedString* member = TextMember(r.first)) m_standIn[r.first] = member->Get();
    }
    const std::string text = SettingsRefusedText(file, refused);
    TraceLog_Append(text);
    plat::MessageBox(0, text, "", plat::MB_OK | plat::MB_ICONWARNING);
  }
  return 1;
}

namespace {
std::atomic<void (*)()> g_saveSeam{nullptr};
}  // namespace

void SetSettingSaveSeam(void (*seam)()) { g_saveSeam = seam; }

// The save's lock is one the window's thread takes too (its APPLY's save): another program's lease
// on the file is waited for before it, within the calling thread's own bound (plat::LeaseHold),
// and nothing under it waits for one.
int CSettingINI::SaveSetting() {
  const plat::LeaseHold hold(SettingFilePath());
  std::lock_guard<std::mutex> lock(m_saveLock);
  return WriteSettingLocked(false);
}

int CSettingINI::SaveSettingWhenChanged() {
  const plat::LeaseHold hold(SettingFilePath());
  std::lock_guard<std::mutex> lock(m_saveLock);
  return WriteSettingLocked(true);
}

CSettingINI::SaveAtOnce CSettingINI::SaveSettingAtOnce(int boundMs) {
  if (!m_loaded.load()) return SaveAtOnce::NotLoaded;
  const plat::LeaseHold hold(SettingFilePath());
  std::unique_lock<std::mutex> lock(m_saveLock, std::try_to_lock);
  // A save under way on another thread finishes first; the lock is looked at every real
  // millisecond, the bound runs on the program's clock.
  const std::uint64_t end = plat::GetTickCount64() + static_cast<std::uint64_t>(boundMs);
  while (!lock.owns_lock()) {
    if (plat::GetTickCount64() >= end) return SaveAtOnce::StillUnderWay;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.try_lock();
  }
  bool wrote = false;
  if (!WriteSettingLocked(true, &wrote)) return SaveAtOnce::Failed;
  return wrote ? SaveAtOnce::Saved : SaveAtOnce::Unchanged;
}

int CSettingINI::WriteSettingLocked(bool onlyWhenChanged, bool* wrote) {
  if (wrote) *wrote = false;
  std::string image;
  std::string lastSaved;
  if (onlyWhenChanged) {
    std::lock_guard<std::mutex> lock(m_savedLock);
    lastSaved = m_lastSaved;
  }
  // Every key is gathered first and the file is then rewritten once.
  std::vector<plat::ProfileEntry> keys;
  keys.reserve(KEY_COUNT);
  for (const CurrentValue& v : CurrentValues()) {
    // A value the load refused, or could not read, stays in the file until the key is changed in
    // this run: its member noted a change, or this save finds another value than the one that
    // stood in. From then on the key is the operator's, and every save writes it, whatever its
    // value (set back to the built-in one, it is written as that).
    std::optional<std::string>& standIn = m_standIn[v.key];
    if (standIn && ((v.change && v.change->Changed()) || *standIn != v.value)) standIn.reset();
    if (standIn) continue;
    keys.push_back({m_strKeyName[v.key], ProfileValue(v.value)});
  }
  for (const plat::ProfileEntry& entry : keys) image += entry.key + '=' + entry.value + '\n';
  if (!lastSaved.empty() && lastSaved == image) return 1;
  // Every value still the one that stood in for a file that could not be read: nothing to write,
  // and the file keeps its own.
  if (keys.empty()) return 1;
  if (void (*seam)() = g_saveSeam.load()) seam();
  const std::string file = SettingFilePath();
  // The caller waited for a lease before the save's lock (and holds the file open): none here.
  const plat::LeaseWaitBound noLeaseWait(plat::GetTickCount64());
  if (!plat::WritePrivateProfileKeys(m_strSection, keys, file)) {
    const std::string why = plat::LastWriteFailure();
    TraceLog_Append("SaveSetting failed: " + file + (why.empty() ? "" : ": " + why));
    std::lock_guard<std::mutex> lock(m_savedLock);
    m_saveFailure = why;
    return 0;
  }
  if (wrote) *wrote = true;
  std::lock_guard<std::mutex> lock(m_savedLock);
  m_lastSaved = std::move(image);
  m_saveFailure.clear();
  return 1;
}

std::vector<CSettingINI::CurrentValue> CSettingINI::CurrentValues() {
  std::vector<CurrentValue> values;
  values.reserve(KEY_COUNT);
  auto put = [&](int key, const std::string& value, SettingChange* change = nullptr) {
    values.push_back({key, value, change});
  };
  auto putInt = [&](int key, long long value, SettingChange* change = nullptr) {
    put(key, std::to_string(value), change);
  };
  auto putNumber = [&](int key, auto& member) { putInt(key, member.load(), &member); };
  auto putText = [&](int key, SettingText& member) { put(key, member.Get(), &member); };

  putNumber(KEY_BRIGHTNESS, m_nBrightness);
  putNumber(KEY_CONTRAST, m_nContrast);
  putNumber(KEY_SATURATION, m_nSaturation);
  putNumber(KEY_IMAGE_RESOLUTION, m_nImageResolution);
  putText(KEY_USERNAME, m_strUsername);
  const std::string host = m_szHostName.Text();
  put(KEY_SERVER_NAME, host.empty() ? m_strServerName.Get() : host, &m_strServerName);
  putNumber(KEY_SERVER_PORT, m_wWebPort);
  putNumber(KEY_SUB_PORT, m_nSubPort);
  putNumber(KEY_ZOOM_RATIO, m_wZoomRatio);
  putNumber(KEY_FRAME_RATE, m_wFrameRate);
  putNumber(KEY_TARGET_BIT_RATE, m_wTargetBitRate);
  putNumber(KEY_PEAK_BIT_RATE, m_wPeakBitRate);
  putNumber(KEY_CONTROL_BIT_RATE_TYPE, m_wControlBitRateType);
  putNumber(KEY_RESOLUTION_TYPE, m_byResolutionType);
  putNumber(KEY_IMAGE_QUALITY, m_byImageQuality);
  // A channel a model forced is that model's: the file keeps the operator's. Every login sets the
  // channel, so it has no change mark: a save counts it as changed once it finds another value.
  const std::int16_t operatorChannel = m_nOperatorChannel.load();
  putInt(KEY_SELECTED_CHANNEL, operatorChannel >= 0 ? operatorChannel : m_bySelectedChannel.load());
  putNumber(KEY_DYNAMIC_DOWNLOAD, m_nDynamicDownload);
  putNumber(KEY_WRITE_CD, m_nWriteCD);
  putNumber(KEY_WRITE_CD_CLOSE, m_nWriteCDClose);
  putNumber(KEY_LAST_MAC1, m_wLastMAC1);
  putNumber(KEY_LAST_MAC2, m_wLastMAC2);
  putNumber(KEY_ALARM_TRIGGER_RECORD, m_byAlarmTriggerRecord);
  putNumber(KEY_RETR_ALARM_RECORD, m_byRetrAlarmRecord);
  putNumber(KEY_ALARM_ENABLE_BUTTON, m_wAlarmEnableButton);
  {
    ICoreRecord* r = CoreRecord();
    putInt(KEY_TURBO_REPEAT_STEP, r ? r->TurboRepeatStep().load() : 5);
  }
  putNumber(KEY_ALARM_TRIGGER_QUALITY, m_nAlarmTriggerQuality);
  putNumber(KEY_ALARM_TRIGGER_RESOLUTION, m_nAlarmTriggerResolution);
  putNumber(KEY_TRIGGER_WAV_PATH_LOWORD, m_dwTriggerWavPathLoword);
  putNumber(KEY_TRIGGER_CLOSE_HOUR, m_byTriggerCloseHour);
  putNumber(KEY_TRIGGER_CLOSE_MIN, m_byTriggerCloseMin);
  putNumber(KEY_TRIGGER_CLOSE_DATE, m_byTriggerCloseDate);
  putNumber(KEY_ALARM_AUTO_SWITCH_VIDEO, m_byAlarmAutoSwitchVideo);
  putNumber(KEY_SEARCH_LIST_HDD, m_wSearchListHDD);
  putNumber(KEY_SEARCH_LIST_TYPE, m_bySearchListType);
  putNumber(KEY_SEARCH_LIST_MAX, m_wSearchListMaxNumber);
  putText(KEY_RECORD_PATH, m_strRecordPath);
  putText(KEY_SNAPSHOT_PATH, m_strSnapshotPath);
  putText(KEY_UPGRADE_FW_PATH, m_strUpgradeFWPath);
  putText(KEY_UPGRADE_DVR_FW_PATH, m_strUpgradeDVRFWPath);
  putText(KEY_TRIGGER_WAV_PATH, m_strTriggerWavPath);
  putText(KEY_NETWORK_FILE_DIRECTORY, m_strNetworkFileDirectory);
  return values;
}

SharedString* CSettingINI::TextMember(int key) {
  switch (key) {
    case KEY_USERNAME:
      return &m_strUsername;
    case KEY_SERVER_NAME:
      return &m_strServerName;
    case KEY_NETWORK_FILE_DIRECTORY:
      return &m_strNetworkFileDirectory;
    case KEY_RECORD_PATH:
      return &m_strRecordPath;
    case KEY_SNAPSHOT_PATH:
      return &m_strSnapshotPath;
    case KEY_UPGRADE_FW_PATH:
      return &m_strUpgradeFWPath;
    case KEY_UPGRADE_DVR_FW_PATH:
      return &m_strUpgradeDVRFWPath;
    case KEY_TRIGGER_WAV_PATH:
      return &m_strTriggerWavPath;
    default:
      return nullptr;
  }
}

int CSettingINI::SaveSettingOrTell(plat::HWND owner) {
  if (SaveSetting()) return 1;
  plat::MessageBox(owner, SettingsNotSavedText(SettingFilePath(), SaveFailure()), "",
                   plat::MB_OK | plat::MB_ICONWARNING);
  return 0;
}

std::string CSettingINI::LoadFailure() const {
  std::lock_guard<std::mutex> lock(m_savedLock);
  return m_loadFailure;
}

std::string CSettingINI::SaveFailure() const {
  std::lock_guard<std::mutex> lock(m_savedLock);
  return m_saveFailure;
}

std::string SettingsUnreadText(const std::string& readFailure) {
  return readFailure +
         ".\nThe program goes on with its built-in settings. A save writes every value changed from "
         "now on, whatever it is then, and the file keeps its own for all others.";
}

std::string SettingsNotSavedText(const std::string& file, const std::string& why) {
  return "The settings could not be saved in " + file + (why.empty() ? "" : ": " + why) + ".";
}
