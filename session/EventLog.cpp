/*
 * Fetches a recorder's event log in a worker job and turns the raw fixed-size records into display
 * rows. Get_Server_Log_Thread first asks for the record count. It then appends pages into
 * job.buffer until the count, the buffer capacity or a short page is reached. As it goes it
 * reports through job.progress and publishes the stored total in job.count. Unless cancelled, it
 * ends by posting WM_SERVERLOGDONE with the outcome to job.notify. The text functions read records
 * of two families, DVR and server, which differ in event ids and field use.
 */
#include "session/EventLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/bytes.h"
#include "platform/kernel.h"
#include "session/CgiRequest.h"
#include "session/Command.h"
#include "session/ProgressJobs.h"
#include "session/SessionRecord.h"

namespace {

// A zero timeout polls the cancel event without blocking; a signalled event means cancelled.
bool LogCancelled(plat::HANDLE event) {
  return plat::WaitForSingleObject(event, 0) == plat::WAIT_OBJECT_0;
}

void LogProgress(const ServerLogJob& job, int code, int value) {
  if (job.progress) job.progress(code, value);
}

void PostLogDone(const ServerLogJob& job, int code) {
  plat::PostMessage(job.notify, WM_SERVERLOGDONE, code, 0);
}

}  // namespace

std::uint32_t EventLogId(const std::uint8_t* r) {
  std::uint32_t id = 0;
  plat::ByteReader(r, kEventLogRecordSize).U32(id);
  return id;
}

// The number starts six characters after the start of "COUNT", past the name and one separator,
// and runs to the next ';': "COUNT=42;" gives 42. Blanks and a sign may precede the digits. No
// digits give 0 and still succeed; a missing "COUNT" or ';' fails.
bool ParseLogCount(const char* text, std::size_t length, std::uint32_t& count) {
  const std::string_view s(text, length);
  const std::size_t p = s.find("COUNT");
  if (p == std::string_view::npos) return false;
  const std::size_t q = s.find(';', p);
  if (q == std::string_view::npos) return false;
  // The number sits behind "COUNT" and the equals sign.
  std::string_view number = q > p + 6 ? s.substr(p + 6, q - p - 6) : std::string_view();
  std::size_t i = 0;
  while (i < number.size() && (number[i] == ' ' || number[i] == '\t')) ++i;
  bool negative = false;
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
  std::uint64_t value = 0;
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
    value = value * 10 + static_cast<unsigned>(number[i] - '0');
    // Clamped at every step, so a long run of digits saturates at 4294967295 instead of
    // overflowing.
    if (value > std::numeric_limits<std::uint32_t>::max())
      value = std::numeric_limits<std::uint32_t>::max();
  }
  const auto v = static_cast<std::uint32_t>(value);
  // A negative count wraps: "-5" gives 4294967291, which the job's maximum then cuts down.
  count = negative ? 0u - v : v;
  return true;
}

std::size_t PageRecordCount(std::size_t replyLength, std::size_t stored) {
  // Only whole records count, and never more than the slots left: a reply of two and a half
  // records stores two, and a full buffer gives 0.
  const std::size_t free = stored < kEventLogMaxRecords ? kEventLogMaxRecords - stored : 0;
  return std::min(replyLength / kEventLogRecordSize, free);
}

namespace {
// The session a request of the job goes out in; nothing when another recorder answers than
// the one the log is read from.
std::optional<RecorderSession> JobSession(const ServerLogJob& job) {
  return SessionFor(job.recorder);
}
}  // namespace

