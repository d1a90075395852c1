/*
 * Implements the record file layer on POSIX. A file object owns a descriptor and writes at
 * absolute offsets with pwrite. It remembers the device and inode it was opened as, so it can
 * later tell whether its name still leads to it. The file system maps each path through the
 * platform layer before use, and creates with O_EXCL so an existing name makes the create fail.
 * CreateUniqueRecordFile builds on Exists and CreateNew to find the first free numbered name.
 */
#include "record/RecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/fileopen.h"
#include "platform/files.h"

namespace {

class PosixRecordFile final : public IRecordFile {
 public:
  // The identity is taken from the open descriptor. When fstat fails, known_ stays false and
  // Reachable answers true for the object's whole life.
  PosixRecordFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    struct stat st;
    if (::fstat(fd_, &st) == 0) {
      dev_ = st.st_dev;
      ino_ = st.st_ino;
      known_ = true;
    }
  }
  ~PosixRecordFile() override { Close(); }

  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size) override {
    return fd_ >= 0 && WriteAll(offset, data, size);
  }
  bool Truncate(std::uint64_t size) override {
    return fd_ >= 0 && ::ftruncate(fd_, off_t(size)) == 0;
  }
  bool Close() override {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }
  // Without `now` the path is looked at once per kReachCheckMs at most. With frames 30 ms apart,
  // that is about one stat every ninth frame. Because gone_ is checked first, a file found gone is
  // never looked at again.
  bool Reachable(bool now) override {
    if (gone_) return false;
    if (!known_) return true;
    const auto t = std::chrono::steady_clock::now();
    if (!now && checked_ && t - lastCheck_ < std::chrono::milliseconds(kReachCheckMs)) return true;
    checked_ = true;
    lastCheck_ = t;
    // The name must still lead to this very file. A name that cannot be looked at for another
    // reason (a share that does not answer) says nothing: its writes will tell.
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0) {
      // Only ENOENT and ENOTDIR mean the name is gone. Other errors, such as a share that does not
      // answer, leave gone_ false.
      gone_ = errno == ENOENT || errno == ENOTDIR;
    } else {
      // A new file put under the same name has a different inode, so it counts as gone even though
      // the name exists.
      gone_ = st.st_dev != dev_ || st.st_ino != ino_;
    }
    return !gone_;
  }

 private:
  // Loops because pwrite may write fewer bytes than asked. For example, 100 bytes of which 60 are
  // written go on as 40 bytes at offset+60. EINTR is retried, and a zero-byte write is taken as
  // failure so the loop cannot spin.
  bool WriteAll(std::uint64_t offset, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
      const ssize_t n = ::pwrite(fd_, p, size, off_t(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) return false;
      p += n;
      offset += std::uint64_t(n);
      size -= std::size_t(n);
    }
    return true;
  }
  int fd_;
  std::string path_;  // as opened (mapped)
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  bool known_ = false;
  bool checked_ = false;
  bool gone_ = false;
  std::chrono::steady_clock::time_point lastCheck_;
};

class PosixRecordFileSystem final : public IRecordFileSystem {
 public:
  // O_EXCL makes an existing name fail the open, and only EINTR is retried. The file keeps the
  // mapped path, which Reachable later stats.
  std::unique_ptr<IRecordFile> CreateNew(const std::string& path) override {
    const std::string p = plat::MapPath(path);
    int fd;
    do {
      fd = plat::OpenRegularFile(p, O_RDWR | O_CREAT | O_EXCL, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixRecordFile>(fd, p);
  }
  bool Exists(const std::string& path) override {
    struct stat st;
    return ::stat(plat::MapPath(path).c_str(), &st) == 0;
  }
  bool Remove(const std::string& path) override {
    return ::unlink(plat::MapPath(path).c_str()) == 0;
  }
  std::int64_t FreeBytes(const std::string& folder) override {
    struct statvfs st;
    // An empty folder means the current directory.
    const std::string p = plat::MapPath(folder.empty() ? std::string(".") : folder);
    if (::statvfs(p.c_str(), &st) != 0) return -1;
    // Counts the blocks available to an unprivileged process, and clamps the product to INT64_MAX
    // so the result never turns negative.
    const unsigned long long bytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    return bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX
                                                              : static_cast<std::int64_t>(bytes);
  }
};

}  // namespace

IRecordFileSystem& DefaultRecordFileSystem() {
  // Never destroyed: a recorder thread may still close its file while the process exits.
  static PosixRecordFileSystem& fs = *new PosixRecordFileSystem;
  return fs;
}

// With stem "a" and ext ".x" the names tried are a.x, a_1.x, ... a_999.x. A name that exists is
// skipped before any create is tried.
std::unique_ptr<IRecordFile> CreateUniqueRecordFile(IRecordFileSystem& fs, const std::string& stem,
                                                    const std::string& ext, std::string& pathOut) {
  for (int i = 0; i < 1000; ++i) {
    const std::string path = i == 0 ? stem + ext : stem + "_" + std::to_string(i) + ext;
    if (fs.Exists(path)) continue;
    if (auto f = fs.CreateNew(path)) {
      pathOut = path;
      return f;
    }
    // Created by someone else meanwhile: try the next name; any other failure ends here.
    if (!fs.Exists(path)) return nullptr;
  }
  return nullptr;
}
