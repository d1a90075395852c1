/*
 * Answers the firmware requests the fake recorder passes on: the version, chunked component
 * uploads, raw uploads, the two kinds of cancel and silent keep-alive video connections. Chunked
 * uploads are built in current_ while open_ is set, from a Start, any number of continuations and
 * a closing Finished; a component goes into components_ only once it is complete. All state is
 * under mutex_, and every change notifies changed_, which is what WaitKeepAlivesClosed and
 * WaitComponents wait on. The test's setters decide how later requests are answered, and Clear
 * resets them between tests.
 */
#include "tests/support/FakeFirmware.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/FakeRecorder.h"

#include "tests/support/Wire.h"

namespace fake {

namespace {

// Reads until the peer closes or the recorder stops.
void Drain(int fd, const std::atomic<bool>& stopping) {
  // Returns once recv gives 0 or an error, or before the next read once stopping is set; what it
  // reads is thrown away.
  char buf[256];
  while (!stopping && ::recv(fd, buf, sizeof buf, 0) > 0) {
  }
}

std::string Param(const RecordedRequest& req, const char* name) {
  auto it = req.query.find(name);
  // An absent parameter and an empty one both give "".
  return it == req.query.end() ? std::string() : it->second;
}

bool Has(const RecordedRequest& req, const char* name) { return req.query.count(name) != 0; }

}  // namespace

bool FakeFirmware::Handles(const RecordedRequest& req) {
  // Only a video request with Fake=1 belongs here; any other goes on to the recorder's own stream.
  if (req.path == "/Getvideo.cgi") return Param(req, "Fake") == "1";
  return req.path == "/UpgradeFW.cgi" || req.path == "/UpgradeFW2.cgi" ||
         req.path == "/CancelUPFW.cgi" || req.path == "/GetVersion.cgi";
}

void FakeFirmware::Serve(int fd, const RecordedRequest& req, const std::atomic<bool>& stopping) {
  if (req.path == "/Getvideo.cgi") {
    // Held open and silent until the client closes it.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // It counts as open before the drain and as closed after it, with a notify each time, so
      // WaitKeepAlivesClosed sees both changes.
      keepAliveHeads_.push_back(req.head);
      ++keepAlivesOpen_;
    }
    changed_.notify_all();
    Drain(fd, stopping);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --keepAlivesOpen_;
    }
    changed_.notify_all();
    return;
  }
  if (req.path == "/GetVersion.cgi") {
    std::string version;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      version = version_;
    }
    SendAll(fd, HttpReply(200, "OK", version));
    return;
  }
  if (req.path == "/CancelUPFW.cgi") {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Cancel needs mutex_ held.
      Cancel(req);
    }
    changed_.notify_all();
    SendAll(fd, HttpReply(200, "OK", ""));
    return;
  }
  if (req.path == "/UpgradeFW2.cgi") return ServeRaw(fd, req, stopping);
  // Every other path that Handles accepts is /UpgradeFW.cgi.
  ServeChunk(fd, req, stopping);
}

void FakeFirmware::ServeChunk(int fd, const RecordedRequest& req,
                              const std::atomic<bool>& stopping) {
  const std::string upgrade = Param(req, "Upgrade");
  std::unique_lock<std::mutex> lock(mutex_);
  // A cancel sent as Upgrade=Cancel is not counted as a data request and is never faulted.
  if (upgrade == "Cancel") {
    Cancel(req);
    lock.unlock();
    changed_.notify_all();
    SendAll(fd, HttpReply(200, "OK", ""));
    return;
  }
  // The count is taken before the fault check. FailChunk(2, ...) hits the second data request
  // since the last Clear, and failChunk_ 0 never matches, because counting starts at 1.
  const int index = ++chunkRequests_;
  const int delayMs = chunkDelayMs_;
  const ChunkFault fault = index == failChunk_ ? fault_ : ChunkFault::None;
  // A refused chunk is not kept, so an open component lacks its bytes unless the client sends them
  // again.
  if (fault == ChunkFault::Status) {
    const int status = faultStatus_;
    lock.unlock();
    SendAll(fd, HttpReply(status, "Refused", ""));
    return;
  }
  if (upgrade == "Start") {
    current_ = ReceivedComponent{};
    current_.type = Param(req, "Type");
    current_.session = Param(req, "Cookie");
    // A missing or unreadable FileSize reads as 0, so such a Start is complete at once. For
    // example, FileSize=1000 with 1000 bytes is kept now, while with 400 bytes it stays open for
    // more.
    current_.declaredSize = std::strtoull(Param(req, "FileSize").c_str(), nullptr, 10);
    current_.bytes = req.body;
    open_ = true;
    // A component that fits one chunk is complete with its Start.
    if (current_.bytes.size() >= current_.declaredSize) {
      components_.push_back(current_);
      open_ = false;
    }
  } else if (open_) {
    current_.bytes += req.body;
    if (upgrade == "Finished") {
      current_.type = Param(req, "Type");
      current_.reboot = Param(req, "Reboot") == "1";
      current_.finished = true;
      components_.push_back(current_);
      open_ = false;
    }
  }
  lock.unlock();
  changed_.notify_all();
  // With Drop and Stall the chunk has already been kept above.
  if (fault == ChunkFault::Drop) return;  // read and kept, never answered: the connection closes
  if (fault == ChunkFault::Stall) return Drain(fd, stopping);
  // A slow recorder: the answer comes late, or not at all once the recorder stops.
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
  while (!stopping && std::chrono::steady_clock::now() < due)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(delayMs, 10)));
  SendAll(fd, HttpReply(200, "OK", ""));
}

