/*
 * Implements the client side of the player link: the frame format, the endpoint folder and names,
 * one connection object per connected player, the finder that lists endpoints, and the backup
 * lock. A message posted to a connection's handle goes through OnPostedMessage into a queue, and a
 * writer thread sends it as a frame. A reader thread decodes the player's frames and posts acks
 * and stops to the dialog named by the last attach message. A registry maps each handle to its
 * connection, and Gone or Disconnect removes it. The two threads each hold a shared_ptr, so the
 * socket is closed only after both have ended.
 */
#include "session/PlayerLink.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/Messages.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/endwait.h"
#include "platform/filelock.h"
#include "platform/kernel.h"
#include "platform/messages.h"

namespace player {

// Data over 1024 bytes is cut off, and the length field gives the kept count. The head is
// 4+4+8+8+4 = 28 bytes, so 10 bytes of data make a 38-byte string.
std::string EncodeFrame(const Frame& f) {
  const std::size_t n = std::min(f.data.size(), kMaxFrameData);
  std::string s(kFrameHead + n, '\0');
  plat::ByteWriter w(s.data(), s.size());
  w.U32(f.message);
  w.U32(f.code);
  w.U64(f.wParam);
  w.U64(f.lParam);
  w.U32(static_cast<std::uint32_t>(n));
  w.Bytes(f.data.data(), n);
  return s;
}

// The length field sits at offset 24. It is checked before waiting for the body, so a length over
// 1024 fails at once instead of waiting forever. For example, 30 bytes with length 5 give 0, since
// 33 are needed.
int DecodeFrame(const std::uint8_t* data, std::size_t length, Frame& f, std::size_t& consumed) {
  consumed = 0;
  if (length < kFrameHead) return 0;
  plat::ByteReader r(data, length);
  std::uint32_t n = 0;
  r.U32At(24, n);
  if (n > kMaxFrameData) return -1;
  if (length < kFrameHead + n) return 0;
  r.U32(f.message);
  r.U32(f.code);
  r.U64(f.wParam);
  r.U64(f.lParam);
  f.data.assign(data + kFrameHead, data + kFrameHead + n);
  consumed = kFrameHead + n;
  return 1;
}

// XDG_RUNTIME_DIR is used only when it names an existing directory.
std::string EndpointFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime && *runtime && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return runtime;
  char folder[64];
  std::snprintf(folder, sizeof folder, "/tmp/trelvix-%u", static_cast<unsigned>(::getuid()));
  // EEXIST is accepted because a folder left by an earlier run is reused. The ownership and mode
  // check below still applies to it.
  if (::mkdir(folder, 0700) != 0 && errno != EEXIST) return "";
  // Only a private folder of ours: another user's folder could hand us a fake player.
  if (::lstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0) {
    return "";
  }
  return folder;
}

std::string EndpointName(int pid) { return "parvilo-" + std::to_string(pid) + ".sock"; }

bool IsPlayerEndpointName(const std::string& name) {
  static constexpr char kPrefix[] = "parvilo-";
  static constexpr char kSuffix[] = ".sock";
  constexpr std::size_t prefix = sizeof kPrefix - 1, suffix = sizeof kSuffix - 1;
  // Allows 1 to 10 digits, enough for 2147483647. The size check also means digits[0] exists.
  if (name.size() <= prefix + suffix || name.size() > prefix + 10 + suffix) return false;
  if (name.compare(0, prefix, kPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kSuffix) != 0)
    return false;
  const std::string digits = name.substr(prefix, name.size() - prefix - suffix);
  if (digits[0] == '0') return false;  // EndpointName never writes a leading zero
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  // Ten digits always fit in unsigned long long. "parvilo-4294967295.sock" is rejected because it
  // is over the positive int range.
  return std::strtoull(digits.c_str(), nullptr, 10) <= 0x7FFFFFFFull;
}

// ---- connections ---------------------------------------------------------------------------

namespace {

// Shared by the registry and both detached threads. The destructor, and so close(), runs only when
// the last of them lets go, so no thread ever uses a reused descriptor.
class Connection : public plat::MessageSink, public std::enable_shared_from_this<Connection> {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  ~Connection() override { ::close(fd_); }

