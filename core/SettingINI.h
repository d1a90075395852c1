// The client's own settings: section "Ovistra" of "Setting.ini" in the program folder.
// Loaded once at start-up, changed in memory by the whole program, saved when the main
// window closes (and by the firmware dialog). The account password lives here but is never
// written to the file.
//
// Several threads read and write single members while the client runs: numbers are atomics
// of the member's width, texts are SharedStrings (copies handed out under a lock).
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "core/Shared.h"
#include "platform/types.h"

// Index of each key in the key table (the table's own numbering; 0 is the section).
enum SettingKey : int {
  KEY_SECTION = 0,
  KEY_LANGUAGE = 1,
  KEY_IMAGE_QUALITY = 2,
  KEY_SERVER_PORT = 3,
  KEY_IMAGE_RESOLUTION = 4,
  KEY_TURBO_REPEAT_STEP = 5,
  KEY_USERNAME = 6,
  KEY_BRIGHTNESS = 7,
  KEY_CONTRAST = 8,
  KEY_SATURATION = 9,
  KEY_AVSWITCH_OPTION = 10,
  KEY_RETR_ALARM_RECORD = 11,
  KEY_ENABLE_ALARM = 12,
  KEY_ALARM_DURATION = 13,
  KEY_SERVER_NAME = 14,
  KEY_SUB_PORT = 15,
  KEY_NETWORK_FILE_DIRECTORY = 16,
  KEY_UNNAMED_17 = 17,
  KEY_ZOOM_RATIO = 18,
  KEY_FRAME_RATE = 19,
  KEY_TARGET_BIT_RATE = 20,
  KEY_PEAK_BIT_RATE = 21,
  KEY_CONTROL_BIT_RATE_TYPE = 22,
  KEY_RESOLUTION_TYPE = 23,
  KEY_SELECTED_CHANNEL = 24,
  KEY_DYNAMIC_DOWNLOAD = 25,
  KEY_WRITE_CD = 26,
  KEY_RECORD_PATH = 27,
  KEY_SNAPSHOT_PATH = 28,
  KEY_UPGRADE_FW_PATH = 29,
  KEY_LAST_MAC1 = 30,
  KEY_LAST_MAC2 = 31,
  KEY_ALARM_TRIGGER_RECORD = 32,
  KEY_ALARM_TRIGGER_AUDIO = 33,
  KEY_ALARM_AUDIO_NEW_PATH = 34,
  KEY_ALARM_ENABLE_BUTTON = 35,
  KEY_ALARM_TRIGGER_QUALITY = 36,
  KEY_ALARM_TRIGGER_RESOLUTION = 37,
  KEY_TRIGGER_WAV_PATH = 38,
  KEY_TRIGGER_WAV_PATH_LOWORD = 39,
  KEY_TRIGGER_CLOSE_HOUR = 40,
  KEY_TRIGGER_CLOSE_MIN = 41,
  KEY_TRIGGER_CLOSE_DATE = 42,
  KEY_SEARCH_LIST_HDD = 43,
  KEY_SEARCH_LIST_TYPE = 44,
  KEY_SEARCH_LIST_MAX = 45,
  KEY_UPGRADE_DVR_FW_PATH = 46,
  KEY_ALARM_AUTO_SWITCH_VIDEO = 47,
  KEY_WRITE_CD_CLOSE = 48,
  KEY_COUNT = 49,
};

// The key names exactly as the file stores them (entry 17 has none).
extern const char* const kSettingKeyNames[KEY_COUNT];

constexpr const char* kSettingFileName = "Setting.ini";
constexpr const char* kSettingSection = "Ovistra";

// Whether a setting was changed since the load took it: a store of another value than the one it
// held marks it, and the mark stays for the rest of the run (the load clears it). A save after a
// start that could not read the file writes the keys marked so, whatever their value by then.
class SettingChange {
 public:
  bool Changed() const { return changed_.load(); }
  void ForgetChange() { changed_.store(false); }

 protected:
  void Note(bool changed) {
    if (changed) changed_.store(true);
  }

 private:
  std::atomic<bool> changed_{false};
};

// A number of the settings: an atomic of the member's width that notes a change of its value.
// (Only its own assignments note one; a save also counts as changed every value it finds other
// than the one that stood in for it.)
template <class T>
class SettingNumber : public std::atomic<T>, public SettingChange {
 public:
  constexpr SettingNumber(T value = T{}) noexcept : std::atomic<T>(value) {}
  SettingNumber(const SettingNumber&) = delete;
  SettingNumber& operator=(const SettingNumber&) = delete;
  T operator=(T value) noexcept {
    store(value);
    return value;
  }
  void store(T value, std::memory_order order = std::memory_order_seq_cst) noexcept {
    Note(std::atomic<T>::exchange(value, order) != value);
  }
};

