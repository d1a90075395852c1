/*
 * Plays a recorder on loopback for tests. An accept thread hands each connection to a thread of
 * its own, which reads one request, records it by its kernel arrival time and answers it from
 * state kept under mutex_. Test setters shape that state before or during a test (identity,
 * sections, faults, holds, stream settings), and the getters and Wait calls read back what
 * arrived. A request goes through Serve's fault checks, then to the firmware side, the video
 * stream or Answer's per-path handlers. Held answers wait on holdChanged_ and give way when Stop
 * sets stopping_; Stop joins every thread and does its work only once.
 */
#include "tests/support/FakeRecorder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <tuple>

#include "platform/bytes.h"
#include "platform/jpeg.h"

#include "tests/support/Wire.h"

namespace fake {

namespace {

// Milliseconds on the monotonic clock, used for schedules and the refusal window. It is never
// compared with the kernel's receive stamps, which are real time.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
void PauseUs(int us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

// Appends the two or four bytes plat::ByteWriter writes. HeaderV0 and HeaderV1 build all their
// words with these two helpers.
void Le16(std::string& s, std::uint32_t v) {
  char b[2];
  plat::ByteWriter(b, sizeof b).U16(static_cast<std::uint16_t>(v));
  s.append(b, sizeof b);
}
void Le32(std::string& s, std::uint32_t v) {
  char b[4];
  plat::ByteWriter(b, sizeof b).U32(v);
  s.append(b, sizeof b);
}

// Section sizes and the two orders of the all-in-one reply, as the recorder lays them out.
struct SectionInfo {
  const char* name;
  std::size_t size;
};
// Each size here is both the length of the filler the constructor makes and the exact length
// SetSysCfg demands of a body. The two arrays that follow give the order in which AllSections
// joins the sections for a video server and for any other model; ONLINE is in neither, and
// AllSections appends it last.
const SectionInfo kSections[] = {
    {"INF", 44},     {"IP", 24},    {"SECURE", 196}, {"DNS", 12},      {"SMTP", 440},
    {"FTP", 104},    {"PPPOE", 68}, {"SYSTEM", 36},  {"SNTP", 36},     {"IMG", 12},
    {"RS485", 124},  {"ALARM", 24}, {"ONLINE", 240}, {"DVRLIVE", 772}, {"DVROSD", 20},
    {"DVRREC", 132}, {"PERI", 16}};
const char* const kVideoServerAll[] = {"INF",    "IP",   "SECURE", "DNS",   "SMTP",  "FTP", "PPPOE",
                                       "SYSTEM", "SNTP", "IMG",    "RS485", "ALARM", "PERI"};
const char* const kDvrAll[] = {"INF",   "IP",    "SECURE",  "DNS",    "SMTP",
                               "FTP",   "PPPOE", "SYSTEM",  "SNTP",   "IMG",
                               "RS485", "ALARM", "DVRLIVE", "DVROSD", "DVRREC"};

// Replaces the value of a known key; unknown keys are ignored.
void SetPairValue(std::vector<std::pair<std::string, int>>& pairs, const std::string& key,
                  int value) {
  // A key that is not in the list adds nothing, so the list's keys and their order never change.
  for (auto& [k, v] : pairs) {
    if (k == key) v = value;
  }
}

// "KEY=value;KEY=value" into known keys.
void SetPairsFromText(std::vector<std::pair<std::string, int>>& pairs, const std::string& text) {
  // Example: "YEAR=2010;FOO=3;MONTH" sets YEAR to 2010, ignores FOO because it is unknown and
  // MONTH because it has no '='. A value atoi cannot read becomes 0.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(pos, end - pos);
    const std::size_t eq = pair.find('=');
    if (eq != std::string::npos)
      SetPairValue(pairs, pair.substr(0, eq), std::atoi(pair.c_str() + eq + 1));
    pos = end + 1;
  }
}

// The recorder's own reading of a request target: path, then name=value pairs split on "&".
void SplitTarget(const std::string& target, std::string& path,
                 std::map<std::string, std::string>& query) {
  // Example: "/a.cgi?X=1&Y&&Z=" gives the path "/a.cgi" and X="1", Y="", Z="". The empty piece
  // between "&&" is skipped, and a repeated name keeps its last value. A target without '?' leaves
  // the query empty.
  const std::size_t q = target.find('?');
  path = target.substr(0, q);
  if (q == std::string::npos) return;
  std::size_t pos = q + 1;
  // The `<=` lets a trailing empty piece be looked at once, after which pos passes the end.
  while (pos <= target.size()) {
    std::size_t amp = target.find('&', pos);
    if (amp == std::string::npos) amp = target.size();
    const std::string pair = target.substr(pos, amp - pos);
    const std::size_t eq = pair.find('=');
    if (!pair.empty())
      query[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
    pos = amp + 1;
  }
}

// Used only so that Content-Length is found whatever its case.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The second word of the request line: "GET /x?y=1 HTTP/1.1" gives "/x?y=1". Without a second
// space the rest of the head is taken, and a head without any space gives "".
std::string RecordedRequest::target() const {
  const std::size_t a = head.find(' ');
  if (a == std::string::npos) return {};
  const std::size_t b = head.find(' ', a + 1);
  return head.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

// ---- pictures and frame headers -----------------------------------------------------------

std::string MakeJpeg(int width, int height, int quality, int seed) {
  // Pixels in BGR order: blue rises across the width, green down the height, and red is seed*37
  // plus 200 on one 8-pixel column band that the seed chooses. Different seeds therefore give
  // different pictures of the same size.
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &bgr[(static_cast<std::size_t>(y) * width + x) * 3];
      // The max(1, ...) keeps a width or height of 1 from dividing by zero.
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
      p[2] = static_cast<std::uint8_t>(
          (seed * 37 + (x / 8 == seed % std::max(1, width / 8) ? 200 : 0)) & 0xFF);
    }
  }
  std::vector<std::uint8_t> out;
  // An encoder failure returns "". ServeStream ends the stream before sending anything when its
  // first picture is empty.
  if (!plat::JpegEncodeBgrBottomUp(bgr.data(), width, height, 0, quality, out)) return {};
  std::string jpeg(out.begin(), out.end());
  // Recorders send the quantisation table right after the start marker: drop APPn segments.
  while (jpeg.size() > 6 && static_cast<std::uint8_t>(jpeg[2]) == 0xFF &&
         (static_cast<std::uint8_t>(jpeg[3]) & 0xF0) == 0xE0) {
    // The segment length counts its own two length bytes, so 2 + len removes the marker and the
    // whole segment. The loop repeats while the two bytes after the start marker are another
    // marker from FF E0 to FF EF.
    const std::size_t len =
        (static_cast<std::uint8_t>(jpeg[4]) << 8) | static_cast<std::uint8_t>(jpeg[5]);
    jpeg.erase(2, 2 + len);
  }
  return jpeg;
}

// The picture is made once, and every packet reuses it.
DefaultStreamProducer::DefaultStreamProducer(const StreamSettings& s)
    : settings_(s), jpeg_(MakeJpeg(s.width, s.height, s.quality)) {}

// Field order: flags, frame length, the panel mode and a zero byte when set, picture size, time
// steps, then whichever of the alarm, motion and third words are set, channel and date-time. Each
// optional field is present exactly when its flag bit is set, so a reader steps through the header
// by the flags.
std::string DefaultStreamProducer::HeaderV0(const StreamSettings& s, std::uint32_t frameLength) {
  std::uint32_t flags = 0x0001 | 0x0008 | 0x0020 | 0x0800 | 0x2000;
  if (s.panelMode) flags |= 0x0004;
  if (s.alarmWord) flags |= 0x0080;
  if (s.motionWord) flags |= 0x0100;
  if (s.thirdWord) flags |= 0x0200;
  if (s.noImage) flags |= 0x1000;
  std::string h;
  Le32(h, flags);
  Le32(h, frameLength);
  if (s.panelMode) {
    h += static_cast<char>(*s.panelMode);
    h += static_cast<char>(0);
  }
  h += static_cast<char>(s.pictureSize);
  Le32(h, s.timeSteps);
  if (s.alarmWord) Le16(h, *s.alarmWord);
  if (s.motionWord) Le16(h, *s.motionWord);
  if (s.thirdWord) Le16(h, *s.thirdWord);
  h += static_cast<char>(s.channel);
  Le32(h, s.dateTime);
  return h;
}

// The fixed eight bytes are version 1, the low 16 bits of the length, a zero byte, the channel in
// the high nibble (channel 3 gives 0x30) and the flags; the fields follow, with motion before
// alarm, unlike V0. With no optional words or bytes the fields take 4+4+1+1+2+1 = 13 bytes, making
// a 21-byte header, so with k47rLengthCountsHeader a 5000-byte picture is announced as 5021.
std::string DefaultStreamProducer::HeaderV1(const StreamSettings& s, std::uint32_t frameLength) {
  std::uint32_t flags = 0x0020 | 0x0040 | 0x2000;
  if (s.motionWord) flags |= 0x0002;
  if (s.alarmWord) flags |= 0x0004;
  if (s.thirdWord) flags |= 0x0008;
  std::string fields;
  if (s.motionWord) Le16(fields, *s.motionWord);
  if (s.alarmWord) Le16(fields, *s.alarmWord);
  if (s.thirdWord) Le16(fields, *s.thirdWord);
  Le32(fields, s.timeSteps);
  Le32(fields, s.dateTime);
  std::uint32_t ext = 0x0001;
  if (s.noImage) ext |= 0x0004;
  if (s.panelMode) ext |= 0x0002;
  if (s.sensorState) ext |= 0x0010;
  fields += static_cast<char>(0x32);
  fields += static_cast<char>(0);
  Le16(fields, ext);
  fields += static_cast<char>(s.pictureSize);
  if (s.panelMode) fields += static_cast<char>(*s.panelMode);
  if (s.sensorState) fields += static_cast<char>(*s.sensorState);
  const std::uint32_t headerLength = 8 + static_cast<std::uint32_t>(fields.size());
  const std::uint32_t wireLength =
      s.k47rLengthCountsHeader ? frameLength + headerLength : frameLength;
  std::string h;
  Le16(h, 1);
  Le16(h, wireLength & 0xFFFF);
  h += static_cast<char>(0);
  h += static_cast<char>((s.channel & 0x0F) << 4);
  Le16(h, flags);
  return h + fields;
}

// The index is not used: every packet carries the same picture. It returns false only when
// MakeJpeg failed, and that ends ServeStream's loop.
bool DefaultStreamProducer::NextPacket(int, bool newHeader, std::string& packet) {
  const auto len = static_cast<std::uint32_t>(jpeg_.size());
  packet = (newHeader ? HeaderV1(settings_, len) : HeaderV0(settings_, len)) + jpeg_;
  return !jpeg_.empty();
}

// ---- the recorder ---------------------------------------------------------------------------

FakeRecorder::FakeRecorder() {
  // The filler comes from the section's first letter, its size and the offset. Byte i of INF is
  // ('I' = 73, times 7, plus 44, plus i) & 0xFF, which is 43 + i, so a section's bytes are
  // recognisable in a reply.
  for (const SectionInfo& s : kSections) {
    std::string bytes(s.size, '\0');
    for (std::size_t i = 0; i < s.size; ++i)
      bytes[i] = static_cast<char>((s.name[0] * 7 + s.size + i) & 0xFF);
    sections_[s.name] = bytes;
  }
  // The recorder's clock and daylight-saving rule, and its record settings.
  dvrDate_ = {
      {"YEAR", 2006},        {"MONTH", 1},          {"DAY", 31},         {"HOUR", 23},
      {"MINUTE", 59},        {"SECOND", 58},        {"FORMAT", 2},       {"DAYLIGHTSAVING", 1},
      {"STARTWEEKINDEX", 0}, {"STARTDAYOFWEEK", 0}, {"STARTMONTH", 2},   {"STARTHOUR", 2},
      {"STARTMINUTE", 0},    {"ENDWEEKINDEX", 4},   {"ENDDAYOFWEEK", 0}, {"ENDMONTH", 9},
      {"ENDHOUR", 3},        {"ENDMINUTE", 0},      {"ADJUSTHOUR", 1},   {"ADJUSTMINUTE", 0}};
  // These lists keep their keys and order: GetDvrDate.cgi and GetRecordSetting.cgi answer in this
  // order, and every setter changes values only.
  recordSetting_ = {{"MANUAL", 1},         {"EVENT", 1},         {"TIMER", 0},
                    {"VIDEOTYPE", 0},      {"RECMODE", 0},       {"MANUALRATETYPE", 0},
                    {"MOTIONRATETYPE", 1}, {"TIMERRATETYPE", 2}, {"OVERWRITE", 1},
                    {"QUALITY", 8},        {"RECORDFIX", 1},     {"SUPPORTMODE", 7},
                    {"SUPPORTIPSSHARE", 3}};
}

// Stop works only once, so after a test's own Stop this does nothing.
FakeRecorder::~FakeRecorder() { Stop(); }

// Returns 0 for an unknown option, which LoadSectionFile takes as a refusal.
std::size_t FakeRecorder::SectionSize(const std::string& option) {
  for (const SectionInfo& s : kSections) {
    if (option == s.name) return s.size;
  }
  return 0;
}

// Listens on loopback only, with a backlog of 16. SO_REUSEADDR lets the same port be bound again
// at once after AcceptLoop closed it for a refusal window.
bool FakeRecorder::OpenListener() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  const int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The kernel stamps what arrives: requests are kept in the order they came.
  ::setsockopt(listenFd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port_);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On failure the socket is closed and listenFd_ is left at -1, which AcceptLoop takes as a
  // listener to reopen later.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  if (port_ == 0) {  // reopening after a refusal keeps the port
    // Port 0 asks the kernel for a free port. Its choice is read back into port_, which
    // DiscoveryLoop and SetPlausibleSections also report.
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  return true;
}

// The listener comes first, so a failed bind returns before any thread exists. The wake pipe is
// non-blocking so that AcceptLoop can drain it without stalling.
bool FakeRecorder::Start(std::uint16_t port) {
  port_ = port;
  if (!OpenListener()) return false;
  if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  stopping_ = false;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

// The exchange lets only the first call do the work. The order is: wake held answers and the
// accept loop, join the accept thread so no new connection thread appears, shut every open socket
// down so blocked reads return, then join the connection threads outside the lock. Each of those
// threads takes mutex_ on its way out, so joining them under the lock would deadlock.
void FakeRecorder::Stop() {
  if (stopping_.exchange(true)) return;
  {
    // Held answers give way.
    std::lock_guard<std::mutex> lock(mutex_);
    // stopping_ is set before the lock is taken, so a waiter either sees it when it checks or is
    // already waiting and gets this notify.
    holdChanged_.notify_all();
  }
  // One byte wakes AcceptLoop's poll at once rather than after its 20 ms timeout.
  if (wakePipe_[1] >= 0) {
    const char c = 'x';
    (void)!::write(wakePipe_[1], &c, 1);
  }
  if (acceptThread_.joinable()) acceptThread_.join();
  if (discoveryThread_.joinable()) discoveryThread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    threads.swap(connections_);
  }
  for (std::thread& t : threads) t.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  for (int& fd : wakePipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // The discovery socket is closed only after the discovery thread is joined, so DiscoveryLoop
  // never polls a closed descriptor.
  if (discoveryFd_ >= 0) ::close(discoveryFd_);
  discoveryFd_ = -1;
}

// Each turn re-reads the refusal window. Inside it the listener is closed, so connects are
// refused; after it the listener reopens on the same port, retried every 10 ms while binding
// fails. The 20 ms poll timeout bounds how long a stop or a new window goes unnoticed.
void FakeRecorder::AcceptLoop() {
  while (!stopping_) {
    long long refuseUntil;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      refuseUntil = refuseUntilMs_;
    }
    if (NowMs() < refuseUntil) {
      if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
      }
    } else if (listenFd_ < 0 && !OpenListener()) {
      Pause(10);
      continue;
    }
    // With the listener closed, p[0] holds fd -1, which poll ignores, so only the wake pipe can
    // end the wait early.
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    const int r = ::poll(p, 2, 20);
    if (r <= 0) continue;
    // Wake bytes are drained and the loop starts over to re-read the refusal window; a connection
    // pending at the same moment is taken on the next turn.
    if (p[1].revents) {
      char buf[16];
      while (::read(wakePipe_[0], buf, sizeof buf) > 0) {
      }
      continue;
    }
    if (listenFd_ >= 0 && (p[0].revents & POLLIN)) {
      // Each connection gets no-delay, so small replies and dripped bytes leave at once, and its
      // own stamp option so Serve can read arrival times.
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
      // The fd is listed before its thread starts, so Stop can shut it down. The thread removes
      // and closes it under the lock once Serve returns, so every fd in openFds_ is still open
      // when Stop shuts it down.
      std::lock_guard<std::mutex> lock(mutex_);
      openFds_.push_back(fd);
      connections_.emplace_back([this, fd] {
        Serve(fd);
        std::lock_guard<std::mutex> lock2(mutex_);
        openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
        ::close(fd);
      });
    }
  }
}