  // Needs an existing shared_ptr owner, because shared_from_this depends on one; ConnectEndpoint's
  // make_shared provides it.
  void Start() {
    auto self = shared_from_this();
    std::thread([self] { self->WriteLoop(); }).detach();
    std::thread([self] { self->ReadLoop(); }).detach();
  }
  // Every posted message becomes a frame with code 0 and no data, including the attach message,
  // whose lParam also names the dialog that receives replies.
  void OnPostedMessage(unsigned msg, plat::WPARAM wParam, plat::LPARAM lParam) override {
    if (msg == msg::WM_PLAYERATTACH) attached_ = static_cast<plat::HWND>(lParam);
    Frame f;
    f.message = msg;
    f.wParam = static_cast<std::uint64_t>(wParam);
    f.lParam = static_cast<std::uint64_t>(lParam);
    Queue(EncodeFrame(f));
  }
  // After Close, newly queued frames are dropped without notice.
  void Queue(std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    queue_.push_back(std::move(bytes));
    cv_.notify_all();
  }
  // Writes at once, bounded; the queue's frames go first.
  bool SendNow(const std::string& bytes, unsigned timeoutMs) {
    {
      // Waits until earlier posted frames are sent and the writer is idle. On timeout or close it
      // returns false without sending. A frame queued after this wait can still go first, but the
      // write lock keeps it from landing inside this one.
      std::unique_lock<std::mutex> lock(mutex_);
      if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return (queue_.empty() && !writing_) || closed_; }) ||
          closed_) {
        return false;
      }
    }
    std::lock_guard<std::mutex> write(writeMutex_);
    return WriteAll(bytes, static_cast<int>(timeoutMs));
  }
  // shutdown makes the reader's blocked recv return, ending that thread. The descriptor itself
  // stays open until the destructor runs.
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      cv_.notify_all();
    }
    ::shutdown(fd_, SHUT_RDWR);
  }
  bool Closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }
  plat::HWND hwnd = 0;
  std::uint32_t pid = 0;

 private:
  // The timeout bounds each poll, not the whole write. MSG_NOSIGNAL turns a vanished peer into an
  // error return instead of SIGPIPE.
  bool WriteAll(const std::string& bytes, int timeoutMs) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, timeoutMs) <= 0) return false;
      const ssize_t n =
          ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  void WriteLoop() {
    for (;;) {
      std::string bytes;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return closed_ || !queue_.empty(); });
        if (closed_) return;
        bytes = std::move(queue_.front());
        queue_.pop_front();
        // writing_ tells SendNow that a frame already taken off the queue is still going out.
        writing_ = true;
      }
      // Posters only queue: a player that reads slowly holds up this thread, never them.
      // Whole frames go out under the write lock, so a copy-data frame cannot cut into one.
      bool ok;
      {
        std::lock_guard<std::mutex> write(writeMutex_);
        ok = WriteAll(bytes, 5000);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        writing_ = false;
        cv_.notify_all();
      }
      // A write that fails or takes over 5 s ends the connection.
      if (!ok) {
        Gone();
        return;
      }
    }
  }
  void ReadLoop() {
    // Bytes pile up here because a frame can arrive split across recv calls. Each whole frame is
    // cut from the front.
    std::vector<std::uint8_t> in;
    std::uint8_t buf[2048];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      in.insert(in.end(), buf, buf + n);
      Frame f;
      std::size_t used = 0;
      int rc;
      while ((rc = DecodeFrame(in.data(), in.size(), f, used)) == 1) {
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(used));
        // Only ack and stop are forwarded, with lParam replaced by this connection's handle so the
        // dialog knows which player sent it. Other messages are ignored.
        if (f.message == msg::WM_PLAYERACK || f.message == msg::WM_PLAYERSTOP) {
          const plat::HWND dialog = attached_.load();
          if (dialog)
            plat::PostMessage(dialog, f.message, static_cast<plat::WPARAM>(f.wParam),
                              static_cast<plat::LPARAM>(hwnd));
        }
      }
      if (rc < 0) break;  // not our protocol: drop the player
    }
    // Reached on end of stream, on a receive error, or after Close's shutdown.
    Gone();
  }
  void Gone();

  int fd_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  bool closed_ = false;
  bool writing_ = false;
  std::mutex writeMutex_;
  // Atomic because OnPostedMessage writes it while the reader thread reads it.
  std::atomic<plat::HWND> attached_{0};
};

std::mutex g_registryMutex;
std::map<plat::HWND, std::shared_ptr<Connection>>& Registry() {
  // Allocated and never deleted, so detached threads that call Gone late still find a live map.
  static auto* registry = new std::map<plat::HWND, std::shared_ptr<Connection>>;
  return *registry;
}

