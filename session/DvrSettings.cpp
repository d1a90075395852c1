/*
 * Reads the recorder's date and record settings by sending a CGI command in the given session and
 * parsing the reply key by key into fixed structs. It writes them back through /SetDvrDate.cgi and
 * /SetRecordSetting.cgi requests. Parsing goes through Take, which leaves a field as it was when
 * its key is absent. For record settings, one table pairs each change flag, key, member and mask
 * bit, so computing the difference and building the request walk the same nine settings in the
 * same order. A fixed table gives the picture-rate choices.
 */
#include "session/DvrSettings.h"

#include <cstring>

#include "session/CgiRequest.h"
#include "session/Command.h"
#include "session/Login.h"
#include "session/SessionRecord.h"

// The parse functions index this array by position, so reordering it means reordering the fields
// there too.
const char* const kDvrDateKeys[20] = {
    "YEAR",           "MONTH",          "DAY",          "HOUR",
    "MINUTE",         "SECOND",         "FORMAT",       "DAYLIGHTSAVING",
    "STARTWEEKINDEX", "STARTDAYOFWEEK", "STARTMONTH",   "STARTHOUR",
    "STARTMINUTE",    "ENDWEEKINDEX",   "ENDDAYOFWEEK", "ENDMONTH",
    "ENDHOUR",        "ENDMINUTE",      "ADJUSTHOUR",   "ADJUSTMINUTE"};

const char* const kRecordSettingKeys[13] = {
    "MANUAL",         "EVENT",          "TIMER",          "VIDEOTYPE", "RECMODE",
    "MANUALRATETYPE", "MOTIONRATETYPE", "TIMERRATETYPE",  "OVERWRITE", "QUALITY",
    "RECORDFIX",      "SUPPORTMODE",    "SUPPORTIPSSHARE"};

namespace {

// The value of a whole key, when the reply has it.
bool KeyValue(std::string_view reply, const char* key, std::int32_t& value) {
  std::string text;
  // A key that is found always yields a value; only a missing key returns false and leaves value
  // untouched.
  if (!FindReplyValue(reply, key, false, 0, text)) return false;
  value = ReplyDecimal(text);
  return true;
}

template <class T>
void Take(std::string_view reply, const char* key, T& field) {
  std::int32_t v = 0;
  // Going through uint32 keeps the low bits of the value: 300 into a uint8 field gives 44, -1
  // gives 255, and 2024 fits a uint16 year unchanged.
  if (KeyValue(reply, key, v)) field = static_cast<T>(static_cast<std::uint32_t>(v));
}

bool ReadReply(const RecorderSession& session, std::uint8_t command, std::string& text) {
  CCgiRequest request(command);
  request.AddCookie(session);
  std::uint8_t buffer[kDvrSettingsReplyCapacity];
  // Zeroed so that every byte past what the recorder wrote is 0 when the text is taken from the
  // whole buffer.
  std::memset(buffer, 0, sizeof buffer);
  plat::DWORD length = 0;
  if (!ZududSendCommand(request, nullptr, 0, nullptr, buffer, sizeof buffer, &length, 15, 15))
    return false;
  text.assign(ReplyText(buffer, sizeof buffer));
  return true;
}

}  // namespace

void ParseDvrDateReply(std::string_view reply, DvrDateValues& o) {
  const char* const* k = kDvrDateKeys;
  Take(reply, k[0], o.year);
  Take(reply, k[1], o.month);
  Take(reply, k[2], o.day);
  Take(reply, k[3], o.hour);
  Take(reply, k[4], o.minute);
  Take(reply, k[5], o.second);
  Take(reply, k[6], o.format);
  Take(reply, k[7], o.daylightSaving);
  Take(reply, k[8], o.startWeekIndex);
  Take(reply, k[9], o.startDayOfWeek);
  Take(reply, k[10], o.startMonth);
  Take(reply, k[11], o.startHour);
  Take(reply, k[12], o.startMinute);
  Take(reply, k[13], o.endWeekIndex);
  Take(reply, k[14], o.endDayOfWeek);
  Take(reply, k[15], o.endMonth);
  Take(reply, k[16], o.endHour);
  Take(reply, k[17], o.endMinute);
  Take(reply, k[18], o.adjustHour);
  Take(reply, k[19], o.adjustMinute);
}