namespace {

// The reason phrase of a status the recorder may refuse a request with.
const char* ReasonPhrase(int status) {
  // Statuses not listed get "Error", so FailNth accepts any number.
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

// Fallback arrival time, read from the same real-time clock as the kernel's stamps, so stamped and
// unstamped requests can be ordered together.
std::int64_t RealTimeNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// One receive, with the kernel's receive time of what it read (0 when none came with it).
ssize_t ReceiveStamped(int fd, char* buf, std::size_t size, std::int64_t& stampNs) {
  // The control buffer has room for one timespec message. stampNs is left untouched when the
  // kernel attached no stamp or the read failed.
  iovec io{buf, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd, &msg, 0);
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); n > 0 && c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec t{};
      std::memcpy(&t, CMSG_DATA(c), sizeof t);
      stampNs = static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
  }
  return n;
}

}  // namespace

// `target` is either a path or a path with one name=value. "/Getlog.cgi?STATE=PRE" matches a
// request to that path whose STATE is exactly PRE, whatever else it carries. A target with '?' but
// no '=' never matches; with no '?' the whole target must equal the path.
bool FakeRecorder::TargetMatches(const std::string& target, const RecordedRequest& req) {
  const std::size_t q = target.find('?');
  if (target.compare(0, q, req.path) != 0) return false;
  if (q == std::string::npos) return true;
  const std::size_t eq = target.find('=', q);
  if (eq == std::string::npos) return false;
  const auto value = req.query.find(target.substr(q + 1, eq - q - 1));
  return value != req.query.end() && value->second == target.substr(eq + 1);
}