// A text of the settings: a SharedString that notes a change of its value.
class SettingText : public SharedString, public SettingChange {
 public:
  void Set(std::string_view text) {
    Note(!Equals(text));
    SharedString::Set(text);
  }
  SettingText& operator=(std::string_view text) {
    Set(text);
    return *this;
  }
  SettingText& operator=(const std::string& text) {
    Set(text);
    return *this;
  }
  SettingText& operator=(const char* text) {
    Set(text ? std::string_view(text) : std::string_view());
    return *this;
  }
};

class CSettingINI {
 public:
  CSettingINI();
  ~CSettingINI();
  CSettingINI(const CSettingINI&) = delete;
  CSettingINI& operator=(const CSettingINI&) = delete;

  // Reads Setting.ini of the program folder, whole and once (its opens wait for another
  // program's lease within the calling thread's own bound: the window's moment); finds the
  // program and Desktop folders and creates the record and snapshot folders. Always 1. A text
  // value longer than kMaxSettingChars characters is not used, nor cut: its key keeps its
  // default, the operator is told in one message which keys were refused, and the file keeps the
  // value (SaveSetting leaves the key alone until it is changed in this run). A file that is
  // there but could not be read (a lease held past the bound, no permission, not a regular file)
  // is told at once in a message naming it and the reason (SettingsUnreadText); the defaults then
  // stand in for every key alike, so that a save writes every key changed in this run, whatever
  // its value by then (the built-in one too), each over the file's own as it then reads, and the
  // file keeps its own value of every key never changed.
  int LoadSetting();
  // Why the last load could not read the file ("<file> could not be read (another program holds
  // it)"); empty when it was read or was not there.
  std::string LoadFailure() const;
  // Whether LoadSetting has run: settings never loaded are never written by the end (the file
  // would get the defaults).
  bool Loaded() const { return m_loaded.load(); }
  // Writes the members back into the same file, keeping every other line, with one read and
  // one atomic rewrite. 0 (traced, the file as it was) when it cannot be read or replaced.
  int SaveSetting();
  // SaveSetting only when a value differs from what this object's last successful save wrote
  // (or none succeeded yet): the program's end saves first and again once its later steps
  // may have changed a value. 1 when nothing changed or the save succeeded.
  int SaveSettingWhenChanged();
  // The save of a process about to end at once (an insisting signal's last words, on a thread of
  // their own): waits for a save under way on another thread at most `boundMs` on the program's
  // clock, then saves as SaveSettingWhenChanged does (so a save that had begun is finished, and
  // one that had not begun yet is made here). Never writes settings that were not loaded (the
  // file would get the defaults).
  enum class SaveAtOnce { Saved, Unchanged, Failed, StillUnderWay, NotLoaded };
  SaveAtOnce SaveSettingAtOnce(int boundMs);
  // SaveSetting; when it fails the operator is told in a message box (owned by `owner`) that
  // the settings were not saved. Answers what SaveSetting answered.
  int SaveSettingOrTell(plat::HWND owner);
  // Why the last save that tried the file failed ("the file may not be written (Permission
  // denied)"); empty before one failed and after one wrote the file. A save that finds nothing
  // changed since the last successful one leaves it as it was: read it after a save that failed.
  std::string SaveFailure() const;

  // The settings file's full path (program folder + "Setting.ini").
  std::string SettingFilePath() const;

  std::string m_strSection;
  std::array<std::string, KEY_COUNT> m_strKeyName;  // entry i = key i (entry 0: the section)