void ParseRecordSettingReply(std::string_view reply, RecordSettingValues& o) {
  const char* const* k = kRecordSettingKeys;
  Take(reply, k[0], o.manual);
  Take(reply, k[1], o.event);
  Take(reply, k[2], o.timer);
  Take(reply, k[3], o.videoType);
  Take(reply, k[4], o.recMode);
  Take(reply, k[5], o.manualRateType);
  Take(reply, k[6], o.motionRateType);
  Take(reply, k[7], o.timerRateType);
  Take(reply, k[8], o.overwrite);
  Take(reply, k[9], o.quality);
  Take(reply, k[10], o.recordFix);
  Take(reply, k[11], o.supportMode);
  Take(reply, k[12], o.supportIpsShare);
}

bool ReadDvrDate(const RecorderSession& session, DvrDateValues& out) {
  std::string text;
  // out is touched only after a successful exchange, and even then keys missing from the reply
  // keep their earlier values.
  if (!ReadReply(session, CGI_GETDVRDATE, text)) return false;
  ParseDvrDateReply(text, out);
  return true;
}

bool ReadRecordSetting(const RecorderSession& session, RecordSettingValues& out) {
  std::string text;
  if (!ReadReply(session, CGI_GETRECORDSETTING, text)) return false;
  ParseRecordSettingReply(text, out);
  return true;
}

// The clock, the start and end hours and minutes, and the adjust values come from w.values.
// FORMAT, DAYLIGHTSAVING and the start and end week index, day of week and month come from w's own
// int fields; the copies of those in w.values are not sent.
CCgiRequest BuildSetDvrDateRequest(const DvrDateWrite& w, const RecorderSession& session) {
  const DvrDateValues& v = w.values;
  CCgiRequest r(CGI_SETDVRDATE);
  r.AddCookie(session);
  r.AddParamInt("YEAR", v.year);
  r.AddParamInt("MONTH", v.month);
  r.AddParamInt("DAY", v.day);
  r.AddParamInt("DAYOFWEEK", w.dayOfWeek);
  r.AddParamInt("HOUR", v.hour);
  r.AddParamInt("MINUTE", v.minute);
  r.AddParamInt("SECOND", v.second);
  r.AddParamInt("FORMAT", w.format);
  r.AddParamInt("DAYLIGHTSAVING", w.daylightSwitch);
  // All four change flags go out on every request, each as given, whether or not AnyChange is
  // true.
  r.AddParamInt("CHDATE", w.chDate);
  r.AddParamInt("CHFORMAT", w.chFormat);
  r.AddParamInt("CHDAYLIGHT", w.chDaylight);
  r.AddParamInt("CHDAYLIGHTTIME", w.chDaylightTime);
  r.AddParamInt("STARTWEEKINDEX", w.startWeekIndex);
  r.AddParamInt("STARTDAYOFWEEK", w.startDayOfWeek);
  r.AddParamInt("STARTMONTH", w.startMonth);
  r.AddParamInt("STARTHOUR", v.startHour);
  r.AddParamInt("STARTMINUTE", v.startMinute);
  r.AddParamInt("ENDWEEKINDEX", w.endWeekIndex);
  r.AddParamInt("ENDDAYOFWEEK", w.endDayOfWeek);
  r.AddParamInt("ENDMONTH", w.endMonth);
  r.AddParamInt("ENDHOUR", v.endHour);
  r.AddParamInt("ENDMINUTE", v.endMinute);
  r.AddParamInt("ADJUSTHOUR", v.adjustHour);
  r.AddParamInt("ADJUSTMINUTE", v.adjustMinute);
  return r;
}

bool WriteDvrDate(const DvrDateWrite& w, const RecorderSession& session) {
  const CCgiRequest r = BuildSetDvrDateRequest(w, session);
  return ZududSendCommand(r, nullptr, 0, nullptr, nullptr, 0, nullptr, 15, 15) != 0;
}