// One request per connection: once it has been answered, Serve returns and the connection thread
// closes the socket.
void FakeRecorder::Serve(int fd) {
  // Read the head (bounded), then the body by the request's own Content-Length.
  std::string data;
  std::size_t headEnd = std::string::npos;
  char buf[2048];
  std::int64_t arrivedNs = 0;
  // Only the first read is stamped, since it marks when the request began to arrive. A head with
  // no blank line within 64 KiB, or a peer that closes first, is dropped without being recorded.
  while (headEnd == std::string::npos && data.size() < 65536) {
    const ssize_t n = data.empty() ? ReceiveStamped(fd, buf, sizeof buf, arrivedNs)
                                   : ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    data.append(buf, static_cast<std::size_t>(n));
    headEnd = data.find("\r\n\r\n");
  }
  if (headEnd == std::string::npos) return;
  RecordedRequest req;
  req.head = data.substr(0, headEnd + 4);
  std::size_t bodyLength = 0;
  {
    const std::string lower = Lower(req.head);
    const std::size_t cl = lower.find("\r\ncontent-length:");
    // 17 is the length of "\r\ncontent-length:", and strtoul skips the spaces after the colon.
    // Without that header no body is awaited.
    if (cl != std::string::npos) bodyLength = std::strtoul(lower.c_str() + cl + 17, nullptr, 10);
  }
  req.body = data.substr(headEnd + 4);
  // Bytes that came with the head count toward the body. A peer that closes early leaves a short
  // body, which is still recorded and answered.
  while (req.body.size() < bodyLength) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    req.body.append(buf, static_cast<std::size_t>(n));
  }
  SplitTarget(req.target(), req.path, req.query);
  req.arrivedNs = arrivedNs != 0 ? arrivedNs : RealTimeNs();
  bool never;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Connections run on their own threads, so a request can be recorded after one that arrived
    // later. Inserting after the last request stamped at or before this one keeps requests_ sorted
    // by arrival, with equal stamps in the order they were recorded.
    requests_.insert(
        std::upper_bound(requests_.begin(), requests_.end(), req.arrivedNs,
                         [](std::int64_t t, const RecordedRequest& r) { return t < r.arrivedNs; }),
        req);
    never = neverAnswer_;
    // Written under the lock, so lines from concurrent connections never interleave. The file is
    // opened anew for each request, and a failed write is ignored.
    if (!requestLog_.empty()) {
      const int log = ::open(requestLog_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (log >= 0) {
        const std::string line = req.target() + "\n";
        if (::write(log, line.data(), line.size()) < 0) {
        }
        ::close(log);
      }
    }
  }
  // The notify comes after recording and before answering, so WaitForRequests returns even when
  // the answer is held or never comes.
  requestArrived_.notify_all();
  // The request is recorded but never answered: the connection stays open until the client closes
  // it or Stop shuts it down.
  if (never) {
    while (!stopping_ && ::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    return;
  }
  bool allFail, busy;
  int failStatus = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    allFail = status500_;
    // Only the first entry whose target matches is counted down for this request; at zero it fires
    // once and is removed. For example, FailNth(path, 3, 503) lets two requests through and
    // answers the third with 503.
    for (auto nth = failNth_.begin(); nth != failNth_.end(); ++nth) {
      if (!TargetMatches(nth->first, req)) continue;
      if (--nth->second.nth <= 0) {
        failStatus = nth->second.status;
        failNth_.erase(nth);
      }
      break;
    }
    // Busy requests are answered 202. A busyFirst_ count is spent only on a request that no
    // FailNth or BusyCommand already took, so BusyFirst(path, 2) makes the next two such requests
    // busy and then the entry is gone.
    busy = busyCommands_.count(req.path) != 0;
    const auto first = busyFirst_.find(req.path);
    if (failStatus < 0 && !busy && first != busyFirst_.end()) {
      busy = true;
      if (--first->second <= 0) busyFirst_.erase(first);
    }
  }
  // FailNth stores a negative status as 0, and 0 ends here. The branches below run in order of
  // precedence: a counted failure, busy, the firmware side unless status500_ is set, the video
  // stream, backups, then every other path through Answer.
  if (failStatus == 0) return;  // read, and its connection closed with no reply
  if (failStatus > 0) {
    const std::string r = HttpReply(failStatus, ReasonPhrase(failStatus), "");
    SendAll(fd, r.data(), r.size());
  } else if (busy) {
    const std::string r = HttpReply(202, "Accepted", "");
    SendAll(fd, r.data(), r.size());
  } else if (FakeFirmware::Handles(req) && !allFail) {
    firmware_.Serve(fd, req, stopping_);
  } else if (req.path == "/Getvideo.cgi") {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // HoldCommand or HoldNth on /Getvideo.cgi delays the start of the stream; a stop while it is
      // held ends the connection with nothing sent.
      if (!WaitWhileHeld(lock, req.path)) return;
    }
    ServeStream(fd);
  } else if (req.path == "/NetworkBk.cgi") {
    ServeBackup(fd, req);
  } else {
    Answer(fd, req);
  }
}

// `cuts` is taken by value because the end is added to it and it is sorted. For example, a
// 100-byte reply with cuts {30} goes out as 30 bytes, a 20 ms pause, then 70 bytes; cuts past the
// end or repeated are passed over. Drip mode ignores the cuts.
void FakeRecorder::SendReply(int fd, const std::string& bytes, std::vector<std::size_t> cuts,
                             bool drip) {
  if (drip) {
    // The head in one write, then the body one byte per write.
    std::size_t headEnd = bytes.find("\r\n\r\n");
    headEnd = headEnd == std::string::npos ? bytes.size() : headEnd + 4;
    if (!SendAll(fd, bytes.data(), headEnd)) return;
    for (std::size_t i = headEnd; i < bytes.size(); ++i) {
      // 100 µs between bytes; a stop or a failed send ends the reply part-way.
      if (stopping_ || !SendAll(fd, &bytes[i], 1)) return;
      PauseUs(100);
    }
    return;
  }
  std::size_t pos = 0;
  cuts.push_back(bytes.size());
  std::sort(cuts.begin(), cuts.end());
  for (std::size_t cut : cuts) {
    cut = std::min(cut, bytes.size());
    if (cut <= pos) continue;
    if (pos > 0) Pause(20);
    if (stopping_ || !SendAll(fd, bytes.data() + pos, cut - pos)) return;
    pos = cut;
  }
}

// The caller holds `lock` on mutex_, and the wait releases it. HoldNth(path, 3) holds only the
// third request and marks the path in heldOnce_ until HoldCommand(path, false) clears it, which
// also releases requests held by HoldCommand(path, true). Returns false when a stop ended the
// wait, and the caller then sends nothing.
bool FakeRecorder::WaitWhileHeld(std::unique_lock<std::mutex>& lock, const std::string& path) {
  bool holdThis = holdCommands_.count(path) != 0;
  if (const auto nth = holdNth_.find(path); nth != holdNth_.end() && --nth->second <= 0) {
    holdNth_.erase(nth);
    heldOnce_.insert(path);
    holdThis = true;
  }
  if (!holdThis) return true;
  // heldNow_ counts the requests waiting now and heldEver_ every request ever held; HeldCommands
  // and HeldCommandsEver read them back.
  ++heldNow_[path];
  ++heldEver_[path];
  holdChanged_.wait(
      lock, [&] { return (!holdCommands_.count(path) && !heldOnce_.count(path)) || stopping_; });
  --heldNow_[path];
  return !stopping_;
}