// Returns a copy of the shared_ptr, so the connection outlives the lock even if another thread
// erases it.
std::shared_ptr<Connection> Find(plat::HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  auto it = Registry().find(hwnd);
  return it == Registry().end() ? nullptr : it->second;
}

// Can run from both threads and after Disconnect. Setting closed again and erasing a missing key
// change nothing.
void Connection::Gone() {
  Close();
  plat::UnregisterMessageSink(hwnd);
  std::lock_guard<std::mutex> lock(g_registryMutex);
  Registry().erase(hwnd);
}

}  // namespace

plat::HWND ConnectEndpoint(const std::string& path, std::uint32_t& peerPid) {
  peerPid = 0;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path plus its terminator must fit sun_path; a longer path fails instead of being cut.
  if (path.size() >= sizeof address.sun_path) return 0;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return 0;
  }
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // Rejects a socket whose peer runs as another user.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      credentials.uid != ::getuid()) {
    ::close(fd);
    return 0;
  }
  auto connection = std::make_shared<Connection>(fd);
  connection->pid = static_cast<std::uint32_t>(credentials.pid);
  connection->hwnd = plat::RegisterMessageSink(connection.get());
  // On failure the only owner is this local, so the connection and its descriptor are freed here.
  if (connection->hwnd == 0) return 0;
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    Registry()[connection->hwnd] = connection;
  }
  // The threads start after the registry entry exists, so an early Gone finds the entry to erase.
  connection->Start();
  peerPid = connection->pid;
  return connection->hwnd;
}

std::uint32_t ProcessOfConnection(plat::HWND hwnd) {
  auto c = Find(hwnd);
  // Gives 0 once closed, even while the entry is still registered.
  return c && !c->Closed() ? c->pid : 0;
}

bool SendCopyData(plat::HWND hwnd, std::uint32_t code, const void* data, std::size_t length,
                  unsigned timeoutMs) {
  auto c = Find(hwnd);
  // Data over 1024 bytes is refused rather than truncated.
  if (!c || length > kMaxFrameData) return false;
  Frame f;
  f.message = WM_COPYDATA;
  f.code = code;
  const auto* p = static_cast<const std::uint8_t*>(data);
  f.data.assign(p, p + length);
  return c->SendNow(EncodeFrame(f), timeoutMs);
}

void Disconnect(plat::HWND hwnd) {
  if (auto c = Find(hwnd)) {
    c->Close();
    plat::UnregisterMessageSink(hwnd);
    std::lock_guard<std::mutex> lock(g_registryMutex);
    Registry().erase(hwnd);
  }
}

// exchange(0) lets only one caller close each handle when callers race.
void PlayerLinkBlock::Release() {
  if (plat::HANDLE m = h_BackupFileLock.exchange(0)) plat::CloseHandle(m);
  if (plat::HWND w = h_PlayerConnection.exchange(0)) Disconnect(w);
  dw_PlayerProcessId = 0;
}

// ---- the finder ----------------------------------------------------------------------------

CWindowFinder::~CWindowFinder() { Clear(); }

void CWindowFinder::Clear() {
  // Entries not handed out lose their connections.
  for (auto& e : m_arrEntries) {
    // kept_ is skipped because an earlier search handed that handle to its caller.
    if (e->hWnd && e->hWnd != kept_) Disconnect(e->hWnd);
  }
  m_arrEntries.clear();
}

bool CWindowFinder::IsExcluded(const WindowEntry& e) const {
  // Every endpoint counts as a visible window without a parent.
  if (!(m_nFilterFlags & 0x01) && (m_nFilterFlags & 0x02)) return true;
  if (!(m_nFilterFlags & 0x04) && (m_nFilterFlags & 0x08)) return true;
  if (m_nFilterFlags & 0x10) {
    for (const std::string& c : m_arrExcludedClasses) {
      if (c == e.strClassName) return true;
    }
  }
  return false;
}