namespace {
// Each setting of /SetRecordSetting.cgi with its change flag, its key and its bit.
struct RecordSettingField {
  const char* flag;
  const char* name;
  // A member pointer lets one loop compare and send the same field of read and chosen.
  std::uint8_t RecordSettingValues::*value;
  RecordSettingItem item;
};
// The entry order is the parameter order of the request. videoType, recordFix, supportMode and
// supportIpsShare are absent, so they are never compared or sent with a flag.
constexpr RecordSettingField kRecordSettingFields[] = {
    {"CHMANUALREC", "MANUAL", &RecordSettingValues::manual, kRecordManual},
    {"CHEVENTREC", "EVENT", &RecordSettingValues::event, kRecordEvent},
    {"CHTIMERREC", "TIMER", &RecordSettingValues::timer, kRecordTimer},
    {"CHOV", "OVERWRITE", &RecordSettingValues::overwrite, kRecordOverwrite},
    {"CHQT", "QUALITY", &RecordSettingValues::quality, kRecordQuality},
    {"CHRECMODE", "RECMODE", &RecordSettingValues::recMode, kRecordRecMode},
    {"CHMOTIONRATE", "MOTIONRATETYPE", &RecordSettingValues::motionRateType, kRecordMotionRate},
    {"CHMANUALRATE", "MANUALRATETYPE", &RecordSettingValues::manualRateType, kRecordManualRate},
    {"CHTIMERRATE", "TIMERRATETYPE", &RecordSettingValues::timerRateType, kRecordTimerRate},
};
}  // namespace

std::uint32_t RecordSettingChanges(const RecordSettingValues& read,
                                   const RecordSettingValues& chosen) {
  std::uint32_t changed = 0;
  for (const RecordSettingField& f : kRecordSettingFields) {
    // A setting whose values differ sets its bit: read.quality 2 and chosen.quality 3 add
    // kRecordQuality (16).
    if (chosen.*f.value != read.*f.value) changed |= f.item;
  }
  return changed;
}

CCgiRequest BuildSetRecordSettingRequest(const RecordSettingValues& read,
                                         const RecordSettingValues& chosen, std::uint32_t unknown,
                                         const RecorderSession& session) {
  CCgiRequest r(CGI_SETRECORDSETTING);
  r.AddCookie(session);
  // unknown forces settings in even when their values are equal: with unknown = kRecordTimer and
  // equal timer values, CHTIMERREC=1 and TIMER still go out.
  const std::uint32_t changed = RecordSettingChanges(read, chosen) | unknown;
  for (const RecordSettingField& f : kRecordSettingFields) {
    const bool goes = (changed & f.item) != 0;
    // The flag goes out for every setting, as 0 or 1; the value follows only when the flag is 1.
    r.AddParamInt(f.flag, goes ? 1 : 0);
    if (goes) r.AddParamInt(f.name, chosen.*f.value);
  }
  r.AddParamInt("CHIPSSHARE", 1);
  r.AddParamInt("RECORDFIX", chosen.recordFix);
  return r;
}

bool WriteRecordSetting(const RecordSettingValues& read, const RecordSettingValues& chosen,
                        std::uint32_t unknown, const RecorderSession& session) {
  const CCgiRequest r = BuildSetRecordSettingRequest(read, chosen, unknown, session);
  return ZududSendCommand(r, nullptr, 0, nullptr, nullptr, 0, nullptr, 15, 15) != 0;
}

// Indexed [channel class][video type][record mode][choice]; IpsChoices(1, 0, 2, out) fills out
// with 240, 120, 60, 30.
const std::uint16_t IpsChoiceTable[3][2][3][4] = {
    {{{120, 60, 30, 15}, {240, 120, 60, 30}, {480, 240, 120, 60}},
     {{100, 50, 25, 12}, {200, 100, 50, 25}, {400, 200, 100, 50}}},
    {{{60, 30, 15, 7}, {120, 60, 30, 15}, {240, 120, 60, 30}},
     {{50, 25, 12, 6}, {100, 50, 25, 12}, {200, 100, 50, 25}}},
    {{{30, 15, 7, 3}, {60, 30, 15, 7}, {120, 60, 30, 15}},
     {{25, 12, 6, 3}, {50, 25, 12, 6}, {100, 50, 25, 12}}},
};

// Any count other than 16 or 8, including 4, 0 or a negative count, falls into class 2.
int IpsChannelClass(int channelCount) {
  if (channelCount == 16) return 0;
  if (channelCount == 8) return 1;
  return 2;
}

bool IpsChoices(int channelClass, int videoType, int recMode, std::uint16_t (&out)[4]) {
  // All three indexes are range-checked, negatives included, before the table is read; on false,
  // out is untouched.
  if (channelClass < 0 || channelClass > 2 || videoType < 0 || videoType > 1 || recMode < 0 ||
      recMode > 2)
    return false;
  for (int i = 0; i < 4; ++i) out[i] = IpsChoiceTable[channelClass][videoType][recMode][i];
  return true;
}
