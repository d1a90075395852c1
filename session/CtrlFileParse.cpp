// The control file's text and templates: pure parsing, no application state.
#include <algorithm>
#include <cstring>

#include "core/StringIds.h"
#include "session/CtrlFile.h"

// Indexed by CtrlSection value: entries 2 to 68 are the key sections in panel-key order, so a
// header's position minus CS_FIRST_KEY picks Keys[]. SectionIndex stops at kCtrlSectionCount and
// never reaches the trailing null.
const char* const CtrlSectionNames[kCtrlSectionCount + 1] = {"[DEVICE NUMBER]",
                                                             "[DEVICE NAME]",
                                                             "[CH1]",
                                                             "[CH2]",
                                                             "[CH3]",
                                                             "[CH4]",
                                                             "[CH5]",
                                                             "[CH6]",
                                                             "[CH7]",
                                                             "[CH8]",
                                                             "[CH9]",
                                                             "[CH10]",
                                                             "[CH11]",
                                                             "[CH12]",
                                                             "[CH13]",
                                                             "[CH14]",
                                                             "[CH15]",
                                                             "[CH16]",
                                                             "[UP_PIP]",
                                                             "[UP_QUAD]",
                                                             "[4CUT]",
                                                             "[9CUT]",
                                                             "[16CUT]",
                                                             "[PIP]",
                                                             "[POP]",
                                                             "[71013]",
                                                             "[AUTO]",
                                                             "[ESC]",
                                                             "[VCR]",
                                                             "[LIVE]",
                                                             "[QUAD]",
                                                             "[FREEZE]",
                                                             "[ZOOM_IN]",
                                                             "[ZOOM_OUT]",
                                                             "[FOCUS_IN]",
                                                             "[FOCUS_OUT]",
                                                             "[PLUSE]",
                                                             "[MINUS]",
                                                             "[REMOTE_RECORD]",
                                                             "[REBOOT]",
                                                             "[ESCAPE]",
                                                             "[SEC_ENTER]",
                                                             "[STOP_RECORD]",
                                                             "[RECORDING]",
                                                             "[ZOOM]",
                                                             "[SELECT]",
                                                             "[LOCK]",
                                                             "[SEARCH]",
                                                             "[ENTER]",
                                                             "[STOP]",
                                                             "[RECORD]",
                                                             "[REW]",
                                                             "[FAST]",
                                                             "[PAUSE]",
                                                             "[SLOW]",
                                                             "[PLAY]",
                                                             "[JOYSTICK_LEFT]",
                                                             "[JOYSTICK_UP]",
                                                             "[JOYSTICK_MENU]",
                                                             "[JOYSTICK_DOWN]",
                                                             "[JOYSTICK_RIGHT]",
                                                             "[TURBO]",
                                                             "[PTZ]",
                                                             "[ALARM]",
                                                             "[ZOOM_IN_MAX]",
                                                             "[ZOOM_OUT_MAX]",
                                                             "[DIGITAL_ZOOM]",
                                                             "[SET]",
                                                             "[SEQUENCE]",
                                                             "[PARAMETER]",
                                                             "[POWER]",
                                                             "[EOF]",
                                                             "[DISPLAY]",
                                                             nullptr};

namespace {

// Accepts both cases even though ReadCtrlLine already upper-cases every letter; -1 marks a non-hex
// character, which ParseHexByte treats as adding nothing.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The character at i, or 0 past the end of the line.
char At(std::string_view s, std::size_t i) { return i < s.size() ? s[i] : '\0'; }

// A leading decimal number (blanks before it skipped), saturating; 0 without digits.
long LeadingDecimal(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Digits stop accumulating once the value reaches 100000000, so the result stays below 10^9
    // and fits even a 32-bit long; a dozen nines yield 999999999.
    if (v < 100000000) v = v * 10 + (s[i] - '0');
  }
  return negative ? -v : v;
}

// Matches the whole upper-cased line exactly, so a header with trailing blanks or text after it
// gives CS_NONE.
int SectionIndex(std::string_view line) {
  for (int i = 0; i < kCtrlSectionCount; ++i)
    if (line == CtrlSectionNames[i]) return i;
  return CS_NONE;
}

// "%d0Xhh": parameter d gets the byte. Lines of any other form change nothing.
void ParseParameterLine(CtrlDeviceRecord& rec, std::string_view line) {
  const std::size_t pct = line.find('%');
  if (pct == std::string_view::npos || pct + 1 >= line.size()) return;
  // The index is the single character after '%' minus '0': "%30X7F" stores 0x7F in byParam[3], and
  // in "%12X05" the second digit is ignored, so parameter 1 gets 0x05.
  const int index = line[pct + 1] - '0';
  const std::size_t x = line.find('X', pct + 2);
  if (x == std::string_view::npos) return;
  if (index < 0 || index >= static_cast<int>(kCtrlParamCount)) return;
  rec.byParam[index] = ParseHexByte(At(line, x + 1), At(line, x + 2));
}

}  // namespace