void FakeFirmware::ServeRaw(int fd, const RecordedRequest& req, const std::atomic<bool>& stopping) {
  ReceivedComponent c;
  c.raw = true;
  c.type = Param(req, "Type");
  c.session = Param(req, "Cookie");
  // Raw uploads spell FILESIZE and REBOOT in capitals, unlike the chunked ones.
  c.declaredSize = std::strtoull(Param(req, "FILESIZE").c_str(), nullptr, 10);
  c.reboot = Has(req, "REBOOT") && Param(req, "REBOOT") == "1";
  c.bytes = req.body;
  bool fail;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fail = failRaw_;
  }
  // Nothing is kept, and the connection closes when Serve returns.
  if (fail) return;  // closed after the head
  // Room for the whole component up front (within reason) and large reads, so that keeping the
  // bytes never holds the sender up for long.
  c.bytes.reserve(c.bytes.size() + static_cast<std::size_t>(
                                       std::min<unsigned long long>(c.declaredSize, 256ull << 20)));
  char buf[65536];
  // Reads go on until the declared size is reached; a read that goes past it is kept whole.
  while (!stopping && c.bytes.size() < c.declaredSize) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;  // broken off: nothing kept
    c.bytes.append(buf, static_cast<std::size_t>(n));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    components_.push_back(c);
  }
  changed_.notify_all();
  SendAll(fd, HttpReply(200, "OK", "OK"));
}

// mutex_ must be held. Every cancel's Cookie is listed, "" when it has none. With per-session
// uploads off, any open component is dropped; with them on, only one whose Start carried this
// cookie.
void FakeFirmware::Cancel(const RecordedRequest& req) {
  ++cancels_;
  const std::string session = Param(req, "Cookie");
  cancelSessions_.push_back(session);
  if (!perSession_ || current_.session == session) open_ = false;
}

void FakeFirmware::KeepUploadsPerSession(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  perSession_ = on;
}

std::vector<std::string> FakeFirmware::CancelSessions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelSessions_;
}

void FakeFirmware::SetVersion(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  version_ = text;
}

void FakeFirmware::FailChunk(int k, ChunkFault fault, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  failChunk_ = k;
  fault_ = fault;
  faultStatus_ = status;
}

void FakeFirmware::DelayChunks(int ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  chunkDelayMs_ = ms;
}

void FakeFirmware::FailRawUploads(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  failRaw_ = on;
}

std::vector<ReceivedComponent> FakeFirmware::Components() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return components_;
}

bool FakeFirmware::HasOpenComponent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

int FakeFirmware::Cancels() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancels_;
}

int FakeFirmware::ChunkRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chunkRequests_;
}

std::vector<std::string> FakeFirmware::KeepAliveHeads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keepAliveHeads_;
}

int FakeFirmware::KeepAlivesOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keepAlivesOpen_;
}

bool FakeFirmware::WaitKeepAlivesClosed(int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return keepAlivesOpen_ == 0; });
}

// Gives the size of the last component kept, not of the count-th one.
std::size_t FakeFirmware::WaitComponents(std::size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return components_.size() >= count; }))
    return 0;
  return components_.back().bytes.size();
}

// version_, faultStatus_, perSession_ and keepAlivesOpen_ are left as they are. Connections still
// open then count themselves down correctly.
void FakeFirmware::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  components_.clear();
  keepAliveHeads_.clear();
  chunkRequests_ = 0;
  cancels_ = 0;
  cancelSessions_.clear();
  open_ = false;
  failChunk_ = 0;
  fault_ = ChunkFault::None;
  failRaw_ = false;
  chunkDelayMs_ = 0;
}

}  // namespace fake