// Runs with mutex_ held from here on. `send` is the only exit that answers, and it unlocks before
// any byte goes out, so a slow or dripped reply never blocks other connections. Whether the reply
// is lost is decided first, so a lost reply also swallows the 500 of SetStatus500 and any 401: the
// request still has its effect, and only the reply goes missing.
void FakeRecorder::Answer(int fd, const RecordedRequest& req) {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool drip = dripReplies_;
  const bool split = splitReplies_;
  const bool lose = TakeLostReply(req);
  auto send = [&](const std::string& reply) {
    lock.unlock();
    // Carried out, and the answer lost: the connection closes with nothing sent.
    if (lose) {
      ++lostReplies_;
      return;
    }
    std::vector<std::size_t> cuts;
    // With split replies the head and the body go out as two writes, 20 ms apart.
    if (split) cuts.push_back(reply.find("\r\n\r\n") + 4);
    SendReply(fd, reply, cuts, drip);
  };
  if (status500_) return send(HttpReply(500, "Internal Server Error", ""));
  // Raw replies skip the session check, the holds and every handler below, and go out as given.
  // They wait delayMs in 10 ms steps, and a stop ends the wait early.
  auto raw = rawReplies_.find(req.path);
  if (raw != rawReplies_.end()) {
    const RawReply r = raw->second;
    lock.unlock();
    // A held answer gives way when the recorder stops, so that tests end without waiting it out.
    for (int waited = 0; waited < r.delayMs && !stopping_; waited += 10)
      Pause(std::min(10, r.delayMs - waited));
    if (stopping_) return;
    SendReply(fd, r.bytes, r.cuts, drip);
    // Without closeAfter the connection stays open and is read until the client closes it.
    if (!r.closeAfter) {
      char buf[64];
      while (!stopping_ && ::recv(fd, buf, sizeof buf, 0) > 0) {
      }
    }
    return;
  }
  auto param = [&req](const char* name) -> std::string {
    auto it = req.query.find(name);
    return it == req.query.end() ? std::string() : it->second;
  };
  const Identity& id = identity_;
  // Holds apply after the raw-reply check and before the session check, so a held request is
  // judged against the session as it stands when it is released.
  if (!WaitWhileHeld(lock, req.path)) return;
  if (failCommands_.count(req.path)) return send(HttpReply(500, "Internal Server Error", ""));
  if (req.path == "/Login.cgi") {
    // loginBusy_ wins over a login fault and over the credentials.
    if (loginBusy_) return send(HttpReply(202, "Accepted", ""));
    if (loginFault_ != LoginFault::None) {
      // While a fault is set, each login uses up one allowed login, whether its credentials are
      // right or wrong. Once they are spent, every later login is either busy (202) or read and
      // left unanswered.
      if (loginsBeforeFault_ > 0) {
        --loginsBeforeFault_;
      } else if (loginFault_ == LoginFault::Busy) {
        return send(HttpReply(202, "Accepted", ""));
      } else {
        lock.unlock();
        return HoldConnection(fd);  // read, never answered
      }
    }
    if (param("Username") != id.user || param("Password") != id.password) {
      return send(HttpReply(401, "Unauthorized", ""));
    }
    // Each user is listed once, in order of first login, and at most ten 24-byte slots fill the
    // 240-byte section, which is rebuilt from zeros on every login. Names are cut to 15 bytes, so
    // byte 15 of a slot stays zero.
    if (onlineFromLogins_) {
      // The users logged in appear in ONLINE: name, 127.0.0.1, supervisor, live view, CIF,
      // high quality.
      if (std::find(onlineUsers_.begin(), onlineUsers_.end(), id.user) == onlineUsers_.end()) {
        onlineUsers_.push_back(id.user);
      }
      std::string online(240, '\0');
      for (std::size_t k = 0; k < onlineUsers_.size() && k < 10; ++k) {
        const std::string name = onlineUsers_[k].substr(0, 15);
        online.replace(24 * k, name.size(), name);
        online[24 * k + 16] = 127;
        online[24 * k + 19] = 1;
        online[24 * k + 20] = 30;
        online[24 * k + 22] = 1;
      }
      sections_["ONLINE"] = online;
    }
    std::string session = id.sessionId;
    // Per-login sessions take the base id plus "-1", "-2" and so on. They are accepted along with
    // the base id until a reboot with an outage clears them.
    if (sessionPerLogin_) {
      session += "-" + std::to_string(++loginNumber_);
      handedOut_.insert(session);
    }
    return send(HttpReply(200, "OK",
                          "Session-ID=" + session + ";Firmware-Version=" + id.firmware +
                              ";Product-ID=" + id.productId + ";MAC-Address=" + id.mac +
                              ";Host-Name=" + id.hostName + ";"));
  }
  if (req.path == "/Reboot.cgi") {
    ++reboots_;
    const int outage = rebootOutageMs_;
    // With an outage of 0 the reboot is only counted, and the connection closes without a reply.
    // With an outage the session id gains "R", so old cookies are refused, and the wake byte makes
    // AcceptLoop close the listener at once for `outage` ms.
    if (outage > 0) {
      // The restart forgets the session and is away for a while.
      identity_.sessionId += "R";
      handedOut_.clear();
      refuseUntilMs_ = NowMs() + outage;
      const char c = 'r';
      if (wakePipe_[1] >= 0) (void)!::write(wakePipe_[1], &c, 1);
    }
    lock.unlock();
    return;  // the recorder restarts without a reply
  }
  // One-shot: the first request to that path drops the session before its own cookie is checked,
  // so a request carrying the old base id is itself refused with 401.
  if (!dropSessionAt_.empty() && req.path == dropSessionAt_) {
    dropSessionAt_.clear();
    DropSessionLocked();
  }
  // Every later command carries the session identifier.
  if (!TakesSession(param("Cookie"))) return send(HttpReply(401, "Unauthorized", ""));
  // A refused command gets its 401 only after its session has been accepted.
  if (refuseCommands_.count(req.path)) return send(HttpReply(401, "Unauthorized", ""));
  if (req.path == "/Getdeviceinfo.cgi") {
    // Kept for ServeStream: with HeaderFormat::Auto, a stream started later uses the V1 header
    // when the last device-info request asked for it.
    newHeaderAsked_ = param("NEWHR") == "1";
    std::string body = deviceInfo_;
    if (body.empty()) {
      body =
          "LIFETIME=60;MULTICH=0;VIDEOMODE=0;USERLEVEL=30;"
          "Boot-Version=B100;2041-Version=V200;FPGA-Version=F300;";
    }
    // RETR reports the state that SetRetr.cgi or SetRetrState set last.
    if (reportRetr_) body += "RETR=" + std::to_string(retrState_) + ";";
    return send(HttpReply(200, "OK", body));
  }
  if (req.path == "/GetDvrDate.cgi" || req.path == "/GetRecordSetting.cgi") {
    std::string body;
    // Answered as "KEY=value;" pairs in the list's fixed order.
    for (const auto& [key, value] : req.path == "/GetDvrDate.cgi" ? dvrDate_ : recordSetting_) {
      body += key + "=" + std::to_string(value) + ";";
    }
    return send(HttpReply(200, "OK", body));
  }
  if (req.path == "/SetDvrDate.cgi") {
    // `keys` ends at nullptr. A key absent from the request keeps its value, and atoi turns a
    // non-number into 0.
    auto take = [&](const char* const* keys) {
      for (; *keys; ++keys) {
        if (req.query.count(*keys)) SetPairValue(dvrDate_, *keys, std::atoi(param(*keys).c_str()));
      }
    };
    static const char* const kDate[] = {"YEAR",   "MONTH",  "DAY",  "HOUR",
                                        "MINUTE", "SECOND", nullptr};
    static const char* const kFormat[] = {"FORMAT", nullptr};
    static const char* const kSwitch[] = {"DAYLIGHTSAVING", nullptr};
    static const char* const kRule[] = {
        "STARTWEEKINDEX", "STARTDAYOFWEEK", "STARTMONTH", "STARTHOUR", "STARTMINUTE",
        "ENDWEEKINDEX",   "ENDDAYOFWEEK",   "ENDMONTH",   "ENDHOUR",   "ENDMINUTE",
        "ADJUSTHOUR",     "ADJUSTMINUTE",   nullptr};
    // Each change flag lets one group through; the values of a group whose flag is not "1" are
    // ignored.
    if (param("CHDATE") == "1") take(kDate);
    if (param("CHFORMAT") == "1") take(kFormat);
    if (param("CHDAYLIGHT") == "1") take(kSwitch);
    if (param("CHDAYLIGHTTIME") == "1") take(kRule);
    return send(HttpReply(200, "OK", ""));
  }
  if (req.path == "/SetRecordSetting.cgi") {
    static const char* const kItems[][2] = {{"CHMANUALREC", "MANUAL"},
                                            {"CHEVENTREC", "EVENT"},
                                            {"CHTIMERREC", "TIMER"},
                                            {"CHOV", "OVERWRITE"},
                                            {"CHQT", "QUALITY"},
                                            {"CHRECMODE", "RECMODE"},
                                            {"CHMOTIONRATE", "MOTIONRATETYPE"},
                                            {"CHMANUALRATE", "MANUALRATETYPE"},
                                            {"CHTIMERRATE", "TIMERRATETYPE"},
                                            {"CHIPSSHARE", "RECORDFIX"}};
    for (const auto& item : kItems) {
      // A value counts only with its change flag: CHQT=1&QUALITY=5 sets QUALITY to 5, while
      // QUALITY=5 alone changes nothing. CHIPSSHARE gates RECORDFIX.
      if (param(item[0]) == "1" && req.query.count(item[1])) {
        SetPairValue(recordSetting_, item[1], std::atoi(param(item[1]).c_str()));
      }
    }
    return send(HttpReply(200, "OK", ""));
  }
  if (req.path == "/SyncTime.cgi") {
    // Mode 0 sets whichever clock fields are present (Year into YEAR and so on); any other mode
    // writes the SNTP section instead.
    if (param("Mode") == "0") {
      static const char* const kClock[][2] = {{"Year", "YEAR"},     {"Month", "MONTH"},
                                              {"Day", "DAY"},       {"Hour", "HOUR"},
                                              {"Minute", "MINUTE"}, {"Second", "SECOND"}};
      for (const auto& k : kClock) {
        if (req.query.count(k[0])) SetPairValue(dvrDate_, k[1], std::atoi(param(k[0]).c_str()));
      }
    } else {
      std::string& sntp = sections_["SNTP"];
      // The resize brings a section that SetSection shortened or lengthened back to 36 bytes, so
      // the offsets below stay inside it.
      sntp.resize(36, '\0');
      sntp[2] = static_cast<char>(std::atoi(param("Hour").c_str()));
      sntp[3] = static_cast<char>(std::atoi(param("Minute").c_str()));
      sntp[5] = static_cast<char>(std::atoi(param("NationID").c_str()));
      sntp[6] = 1;
      // The server name is taken only with ServerMode 0: at most 27 bytes from offset 8, so byte
      // 35 always stays zero. Everything from offset 8 on is cleared first.
      const std::string server =
          param("ServerMode") == "0" ? param("Server").substr(0, 27) : std::string();
      std::fill(sntp.begin() + 8, sntp.end(), '\0');
      std::copy(server.begin(), server.end(), sntp.begin() + 8);
    }
    return send(HttpReply(200, "OK", ""));
  }
  if (req.path == "/GetSysCfg.cgi") {
    const std::string option = param("Option");
    // AllSections takes mutex_ itself, so the lock is released around the call; one thread cannot
    // take a std::mutex twice.
    if (option == "ALL") {
      lock.unlock();
      const std::string all = AllSections();
      lock.lock();
      return send(HttpReply(200, "OK", all));
    }
    auto it = sections_.find(option);
    // Unknown option names get 404, not 400.
    if (it == sections_.end()) return send(HttpReply(404, "Not Found", ""));
    return send(HttpReply(200, "OK", it->second));
  }
  if (req.path == "/SetSysCfg.cgi") {
    const std::string option = param("Option");
    auto it = sections_.find(option);
    // A body must have the stored section's exact size, so a wrong length is refused with 400
    // before FailSetSysCfg is looked at.
    if (it == sections_.end() || req.body.size() != it->second.size()) {
      return send(HttpReply(400, "Bad Request", ""));
    }
    if (failSetSysCfg_.count(option)) return send(HttpReply(500, "Internal Server Error", ""));
    it->second = req.body;
    return send(HttpReply(200, "OK", ""));
  }
  // A body a test gave for a path wins over the recorder's own answer.
  auto given = commandBodies_.find(req.path);
  // Checked after the session and the handlers above, so a given body cannot replace a login,
  // date, record-setting, time or section answer.
  if (given != commandBodies_.end()) return send(HttpReply(200, "OK", given->second));
  // A parameter as a number; false when absent or not decimal.
  auto number = [&param](const char* name, int& out) {
    const std::string v = param(name);
    // Only plain digits are accepted, at most six, so stoi cannot overflow. Signs, spaces and
    // empty values are refused, and the caller then answers 400.
    if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos)
      return false;
    out = std::stoi(v);
    return true;
  };
  if (req.path == "/Setresolution.cgi") {
    int res = 0;
    if (!number("RES", res)) return send(HttpReply(400, "Bad Request", ""));
    resolution_ = res;
    return send(HttpReply(200, "OK", ""));
  }
  if (req.path == "/Setquality.cgi") {
    int qua = 0;
    if (!number("QUA", qua)) return send(HttpReply(400, "Bad Request", ""));
    quality_ = qua;
    return send(HttpReply(200, "OK", ""));
  }
  if (req.path == "/GetColor.cgi") {
    // Only the fields that are set are sent: a Color without a hue gives "CON=..;BRI=..;".
    const Color c = color_ ? *color_ : StartColor(id.productId);
    std::string body;
    if (c.contrast) body += "CON=" + std::to_string(*c.contrast) + ";";
    if (c.brightness) body += "BRI=" + std::to_string(*c.brightness) + ";";
    if (c.hue) body += "HUE=" + std::to_string(*c.hue) + ";";
    return send(HttpReply(200, "OK", body));
  }
  if (req.path == "/SetColor.cgi") {
    int con = 0, bri = 0, hue = 0;
    // All three values are needed. If one is missing, the whole request is refused and the colour
    // stays as it was.
    if (!number("CON", con) || !number("BRI", bri) || !number("HUE", hue))
      return send(HttpReply(400, "Bad Request", ""));
    color_ = Color{con, bri, hue};
    return send(HttpReply(200, "OK", ""));
  }
  // No return here: a channel up to 16 is taken for the stream, and the request then gets the
  // default answer below. A channel over 16 is ignored but still answered.
  if (req.path == "/SetChannel.cgi" && followChannel_) {
    int channel = 0;
    if (number("CH", channel) && channel <= 16) takenChannel_ = static_cast<std::uint8_t>(channel);
  }
  if (req.path == "/PTZReset.cgi") return send(HttpReply(200, "OK", ptzSlaveReply_));
  if (req.path == "/SetRetr.cgi") {
    int set = 0;
    // Only 0 and 1 pass.
    if (!number("SET", set) || set > 1) return send(HttpReply(400, "Bad Request", ""));
    retrState_ = static_cast<std::uint8_t>(set);
    return send(HttpReply(200, "OK", ""));
  }
  if (req.path == "/OV9653Zoom.cgi") {
    int mode = 0;
    if (!number("MODE", mode) || mode > 5) return send(HttpReply(400, "Bad Request", ""));
    // The zoom mode fills the low nibble and keeps the rotation bits: state 0x83 with MODE=2
    // becomes 0x82.
    sensorState_ = static_cast<std::uint8_t>((sensorState_ & 0xF0) | mode);
    return send(HttpReply(200, "OK", ""));
  }
  if (req.path == "/OV9653Rotate.cgi") {
    int hr = 0, vr = 0;
    if (!number("HR", hr) || !number("VR", vr) || hr > 1 || vr > 1)
      return send(HttpReply(400, "Bad Request", ""));
    // HR sets 0x80 and VR 0x40, and the low nibble is kept: state 0x03 with HR=1&VR=0 becomes
    // 0x83.
    sensorState_ =
        static_cast<std::uint8_t>((sensorState_ & 0x0F) | (hr ? 0x80 : 0) | (vr ? 0x40 : 0));
    return send(HttpReply(200, "OK", ""));
  }
  if (req.path == "/RS485Cmd.cgi") {
    const std::string& b = req.body;
    // The body's size must be its first byte plus 3: b[0] = 4 needs exactly 7 bytes. An empty body
    // is refused.
    if (b.empty() || b.size() != static_cast<std::size_t>(static_cast<unsigned char>(b[0])) + 3u) {
      return send(HttpReply(400, "Bad Request", ""));
    }
    rs485Bodies_.push_back(b);
    return send(HttpReply(200, "OK", ""));
  }
  // Waits with the lock released until recordings_.holdSearchList is cleared or the recorder
  // stops; heldSearchLists_ counts the waiters.
  if (req.path == "/GetSearchList.cgi" && recordings_.holdSearchList) {
    ++heldSearchLists_;
    holdChanged_.wait(lock, [this] { return !recordings_.holdSearchList || stopping_; });
    --heldSearchLists_;
    if (stopping_) return;
  }
  std::string recordingsReply;
  // A path that neither handler answers gets 200 with any body set for it, and an empty body
  // otherwise.
  if (RecordingsReply(req, recordingsReply)) return send(recordingsReply);
  if (AnswerEventLog(fd, req, lock, send)) return;
  auto body = commandBodies_.find(req.path);
  return send(HttpReply(200, "OK", body == commandBodies_.end() ? std::string() : body->second));
}

