/*
 * Parses mount-table text whose lines begin with a device, a mount point and a type, and sorts
 * each entry into a picture kind. ParseMountTable splits the lines and unescapes the fields.
 * MountPicture drops system places and then matches the type and place. NetworkServer relies on
 * MountPicture and pulls the host out of a network mount's device.
 */
#include "config/MountTable.h"

#include <algorithm>

namespace {

std::string Unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A backslash followed by three octal digits becomes one byte; a first digit of at most 3
    // keeps it within 255. Example: "\040" gives 4*8 = 32, a space. Any other backslash is kept as
    // it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

bool Under(const std::string& path, std::string_view folder) {
  // The path must go past the folder and continue with '/', so "/mnt/usb" is under "/mnt" while
  // "/mnt" and "/mntx" are not.
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

bool IsSystemPlace(const std::string& mountPoint) {
  if (mountPoint == "/" || mountPoint.empty() || mountPoint[0] != '/') return true;
  // /run/media is tested before /run, so media mounted there is not taken for a system place.
  if (Under(mountPoint, "/run/media")) return false;
  for (std::string_view p : {"/proc", "/sys", "/dev", "/run", "/boot", "/snap", "/var/lib"}) {
    if (mountPoint == p || Under(mountPoint, p)) return true;
  }
  return false;
}

}  // namespace

std::vector<MountEntry> ParseMountTable(std::string_view text) {
  std::vector<MountEntry> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size() && fields.size() < 3) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      const std::size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      if (i > start) fields.push_back(line.substr(start, i - start));
    }
    // Lines with fewer than three fields are skipped, and fields after the third are never read.
    if (fields.size() < 3) continue;
    out.push_back({Unescape(fields[0]), Unescape(fields[1]), Unescape(fields[2])});
  }
  return out;
}

int MountPicture(const MountEntry& e) {
  static const std::string_view kNetwork[] = {"nfs",   "nfs4",       "cifs",  "smb3",
                                              "smbfs", "fuse.sshfs", "sshfs", "9p",
                                              "afs",   "ncpfs",      "davfs", "fuse.davfs2"};
  // System places return -1 before any type is looked at.
  if (IsSystemPlace(e.mountPoint)) return -1;
  if (std::find(std::begin(kNetwork), std::end(kNetwork), e.type) != std::end(kNetwork))
    return PATHPIC_NETWORK;
  if (e.type == "iso9660" || e.type == "udf") return PATHPIC_OPTICAL;
  if (e.type == "tmpfs" || e.type == "ramfs") return PATHPIC_RAM;
  const bool removablePlace = Under(e.mountPoint, "/media") || Under(e.mountPoint, "/run/media") ||
                              Under(e.mountPoint, "/mnt");
  // Only real devices count as removable. Example: "/dev/sdb1" on "/media/usb" qualifies, but a
  // device without "/dev/" there gives -1.
  if (removablePlace && e.device.rfind("/dev/", 0) == 0) return PATHPIC_REMOVABLE;
  return -1;
}

std::string NetworkServer(const MountEntry& e) {
  if (MountPicture(e) != PATHPIC_NETWORK) return std::string();
  const std::string& d = e.device;
  if (d.rfind("//", 0) == 0) {
    const std::size_t slash = d.find('/', 2);
    // "//server/share" gives "server"; "//server" with no further slash gives the rest of the
    // text.
    return d.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
  }
  // "user@host:/export" gives "host"; a device with no ':' is taken whole.
  std::string host = d.substr(0, d.find(':'));
  const std::size_t at = host.find('@');  // user@host of an sshfs mount
  if (at != std::string::npos) host.erase(0, at + 1);
  return host;
}
