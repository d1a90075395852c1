/*
 * Fetches a recorder's record list one page at a time over CGI, keeps each entry as a 16-byte
 * record, and serves a list view: sorting by type byte, filtering, display text and mapping
 * visible rows back to records. FetchSearchList asks for the last page, then the previous ones,
 * and stops at a short page or at maxNumber records, with ParseSearchPage appending each page's
 * records. HandOver turns a chosen record into the shared g_PendingBackup bytes and
 * ReadPendingBackup decodes them again, so the two must agree on that layout. Playback searches
 * are built once and either sent or turned into a URL.
 */
#include "session/SearchList.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/bytes.h"
#include "session/CgiRequest.h"
#include "session/Command.h"
#include "session/SessionRecord.h"

namespace sl {

// Shared hand-over slot: HandOver writes it, ReadPendingBackup reads it.
PendingBackup g_PendingBackup;

RecordKind KindOf(std::uint8_t type) {
  // Types 0x00–0x1F carry the channel minus one in their low nibble.
  if (type <= 0x0F) return KIND_ALARM;
  if (type <= 0x1F) return KIND_MOTION;
  if (type == 0x20) return KIND_TIMER;
  if (type == 0x30) return KIND_MANUAL;
  if (type == 0xF0) return KIND_SYSTEM;
  return KIND_UNKNOWN;
}

std::size_t ParseSearchPage(const std::uint8_t* data, std::size_t length,
                            std::vector<SearchListRecord>& out, std::size_t maxAppend) {
  if (data == nullptr || length < 4) return 0;
  std::uint16_t announcedBytes = 0;
  // A page starts with a 4-byte head whose 16-bit value at offset 2 is the byte count of its
  // records.
  plat::ByteReader(data, length).U16At(2, announcedBytes);
  const std::size_t announced = announcedBytes / 16;
  const std::size_t arrived = (length - 4) / 16;
  // The smaller of announced and arrived wins: 160 announced bytes mean 10 records, but a 100-byte
  // page holds only (100 - 4) / 16 = 6.
  const std::size_t n = announced < arrived ? announced : arrived;
  for (std::size_t i = 0; i < n && i < maxAppend; ++i) {
    SearchListRecord r;
    for (std::size_t k = 0; k < 16; ++k) r.bytes[k] = data[4 + i * 16 + k];
    out.push_back(r);
  }
  // Returns the records on the page, not the number appended, so the caller can still tell a full
  // page when maxAppend cut it short.
  return n;
}

namespace {
struct ListTypeRow {
  const char* text;
  int param;
  const char* caption;
  Filters filters;
};
// Indexed by list position 0–4; param is the TYPE sent to the recorder, and filters decide which
// kinds the list shows.
const ListTypeRow kListTypes[] = {
    {"ALL", 8, "Full Record List", {true, true, true, true}},
    {"MANUAL", 3, "Manual Record List", {false, true, false, false}},
    {"SYSTEM", 15, "System Record List", {false, false, false, true}},
    {"ALARM", 0, "Alarm Record List", {true, false, false, false}},
    {"MOTION", 1, "Motion Record List", {false, false, true, false}},
};
bool InRange(int position) { return position >= 0 && position < 5; }
}  // namespace

const char* ListTypeText(int position) {
  return InRange(position) ? kListTypes[position].text : "";
}
int ListTypeParam(int position) { return InRange(position) ? kListTypes[position].param : -1; }
const char* ListCaption(int position) {
  return InRange(position) ? kListTypes[position].caption : "";
}
Filters FiltersOfListType(int position) {
  return InRange(position) ? kListTypes[position].filters : Filters{};
}

bool IsVisible(const SearchListRecord& r, const Filters& f) {
  switch (KindOf(r.Type())) {
    case KIND_ALARM:
      return f.alarm;
    case KIND_MOTION:
      return f.motion;
    case KIND_MANUAL:
      return f.manual;
    case KIND_SYSTEM:
      return f.system;
    case KIND_TIMER:
      // Timer records show only when all four filters are on, as in the ALL list.
      return f.alarm && f.manual && f.motion && f.system;
    case KIND_UNKNOWN:
      return false;
  }
  return false;
}

std::string EventText(const SearchListRecord& r) {
  switch (KindOf(r.Type())) {
    case KIND_ALARM:
      return "ALARM";
    case KIND_MOTION:
      return "MOTION";
    case KIND_TIMER:
      return "TIMER";
    case KIND_MANUAL:
      return "MANUAL";
    case KIND_SYSTEM:
      return "SYSTEM";
    case KIND_UNKNOWN:
      break;
  }
  return "";
}

std::string ChannelText(const SearchListRecord& r) {
  const RecordKind k = KindOf(r.Type());
  if (k == KIND_ALARM || k == KIND_MOTION) {
    char text[8];
    // Type 0x13 is a motion record on channel 4 and shows as " 4".
    std::snprintf(text, sizeof text, "%2d", (r.Type() & 0x0F) + 1);
    return text;
  }
  return k == KIND_UNKNOWN ? "" : "ALL";
}

std::string TimeText(const SearchListRecord& r) {
  char text[48];
  // Bytes 8–13 hold year minus 2000, month, day, hour, minute and second.
  std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d  %.2d:%.2d:%.2d", 2000 + r.bytes[8], r.bytes[9],
                r.bytes[10], r.bytes[11], r.bytes[12], r.bytes[13]);
  return text;
}

// `row` counts visible records from 0; a row past the last visible one gives 0, the index of the
// first record.
std::size_t RowToRecord(const std::vector<SearchListRecord>& records, const Filters& f, int row) {
  int count = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (IsVisible(records[i], f) && ++count == row + 1) return i;
  }
  return 0;
}