// Video-server product ids (K40R and K44R to K47R) start with 128,0,0; any other id, an empty one
// included, with 128,128,128.
FakeRecorder::Color FakeRecorder::StartColor(const std::string& productId) {
  const bool videoServer = productId == "K40R" || productId == "K44R" || productId == "K45R" ||
                           productId == "K46R" || productId == "K47R";
  return videoServer ? Color{128, 0, 0} : Color{128, 128, 128};
}

void FakeRecorder::SetResolutionSize(int res, int width, int height) {
  std::lock_guard<std::mutex> lock(mutex_);
  resolutionSizes_[res] = {width, height};
}
int FakeRecorder::Resolution() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return resolution_;
}
int FakeRecorder::Quality() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return quality_;
}
void FakeRecorder::SetColor(const Color& c) {
  std::lock_guard<std::mutex> lock(mutex_);
  color_ = c;
}
FakeRecorder::Color FakeRecorder::GetColor() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return color_ ? *color_ : StartColor(identity_.productId);
}
void FakeRecorder::SetPtzSlaveReply(const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  ptzSlaveReply_ = body;
}
void FakeRecorder::SetRetrState(std::uint8_t state) {
  std::lock_guard<std::mutex> lock(mutex_);
  retrState_ = state;
}
std::uint8_t FakeRecorder::RetrState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return retrState_;
}
void FakeRecorder::SetReportRetr(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  reportRetr_ = on;
}
void FakeRecorder::SetFollowChannel(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  followChannel_ = on;
  // Turning following off forgets the channel taken, so the stream goes back to the channel in its
  // settings.
  if (!on) takenChannel_.reset();
}
void FakeRecorder::SetSensorState(std::uint8_t state) {
  std::lock_guard<std::mutex> lock(mutex_);
  sensorState_ = state;
}
std::uint8_t FakeRecorder::SensorState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sensorState_;
}
std::vector<std::string> FakeRecorder::Rs485Bodies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rs485Bodies_;
}
// Polls 20 ms at a time so a stop is seen, throws away what it reads, and returns once the client
// closes or a read fails.
void FakeRecorder::HoldConnection(int fd) {
  char buf[256];
  while (!stopping_) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0) return;
  }
}

// Called from Answer with `lock` held; `send` unlocks it. Returns false only for paths it does not
// serve, so that Answer goes on.
bool FakeRecorder::AnswerEventLog(int fd, const RecordedRequest& req,
                                  std::unique_lock<std::mutex>& lock,
                                  const std::function<void(const std::string&)>& send) {
  auto param = [&req](const char* name) -> std::string {
    auto it = req.query.find(name);
    return it == req.query.end() ? std::string() : it->second;
  };
  if (req.path == "/ClearLog.cgi") {
    // failClear leaves both the records and clearLogs_ untouched.
    if (eventLog_.failClear) {
      send(HttpReply(500, "Internal Server Error", ""));
    } else {
      eventLog_.records = 0;
      ++clearLogs_;
      send(HttpReply(200, "OK", ""));
    }
    return true;
  }
  if (req.path != "/Getlog.cgi") return false;
  // A copy, so a change made by SetEventLog while this request waits does not apply to it, except
  // after a page hold, where the settings are read again.
  EventLogSettings log = eventLog_;
  const std::string state = param("STATE");
  if (state == "COUNT") {
    send(
        HttpReply(200, "OK",
                  log.countReply ? *log.countReply : "COUNT=" + std::to_string(log.records) + ";"));
    return true;
  }
  if (state != "LAST" && state != "PRE") {
    send(HttpReply(400, "Bad Request", ""));
    return true;
  }
  // Page counters are kept per session cookie. LAST restarts at 0 and each PRE moves one on, so
  // LAST, PRE, PRE ask for pages 0, 1 and 2; a PRE with no LAST before it also starts at 0.
  int& page = logPage_[param("Cookie")];
  if (state == "LAST") page = 0;
  const int index = page++;
  // The page number is already spent when the hold starts.
  if (log.holdPages) {
    ++heldLogPages_;
    holdChanged_.wait(lock, [this] { return !eventLog_.holdPages || stopping_; });
    --heldLogPages_;
    if (stopping_) return true;
    log = eventLog_;
  }
  if (log.pageDelayMs > 0) {
    lock.unlock();
    // A slow answer gives way when the recorder stops, so that tests end without waiting it out.
    for (int waited = 0; waited < log.pageDelayMs && !stopping_; waited += 10)
      Pause(std::min(10, log.pageDelayMs - waited));
    lock.lock();
    if (stopping_) return true;
  }
  // stallPage and failPage are compared with this page number.
  if (index == log.stallPage) {
    lock.unlock();
    HoldConnection(fd);
    return true;
  }
  if (index == log.failPage) {
    send(HttpReply(500, "Internal Server Error", ""));
    return true;
  }
  // Example: with 50 records and 20 a page, page 0 holds records 0-19, page 1 holds 20-39, page 2
  // the last 10, and page 3 and later get empty bodies. A negative page size counts as 0, which
  // makes every page empty.
  const int per = std::max(0, log.pageRecords);
  const int first = std::min(log.records, index * per);
  const int count = std::min(per, log.records - first);
  // Records are generated from the first one and the page is cut out of them, so a record's bytes
  // do not depend on which page it lands in. Each record is 32 bytes.
  const std::string all = EventLogRecords(identity_.productId, log.seed, first + count);
  std::string body = all.substr(static_cast<std::size_t>(first) * 32);
  if (log.trailingBytes > 0)
    body += std::string(static_cast<std::size_t>(log.trailingBytes), '\x7E');
  send(HttpReply(200, "OK", body));
  return true;
}

