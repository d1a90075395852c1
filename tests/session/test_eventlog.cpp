// The event-log download against the fake recorder: the count, the pages, the progress jobs
// and the end it posts; and the count reply's parser.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Messages.h"
#include "platform/kernel.h"
#include "platform/messages.h"
#include "session/EventLog.h"
#include "session/ProgressJobs.h"
#include "session/RecorderIdentityStore.h"
#include "tests/session/session_fixture.h"
#include "tests/support/PostedMessages.h"
#include "tests/support/WaitUntil.h"

namespace {

using Jobs = std::vector<std::pair<int, int>>;

// Both the fake recorder and the app's identity store are set to product "K40R" and firmware
// "1100" before each test, so the session talks to a recorder whose identity it already holds. The
// record bytes compared later are generated for that same "K40R".
class EventLogDownloadTest : public RecorderFixture {
 protected:
  void SetUp() override {
    RecorderFixture::SetUp();
    fake::Identity id = recorder_.GetIdentity();
    id.productId = "K40R";
    id.firmware = "1100";
    recorder_.SetIdentity(id);
    RecorderIdentityStore(*app_).SetProductID("K40R");
    RecorderIdentityStore(*app_).SetFWVersion("1100");
  }
  // Returns the request targets in the order the fake recorder logged them, so a test can check
  // the whole sequence: the count first, then each page.
  std::vector<std::string> Targets() const {
    std::vector<std::string> out;
    for (const auto& r : recorder_.Requests()) out.push_back(r.target());
    return out;
  }
};

// The empty bar, the given jobs, the bar hidden.
Jobs Full(const Jobs& middle) {
  Jobs jobs{{PROGRESS_JOB_EMPTY, 0}};
  jobs.insert(jobs.end(), middle.begin(), middle.end());
  jobs.push_back({PROGRESS_JOB_CLEAR, 0});
  return jobs;
}

// Each case runs one full download against the shared fake recorder and checks five things: the
// return code, the stored count, the exact progress sequence, the single posted end message and
// the requests made.
TEST_F(EventLogDownloadTest, DownloadTable) {
  const std::string cookie = "/Getlog.cgi?Cookie=" + recorder_.GetIdentity().sessionId;
  const std::string count = cookie + "&STATE=COUNT", last = cookie + "&STATE=LAST",
                    pre = cookie + "&STATE=PRE";
  // Job 2 carries the total to expect, capped by the case's max: 1000 records capped at 300 give
  // 300. Job 3 then follows each 30-record page with the running total: 30, 60, and so on up to
  // 300, ten steps.
  Jobs tenPages{{2, 300}};
  for (int t = 30; t <= 300; t += 30) tenPages.push_back({3, t});
  // The count reply says 310, and the eleventh 30-record page arrives full. So the last step reads
  // 330 even though only 310 records are stored.
  Jobs elevenPages{{2, 310}};
  for (int t = 30; t <= 330; t += 30) elevenPages.push_back({3, t});
  // There are twenty steps for pages of 100, then a final step of 2048: the twenty-first page
  // brings 100 records but only 48 fit under the 2048 cap.
  Jobs twentyOne{{2, 2048}};
  for (int t = 100; t <= 2000; t += 100) twentyOne.push_back({3, t});
  twentyOne.push_back({3, 2048});

  // `code` is both the return value and the number posted with WM_SERVERLOGDONE. `stored` is what
  // lands in the atomic count. `jobs` is the exact progress sequence, empty when no bar is shown.
  struct Case {
    const char* name;
    int max;
    fake::EventLogSettings log;
    int code;
    std::uint32_t stored;
    Jobs jobs;
    std::size_t pages;  // page requests after the count
  };
  // Builds recorder settings with a record total and records per page, 30 unless given.
  auto log = [](int records, int page = 30) {
    fake::EventLogSettings s;
    s.records = records;
    s.pageRecords = page;
    return s;
  };
  // Applies `change` to a copy of the settings, so one row can tweak a single field inline.
  auto with = [](fake::EventLogSettings s, auto change) {
    change(s);
    return s;
  };
  // A few rows traced. "45 of 300" fetches two pages and stores 45. "count 0" and "MAX 0" return 2
  // with no bar and no page request. "page 2 at 500" returns 4 but keeps the 30 records from the
  // first page. A malformed count reply returns 4 before any page is fetched.
  const Case cases[] = {
      {"45 of 300", 300, log(45), 1, 45, Full({{2, 45}, {3, 30}}), 2},
      {"1000 of 300", 300, log(1000), 1, 300, Full(tenPages), 10},
      {"310, full last page", 2048, with(log(400), [](auto& s) { s.countReply = "COUNT=310;"; }), 1,
       310, Full(elevenPages), 11},
      {"count 0", 300, log(0), 2, 0, {}, 0},
      {"empty first page", 300, with(log(0), [](auto& s) { s.countReply = "COUNT=5;"; }), 1, 0,
       Full({{2, 5}}), 1},
      {"29-record page", 300, log(100, 29), 1, 29, Full({{2, 100}}), 1},
      {"65-byte page", 300, with(log(2), [](auto& s) { s.trailingBytes = 1; }), 1, 2,
       Full({{2, 2}}), 1},
      {"page 2 at 500", 300, with(log(100), [](auto& s) { s.failPage = 1; }), 4, 30,
       Full({{2, 100}, {3, 30}}), 2},
      {"no semicolon", 300, with(log(5), [](auto& s) { s.countReply = "COUNT=5"; }), 4, 0, {}, 0},
      {"no COUNT", 300, with(log(5), [](auto& s) { s.countReply = "TOTAL=5;"; }), 4, 0, {}, 0},
      {"MAX 0", 0, log(45), 2, 0, {}, 0},
      {"2048 of oversized pages", 2048, log(3000, 100), 1, 2048, Full(twentyOne), 21},
  };
  // One fake recorder serves every case, so its event log and request list are reset first.
  // Otherwise Targets would also show the previous case's requests.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_.SetEventLog(c.log);
    recorder_.ClearRequests();
    const Jobs& expected = c.jobs;

    std::vector<std::uint8_t> buffer(kEventLogBufferSize, 0);
    std::atomic<std::uint32_t> stored{0};
    Jobs jobs;
    PostedMessages posted;  // what the download posts to its page
    ServerLogJob job(CurrentRecorder());
    job.maxLogList = c.max;
    job.cancelEvent = plat::CreateEvent(false, false);
    job.buffer = buffer.data();
    job.count = &stored;
    job.notify = posted.Hwnd();
    UseSession();
    job.progress = [&jobs](int j, int v) { jobs.emplace_back(j, v); };
    // The download runs on the test thread, so its return code and progress calls are complete by
    // the time it returns.
    EXPECT_EQ(Get_Server_Log_Thread(job), c.code);
    plat::CloseHandle(job.cancelEvent);

    EXPECT_EQ(stored.load(), c.stored);
    EXPECT_EQ(jobs, expected);
    // The end message is posted, so wait for it rather than read at once; exactly one must arrive,
    // carrying the same code as the return value.
    ASSERT_TRUE(WaitUntil([&] { return posted.Got().size() == 1; }));
    EXPECT_EQ(posted.Got()[0], std::make_pair(WM_SERVERLOGDONE, c.code));
    // After the count request, the first page asks with STATE=LAST and each further page with
    // STATE=PRE. "45 of 300" therefore expects COUNT, LAST, PRE.
    std::vector<std::string> targets{count};
    for (std::size_t p = 0; p < c.pages; ++p) targets.push_back(p == 0 ? last : pre);
    EXPECT_EQ(Targets(), targets);
    // The records as the recorder sent them, newest first, and nothing past the buffer.
    const std::string sent =
        fake::FakeRecorder::EventLogRecords("K40R", c.log.seed, static_cast<int>(c.stored));
    // Only the first `stored` records are compared. With nothing stored, for example in "count 0",
    // the expected string is empty and the comparison covers no bytes.
    EXPECT_EQ(std::memcmp(buffer.data(), sent.data(), sent.size()), 0);
  }
}

