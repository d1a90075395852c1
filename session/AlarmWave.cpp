#include "session/AlarmWave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/bytes.h"
#include "platform/fileopen.h"
#include "platform/files.h"
#include "platform/thread.h"
#include "session/SessionRecord.h"

using namespace plat;

namespace {

constexpr std::size_t kRiffHeaderSize = 12;
constexpr std::size_t kChunkHeaderSize = 8;
constexpr std::size_t kFormatFieldsSize = 16;
// No alarm sound holds more sample bytes than this.
constexpr std::size_t kMaxWaveFileSize = 64u << 20;

bool IdEquals(const std::uint8_t* p, const char* id) {
  for (int i = 0; i < 4; ++i) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    if (lower(p[i]) != lower(static_cast<unsigned char>(id[i]))) return false;
  }
  return true;
}

bool PrintableId(const std::uint8_t* p) {
  for (int i = 0; i < 4; ++i) {
    if (p[i] < 0x20 || p[i] > 0x7E) return false;
  }
  return true;
}

std::string ProgramFolderOfSettings() {
  std::string folder =
      g_lpSession ? g_lpSession->CSettingINI.m_strProgramPath.Get() : std::string();
  if (folder.empty()) folder = ProgramFolder();
  return folder;
}

std::mutex g_observerMutex;
AlarmWaveReadObserver g_observer;

void ObserveRead(const std::string& file, std::size_t bytes) {
  AlarmWaveReadObserver observer;
  {
    std::lock_guard<std::mutex> lock(g_observerMutex);
    observer = g_observer;
  }
  if (observer) observer(file, bytes);
}

}  // namespace

void SetAlarmWaveReadObserver(AlarmWaveReadObserver observer) {
  std::lock_guard<std::mutex> lock(g_observerMutex);
  g_observer = std::move(observer);
}