std::size_t ReadCtrlLine(const std::uint8_t* text, std::size_t length, std::string& line) {
  line.clear();
  std::size_t i = 0;
  while (i < length) {
    const std::uint8_t c = text[i++];
    if (c == '\n') break;
    // A carriage return is dropped here, so lines ended by CR LF read the same as lines ended by
    // LF.
    if (c < 0x20 || c >= 0x7F) continue;  // control characters, DEL and bytes of 0x80 and above
    // Characters past kCtrlLineMax are skipped but still consumed, so an over-long line never
    // spills into the next one.
    if (line.size() >= kCtrlLineMax) continue;
    line.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
  }
  // At least one byte is consumed whenever length is nonzero, which keeps ParseCtrlFile's loop
  // advancing; a last line without a line feed ends at length.
  return i;
}

// For example ('1','F') gives 0x1F, ('%','3') gives 0x03 and ('G','7') gives 0x07: a non-hex
// character still shifts but adds nothing.
std::uint8_t ParseHexByte(char high, char low) {
  unsigned v = 0;
  for (char c : {high, low}) {
    v <<= 4;
    const int d = HexValue(c);
    if (d >= 0) v += static_cast<unsigned>(d);
  }
  return static_cast<std::uint8_t>(v);
}

TemplateKind GetTemplateKind(const CtrlCommandSlot& slot) {
  // Only a first byte carrying the substitution flag selects a special kind; the same value as a
  // literal byte leaves the template plain.
  if (slot.byCount == 0 || !slot.IsSubst(0)) return TemplateKind::Plain;
  switch (slot.bytes[0]) {
    case 10:
      return TemplateKind::TwoAlternative;
    case 7:
      return TemplateKind::ActionPreset;
    case 3:
      return TemplateKind::Variable;
    default:
      return TemplateKind::Plain;
  }
}

bool FindCommandList(const CtrlCommandSlot& slot, bool presetMode, std::size_t& start,
                     std::size_t& n) {
  const std::size_t count = std::min<std::size_t>(slot.byCount, slot.bytes.size());
  std::size_t head = 0;  // index of the list's count byte
  switch (GetTemplateKind(slot)) {
    case TemplateKind::Plain:
      start = 0;
      n = count;
      return n <= kRs485MaxCommand;
    case TemplateKind::Variable:
      return false;
    case TemplateKind::TwoAlternative: {
      // The second list follows the first byte of value 10 from index 1 on.
      std::size_t i = 1;
      while (i < count && slot.bytes[i] != 10) ++i;
      if (i >= count) return false;
      // The scan compares values only, so a literal 10 inside the first list also ends it. Bytes
      // 10, 1, 2, 10, 2, 5, 6 give head 4, n 2 and start 5.
      head = i + 1;
      break;
    }
    case TemplateKind::ActionPreset: {
      if (!presetMode) {
        // Outside preset mode the ACTION list's count byte follows the placeholder directly.
        head = 1;
        break;
      }
      // The PRESET list follows the second placeholder: a substitution byte of code 7.
      std::size_t i = 2;
      while (i < count && !(slot.bytes[i] == 7 && slot.IsSubst(i))) ++i;
      if (i >= count) return false;
      head = i + 1;
      break;
    }
  }
  // Each list is a count byte followed by that many bytes and must end within the template: with
  // count 7 and head 4, n may be at most 2.
  if (head >= count) return false;
  n = slot.bytes[head];
  start = head + 1;
  return n <= kRs485MaxCommand && start + n <= count;
}

bool IsTemplateSendable(const CtrlCommandSlot& slot) {
  std::size_t start = 0, n = 0;
  switch (GetTemplateKind(slot)) {
    case TemplateKind::Plain:
    case TemplateKind::TwoAlternative:
      return FindCommandList(slot, false, start, n);
    case TemplateKind::ActionPreset:
      // Both the ACTION and the PRESET lists must be found, since either may be sent depending on
      // the mode.
      return FindCommandList(slot, false, start, n) && FindCommandList(slot, true, start, n);
    case TemplateKind::Variable:
      // A variable template is judged by its second byte alone, which must not exceed
      // kRs485MaxCommand; its later bytes are not checked here.
      return slot.byCount >= 2 && slot.bytes.size() >= 2 && slot.bytes[1] <= kRs485MaxCommand;
  }
  return false;
}