// Going by the rows, ParseLogCount accepts a COUNT field after other fields, skips a space and a
// plus sign, and reads an empty value as 0. It stops at the first non-digit and saturates an
// oversized value at 0xFFFFFFFF. A missing semicolon or a lower-case name fails.
TEST(EventLogCount, Replies) {
  struct Case {
    const char* reply;
    bool ok;
    std::uint32_t count;
  } cases[] = {{"COUNT=45;", true, 45},
               {"X=1;COUNT= +12;", true, 12},
               {"COUNT=;", true, 0},
               {"COUNT=7a;", true, 7},
               {"COUNT=99999999999;", true, 0xFFFFFFFFu},
               {"COUNT=5", false, 0},
               {"count=5;", false, 0},
               {"", false, 0}};
  for (const Case& c : cases) {
    std::uint32_t n = 0;
    // `n` is compared only on success; a failed parse may leave it untouched.
    EXPECT_EQ(ParseLogCount(c.reply, std::strlen(c.reply), n), c.ok) << c.reply;
    if (c.ok) {
      EXPECT_EQ(n, c.count) << c.reply;
    }
  }
}

// A record's listed fields: the code little-endian at +0, the six time bytes at +4, the
// channel at +10.
TEST(EventLogRecord, FieldsAtTheirOffsets) {
  // Byte i holds 0x60+i, so every value read names its own offset. For example, the code at +0
  // comes back as 0x63626160.
  std::uint8_t r[kEventLogRecordSize];
  for (std::size_t i = 0; i < sizeof r; ++i) r[i] = static_cast<std::uint8_t>(0x60 + i);
  const EventLogFields f = ReadEventLogFields(r);
  EXPECT_EQ(f.id, 0x63626160u);
  EXPECT_EQ(std::vector<std::uint8_t>(std::begin(f.time), std::end(f.time)),
            (std::vector<std::uint8_t>{0x64, 0x65, 0x66, 0x67, 0x68, 0x69}));
  EXPECT_EQ(f.channel, 0x6A);
  EXPECT_EQ(f.id, EventLogId(r));
}