void FakeRecorder::SetEventLog(const EventLogSettings& log) {
  std::lock_guard<std::mutex> lock(mutex_);
  eventLog_ = log;
  holdChanged_.notify_all();
}

EventLogSettings FakeRecorder::GetEventLog() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return eventLog_;
}

// The same seed and product always give the same records in the same order, so a larger count only
// adds records at the end. K41R, K42R and K43R draw their ids from the first list, every other
// product from the second.
std::string FakeRecorder::EventLogRecords(const std::string& productId, std::uint32_t seed,
                                          int count) {
  static const std::uint32_t kDvr[] = {0x1,   0x2,   0x4,   0x8,   0x10,   0x20,   0x40,   0x80,
                                       0x100, 0x200, 0x400, 0x800, 0x4000, 0x8000, 0x10000};
  static const std::uint32_t kServer[] = {0x1,   0x2,    0x4,     0x10,    0x20,    0x100,
                                          0x200, 0x1000, 0x10000, 0x20000, 0x40000, 0x100000};
  const bool dvr = productId == "K41R" || productId == "K42R" || productId == "K43R";
  std::string out;
  // A linear congruential sequence started from the seed; next() gives the upper 24 bits of each
  // step.
  std::uint32_t state = seed * 2654435761u + 1;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int i = 0; i < std::max(0, count); ++i) {
    unsigned char r[32] = {};
    const std::uint32_t id = dvr ? kDvr[next() % (sizeof kDvr / sizeof kDvr[0])]
                                 : kServer[next() % (sizeof kServer / sizeof kServer[0])];
    // The id fills bytes 0-3, low byte first. Bytes 5-9 take values in 1-12, 1-28, 0-23, 0-59 and
    // 0-59.
    for (int b = 0; b < 4; ++b) r[b] = static_cast<unsigned char>(id >> (8 * b));
    r[4] = 26;
    r[5] = static_cast<unsigned char>(1 + next() % 12);
    r[6] = static_cast<unsigned char>(1 + next() % 28);
    r[7] = static_cast<unsigned char>(next() % 24);
    r[8] = static_cast<unsigned char>(next() % 60);
    r[9] = static_cast<unsigned char>(next() % 60);
    // Byte 10 is 0-4 for the first product group. For the others it is a single bit with id 0x4
    // and 0 otherwise.
    r[10] = static_cast<unsigned char>(dvr ? next() % 5 : (id == 0x4 ? 1u << (next() % 8) : 0));
    const std::string user = "viewer" + std::to_string(next() % 10);
    // The user name ("viewer" plus one digit, 7 bytes) goes in at byte 11 only for some ids.
    // next() is drawn for it either way, so the sequence after it does not depend on the id.
    if (id == 0x100 || (!dvr && (id == 0x10 || id == 0x20)))
      std::memcpy(r + 11, user.data(), user.size());
    r[27] = static_cast<unsigned char>(next() % 2);
    out.append(reinterpret_cast<const char*>(r), 32);
  }
  return out;
}

// The producer, faults and settings are read once per connection. The default stream re-reads
// streamSettings_ for every packet; a custom producer does not.
void FakeRecorder::ServeStream(int fd) {
  std::shared_ptr<StreamProducer> producer;
  StreamFaults faults;
  StreamSettings settings;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    producer = producer_;
    faults = streamFaults_;
    settings = streamSettings_;
  }
  // With a custom producer the picture and size handling below is skipped.
  const bool custom = producer != nullptr;
  int pictureWidth = settings.width, pictureHeight = settings.height;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto size = resolutionSizes_.find(resolution_);
    // A size given by SetResolutionSize for the current resolution replaces the size in the
    // settings.
    if (size != resolutionSizes_.end()) std::tie(pictureWidth, pictureHeight) = size->second;
  }
  std::string picture =
      custom ? std::string() : MakeJpeg(pictureWidth, pictureHeight, settings.quality);
  if (!custom && picture.empty()) return;
  // The pictures that take turns around packets without picture (made when first needed).
  std::vector<std::string> variants;
  auto makeVariants = [&] {
    variants.clear();
    // Example: quality 50 gives variants of quality 50, 10 and 70. A variant that fails to encode
    // falls back to the main picture.
    const int qualities[3] = {settings.quality, std::max(5, settings.quality - 40),
                              std::min(95, settings.quality + 20)};
    for (int k = 0; k < 3; ++k) {
      std::string v = MakeJpeg(pictureWidth, pictureHeight, qualities[k], k + 1);
      variants.push_back(v.empty() ? picture : std::move(v));
    }
  };
  // Fixed for the whole connection, even if a later device-info request changes newHeaderAsked_.
  const bool newHeader = settings.format == StreamSettings::HeaderFormat::Auto
                             ? newHeaderAsked_.load()
                             : settings.format == StreamSettings::HeaderFormat::V1;
  auto hold = [&] {
    char buf[256];
    while (!stopping_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0) return;
    }
  };
  // Sent once, before the first packet.
  if (faults.garbageBeforeFirst) {
    static const char kGarbage[] = "\x12\x34\x56\xFF\xD9";
    if (!SendAll(fd, kGarbage, 5)) return;
  }
  // The stream's schedule: packet `due` of the current run is due at runStart + due x period.
  const double period = settings.fps > 0 ? 1000.0 / settings.fps : 0.0;
  const long long streamStart = NowMs();
  long long runStart = streamStart;
  long long due = 0;
  auto dueAt = [&] { return runStart + static_cast<long long>(static_cast<double>(due) * period); };
  std::minstd_rand jitter(static_cast<unsigned>(streamStart));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> sendLog(
      settings.sendLog.empty() ? nullptr : std::fopen(settings.sendLog.c_str(), "a"), std::fclose);
  // Before delayStepAtMs of stream time the delay is delayMs, and after it delayStepToMs. A
  // negative delay counts as 0, and a negative delayStepAtMs never steps.
  auto delayNow = [&]() -> long long {
    const bool stepped =
        settings.delayStepAtMs >= 0 && NowMs() - streamStart >= settings.delayStepAtMs;
    return std::max(0, stepped ? settings.delayStepToMs : settings.delayMs);
  };
  for (int index = 0; !stopping_; ++index) {
    // cutAfterFrames 3 sends frames 0-2 and then closes; stallAfterFrames keeps the connection
    // open in silence instead.
    if (faults.cutAfterFrames >= 0 && index >= faults.cutAfterFrames) return;
    if (faults.stallAfterFrames >= 0 && index >= faults.stallAfterFrames) return hold();
    std::string packet;
    std::uint32_t headerMs = 0;  // as the client reads it (only for the default stream)
    if (custom) {
      if (!producer->NextPacket(index, newHeader, packet)) return;
    } else {
      // The alarm, motion and third words (and the other header fields) follow the
      // settings of the moment, so a test can raise and clear them mid-stream.
      StreamSettings now;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        now = streamSettings_;
        // A K47R counts its header in the newer header's frame length, whatever the test set.
        if (identity_.productId == "K47R") now.k47rLengthCountsHeader = true;
        // A panel-mode or sensor byte is filled in only when the settings leave it unset, so a
        // test's own values win.
        if (reportRetr_ && !now.panelMode) now.panelMode = retrState_;
        if (identity_.productId == "K47R" && !now.sensorState) now.sensorState = sensorState_;
        // A channel taken from SetChannel.cgi replaces the channel in the settings.
        if (takenChannel_) now.channel = *takenChannel_;
        // A new resolution changes the picture size from this frame on.
        auto size = resolutionSizes_.find(resolution_);
        if (size != resolutionSizes_.end()) {
          now.width = size->second.first;
          now.height = size->second.second;
        } else {
          now.width = settings.width;
          now.height = settings.height;
        }
      }
      if (now.clockTime) {
        const long long at = period > 0 ? dueAt() : NowMs();
        // Time in 5 ms steps since the stream began, counted at the packet's due time. At 40 ms a
        // packet, each packet's time is 8 steps past the one before.
        now.timeSteps += static_cast<std::uint32_t>((at - streamStart) / 5);
      }
      // If encoding at the new size fails, the old picture and size stay, and the next packet
      // tries again.
      if (now.width != pictureWidth || now.height != pictureHeight) {
        std::string next = MakeJpeg(now.width, now.height, settings.quality);
        if (!next.empty()) {
          picture = std::move(next);
          pictureWidth = now.width;
          pictureHeight = now.height;
          variants.clear();
        }
      }
      const std::string* sent = &picture;
      if (now.noImageEvery > 0) {
        if (variants.empty()) makeVariants();
        sent = &variants[static_cast<std::size_t>(index) % variants.size()];
        // noImageEvery 3 marks packets 2, 5, 8 and so on, while the three variants take turns on
        // every packet.
        if (index % now.noImageEvery == now.noImageEvery - 1) now.noImage = true;
      }
      const auto len = static_cast<std::uint32_t>(sent->size());
      // headerMs is the time the send log records for the header: timeSteps x 5.
      headerMs = now.timeSteps * 5u;
      packet = (newHeader ? DefaultStreamProducer::HeaderV1(now, len)
                          : DefaultStreamProducer::HeaderV0(now, len)) +
               *sent;
    }
    // Only the first 3 bytes of the first packet go out; the connection is then held open in
    // silence.
    if (faults.headerLongerThanData && index == 0) {
      SendAll(fd, packet.data(), std::min<std::size_t>(3, packet.size()));
      return hold();
    }
    // Picture start: the first FF D8 of the packet.
    std::size_t pic = packet.find("\xFF\xD8", 0, 2);
    // The check keeps pic + 3 inside the packet.
    if (faults.badPictureStart && pic != std::string::npos && pic + 3 < packet.size()) {
      packet[pic + 3] = static_cast<char>(0xE0);
    }
    const long long dueMs = period > 0 ? dueAt() : NowMs();
    // The wait counts from the due time, not from when the last packet left, so late packets do
    // not shift the schedule. Jitter adds 0 to jitterMs ms, drawn anew for each packet.
    if (period > 0 && (settings.jitterMs > 0 || delayNow() > 0)) {
      // The packet leaves late by the network's delay and whim; its header keeps the time it
      // was due.
      const long long late =
          dueAt() + delayNow() +
          (settings.jitterMs > 0
               ? static_cast<long long>(jitter() % (unsigned(settings.jitterMs) + 1))
               : 0);
      while (!stopping_ && NowMs() < late)
        Pause(static_cast<int>(std::min<long long>(50, late - NowMs())));
    }
    const long long leftMs = NowMs();
    bool ok = true;
    // Drip stops at the first byte that fails to send. Split sends the part before the picture,
    // waits 5 ms, then sends the rest, and the send counts as failed if either part fails.
    if (faults.drip) {
      for (std::size_t i = 0; i < packet.size() && ok && !stopping_; ++i)
        ok = SendAll(fd, &packet[i], 1);
    } else if (faults.splitHeaderAndPicture && pic != std::string::npos && pic > 0) {
      ok = SendAll(fd, packet.data(), pic);
      Pause(5);
      ok = ok && SendAll(fd, packet.data() + pic, packet.size() - pic);
    } else {
      ok = SendAll(fd, packet.data(), packet.size());
    }
    // A failed send ends the stream.
    if (!ok) return;
    if (sendLog && !custom) {
      // One line per packet: the header's ms, the due ms and the ms it left, the last two on the
      // monotonic clock. Each line is flushed so a test can read the log while the stream runs.
      std::fprintf(sendLog.get(), "%u %lld %lld\n", headerMs, dueMs, leftMs);
      std::fflush(sendLog.get());
    }
    ++framesSent_;
    if (period > 0) {
      ++due;
      // When more than a second behind, a new run starts from now instead of sending the backlog
      // in a burst.
      if (NowMs() - dueAt() > 1000) {
        runStart = NowMs();
        due = 0;
      }
      const long long until = dueAt();
      while (!stopping_ && NowMs() < until)
        Pause(static_cast<int>(std::min<long long>(50, until - NowMs())));
    }
  }
}

