#include "core/TraceLog.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/TraceLogForTest.h"
#include "platform/clock.h"
#include "platform/fileopen.h"
#include "platform/files.h"
#include "platform/kernel.h"

namespace {

// One lock serialises every append of the process (and is the log's own: no other lock is
// taken under it). Timed: the last words wait for it only within their bound. Below the limit a
// line is appended to the file; the file is read and rewritten only to drop its oldest lines once
// the limit is reached, and then without a flush to the disk: the log is a help for the operator,
// not a record that must survive a power cut. Every thread appends, the window's too, so no open
// made under the lock waits for another program's lease on the log: a line whose file cannot be
// opened is kept (g_pending) and written with the next line whose file can be.
std::timed_mutex g_traceMutex;
int g_traceLimit = 0;
std::string g_tracePath;  // empty: not initialised (or closed)
long g_traceLines = -1;   // whole lines in the file as last seen; -1: not known yet
// The lines (each ended by CR LF) not yet in the file, oldest first: at most the limit, since the
// file would keep no more than that many of them anyway.
std::deque<std::string> g_pending;
// Whether the last flush that kept lines was refused because another program holds the log (a
// lease): only then does the close's wait for it help.
bool g_heldByLease = false;

constexpr std::size_t kMaxTraceFileSize = 16u << 20;

std::string JoinFolder(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return (last == '/' || last == '\\') ? folder + name : folder + "/" + name;
}

// Splits text into lines ended by LF (a CR before the LF is dropped); a last line without
// an end still counts.
std::vector<std::string> SplitLines(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> lines;
  std::string cur;
  for (std::uint8_t b : bytes) {
    if (b == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(b));
    }
  }
  if (!cur.empty()) lines.push_back(std::move(cur));
  return lines;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

enum class Appended { Yes, NotOpened, Lost };

Appended AppendToFile(const std::string& path, const std::string& text) {
  // Never waits on what stands there (a FIFO as the log is refused).
  const int fd = plat::OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (fd < 0) return Appended::NotOpened;
  const bool ok = WriteAll(fd, text);
  return ::close(fd) == 0 && ok ? Appended::Yes : Appended::Lost;
}

// Rewrites the log whole: a reader sees the old or the new file. Through the rewrite that keeps
// the file whose it is (its owner, group, mode, exact access list and every name; a link stays a
// link and the file it names is rewritten), with a temporary of this write alone, so that two
// clients of one folder never share one. Not flushed to the disk: see g_traceMutex.
bool ReplaceFile(const std::string& path, const std::string& text) {
  return plat::WriteLogKeepingOwner(path, text.data(), text.size());
}

}  // namespace

namespace {

// Writes the lines kept so far; the caller holds the log's lock. No open waits for another
// program's lease (the first try starts its break; a file server gives the lease up within
// milliseconds, so the next line gets through): the lines then stay kept. A line whose write
// began and failed (a full disk) is lost, as a line written twice would be worse.
void FlushLocked() {
  g_heldByLease = false;
  if (g_pending.empty() || g_tracePath.empty() || g_traceLimit <= 0) return;
  const plat::LeaseWaitBound noLeaseWait(plat::GetTickCount64());

  if (g_traceLines < 0) {
    // First line since Init (or since a failure): learn what the file holds. A file whose last
    // line has no end goes through the rewrite below, which ends it.
    std::vector<std::uint8_t> old;
    if (!plat::ReadWholeFile(g_tracePath, old, kMaxTraceFileSize)) {
      const int error = errno;
      // A log that exists but cannot be read is left alone (rewriting it would lose it).
      if (plat::FileExists(g_tracePath)) {
        g_heldByLease = error == EWOULDBLOCK;
        return;
      }
      old.clear();
    }
    const bool ended = old.empty() || old.back() == '\n';
    g_traceLines = ended ? static_cast<long>(SplitLines(old).size()) : g_traceLimit;
  }

  const long count = static_cast<long>(g_pending.size());
  if (g_traceLines + count <= g_traceLimit) {
    std::string text;
    for (const std::string& entry : g_pending) text += entry;
    switch (AppendToFile(g_tracePath, text)) {
      case Appended::Yes:
        g_traceLines += count;
        g_pending.clear();
        return;
      case Appended::NotOpened:
        g_heldByLease = errno == EWOULDBLOCK;
        g_traceLines = -1;  // look again next time
        return;
      case Appended::Lost:
        g_traceLines = -1;
        g_pending.clear();
        return;
    }
  }

  std::vector<std::uint8_t> old;
  if (!plat::ReadWholeFile(g_tracePath, old, kMaxTraceFileSize)) {
    const int error = errno;
    if (plat::FileExists(g_tracePath)) {
      g_heldByLease = error == EWOULDBLOCK;
      return;
    }
    old.clear();
  }
  std::vector<std::string> lines = SplitLines(old);

  // Keep the newest lines that leave room for the new ones: the file holds at most the limit,
  // however many lines it held before.
  const std::size_t keep = static_cast<std::size_t>(g_traceLimit - count);
  const std::size_t drop = lines.size() > keep ? lines.size() - keep : 0;

  std::string text;
  text.reserve(old.size() + 256);
  for (std::size_t i = drop; i < lines.size(); ++i) {
    text += lines[i];
    text += "\r\n";
  }
  for (const std::string& entry : g_pending) text += entry;

  // A failure keeps the old file whole and the new lines kept, unless the file may hold them.
  if (ReplaceFile(g_tracePath, text)) {
    g_traceLines = static_cast<long>(lines.size() - drop) + count;
    g_pending.clear();
  } else {
    g_traceLines = -1;
    if (plat::LastWriteMayHoldChange()) {
      g_pending.clear();
    } else {
      g_heldByLease =
          plat::LastWriteFailure().find(plat::ReasonText(EWOULDBLOCK)) != std::string::npos;
    }
  }
}

// The append itself; the caller holds the log's lock.
void AppendLocked(const std::string& line) {
  if (g_tracePath.empty() || g_traceLimit <= 0) return;

  // One entry is one line: line breaks inside it become blanks.
  std::string entry;
  entry.reserve(line.size() + 2);
  for (char c : line) entry.push_back(c == '\r' || c == '\n' ? ' ' : c);
  entry += "\r\n";
  g_pending.push_back(std::move(entry));
  while (g_pending.size() > static_cast<std::size_t>(g_traceLimit)) g_pending.pop_front();
  FlushLocked();
}

}  // namespace