bool RecordTimeExists(const SearchListRecord& r) {
  const int year = 2000 + r.bytes[8], month = r.bytes[9], day = r.bytes[10];
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A zero day or a month outside 1–12 fails before the table is indexed.
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= days && r.bytes[11] <= 23 && r.bytes[12] <= 59 && r.bytes[13] <= 59;
}

bool HandOver(const SearchListRecord& r, std::uint8_t hddIndex) {
  // Clear runs before the time check, so a rejected record also removes an earlier hand-over.
  g_PendingBackup.Clear();
  if (!RecordTimeExists(r)) return false;
  auto& b = g_PendingBackup.bytes;
  b[8] = hddIndex;
  const std::uint8_t type = r.Type();
  switch (KindOf(type)) {
    case KIND_ALARM:
      // Byte 1 takes the same list code as the TYPE parameter, and byte 9 the 1-based channel;
      // timer and unknown records set neither.
      b[1] = 0;
      b[9] = static_cast<std::uint8_t>((type & 0x0F) + 1);
      break;
    case KIND_MOTION:
      b[1] = 1;
      b[9] = static_cast<std::uint8_t>((type & 0x0F) + 1);
      break;
    case KIND_MANUAL:
      b[1] = 3;
      break;
    case KIND_SYSTEM:
      b[1] = 15;
      break;
    default:
      break;
  }
  // The six time bytes 8–13 of the record go to bytes 2–7.
  for (int i = 0; i < 6; ++i)
    b[static_cast<std::size_t>(2 + i)] = r.bytes[static_cast<std::size_t>(8 + i)];
  // Byte 0 is set last, once the rest is in place.
  b[0] = 1;
  return true;
}

PendingBackupFields ReadPendingBackup(const PendingBackup& pending) {
  plat::ByteReader r(pending.bytes);
  std::uint8_t t[6] = {};
  PendingBackupFields f;
  // Reads bytes 2–7 as time, then byte 8 as drive and byte 9 as channel; bytes 0 and 1 are not
  // read.
  r.Seek(2);
  r.Bytes(t, sizeof t);
  r.U8(f.hddIndex);
  r.U8(f.channel);
  const auto [year, month, day, hour, minute, second] = t;
  f.year = 2000 + year;
  f.month = month;
  f.day = day;
  f.hour = hour;
  f.minute = minute;
  f.second = second;
  return f;
}

FetchResult FetchSearchList(const RecorderIdentity& recorder, int hddNumber, int listType,
                            unsigned maxNumber, std::vector<SearchListRecord>& records,
                            const std::function<void(unsigned)>& progress,
                            const std::function<void()>& pause) {
  records.clear();
  auto buffer = std::make_unique<std::uint8_t[]>(kPageBuffer);
  while (records.size() < maxNumber) {
    // A session is looked up for each page; losing it returns Failed and leaves the records
    // already fetched in place.
    const std::optional<RecorderSession> session = SessionFor(recorder);
    if (!session) return FetchResult::Failed;
    CCgiRequest request(CGI_GETSEARCHLIST);
    request.AddCookie(*session);
    // The first request asks for the last page and each later one for the page before, so records
    // arrive newest page first.
    request.AddParam("STATE", records.empty() ? "LAST" : "PREV");
    request.AddParamInt("HDD", hddNumber);
    // An unknown list position gives -1 and sends no TYPE.
    if (ListTypeParam(listType) >= 0) request.AddParamInt("TYPE", ListTypeParam(listType));
    std::fill(buffer.get(), buffer.get() + kPageBuffer, std::uint8_t{0});
    plat::DWORD length = 0;
    if (!ZududSendCommand(request, nullptr, 0, nullptr, buffer.get(), kPageBuffer, &length, 15,
                          15)) {
      return FetchResult::Failed;
    }
    const std::size_t n =
        ParseSearchPage(buffer.get(), length, records, maxNumber - records.size());
    if (n > 0 && progress) progress(static_cast<unsigned>(records.size()));
    // A page of fewer than 10 records is taken as the end of the list; a full page asks for
    // another.
    if (n < 10) {
      if (pause) pause();
      break;
    }
  }
  return FetchResult::Ok;
}

namespace {
CCgiRequest PlaybackSearchRequest(const PlaybackSearch& s, const RecorderSession& session) {
  CCgiRequest request(CGI_SEARCHPLAYBACK);
  request.AddCookie(session);
  // Channel and event type go only with an event search; eventType is "0" for alarm events and "1"
  // otherwise.
  request.AddParam("searchType", s.timeSearch ? "time" : "event");
  if (!s.timeSearch) {
    request.AddParamInt("channelNum", s.channel);
    request.AddParam("eventType", s.alarm ? "0" : "1");
  }
  // The year is sent as its offset from 2000.
  request.AddParamInt("year", s.year - 2000);
  request.AddParamInt("month", s.month);
  request.AddParamInt("day", s.day);
  request.AddParamInt("hour", s.hour);
  request.AddParamInt("min", s.minute);
  request.AddParamInt("sec", s.second);
  request.AddParam("hddNum", s.hddNum);
  return request;
}
}  // namespace

std::string PlaybackSearchTarget(const PlaybackSearch& s, const RecorderSession& session) {
  // The URL comes from the same builder, so it names exactly the request SendPlaybackSearch sends.
  return PlaybackSearchRequest(s, session).Url();
}

bool SendPlaybackSearch(const PlaybackSearch& s, const RecorderSession& session) {
  const CCgiRequest request = PlaybackSearchRequest(s, session);
  std::uint8_t reply[1024];
  plat::DWORD length = 0;
  // The reply is read into a local buffer and dropped; only whether the send succeeded is
  // reported.
  return ZududSendCommand(request, nullptr, 0, nullptr, reply, sizeof reply, &length, 15, 15) != 0;
}

}  // namespace sl