int Get_Server_Log_Thread(const ServerLogJob& job) {
  // 1. The count.
  char countReply[kLogCountReplyRead + 1] = {};
  plat::DWORD length = 0;
  CCgiRequest request(CGI_GETLOG);
  std::optional<RecorderSession> session = JobSession(job);
  if (!session) {
    PostLogDone(job, SERVERLOG_FAILED);
    return SERVERLOG_FAILED;
  }
  request.AddCookie(*session);
  request.AddParam("STATE", "COUNT");
  std::uint32_t n = 0;
  if (!ZududSendCommand(request, nullptr, 0, nullptr, reinterpret_cast<std::uint8_t*>(countReply),
                        kLogCountReplyRead, &length, kEventLogTimeoutSec, kEventLogTimeoutSec) ||
      !ParseLogCount(countReply, std::min<std::size_t>(length, kLogCountReplyRead), n)) {
    PostLogDone(job, SERVERLOG_FAILED);
    return SERVERLOG_FAILED;
  }
  request.Reset();
  // 2. Nothing to fetch: a reported 0, or a maximum of 0.
  const auto maximum = static_cast<std::uint32_t>(std::clamp(job.maxLogList, 0, kMaxLogListLimit));
  if (n > maximum) n = maximum;
  if (n == 0) {
    PostLogDone(job, SERVERLOG_EMPTY);
    return SERVERLOG_EMPTY;
  }
  LogProgress(job, PROGRESS_JOB_EMPTY, 0);
  LogProgress(job, PROGRESS_JOB_MAXIMUM, static_cast<int>(n));

  // 3. Pages, each read straight into the free slots of the buffer.
  std::uint32_t total = 0;
  // Reset before the first page, so count reflects only this job's pages from here on.
  job.count->store(0);
  bool first = true;
  for (;;) {
    // A cancelled job clears progress and returns 0 without posting a done message.
    if (LogCancelled(job.cancelEvent)) {
      LogProgress(job, PROGRESS_JOB_CLEAR, 0);
      return 0;
    }
    // Looked up again before each page, so a change of recorder mid-read ends the job as failed.
    session = JobSession(job);
    if (!session) {
      LogProgress(job, PROGRESS_JOB_CLEAR, 0);
      PostLogDone(job, SERVERLOG_FAILED);
      return SERVERLOG_FAILED;
    }
    request.AddCookie(*session);
    request.AddParam("STATE", first ? "LAST" : "PRE");
    first = false;
    // Each page is written right after the records already stored, into the room that is left.
    const std::size_t freeBytes = (kEventLogMaxRecords - total) * kEventLogRecordSize;
    plat::DWORD got = 0;
    const int sent = ZududSendCommand(
        request, nullptr, 0, nullptr, job.buffer + total * kEventLogRecordSize, freeBytes, &got,
        kEventLogTimeoutSec, kEventLogTimeoutSec, kSendFlagTruncateReply);
    if (!sent) {
      LogProgress(job, PROGRESS_JOB_CLEAR, 0);
      // A failed send after a cancel counts as cancelled: it returns 0 and posts no done message.
      if (LogCancelled(job.cancelEvent)) return 0;
      PostLogDone(job, SERVERLOG_FAILED);
      return SERVERLOG_FAILED;
    }
    if (LogCancelled(job.cancelEvent)) {
      LogProgress(job, PROGRESS_JOB_CLEAR, 0);
      return 0;
    }
    const auto k = static_cast<std::uint32_t>(PageRecordCount(got, total));
    // An empty page ends the reading, yet the job still reports SERVERLOG_RECORDS with what it
    // stored.
    if (k == 0) break;
    total += k;
    job.count->store(total);
    // A page shorter than kEventLogFullPage records ends the reading without another request.
    if (k < kEventLogFullPage) break;
    request.Reset();
    LogProgress(job, PROGRESS_JOB_VALUE, static_cast<int>(total));
    if (total >= kEventLogMaxRecords || total >= n) break;
  }
  // The last page may carry total past n. If pages brought total to 128 while n is 100, count
  // becomes 100, though the buffer holds 128 records.
  if (job.count->load() > n) job.count->store(n);
  LogProgress(job, PROGRESS_JOB_CLEAR, 0);
  PostLogDone(job, SERVERLOG_RECORDS);
  return SERVERLOG_RECORDS;
}

int SendClearLog(const RecorderSession& session) {
  CCgiRequest request(CGI_CLEARLOG);
  request.AddCookie(session);
  return ZududSendCommand(request, nullptr, 0, nullptr, nullptr, 0, nullptr, kEventLogTimeoutSec,
                          kEventLogTimeoutSec);
}

// ---- texts ----

namespace {

struct EventText {
  std::uint32_t id;
  const char* text;
};

constexpr EventText kDvrEvents[] = {
    {0x1, "POWER ON"},         {0x2, "VIDEO LOSS"},     {0x4, "HDD FULL"},
    {0x8, "EMAIL FAILED"},     {0x10, "FTP FAILED"},    {0x20, "KEY LOCK"},
    {0x40, "KEY UNLOCK"},      {0x80, "RESET DEFAULT"}, {0x200, "HDD ERROR"},
    {0x400, "HDD DMA ERROR"},  {0x800, "USB_ERROR"},    {0x8000, "PPPOE SUCCESS"},
    {0x10000, "DHCP SUCCESS"},
};

constexpr EventText kServerEvents[] = {
    {0x1, "POWER ON"},       {0x2, "RESET DEFAULT"},    {0x100, "EMAIL SUCCESS"},
    {0x200, "FTP SUCCESS"},  {0x1000, "PPPOE SUCCESS"}, {0x10000, "EMAIL FAILED"},
    {0x20000, "FTP FAILED"}, {0x40000, "SNTP FAILED"},  {0x100000, "PPPOE FAILED"},
};

std::string LogUserName(const std::uint8_t* r) {
  // The name sits at offset 11 and stops at the first zero or after 16 bytes, so a full
  // unterminated field gives 16 characters.
  const char* name = reinterpret_cast<const char*>(r + 11);
  return std::string(name, strnlen(name, 16));
}

std::string WithLogUser(const char* word, const std::uint8_t* r) {
  return std::string(word) + " ( " + LogUserName(r) + " )";
}

}  // namespace