// A name's key changes with exactly the bytes the name is made from, and records with one key
// have one name.
TEST(EventLogRecord, NameKeysFollowTheBytesOfTheName) {
  // Each row flips one byte at `offset` from `from` to `to`. For dvr 0x4000, byte 27 going 0 to 1
  // changes the key but going 1 to 2 does not, so only whether that byte is zero is expected to
  // count.
  const EventLogFamily dvr = EventLogFamily::Dvr, server = EventLogFamily::Server;
  struct Case {
    EventLogFamily family;
    std::uint32_t id;
    std::size_t offset;
    std::uint8_t from, to;
    bool keyChanges;
  } cases[] = {{dvr, 0x4000, 27, 0, 1, true},        {dvr, 0x4000, 27, 1, 2, false},
               {dvr, 0x4000, 11, 'a', 'b', false},   {dvr, 0x100, 11, 'a', 'b', true},
               {dvr, 0x100, 26, 'a', 'b', true},     {dvr, 0x100, 27, 0, 1, false},
               {dvr, 0x100, 10, 1, 2, false},        {dvr, 0x4, 10, 1, 2, false},
               {dvr, 0x1, 4, 1, 2, false},           {server, 0x4, 10, 1, 2, true},
               {server, 0x4, 11, 'a', 'b', false},   {server, 0x10, 15, 'a', 'b', true},
               {server, 0x20, 20, 'a', 'b', true},   {server, 0x20, 10, 1, 2, false},
               {server, 0x100, 11, 'a', 'b', false}, {server, 0x4000, 27, 0, 1, false}};
  for (const Case& c : cases) {
    // The record starts zeroed with "operator" at +11, without a terminator, and the id is written
    // little-endian into bytes 0 and 1.
    std::uint8_t r[kEventLogRecordSize] = {};
    std::memcpy(r + 11, "operator", 8);
    r[0] = static_cast<std::uint8_t>(c.id);
    r[1] = static_cast<std::uint8_t>(c.id >> 8);
    r[c.offset] = c.from;
    const std::string before = EventNameKey(c.family, r);
    const std::string name = FormatEventName(c.family, r);
    r[c.offset] = c.to;
    const std::string after = EventNameKey(c.family, r);
    EXPECT_EQ(before != after, c.keyChanges) << c.id << " +" << c.offset;
    // The key begins with the record's first four raw bytes, whatever follows.
    EXPECT_EQ(after.substr(0, 4), std::string(reinterpret_cast<const char*>(r), 4));
    // If the key did not change, the formatted name must not change either, so a key can stand for
    // its name.
    if (!c.keyChanges) {
      EXPECT_EQ(FormatEventName(c.family, r), name) << c.id << " +" << c.offset;
    }
  }
}

}  // namespace