  SettingNumber<std::int32_t> m_nImageResolution{0};
  SettingNumber<std::int32_t> m_nBrightness{0};
  SettingNumber<std::int32_t> m_nContrast{0};
  SettingNumber<std::int32_t> m_nSaturation{0};
  SharedString m_strPassword;  // never read from or written to the file
  SettingText m_strUsername;
  SettingText m_strServerName;
  SettingNumber<std::uint16_t> m_wWebPort{0};
  SharedChars<256> m_szHostName;  // the typed host name after a login resolved it; else empty
  SettingNumber<std::int32_t> m_nSubPort{0};
  SettingNumber<std::uint16_t> m_wZoomRatio{0};
  SettingNumber<std::uint16_t> m_wFrameRate{0};
  SettingNumber<std::uint16_t> m_wTargetBitRate{0};
  SettingNumber<std::uint16_t> m_wPeakBitRate{0};
  SettingNumber<std::uint16_t> m_wControlBitRateType{0};
  SettingNumber<std::uint8_t> m_byResolutionType{0};
  SettingNumber<std::uint8_t> m_byImageQuality{0};
  SettingNumber<std::uint8_t> m_byAlarmAutoSwitchVideo{0};
  SettingNumber<std::uint16_t> m_wSearchListHDD{0};
  SettingNumber<std::uint8_t> m_bySearchListType{0};
  SettingNumber<std::uint16_t> m_wSearchListMaxNumber{0};
  std::atomic<std::uint8_t> m_bySelectedChannel{0};
  // The operator's channel while a model that shows a channel of its own (K44R to K47R) holds
  // m_bySelectedChannel (-1: the selected channel is the operator's). Saved in its place, and
  // taken back by the next login to another model (session/ReLogin.h, TakeStartChannel).
  std::atomic<std::int16_t> m_nOperatorChannel{-1};
  SettingNumber<std::uint16_t> m_wLastMAC1{0};
  SettingNumber<std::uint16_t> m_wLastMAC2{0};
  SettingNumber<std::uint8_t> m_byRetrAlarmRecord{0};
  SettingNumber<std::uint8_t> m_byAlarmTriggerRecord{0};
  SettingNumber<std::uint16_t> m_wAlarmEnableButton{0};
  SettingNumber<std::int32_t> m_nAlarmTriggerQuality{0};
  SettingNumber<std::int32_t> m_nAlarmTriggerResolution{0};
  SettingNumber<std::uint32_t> m_dwTriggerWavPathLoword{0};
  SettingNumber<std::uint8_t> m_byTriggerCloseHour{0};
  SettingNumber<std::uint8_t> m_byTriggerCloseMin{0};
  SettingNumber<std::uint8_t> m_byTriggerCloseDate{0};
  SharedString m_strDesktopPath;
  SettingText m_strRecordPath;
  SettingText m_strSnapshotPath;
  SettingText m_strUpgradeFWPath;
  SettingText m_strUpgradeDVRFWPath;
  SharedString m_strProgramPath;  // always ends in a separator
  SettingText m_strTriggerWavPath;
  SettingText m_strNetworkFileDirectory;
  SettingNumber<std::int32_t> m_nDynamicDownload{0};
  SettingNumber<std::int32_t> m_nWriteCD{0};
  SettingNumber<std::int32_t> m_nWriteCDClose{0};
  std::atomic<std::int32_t> m_nWriteCDAddPlayer{0};  // run-time only, no key

 private:
  // The text member of a key (null for the numbers and the unused keys).
  SharedString* TextMember(int key);
  // Every key a save writes, with its value as the members hold it now (before the file's
  // quoting) and its member's change mark (null where the key has no mark of its own), in the
  // order a save writes them.
  struct CurrentValue {
    int key;
    std::string value;
    SettingChange* change;
  };
  std::vector<CurrentValue> CurrentValues();
  // What stands in for each value the last load refused or could not read (every key, when the
  // file could not be read); set by the load, before any other thread runs, and dropped for a key
  // by the first save that finds it changed since (under m_saveLock): from then on every save
  // writes that key, whatever its value.
  std::array<std::optional<std::string>, KEY_COUNT> m_standIn;
  // One save at a time, from gathering the values to the file's rename.
  std::mutex m_saveLock;
  // What the last successful save wrote, each key and value on a line; empty before one.
  mutable std::mutex m_savedLock;
  std::string m_lastSaved;
  std::string m_saveFailure;  // why the last save that tried the file failed (SaveFailure)
  std::string m_loadFailure;  // why the last load could not read the file (LoadFailure)
  std::atomic<bool> m_loaded{false};
  // Writes the members (only when they differ from the last save's when `onlyWhenChanged`);
  // answers whether the file took them (or had them); `wrote` whether it was written. The
  // caller holds m_saveLock.
  int WriteSettingLocked(bool onlyWhenChanged, bool* wrote = nullptr);
};

// A settings text holds at most this many characters (not bytes: a character of several bytes
// counts once).
constexpr std::size_t kMaxSettingChars = 255;
// The characters of a text: each whole UTF-8 sequence counts once, and every byte that is not
// part of one counts by itself.
std::size_t SettingTextChars(std::string_view text);
bool SettingTextFits(std::string_view text);
// The operator's message when `value`, chosen for `key`, is too long to be kept.
std::string SettingTooLongText(int key, const std::string& value);
// Whether `value` fits `key`; when it does not, the operator is told so in a message box owned
// by `owner` (SettingTooLongText), and the caller keeps the value it had.
bool SettingFitsOrTell(plat::HWND owner, int key, const std::string& value);
// The operator's message when the load refused values: each key with its length.
std::string SettingsRefusedText(const std::string& file,
                                const std::vector<std::pair<int, std::size_t>>& refused);

// The operator's message when the settings file could not be read at the load; `readFailure`
// names it and the reason (plat::ReadFailureText).
std::string SettingsUnreadText(const std::string& readFailure);

// The operator's message when the settings could not be saved in `file`, with `why` when known
// (CSettingINI::SaveFailure).
std::string SettingsNotSavedText(const std::string& file, const std::string& why = {});

// Path helpers of the settings' folder rules. A path ends in a separator when its last
// character is '/' or '\' (values written by other tools may use either).
bool EndsWithPathSeparator(const std::string& path);
// Appends '/' unless the path already ends in a separator (an empty path becomes "/").
std::string WithTrailingSeparator(const std::string& path);
// Removes exactly one trailing separator when there is one.
std::string WithoutOneTrailingSeparator(const std::string& path);
