// The fake recorder's recordings: the disk list, the search list pages, the playback search,
// the network backup stream and its cancel command.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/FakeRecorder.h"

#include "tests/support/Wire.h"

namespace fake {

namespace {

// Appends v as four bytes, least significant first: 4096 becomes 00 10 00 00.
void PutLe32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Matches a record's type byte against the TYPE query value: 0 takes 0x00 to 0x0F, 1 takes 0x10 to
// 0x1F, 3 only 0x30, 15 only 0xF0, and any other value takes every record.
bool KindMatches(std::uint8_t type, int wanted) {
  switch (wanted) {
    case 0:
      return type <= 0x0F;
    case 1:
      return type >= 0x10 && type <= 0x1F;
    case 3:
      return type == 0x30;
    case 15:
      return type == 0xF0;
    default:
      return true;  // 8: all
  }
}

// Takes the text after the first '?' of the target, or an empty string when there is none;
// BackupBytes is seeded from this text.
std::string QueryOf(const RecordedRequest& req) {
  const std::string t = req.target();
  const std::size_t q = t.find('?');
  return q == std::string::npos ? std::string() : t.substr(q + 1);
}

}  // namespace

// Clearing the cursors makes each disk's next search page start again from the end of its list.
void FakeRecorder::SetRecordings(const RecordingsSettings& r) {
  std::lock_guard<std::mutex> lock(mutex_);
  recordings_ = r;
  listCursor_.clear();
  holdChanged_.notify_all();
}

// Sets the flag without the mutex, so a ServeBackup that is waiting at its hold chunk sees it on
// its next 20 ms poll.
void FakeRecorder::ReleaseBackupHold() { backupHoldReleased_ = true; }

// Clears any earlier release, so a hold in the new settings waits for a fresh ReleaseBackupHold.
void FakeRecorder::SetBackup(const BackupSettings& b) {
  std::lock_guard<std::mutex> lock(mutex_);
  backup_ = b;
  backupHoldReleased_ = false;
}

// Builds a 16-byte record with the type in byte 7 and year minus 2000, month, day, hour, minute
// and second in bytes 8 to 13; the year 2024 is stored as 24.
std::string FakeRecorder::SearchRecord(std::uint8_t type, int year, int month, int day, int hour,
                                       int minute, int second) {
  std::string r(16, '\0');
  r[7] = static_cast<char>(type);
  const int v[6] = {year - 2000, month, day, hour, minute, second};
  for (int i = 0; i < 6; ++i) r[static_cast<std::size_t>(8 + i)] = static_cast<char>(v[i]);
  return r;
}

std::string FakeRecorder::BackupBytes(const std::string& query, std::size_t size) {
  // A pseudo-random sequence seeded by the query: the same request always gets the same bytes.
  std::uint32_t x = 2166136261u;
  // An FNV-1a hash of the query seeds the xorshift generator below.
  for (char c : query) x = (x ^ static_cast<std::uint8_t>(c)) * 16777619u;
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x & 0xFF);
  }
  return out;
}

// Returns false, leaving reply untouched, for any path these commands do not cover.
bool FakeRecorder::RecordingsReply(const RecordedRequest& req, std::string& reply) {
  auto param = [&req](const char* name) -> std::string {
    auto it = req.query.find(name);
    return it == req.query.end() ? std::string() : it->second;
  };
  if (req.path == "/GetDvrHDD.cgi") {
    reply = recordings_.failDiskList ? HttpReply(500, "Internal Server Error", "")
                                     : HttpReply(200, "OK", recordings_.diskReply);
    return true;
  }
  if (req.path == "/SearchPlayBack.cgi") {
    reply = recordings_.failPlayback ? HttpReply(500, "Internal Server Error", "")
                                     : HttpReply(200, "OK", "OK");
    return true;
  }
  if (req.path == "/CancelNB.cgi") {
    // Raising the generation makes every running ServeBackup's cancelled() true, so each one stops
    // before its next chunk.
    ++backupGeneration_;
    reply = HttpReply(200, "OK", "");
    return true;
  }
  if (req.path != "/GetSearchList.cgi") return false;
  if (recordings_.failSearchList) {
    reply = HttpReply(500, "Internal Server Error", "");
    return true;
  }
  // A missing HDD reads as disk 0, and a missing TYPE as 8, which keeps every kind.
  const int disk = std::atoi(param("HDD").c_str());
  const std::string typeText = param("TYPE");
  const int type = typeText.empty() ? 8 : std::atoi(typeText.c_str());
  std::vector<std::string> list;
  for (const std::string& r : recordings_.lists[disk]) {
    if (r.size() == 16 && KindMatches(static_cast<std::uint8_t>(r[7]), type)) list.push_back(r);
  }
  // Pages run from the end of the list backwards, with the cursor just past the next page. With 5
  // records and pageSize 2, STATE=LAST sends records 3 and 4, then 1 and 2, then 0, then empty
  // pages.
  std::size_t& cursor = listCursor_[disk];
  if (param("STATE") == "LAST" || cursor > list.size()) cursor = list.size();
  const std::size_t size =
      static_cast<std::size_t>(recordings_.pageSize > 0 ? recordings_.pageSize : 1);
  const std::size_t from = cursor > size ? cursor - size : 0;
  std::string body;
  for (std::size_t i = from; i < cursor; ++i) body += list[i];
  cursor = from;
  // Two zero bytes, then the body length plus announceExtra as 16 bits, little-endian; any higher
  // bits are dropped.
  std::string page(2, '\0');
  const std::uint32_t announced = static_cast<std::uint32_t>(body.size()) +
                                  static_cast<std::uint32_t>(recordings_.announceExtra);
  page.push_back(static_cast<char>(announced & 0xFF));
  page.push_back(static_cast<char>((announced >> 8) & 0xFF));
  reply = HttpReply(200, "OK", page + body + recordings_.pageTail);
  return true;
}