void CWindowFinder::Enumerate() {
  // A folder set by SetFolder replaces the endpoint folder.
  const std::string folder = m_strFolder.empty() ? EndpointFolder() : m_strFolder;
  if (folder.empty()) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* d = ::readdir(dir)) {
    // Only players' endpoints: the folder also holds the sockets of the user's other programs,
    // which must never see a connection from us.
    const std::string name = d->d_name;
    if (IsPlayerEndpointName(name)) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  // Each endpoint is connected, in sorted name order, to learn its process id from the peer
  // credentials.
  for (const std::string& name : names) {
    std::uint32_t pid = 0;
    const plat::HWND hwnd = ConnectEndpoint(folder + "/" + name, pid);
    if (!hwnd) continue;
    auto e = std::make_unique<WindowEntry>();
    // Endpoint names are at most 23 characters, so the 259-character cut never applies here.
    e->strClassName = name.substr(0, 259);
    e->dwProcessId = pid;
    e->hWnd = hwnd;
    if (IsExcluded(*e)) {
      Disconnect(hwnd);
      continue;
    }
    m_arrEntries.push_back(std::move(e));
  }
}

plat::HWND CWindowFinder::FindPlayerConnection(std::uint32_t processId) {
  // The handle handed out by an earlier search belongs to its caller now.
  Clear();
  // Reset only after Clear, so the previous caller's handle survives Clear.
  kept_ = 0;
  Enumerate();
  // Retries only while nothing was found: at most three pauses of 3 s each.
  for (int retry = 0; m_arrEntries.empty() && retry < 3; ++retry) {
    if (plat::PauseUnlessTheEnd(3000)) break;  // the program ends: it waits for nobody
    Enumerate();
  }
  for (auto& e : m_arrEntries) {
    // The first entry with the id wins. With no match, kept_ stays 0 and every connection is
    // closed below.
    if (e->dwProcessId == processId) {
      kept_ = e->hWnd;
      break;
    }
  }
  // The connections of the other players are not needed.
  for (auto& e : m_arrEntries) {
    if (e->hWnd != kept_) {
      Disconnect(e->hWnd);
      // Entries keep their name and id but lose the handle, so GetWindowAt gives 0 for them.
      e->hWnd = 0;
    }
  }
  return kept_;
}

std::string CWindowFinder::GetClassNameAt(std::size_t i) const {
  return i < m_arrEntries.size() ? m_arrEntries[i]->strClassName : std::string();
}
plat::HWND CWindowFinder::GetWindowAt(std::size_t i) const {
  return i < m_arrEntries.size() ? m_arrEntries[i]->hWnd : 0;
}
const WindowEntry* CWindowFinder::GetEntryAt(std::size_t i) const {
  return i < m_arrEntries.size() ? m_arrEntries[i].get() : nullptr;
}

// ---- the download's view -------------------------------------------------------------------

void BackupPlayer::Post(unsigned msg, std::uint64_t wParam, std::uint64_t lParam) {
  // Does nothing while no player is connected.
  const plat::HWND w = link_.h_PlayerConnection.load();
  if (w)
    plat::PostMessage(w, msg, static_cast<plat::WPARAM>(wParam), static_cast<plat::LPARAM>(lParam));
}

void BackupPlayer::LockFile() {
  const plat::HANDLE m = link_.h_BackupFileLock.load();
  // locked_ records the handle actually locked, so UnlockFile releases that one even if the
  // block's lock has been replaced since.
  if (m && plat::LockFileLock(m)) locked_ = m;
}

void BackupPlayer::UnlockFile() {
  if (locked_) plat::UnlockFileLock(locked_);
  locked_ = 0;
}

bool CreateBackupLock(PlayerLinkBlock& link) {
  if (plat::HANDLE old = link.h_BackupFileLock.exchange(0)) plat::CloseHandle(old);
  // Cleared first, so every failure leaves an empty name.
  std::memset(link.sz_BackupLockName, 0, sizeof link.sz_BackupLockName);
  const std::string folder = EndpointFolder();
  if (folder.empty()) return false;
  // The tick count alone can repeat within one millisecond: step on until the name is new.
  for (std::int64_t tick = static_cast<std::int32_t>(plat::GetTickCount());; ++tick) {
    char name[32];
    std::snprintf(name, sizeof name, "%s_%d", "NETWORKBK", static_cast<int>(tick));
    const std::string path = folder + "/" + name + ".lock";
    struct stat st {};
    // lstat also counts a dangling link as taken.
    if (::lstat(path.c_str(), &st) == 0) continue;
    const plat::HANDLE lock = plat::CreateFileLock(path);
    if (!lock) return false;
    // The name is at most 21 characters and the buffer was zeroed, so its terminator stays in
    // place.
    std::memcpy(link.sz_BackupLockName, name, std::strlen(name));
    link.h_BackupFileLock = lock;
    return true;
  }
}

}  // namespace player