void TraceLog_Init(int lineLimit, const std::string& folder) {
  std::lock_guard<std::timed_mutex> lock(g_traceMutex);
  // Lines still kept for the log named before go there if they can now.
  FlushLocked();
  g_pending.clear();
  g_traceLimit = lineLimit;
  g_tracePath = plat::MapPath(JoinFolder(folder, kTraceLogFileName));
  g_traceLines = -1;
  // A rewrite cut short (a client crashed or was killed in it) left its temporary file: those of
  // processes that no longer run go, another running client's stays.
  if (lineLimit > 0) plat::RemoveStaleTemporaries(g_tracePath, plat::TemporaryForm::Save);
}

namespace {

std::atomic<void (*)()> g_closeSeam{nullptr};

// Forgets the log; the caller holds its lock. Answers whether no line was still kept.
bool CloseLocked() {
  const bool written = g_pending.empty();
  g_pending.clear();
  g_tracePath.clear();
  g_traceLimit = 0;
  g_traceLines = -1;
  g_heldByLease = false;
  return written;
}

}  // namespace

void TraceLog_Close() {
  std::lock_guard<std::timed_mutex> lock(g_traceMutex);
  FlushLocked();
  CloseLocked();
}

bool TraceLog_CloseBy(std::uint64_t tick) {
  // As TraceLog_AppendBy: each try for the lock waits a real millisecond at most, the bound runs
  // on the program's clock.
  std::unique_lock<std::timed_mutex> lock(g_traceMutex, std::defer_lock);
  while (!lock.try_lock_until(std::chrono::system_clock::now() + std::chrono::milliseconds(1))) {
    if (plat::GetTickCount64() >= tick) return false;
  }
  // The kept lines are tried again while another program's lease holds the log: each try's open
  // breaks the lease (or keeps its break going), and the holder gives it up within milliseconds,
  // or the kernel takes it away after its lease-break-time. Looked at again every few real
  // milliseconds until `tick`; a log refused for any other reason is not waited for.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    FlushLocked();
    if (g_pending.empty() || !g_heldByLease || plat::GetTickCount64() >= tick) break;
    if (void (*seam)() = g_closeSeam.load()) seam();
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return CloseLocked();
}

void TraceLog_Append(const std::string& line) {
  std::lock_guard<std::timed_mutex> lock(g_traceMutex);
  AppendLocked(line);
}

bool TraceLog_AppendBy(const std::string& line, std::uint64_t tick) {
  // Each try waits a real millisecond at most (a plain timed lock), the bound runs on the
  // program's clock.
  std::unique_lock<std::timed_mutex> lock(g_traceMutex, std::defer_lock);
  while (!lock.try_lock_until(std::chrono::system_clock::now() + std::chrono::milliseconds(1))) {
    if (plat::GetTickCount64() >= tick) return false;
  }
  AppendLocked(line);
  return true;
}

std::timed_mutex& TraceLog_LockForTest() { return g_traceMutex; }

void TraceLog_SetCloseSeam(void (*seam)()) { g_closeSeam = seam; }

CDebugTraceLog::CDebugTraceLog() : m_hGuardEvent(0), m_hFile(-1), m_strPath(), m_dwLineCount(0) {}

CDebugTraceLog::~CDebugTraceLog() { Close(); }

int CDebugTraceLog::Open(const std::string& folder) {
  m_strPath = plat::MapPath(JoinFolder(folder, kDebugTraceLogFileName));
  if (m_hFile < 0) {
    m_hFile = plat::OpenRegularFile(m_strPath, O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (m_hFile < 0) return 0;
    m_dwLineCount = 0;
  }
  if (m_hGuardEvent == 0) {
    m_hGuardEvent = plat::CreateEvent(false, true);
    if (m_hGuardEvent == 0) return 0;
  }
  return 1;
}

void CDebugTraceLog::Close() {
  if (m_hFile >= 0) {
    ::close(m_hFile);
    m_hFile = -1;
  }
  if (m_hGuardEvent != 0) {
    plat::CloseHandle(m_hGuardEvent);
    m_hGuardEvent = 0;
  }
}