// ---- settings -------------------------------------------------------------------------------

void FakeRecorder::SetIdentity(const Identity& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  identity_ = id;
}
Identity FakeRecorder::GetIdentity() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return identity_;
}
void FakeRecorder::SetLoginBusy(bool busy) {
  std::lock_guard<std::mutex> lock(mutex_);
  loginBusy_ = busy;
}
// A negative count becomes 0, so the fault applies from the first login.
void FakeRecorder::SetLoginFaultAfter(int allowed, LoginFault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  loginFault_ = fault;
  loginsBeforeFault_ = allowed < 0 ? 0 : allowed;
}
void FakeRecorder::SetSessionPerLogin(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  sessionPerLogin_ = on;
  // Per-login sessions also make the firmware side's cancels apply per session.
  firmware_.KeepUploadsPerSession(on);
}
// Called with mutex_ held, from Answer.
bool FakeRecorder::TakesSession(const std::string& cookie) const {
  return cookie == identity_.sessionId || handedOut_.count(cookie) != 0;
}
void FakeRecorder::SetDeviceInfo(const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  deviceInfo_ = body;
}
void FakeRecorder::SetRawReply(const std::string& path, const RawReply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  rawReplies_[path] = reply;
}
void FakeRecorder::ClearRawReply(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  rawReplies_.erase(path);
}
void FakeRecorder::SetCommandBody(const std::string& path, const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  commandBodies_[path] = body;
}
void FakeRecorder::SetStatus500(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  status500_ = on;
}
void FakeRecorder::SetPlausibleSections() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Every section is reset to zeros first, so anything set earlier by SetSection is lost.
  for (const SectionInfo& info : kSections) sections_[info.name] = std::string(info.size, '\0');
  std::string& ip = sections_["IP"];
  const char address[4] = {127, 0, 0, 1};
  const char mask[4] = {static_cast<char>(255), static_cast<char>(255), static_cast<char>(255), 0};
  ip.replace(4, 4, address, 4);
  ip.replace(8, 4, mask, 4);
  ip.replace(12, 4, address, 4);
  // The recorder's port goes into bytes 16-17, low byte first.
  ip[16] = static_cast<char>(port_ & 0xFF);
  ip[17] = static_cast<char>(port_ >> 8);
  ip[22] = 0;  // static
  // ONLINE lists the logins from now on.
  onlineFromLogins_ = true;
  // One account in slot 0: its name and password (16 bytes each).
  std::string& secure = sections_["SECURE"];
  secure[2] = 5;  // the maximum number of users
  const std::string user = identity_.user.substr(0, 16),
                    password = identity_.password.substr(0, 16);
  // The name goes at offset 8 and the password at offset 88, each cut to 16 bytes.
  secure.replace(8, user.size(), user);
  secure.replace(88, password.size(), password);
  // A supervisor without a life-time limit, as a recorder's first account is.
  secure[168] = 30;
  secure.replace(176, 4, std::string(4, '\xFF'));
}

// Reads one byte more than the section's size so that a longer file shows: a 45-byte file for INF
// (44 bytes) reads 45 and is refused, as is a shorter one. Returns false for an unknown option or
// an unreadable file, leaving the section as it was.
bool FakeRecorder::LoadSectionFile(const std::string& option, const std::string& path) {
  const std::size_t size = SectionSize(option);
  if (size == 0) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string bytes(size + 1, '\0');
  const std::size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (n != size) return false;
  bytes.resize(size);
  SetSection(option, bytes);
  return true;
}

void FakeRecorder::FailSetSysCfg(const std::string& option, bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fail) {
    failSetSysCfg_.insert(option);
  } else {
    failSetSysCfg_.erase(option);
  }
}

void FakeRecorder::SetDvrDateValues(const std::string& pairs) {
  std::lock_guard<std::mutex> lock(mutex_);
  SetPairsFromText(dvrDate_, pairs);
}

void FakeRecorder::SetRecordSettingValues(const std::string& pairs) {
  std::lock_guard<std::mutex> lock(mutex_);
  SetPairsFromText(recordSetting_, pairs);
}

// Returns -1 for a key that is not in the list.
int FakeRecorder::DvrDateValue(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [k, v] : dvrDate_) {
    if (k == key) return v;
  }
  return -1;
}

int FakeRecorder::RecordSettingValue(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [k, v] : recordSetting_) {
    if (k == key) return v;
  }
  return -1;
}

void FakeRecorder::RefuseCommand(const std::string& path, bool refuse) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (refuse) {
    refuseCommands_.insert(path);
  } else {
    refuseCommands_.erase(path);
  }
}

void FakeRecorder::BusyCommand(const std::string& path, bool busy) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (busy) {
    busyCommands_.insert(path);
  } else {
    busyCommands_.erase(path);
  }
}

void FakeRecorder::BusyFirst(const std::string& path, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count > 0) {
    busyFirst_[path] = count;
  } else {
    busyFirst_.erase(path);
  }
}

void FakeRecorder::FailNth(const std::string& path, int nth, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (nth > 0) {
    // A negative status is stored as 0, which Serve answers by closing without a reply.
    failNth_[path] = {nth, status < 0 ? 0 : status};
  } else {
    failNth_.erase(path);
  }
}

// Releasing also clears a HoldNth hold on the path, so every held request for it goes on.
void FakeRecorder::HoldCommand(const std::string& path, bool hold) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (hold) {
    holdCommands_.insert(path);
  } else {
    holdCommands_.erase(path);
    heldOnce_.erase(path);
  }
  holdChanged_.notify_all();
}

// A positive count loses that many replies, a negative one loses every matching reply until
// cleared, and 0 clears.
void FakeRecorder::LoseReply(const std::string& target, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count != 0) {
    loseReply_[target] = count;
  } else {
    loseReply_.erase(target);
  }
}

