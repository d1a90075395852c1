#include "core/Snapshot.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include <string>
#include <vector>

#include "core/Model.h"
#include "core/SettingINI.h"
#include "core/StringIds.h"
#include "core/Strings.h"
#include "platform/fileopen.h"
#include "platform/files.h"
#include "platform/jpeg.h"

namespace {

// Largest picture accepted: the decoded-picture buffer's size.
constexpr std::size_t kMaxPictureBytes = 1572864;
constexpr int kMaxSameSecondSnapshots = 1000;

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string SnapshotFileName(const plat::LocalTime& t) {
  return FormatTwoDigits(t.year) + FormatTwoDigits(t.month) + FormatTwoDigits(t.day) + "T" +
         FormatTwoDigits(t.hour) + FormatTwoDigits(t.minute) + FormatTwoDigits(t.second);
}

int SaveSnapshotFileAt(std::string& folder, const std::uint8_t* picture, int width, int height,
                       int formatFlag, const plat::LocalTime& time, std::string* savedPath,
                       int* fileError) {
  if (fileError) *fileError = 0;
  if (!EndsWithPathSeparator(folder)) folder += "/";
  if (formatFlag != kSnapshotFormatJpeg || picture == nullptr || width <= 0 || height <= 0)
    return 0;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  if (rowBytes * static_cast<std::size_t>(height) > kMaxPictureBytes) return 0;

  // Rows are packed: the pitch is exactly three bytes per pixel.
  std::vector<std::uint8_t> jpeg;
  if (!plat::JpegEncodeBgrBottomUp(picture, width, height, static_cast<int>(rowBytes),
                                   kSnapshotJpegQuality, jpeg)) {
    return 0;
  }

  const std::string stem = SnapshotFileName(time);
  const std::string base = plat::MapPath(folder + stem);
  // The folder is held while the file is written: a snapshot that fails is removed from it
  // wherever it went, never by a name that may lead to another file by then.
  const int dir =
      ::open(plat::MapPath(folder).c_str(), O_PATH | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (dir < 0) return 0;
  int result = 0;
  // Claim a name that nobody has yet (O_EXCL), so two snapshots in one second both stay.
  for (int n = 0; n < kMaxSameSecondSnapshots; ++n) {
    const std::string suffix = n == 0 ? ".jpg" : "_" + std::to_string(n) + ".jpg";
    const std::string name = stem + suffix;
    const int fd = plat::OpenRegularFileAt(dir, name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      if (fileError) *fileError = errno;
      break;
    }
    const bool ok = WriteAll(fd, jpeg.data(), jpeg.size());
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!ok || !closed) {
      if (fileError) *fileError = !ok ? writeError : errno;
      ::unlinkat(dir, name.c_str(), 0);
      break;
    }
    if (savedPath) *savedPath = base + suffix;
    result = 1;
    break;
  }
  ::close(dir);
  return result;
}

int SaveSnapshotFile(std::string& folder, const std::uint8_t* picture, int width, int height,
                     int formatFlag, std::string* savedPath, int* fileError) {
  return SaveSnapshotFileAt(folder, picture, width, height, formatFlag, plat::GetLocalTime(),
                            savedPath, fileError);
}

int SaveSnapshotFile(SharedString& folder, const std::uint8_t* picture, int width, int height,
                     int formatFlag, std::string* savedPath, int* fileError) {
  // The settings keep the folder as the operator gave it: the separator goes into the copy.
  std::string text = folder.Get();
  return SaveSnapshotFile(text, picture, width, height, formatFlag, savedPath, fileError);
}

std::string SnapshotFailedText(int fileError, const std::string& folder) {
  if (fileError == ENOSPC || fileError == EDQUOT)
    return "Snapshot is failed: the disk of the snapshot folder " + folder +
           " is full, and nothing was written.";
  if (fileError == EFBIG)
    return "Snapshot is failed: the picture is larger than the file-size limit this program may "
           "write (" +
           folder + "), and nothing was written.";
  return LoadStr(IDS_SNAPSHOT_FAILED);
}