std::uint32_t EventLogInitialMask(EventLogFamily family) {
  return family == EventLogFamily::Dvr ? kDvrLogInitialMask : kServerLogInitialMask;
}

EventLogFields ReadEventLogFields(const std::uint8_t* record) {
  EventLogFields f;
  plat::ByteReader r(record, kEventLogRecordSize);
  r.U32(f.id);
  r.Bytes(f.time, sizeof f.time);
  r.U8(f.channel);
  return f;
}

// The key is the four id bytes plus whatever else changes the name FormatEventName shows. That is
// the 16 stored user-name bytes for a login or logout, '0' or '1' for the DDNS result, or the raw
// input byte of a server alarm. If the id cannot be read, the key is four zero bytes.
std::string EventNameKey(EventLogFamily family, const std::uint8_t* record) {
  constexpr std::size_t kOffInputs = 10, kOffUser = 11, kUserWidth = 16, kOffDdnsResult = 27;
  plat::ByteReader r(record, kEventLogRecordSize);
  std::string key(4, '\0');
  std::uint32_t id = 0;
  if (!r.Bytes(key.data(), 4) || !r.U32At(0, id)) return key;
  const bool user = family == EventLogFamily::Dvr ? id == 0x100 : (id == 0x10 || id == 0x20);
  std::uint8_t b = 0;
  if (user) {
    std::string name(kUserWidth, '\0');
    r.Seek(kOffUser);
    r.Bytes(name.data(), kUserWidth);
    key += name;
  } else if (family == EventLogFamily::Dvr && id == 0x4000) {
    r.U8At(kOffDdnsResult, b);
    key += b != 0 ? '1' : '0';
  } else if (family == EventLogFamily::Server && id == 0x4) {
    r.U8At(kOffInputs, b);
    key += static_cast<char>(b);
  }
  return key;
}

std::string FormatEventName(EventLogFamily family, const std::uint8_t* r) {
  const std::uint32_t id = EventLogId(r);
  if (family == EventLogFamily::Dvr) {
    if (id == 0x100) return WithLogUser("REMOTE LOGIN", r);
    if (id == 0x4000) return r[27] != 0 ? "DDNS UPDATE SUCCESS" : "DDNS UPDATE FAIL";
    for (const EventText& e : kDvrEvents) {
      if (e.id == id) return e.text;
    }
    return "NO EVENT";
  }
  if (id == 0x4) {
    // The lowest set input bit names the alarm: r[10] = 0x06 gives "ALARM (2)"; no bit set gives
    // plain "ALARM".
    for (int bit = 0; bit < 8; ++bit) {
      if (r[10] & (1u << bit)) return "ALARM (" + std::to_string(bit + 1) + ")";
    }
    return "ALARM";
  }
  if (id == 0x10) return WithLogUser("REMOTE LOGIN", r);
  if (id == 0x20) return WithLogUser("REMOTE LOGOUT", r);
  for (const EventText& e : kServerEvents) {
    if (e.id == id) return e.text;
  }
  return "NO EVENT";
}

std::string FormatEventTime(EventLogFamily family, const std::uint8_t* r) {
  // Server records whose id has bit 0 set, such as POWER ON, show no time.
  if (family == EventLogFamily::Server && (EventLogId(r) & 0x1) != 0) return std::string();
  char text[40];
  // Bytes 4 to 9 are printed as decimals of at least two digits, so 5 appears as "05".
  std::snprintf(text, sizeof text, "%.2d-%.2d-%.2d %.2d:%.2d:%.2d", r[4], r[5], r[6], r[7], r[8],
                r[9]);
  return text;
}

std::string FormatEventChannel(const std::uint8_t* r) {
  return r[10] != 0 ? std::to_string(r[10]) : "NO";
}

bool IsEventListed(std::uint32_t eventId, std::uint32_t mask) {
  // The id must share a bit with mask and must not equal kEventLogHidden; a mask of 0 lists
  // nothing.
  return (eventId & mask) != 0 && eventId != kEventLogHidden;
}

void ListEventLog(EventLogFamily family, const std::uint8_t* records, std::uint32_t count,
                  std::uint32_t mask, std::vector<EventLogRow>& rows) {
  rows.clear();
  if (records == nullptr) return;
  count = std::min<std::uint32_t>(count, kEventLogMaxRecords);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* r = records + i * kEventLogRecordSize;
    if (!IsEventListed(EventLogId(r), mask)) continue;
    EventLogRow row;
    char number[16];
    // Numbers count listed rows only, so they stay consecutive when records are filtered out;
    // "%2d" pads 1 to 9 with a space.
    std::snprintf(number, sizeof number, "%2d", static_cast<int>(rows.size() + 1));
    row.number = number;
    row.event = FormatEventName(family, r);
    row.time = FormatEventTime(family, r);
    if (family == EventLogFamily::Dvr) row.channel = FormatEventChannel(r);
    rows.push_back(std::move(row));
  }
}