// Called with mutex_ held. The first matching entry decides, and an entry with a negative count is
// never used up.
bool FakeRecorder::TakeLostReply(const RecordedRequest& req) {
  for (auto it = loseReply_.begin(); it != loseReply_.end(); ++it) {
    if (!TargetMatches(it->first, req)) continue;
    if (it->second > 0 && --it->second == 0) loseReply_.erase(it);
    return true;
  }
  return false;
}

// Only the nth request to the path from now on is held.
void FakeRecorder::HoldNth(const std::string& path, int nth) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (nth > 0) {
    holdNth_[path] = nth;
  } else {
    holdNth_.erase(path);
  }
}

int FakeRecorder::HeldCommands(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = heldNow_.find(path);
  return it == heldNow_.end() ? 0 : it->second;
}

int FakeRecorder::HeldCommandsEver(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = heldEver_.find(path);
  return it == heldEver_.end() ? 0 : it->second;
}

void FakeRecorder::FailCommand(const std::string& path, bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fail) {
    failCommands_.insert(path);
  } else {
    failCommands_.erase(path);
  }
}

// Example: the base "abc" becomes "abcN1"; the next drop strips "N1" and gives "abcN2".
void FakeRecorder::DropSessionLocked() {
  // The identifier before its last drop's mark, then the new mark: it changes each time and
  // keeps its length however often the session is dropped.
  std::string& id = identity_.sessionId;
  const std::string lastMark = "N" + std::to_string(droppedSessions_);
  if (droppedSessions_ > 0 && id.size() > lastMark.size() &&
      id.compare(id.size() - lastMark.size(), lastMark.size(), lastMark) == 0)
    id.resize(id.size() - lastMark.size());
  id += "N" + std::to_string(++droppedSessions_);
}

void FakeRecorder::DropSession() {
  std::lock_guard<std::mutex> lock(mutex_);
  DropSessionLocked();
}

void FakeRecorder::DropSessionAt(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  dropSessionAt_ = path;
}

void FakeRecorder::SetRebootOutage(int ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  rebootOutageMs_ = ms;
}

// The accept loop polls for up to 20 ms at a time, so the 60 ms pause lets it see the window and
// close the listener before this returns.
void FakeRecorder::RefuseConnectionsFor(int ms) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseUntilMs_ = NowMs() + ms;
  }
  const char c = 'r';
  if (wakePipe_[1] >= 0) (void)!::write(wakePipe_[1], &c, 1);
  // Give the accept loop a moment to close the listener before the caller connects.
  Pause(60);
}
void FakeRecorder::SetNeverAnswer(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  neverAnswer_ = on;
}
void FakeRecorder::SetDripReplies(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  dripReplies_ = on;
}
void FakeRecorder::SetSplitReplies(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  splitReplies_ = on;
}

std::string FakeRecorder::Section(const std::string& option) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sections_.find(option);
  return it == sections_.end() ? std::string() : it->second;
}
void FakeRecorder::SetSection(const std::string& option, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  sections_[option] = bytes;
}

// The word fills INF bytes 20-23, low byte first. A section shorter than 24 bytes is first brought
// back to INF's full size with zeros.
void FakeRecorder::SetCapabilityWord(std::uint32_t word) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string& inf = sections_["INF"];
  if (inf.size() < 24) inf.resize(SectionSize("INF"), '\0');
  for (int i = 0; i < 4; ++i) inf[20 + i] = static_cast<char>((word >> (8 * i)) & 0xFF);
}

// Starts from the default device-info body when none was set, then replaces MULTICH's value or
// appends the key. For example, "A=1;MULTICH=0;B=2" with 4 becomes "A=1;MULTICH=4;B=2".
void FakeRecorder::SetMultiChannel(int value) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string body = deviceInfo_.empty() ? "LIFETIME=60;MULTICH=0;VIDEOMODE=0;USERLEVEL=30;"
                                           "Boot-Version=B100;2041-Version=V200;FPGA-Version=F300;"
                                         : deviceInfo_;
  const std::string key = "MULTICH=";
  const std::size_t at = body.find(key);
  if (at == std::string::npos) {
    body += key + std::to_string(value) + ";";
  } else {
    const std::size_t end = body.find(';', at);
    body.replace(at + key.size(),
                 end == std::string::npos ? std::string::npos : end - at - key.size(),
                 std::to_string(value));
  }
  deviceInfo_ = body;
}

// The sections go in the product's order: the video-server order for K40R and K44R to K47R, the
// other order for every other model. ONLINE follows, cut or padded with 0x5A bytes to `online`
// bytes: with the 240-byte ONLINE, 250 adds ten pad bytes and 100 keeps the first 100.
std::string FakeRecorder::AllSections(std::size_t online) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string& model = identity_.productId;
  const bool videoServer =
      model == "K40R" || model == "K44R" || model == "K45R" || model == "K46R" || model == "K47R";
  std::string all;
  auto append = [&](const char* name) { all += sections_.at(name); };
  if (videoServer) {
    for (const char* n : kVideoServerAll) append(n);
  } else {
    for (const char* n : kDvrAll) append(n);
  }
  const std::string& on = sections_.at("ONLINE");
  all += on.substr(0, std::min(online, on.size()));
  if (online > on.size()) all += std::string(online - on.size(), '\x5A');
  return all;
}

void FakeRecorder::SetStreamSettings(const StreamSettings& s) {
  std::lock_guard<std::mutex> lock(mutex_);
  streamSettings_ = s;
}
void FakeRecorder::SetStreamFaults(const StreamFaults& f) {
  std::lock_guard<std::mutex> lock(mutex_);
  streamFaults_ = f;
}
void FakeRecorder::SetStreamProducer(std::shared_ptr<StreamProducer> producer) {
  std::lock_guard<std::mutex> lock(mutex_);
  producer_ = std::move(producer);
}

void FakeRecorder::LogRequestTargetsTo(const std::string& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  requestLog_ = file;
}

// A copy, sorted by arrival.
std::vector<RecordedRequest> FakeRecorder::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}
std::size_t FakeRecorder::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}
void FakeRecorder::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}
// Returns false when fewer than n requests were recorded within timeoutMs.
bool FakeRecorder::WaitForRequests(std::size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return requestArrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return requests_.size() >= n; });
}

// ---- discovery --------------------------------------------------------------------------------

bool FakeRecorder::StartDiscovery(std::uint16_t listenPort, std::uint16_t replyPort,
                                  std::uint8_t deviceType) {
  // Loopback only. Port 0 lets the kernel choose, and the choice is read back into discoveryPort_.
  discoveryFd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (discoveryFd_ < 0) return false;
  // A fixed port may be taken again at once after an earlier run. Never with port 0: a UDP
  // socket that allows reuse may be given a port another such socket already holds, and
  // requests meant for one fake recorder would reach the other.
  if (listenPort != 0) {
    const int on = 1;
    ::setsockopt(discoveryFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(listenPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(discoveryFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(discoveryFd_);
    discoveryFd_ = -1;
    return false;
  }
  socklen_t len = sizeof a;
  ::getsockname(discoveryFd_, reinterpret_cast<sockaddr*>(&a), &len);
  discoveryPort_ = ntohs(a.sin_port);
  // A reply port of 0 answers to the requester's own port.
  discoveryReplyPort_ = replyPort;
  discoveryType_ = deviceType;
  discoveryThread_ = std::thread([this] { DiscoveryLoop(); });
  return true;
}

std::string FakeRecorder::LastDiscoveryRequest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastDiscoveryRequest_;
}

// Only 76-byte datagrams are answered; any other is dropped without being recorded or answered.
void FakeRecorder::DiscoveryLoop() {
  while (!stopping_) {
    pollfd p{discoveryFd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    unsigned char in[128];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n =
        ::recvfrom(discoveryFd_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n != 76) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lastDiscoveryRequest_.assign(reinterpret_cast<const char*>(in), 76);
    }
    ++discoveryRequests_;
    const Identity id = GetIdentity();
    unsigned char out[76] = {};
    // The reply starts with the request's first 17 bytes.
    std::memcpy(out, in, 17);
    // Byte 17 is the device type for a request beginning with "ZQ_SEARCH", and the status the test
    // set otherwise.
    out[17] = (std::memcmp(in, "ZQ_SEARCH", 9) == 0) ? discoveryType_ : discoveryStatus_.load();
    // The MAC text is read two hex digits at a time into bytes 18-23; a shorter text fills fewer
    // bytes.
    for (std::size_t i = 0; i < 6 && 2 * i + 1 < id.mac.size(); ++i) {
      out[18 + i] = static_cast<unsigned char>(std::stoul(id.mac.substr(2 * i, 2), nullptr, 16));
    }
    const unsigned char ip[4] = {127, 0, 0, 1}, mask[4] = {255, 0, 0, 0}, gw[4] = {127, 0, 0, 254},
                        dns[4] = {127, 0, 0, 53};
    std::memcpy(out + 56, ip, 4);
    std::memcpy(out + 60, mask, 4);
    std::memcpy(out + 64, gw, 4);
    std::memcpy(out + 68, dns, 4);
    // The recorder's HTTP port, low byte first.
    out[72] = static_cast<unsigned char>(port_ & 0xFF);
    out[73] = static_cast<unsigned char>(port_ >> 8);
    // Replies go to loopback, to the sender's port unless a reply port was set.
    if (discoveryReplyPort_ != 0) from.sin_port = htons(discoveryReplyPort_);
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(discoveryFd_, out, sizeof out, 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
  }
}

}  // namespace fake