namespace {

// The bytes of a WAV image held in memory.
class MemoryBytes {
 public:
  MemoryBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  const std::uint8_t* At(std::size_t at, std::size_t n) {
    return at <= size_ && n <= size_ - at ? data_ + at : nullptr;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// The bytes of a WAV file read as the walk asks for them, through a small window: the walk reads
// the chunk headers and the format fields, never a chunk's body otherwise.
class FileBytes {
 public:
  FileBytes(int fd, std::size_t size, const std::string& file)
      : fd_(fd), size_(size), file_(file) {}
  const std::uint8_t* At(std::size_t at, std::size_t n) {
    if (at > size_ || n > size_ - at || n > sizeof window_) return nullptr;
    if (at >= windowAt_ && at - windowAt_ + n <= windowLength_) return window_ + (at - windowAt_);
    CheckCancel();
    const std::size_t want = std::min(sizeof window_, size_ - at);
    std::size_t got = 0;
    while (got < want) {
      const ssize_t r = ::pread(fd_, window_ + got, want - got, static_cast<off_t>(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    ObserveRead(file_, got);
    windowAt_ = at;
    windowLength_ = got;
    if (got < n) {
      failed_ = true;
      if (errno == 0) errno = EIO;
      return nullptr;
    }
    return window_;
  }
  bool Failed() const { return failed_; }

 private:
  int fd_;
  std::size_t size_;
  const std::string& file_;
  std::uint8_t window_[4096];
  std::size_t windowAt_ = 0;
  std::size_t windowLength_ = 0;
  bool failed_ = false;
};

template <class Bytes>
WaveParseResult WalkWave(Bytes& bytes, std::size_t size, WaveFileInfo& info) {
  info = WaveFileInfo{};
  if (size < kRiffHeaderSize + kChunkHeaderSize) return WaveParseResult::TooShort;

  // Offsets of the format chunk's header: the first one named "fmt ", else the first chunk.
  std::size_t formatAt = kRiffHeaderSize;
  bool formatNamed = false;
  bool haveFormat = false;
  std::size_t pos = kRiffHeaderSize;
  for (int chunks = 0; chunks < kMaxWaveChunks && pos <= size && size - pos >= kChunkHeaderSize;
       ++chunks) {
    const std::uint8_t* hdr = bytes.At(pos, kChunkHeaderSize);
    if (hdr == nullptr) return WaveParseResult::TooShort;
    DWORD chunkSize = 0;
    ByteReader(hdr, kChunkHeaderSize).U32At(4, chunkSize);
    const std::size_t body = pos + kChunkHeaderSize;
    if (IdEquals(hdr, "data")) {
      if (!haveFormat) return WaveParseResult::BadFormatChunk;
      // Take the format now that the data chunk is known.
      const std::uint8_t* f = bytes.At(formatAt + kChunkHeaderSize, kFormatFieldsSize);
      if (f == nullptr) return WaveParseResult::BadFormatChunk;
      WaveFormat fmt;
      ByteReader fields(f, kFormatFieldsSize);
      fields.U16(fmt.wFormatTag);
      fields.U16(fmt.nChannels);
      fields.U32(fmt.nSamplesPerSec);
      fields.U32(fmt.nAvgBytesPerSec);
      fields.U16(fmt.nBlockAlign);
      fields.U16(fmt.wBitsPerSample);
      fmt.cbSize = 0;
      info.format = fmt;
      if (!IsPlayableWaveFormat(fmt)) return WaveParseResult::UnsupportedFormat;
      std::size_t available = size - body;
      std::size_t n = std::min<std::size_t>(chunkSize, available);
      n -= n % fmt.nBlockAlign;
      if (n == 0) return WaveParseResult::EmptyData;
      info.dataOffset = body;
      info.dataSize = n;
      return WaveParseResult::Ok;
    }
    // Any other chunk must lie wholly inside the file.
    if (chunkSize > size - body) break;
    if (IdEquals(hdr, "fmt ") && !formatNamed) {
      if (chunkSize < kFormatFieldsSize) return WaveParseResult::BadFormatChunk;
      formatAt = pos;
      formatNamed = true;
      haveFormat = true;
    } else if (pos == kRiffHeaderSize && !formatNamed) {
      haveFormat = chunkSize >= kFormatFieldsSize;
    }
    std::size_t next = body + chunkSize;
    // Chunks of odd size are followed by a pad byte in well-formed files; writers that leave
    // it out exist too. Take the pad when the byte after it starts a plausible chunk and the
    // unpadded position does not.
    if ((chunkSize & 1u) != 0 && next + 1 + 4 <= size) {
      const std::uint8_t* ids = bytes.At(next, 5);
      if (ids != nullptr && !PrintableId(ids) && PrintableId(ids + 1)) ++next;
    }
    pos = next;
  }
  return haveFormat ? WaveParseResult::NoData : WaveParseResult::BadFormatChunk;
}

// Closes the sound file whichever way the load leaves (a cancellation included).
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

 private:
  int fd_;
};

constexpr std::size_t kSampleSliceSize = 1u << 20;

// Failures that pass by themselves, whatever the file: the process's or the system's open files
// used up, memory short, another program's lease held past the wait's bound, the thread stopped.
bool IsPassingFailure(int error) {
  switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOBUFS:
    case EWOULDBLOCK:
    case ECANCELED:
    case EINTR:
      return true;
    default:
      return false;
  }
}

}  // namespace

WaveParseResult ParseWaveFile(const std::uint8_t* data, std::size_t size, WaveFileInfo& info) {
  if (data == nullptr) {
    info = WaveFileInfo{};
    return WaveParseResult::TooShort;
  }
  MemoryBytes bytes(data, size);
  return WalkWave(bytes, size, info);
}

std::string ProgramFolderAlarmWave() { return ProgramFolderOfSettings() + "alarm.wav"; }

CAlarmWave::CAlarmWave() = default;
CAlarmWave::~CAlarmWave() = default;

std::shared_ptr<AlarmWaveBlock> CAlarmWave::LoadOne(const std::string& file, std::string& why,
                                                    bool& noSound) {
  FileMark mark;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    mark.error = errno;
  } else {
    mark.dev = st.st_dev;
    mark.ino = st.st_ino;
    mark.size = static_cast<unsigned long long>(st.st_size);
    mark.mtimeSec = st.st_mtim.tv_sec;
    mark.mtimeNsec = st.st_mtim.tv_nsec;
    mark.ctimeSec = st.st_ctim.tv_sec;
    mark.ctimeNsec = st.st_ctim.tv_nsec;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto known = m_failures.find(file);
    if (known != m_failures.end() && known->second.mark == mark) {
      why = known->second.why;
      noSound = known->second.noSound;
      return nullptr;
    }
  }
  noSound = false;
  // A failure is remembered for the file as it stands, unless it passes by itself (`error`: too
  // many open files, no memory, another program's lease, the thread's stop): the next alarm then
  // tries the file again.
  auto failed = [&](std::string text, int error = 0) -> std::shared_ptr<AlarmWaveBlock> {
    why = std::move(text);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (IsPassingFailure(error))
      m_failures.erase(file);
    else
      m_failures[file] = Failure{mark, why, noSound};
    return nullptr;
  };
  auto failedWith = [&](int error) { return failed(ReadFailureText(file, error), error); };

  // Only a regular file is read, never by an open that could wait: a FIFO, a folder or a device
  // given as the sound falls back as an unreadable file does.
  const int fd = OpenRegularFile(file, O_RDONLY);
  if (fd < 0) return failedWith(errno);
  OpenFile closer(fd);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return failedWith(errno);
  const auto size = static_cast<std::size_t>(opened.st_size);

  // The header first: where the samples lie and how many the file really holds.
  WaveFileInfo info;
  FileBytes bytes(fd, size, file);
  errno = 0;
  const WaveParseResult parsed = WalkWave(bytes, size, info);
  if (bytes.Failed()) return failedWith(errno);
  if (parsed != WaveParseResult::Ok) {
    noSound = true;
    return failed(file + " holds no playable sound");
  }
  if (info.dataSize > kMaxWaveFileSize) return failedWith(EFBIG);

  // Then those samples alone.
  auto block = std::make_shared<AlarmWaveBlock>();
  block->wfx = info.format;
  block->lpSamples.reset(new (std::nothrow) BYTE[info.dataSize]);
  if (!block->lpSamples) return failedWith(ENOMEM);
  std::size_t got = 0;
  while (got < info.dataSize) {
    CheckCancel();
    const std::size_t want = std::min(kSampleSliceSize, info.dataSize - got);
    const ssize_t r =
        ::pread(fd, block->lpSamples.get() + got, want, static_cast<off_t>(info.dataOffset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return failedWith(r == 0 ? EIO : errno);
    ObserveRead(file, static_cast<std::size_t>(r));
    got += static_cast<std::size_t>(r);
  }
  block->dwDataSize = static_cast<DWORD>(info.dataSize);
  block->dwPlayPos = 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failures.erase(file);
  return block;
}

BOOL CAlarmWave::LoadWaveFile(const std::string& path) {
  return LoadWaveFile(path, ProgramFolderAlarmWave());
}

BOOL CAlarmWave::LoadWaveFile(const std::string& path, const std::string& fallback) {
  const std::string chosen = path.empty() ? std::string() : MapPath(path);
  const std::string standIn = MapPath(fallback);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strPath = path;
    const std::string toldFor = path + '\n' + fallback;
    if (toldFor != m_toldFor) {
      m_toldFor = toldFor;
      m_told.clear();
    }
    // Only the files of this load are remembered.
    for (auto it = m_failures.begin(); it != m_failures.end();)
      it = it->first == chosen || it->first == standIn ? std::next(it) : m_failures.erase(it);
  }
  std::string why;
  std::string replaced;
  bool noSound = false;
  std::string used = chosen;
  std::shared_ptr<AlarmWaveBlock> block = path.empty() ? nullptr : LoadOne(used, why, noSound);
  CheckCancel();  // a stop that ended the load's wait: no fallback for it
  // The fallback stands in for a chosen file that cannot be read, not for one that was read and
  // holds no sound.
  if (!block && !noSound && standIn != chosen) {
    if (!path.empty()) replaced = why;
    used = standIn;
    block = LoadOne(used, why, noSound);
  }

  std::lock_guard<std::mutex> lock(m_mutex);
  if (!block) {
    m_strLoadFailure = why;
    m_strReplacedFailure.clear();
    return 0;
  }
  m_lpBlock = std::move(block);
  m_strLoadedFile = used;
  m_strLoadFailure.clear();
  m_strReplacedFailure = replaced;
  m_told.erase("failed");
  if (replaced.empty()) m_told.clear();
  m_hFile = 0;
  return 1;
}

bool CAlarmWave::TellOnce(const std::string& what) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_told.insert(what).second;
}

std::string CAlarmWave::GetReplacedFailure() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_strReplacedFailure;
}

void CAlarmWave::FillBuffer(AlarmWaveBlock* block, int index) {
  if (block == nullptr || index < 0 || index >= kAlarmWaveBufferCount) return;
  WaveHeader& h = block->aHeader[index];
  h.dwFlags.fetch_and(~WHDR_DONE);
  BYTE* out = block->aBuffer[index];
  const DWORD size = block->dwDataSize;
  if (size == 0 || !block->lpSamples) {
    std::memset(out, 0, kAlarmWaveBufferSize);  // nothing to play: silence, never a loop
  } else {
    const BYTE* src = block->lpSamples.get();
    DWORD pos = block->dwPlayPos < size ? block->dwPlayPos : 0;
    DWORD filled = 0;
    while (filled < kAlarmWaveBufferSize) {
      const DWORD n = std::min(kAlarmWaveBufferSize - filled, size - pos);
      std::memcpy(out + filled, src + pos, n);
      filled += n;
      pos += n;
      if (pos == size && filled < kAlarmWaveBufferSize) pos = 0;
    }
    block->dwPlayPos = pos;
  }
  h.lpData = out;
  h.dwBufferLength = kAlarmWaveBufferSize;
}

std::shared_ptr<AlarmWaveBlock> CAlarmWave::GetBlock() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lpBlock;
}

std::string CAlarmWave::GetPath() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_strPath;
}

std::string CAlarmWave::GetLoadedFile() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_strLoadedFile;
}

std::string CAlarmWave::GetLoadFailure() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_strLoadFailure;
}