int ParseCtrlCommand(CtrlCommandSlot& slot, std::string_view line) {
  // The slot is emptied first, so a refused line never leaves an earlier template behind.
  slot.Clear();
  std::size_t x = line.find('X');
  if (x == std::string_view::npos) return 0;
  // The first "X" carries the byte count in the two characters after it; "X00" gives an empty slot
  // and returns 1.
  const std::uint8_t count = ParseHexByte(At(line, x + 1), At(line, x + 2));
  if (count == 0) return 1;
  slot.byCount = count;
  slot.bytes.assign(count, 0);
  slot.subst.assign(count, 0);
  std::size_t pos = x + 3;
  int result = 1;
  for (std::size_t i = 0; i < count; ++i) {
    // Each byte is the next "X" after the previous byte's two characters, and text between them is
    // ignored: "X02X0AX%3" yields the literal 0x0A and the substitution code 3.
    x = pos < line.size() ? line.find('X', pos) : std::string_view::npos;
    if (x == std::string_view::npos) {
      result = 2;  // fewer bytes than the count: keep what was read
      break;
    }
    const char hi = At(line, x + 1);
    slot.bytes[i] = ParseHexByte(hi, At(line, x + 2));
    // A '%' in the high position marks a substitution, whose value then comes from the low
    // character alone.
    slot.subst[i] = hi == '%' ? 1 : 0;
    pos = x + 3;
  }
  // A short line is checked too: the missing bytes stay 0, and the template is refused if those
  // zeros make it unsendable.
  if (!IsTemplateSendable(slot)) {
    slot.Clear();
    return 0;
  }
  return result;
}

CtrlFileData ParseCtrlFile(const std::uint8_t* text, std::size_t length) {
  CtrlFileData data;
  int section = CS_NONE;
  int record = -1;  // index of the last [DEVICE NAME]; may lie beyond the records
  bool allocated = false;
  std::string line;
  std::size_t pos = 0;
  while (pos < length) {
    pos += ReadCtrlLine(text + pos, length - pos, line);
    // Blank lines, including lines left empty once control characters are dropped, and lines
    // starting with ';' are skipped in every section.
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // An unrecognised header sets CS_NONE, so each following data line up to the next known
      // header reports IDS_COMMAND_NOT_SUPPORTED.
      section = SectionIndex(line);
      continue;
    }
    if (section == CS_NONE) {
      data.messages.push_back(IDS_COMMAND_NOT_SUPPORTED);
      continue;
    }
    // A record exists only after [DEVICE NUMBER] allocated the array and a name line chose it;
    // key, power, parameter and display lines before that, or for names past the count, are
    // dropped without a message.
    CtrlDeviceRecord* rec = (record >= 0 && record < data.count)
                                ? &data.records[static_cast<std::size_t>(record)]
                                : nullptr;
    switch (section) {
      case CS_DEVICE_NUMBER: {
        if (allocated) break;  // the records exist already: a second count changes nothing
        long n = LeadingDecimal(line);
        // The count is clamped to 0..255; a count of 0 allocates nothing, so every later record
        // line is ignored.
        if (n < 0) n = 0;
        if (n > kCtrlMaxDevices) n = kCtrlMaxDevices;
        data.count = static_cast<int>(n);
        if (n > 0) data.records = std::make_unique<CtrlDeviceRecord[]>(static_cast<std::size_t>(n));
        allocated = true;
        break;
      }
      case CS_DEVICE_NAME: {
        // Every line of the section names the next record, even several under one header; the cap
        // keeps record at most 255 however many name lines follow.
        if (record < kCtrlMaxDevices) ++record;
        if (record >= 0 && record < data.count) {
          CtrlDeviceRecord& r = data.records[static_cast<std::size_t>(record)];
          // At most 79 characters are copied into a zeroed buffer, so the name always ends with a
          // terminator for LinkCtrlFileDevices' comparison.
          const std::size_t n = std::min(line.size(), kCtrlNameSize - 1);
          std::memset(r.szName, 0, sizeof r.szName);
          std::memcpy(r.szName, line.data(), n);
        }
        break;
      }
      case CS_PARAMETER:
        if (rec) ParseParameterLine(*rec, line);
        break;
      case CS_DISPLAY:
        if (rec) rec->byDisplay = static_cast<std::uint8_t>(LeadingDecimal(line));
        break;
      case CS_EOF:
        // Only an exact "END" stops parsing, and any text after it is left unread; without it the
        // whole file is read and endReached stays false.
        if (line == "END") {
          data.endReached = true;
          return data;
        }
        break;
      default: {  // [POWER] and the key sections
        if (!rec) break;
        CtrlCommandSlot& slot =
            section == CS_POWER ? rec->Power : rec->Keys[section - CS_FIRST_KEY];
        const int r = ParseCtrlCommand(slot, line);
        // The owner is set even when the line was refused and the slot left empty.
        slot.pOwner = rec;
        // A refused line (0) and a short one (2) add the same message.
        if (r != 1) data.messages.push_back(IDS_PLEASE_INPUT_SERVER_COMMAND);
        break;
      }
    }
  }
  return data;
}

void LinkCtrlFileDevices(CtrlDeviceRecord* records, int count) {
  for (auto& type : DeviceTypeTable) {
    type.pCtrlRecord = nullptr;
    if (!records || !type.pszName) continue;
    for (int i = 0; i < count; ++i) {
      // The first record with a matching name wins, so a later duplicate is never linked; a type
      // without a name keeps no record.
      if (std::strncmp(records[i].szName, type.pszName, kCtrlNameSize) == 0) {
        type.pCtrlRecord = &records[i];
        break;
      }
    }
  }
}