void FakeRecorder::ServeBackup(int fd, const RecordedRequest& req) {
  BackupSettings b;
  bool taken, refused, failed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copies the settings and checks under the lock, so the stream itself runs without holding it.
    b = backup_;
    auto it = req.query.find("Cookie");
    taken = it != req.query.end() && TakesSession(it->second);
    refused = refuseCommands_.count(req.path) != 0;
    failed = failCommands_.count(req.path) != 0;
  }
  if (failed) {
    const std::string r = HttpReply(500, "Internal Server Error", "");
    SendAll(fd, r.data(), r.size());
    return;
  }
  if (b.httpHead || !taken || refused) {
    const std::string r = HttpReply(401, "Unauthorized", "");
    SendAll(fd, r.data(), r.size());
    return;
  }
  ++runningBackups_;
  const int generation = backupGeneration_.load();
  const std::string data = BackupBytes(QueryOf(req), b.totalBytes);
  const std::size_t chunk = b.chunkSize > 0 ? b.chunkSize : 1;
  // A backup counts as cancelled on shutdown, or when CancelNB arrives after it has begun.
  auto cancelled = [&] { return stopping_ || backupGeneration_.load() != generation; };
  // Sends nothing and keeps the connection open until it is cancelled or the peer closes or fails.
  auto hold = [&] {
    char buf[64];
    while (!cancelled()) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0) return;
    }
  };
  bool ok = true;
  std::size_t index = 0;
  // Each chunk goes out as an 8-byte header, its length and then code 3, followed by its bytes.
  for (std::size_t pos = 0; ok && pos < data.size(); pos += chunk, ++index) {
    if (cancelled()) break;
    // At chunk holdAfterChunks the stream waits for ReleaseBackupHold. If it is cancelled or the
    // peer leaves first, the stream ends without an end chunk.
    if (static_cast<int>(index) == b.holdAfterChunks) {
      ++heldBackups_;
      while (!cancelled() && !backupHoldReleased_.load()) {
        char buf[64];
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0) break;
      }
      --heldBackups_;
      if (cancelled() || !backupHoldReleased_.load()) {
        ok = false;
        break;
      }
    }
    // At chunk stallAfterChunks the stream stops sending but never closes.
    if (static_cast<int>(index) == b.stallAfterChunks) {
      hold();
      ok = false;
      break;
    }
    // Before each listed index, adds a header that announces 4096 bytes with code 9 but is
    // followed by no payload.
    for (std::size_t f : b.foreignBefore) {
      if (f == index) {
        std::string h;
        PutLe32(h, 4096);
        PutLe32(h, 9);
        ok = ok && SendAll(fd, h.data(), h.size());
      }
    }
    const std::size_t n = std::min(chunk, data.size() - pos);
    std::string h;
    PutLe32(h, static_cast<std::uint32_t>(n));
    PutLe32(h, 3);
    ok = ok && SendAll(fd, h.data(), h.size());
    // Sends the header and only half of the payload, then ends.
    if (static_cast<int>(index) == b.cutInsideChunk) {
      SendAll(fd, data.data() + pos, n / 2);
      ok = false;
      break;
    }
    ok = ok && SendAll(fd, data.data() + pos, n);
    if (b.pauseMsPerChunk > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(b.pauseMsPerChunk));
  }
  // Counts only backups that CancelNB stopped with every send so far succeeding, not those ended
  // by shutdown.
  if (ok && cancelled() && !stopping_) ++cancelledBackups_;
  if (ok && !cancelled()) {
    std::string h;
    // EndChunk sends a zero-length header with code 1, Abort one with code 6, Close sends nothing,
    // and Stall holds the line open.
    switch (b.end) {
      case BackupSettings::End::EndChunk:
        PutLe32(h, 0);
        PutLe32(h, 1);
        break;
      case BackupSettings::End::Abort:
        PutLe32(h, 0);
        PutLe32(h, 6);
        break;
      case BackupSettings::End::Close:
        break;
      case BackupSettings::End::Stall:
        hold();
        break;
    }
    if (!h.empty()) SendAll(fd, h.data(), h.size());
    // Wait for the client to close first, so the end chunk is not lost to a reset.
    if (!h.empty()) {
      char buf[64];
      pollfd p{fd, POLLIN, 0};
      // Waits up to 2 s for the client to read the end chunk and close first.
      if (::poll(&p, 1, 2000) > 0) (void)!::recv(fd, buf, sizeof buf, 0);
    }
  }
  --runningBackups_;
}

}  // namespace fake
