/*
 * Makes sure the program folder holds an IPRecord.dat: kept where it stands, else copied whole
 * from the system folder, else made empty; answers 1, or 0 where the copy or its reopening fails.
 */
#include "core/AddressBookFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdint>
#include <vector>

#include "platform/fileopen.h"
#include "platform/files.h"

using namespace plat;

int EnsureAddressBookFile(const std::string& programFolder, const std::string& systemFolder) {
  // A separator is added only where the folder lacks one of either kind; an empty folder gives the
  // bare name.
  auto join = [](std::string f, const char* name) {
    if (!f.empty() && f.back() != '/' && f.back() != '\\') f += '/';
    return f + name;
  };
  const std::string mine = join(programFolder, "IPRecord.dat");
  if (FileExists(mine)) return 1;
  const std::string theirs = join(systemFolder, "IPRecord.dat");
  if (!systemFolder.empty() && FileExists(theirs)) {
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(theirs, bytes) || !WriteFileAtomic(mine, bytes.data(), bytes.size()))
      return 0;
    // The copy must open as a regular file before 1 is answered.
    const int fd = OpenRegularFile(mine, O_RDWR);
    if (fd < 0) return 0;
    ::close(fd);
    return 1;
  }
  WriteFileAtomic(mine, "", 0);
  return 1;
}
