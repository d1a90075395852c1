/*
 * Turns address-book entries into fixed 400-byte records and back, and loads and saves the whole
 * book file. SerializeIPRecord writes one record; SerializeIPRecords joins them in order.
 * ParseIPRecords reads them back and keeps each record's bytes in the entry, so an unchanged text
 * returns byte for byte on the next save. LoadIPRecordFile clears stale temporaries, creates a
 * missing file, then parses, and hands back the unread tail. SaveIPRecordFile writes records and
 * tail in one atomic rewrite. The three text helpers build the operator's messages for failed
 * saves, opens and damaged files.
 */
#include "session/IPRecordFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/bytes.h"
#include "platform/fileopen.h"
#include "platform/files.h"

namespace o = iprecord_offset;

namespace {

// Always writes all 128 bytes of the field, so no byte of `out` is left from before. A
// 200-character text keeps its first 127 bytes and gets one zero; "abc" gets 3 bytes and 125
// zeros.
void PutText(std::uint8_t* p, const std::string& text) {
  const std::size_t n = text.size() < kIPRecordTextField - 1 ? text.size() : kIPRecordTextField - 1;
  for (std::size_t i = 0; i < kIPRecordTextField; ++i)
    p[i] = i < n ? static_cast<std::uint8_t>(text[i]) : 0;
}
// Stops at the first zero or after 127 bytes, whichever comes first. The 128th byte is never read
// as text, so a field with no zero gives 127 characters.
std::string GetText(const std::uint8_t* p) {
  std::size_t n = 0;
  while (n < kIPRecordTextField - 1 && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

// The four check and port words and the three 128-byte fields tile the 400 bytes exactly (0–4,
// 4–132, 132–136, 136–264, 264–268, 268–396, 396–400), so `out` needs no clearing beforehand.
void SerializeIPRecord(const IPRecordEntry& e, std::uint8_t (&out)[kIPRecordSize]) {
  // The stored bytes are used only when they are a whole record. An entry made in the program,
  // with `stored` empty, always has its texts written fresh.
  const std::uint8_t* read = e.stored.size() == kIPRecordSize ? e.stored.data() : nullptr;
  const auto field = [&](std::size_t offset, const std::string& text) {
    // The field is copied as read, bytes after its zero included, only when it still decodes to
    // the entry's text. An edited text is rewritten with zero padding.
    if (read && GetText(read + offset) == text) {
      std::memcpy(out + offset, read + offset, kIPRecordTextField);
    } else {
      PutText(out + offset, text);
    }
  };
  plat::ByteWriter w(out, kIPRecordSize);
  w.U32At(o::kCheckUser, kCheckCodeForUser);
  field(o::kUserName, e.user);
  w.U32At(o::kCheckIP, kCheckCodeForIP);
  field(o::kIPAddress, e.ip);
  w.U32At(o::kCheckComment, kCheckCodeForComment);
  field(o::kComment, e.comment);
  w.U32At(o::kMajorPort, static_cast<std::uint32_t>(e.port));
}

std::vector<std::uint8_t> SerializeIPRecords(const std::vector<IPRecordEntry>& entries) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(entries.size() * kIPRecordSize);
  for (const auto& e : entries) {
    std::uint8_t record[kIPRecordSize];
    SerializeIPRecord(e, record);
    bytes.insert(bytes.end(), record, record + kIPRecordSize);
  }
  return bytes;
}

bool ParseIPRecords(const std::uint8_t* data, std::size_t length, std::vector<IPRecordEntry>& out) {
  out.clear();
  // A null buffer counts as an empty book only when its length is also zero.
  if (data == nullptr) return length == 0;
  // Whole records only. With 850 bytes, 2 records are read and the last 50 bytes are left to the
  // caller.
  const std::size_t count = length / kIPRecordSize;
  std::vector<IPRecordEntry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* r = data + i * kIPRecordSize;
    plat::ByteReader fields(r, kIPRecordSize);
    std::uint32_t checkUser = 0, checkIP = 0, checkComment = 0, port = 0;
    fields.U32At(o::kCheckUser, checkUser);
    fields.U32At(o::kCheckIP, checkIP);
    fields.U32At(o::kCheckComment, checkComment);
    fields.U32At(o::kMajorPort, port);
    if (checkUser != kCheckCodeForUser || checkIP != kCheckCodeForIP ||
        checkComment != kCheckCodeForComment) {
      // Leaves `out` empty. The entries already read stay in the local vector, and `out` gets them
      // only once every record has passed.
      return false;
    }
    IPRecordEntry e;
    e.user = GetText(r + o::kUserName);
    e.ip = GetText(r + o::kIPAddress);
    e.comment = GetText(r + o::kComment);
    // The port word is read unsigned and kept as the same 32 bits in a signed value.
    e.port = static_cast<std::int32_t>(port);
    e.stored.assign(r, r + kIPRecordSize);
    entries.push_back(std::move(e));
  }
  out = std::move(entries);
  return true;
}

IPRecordLoad LoadIPRecordFile(const std::string& path, std::vector<IPRecordEntry>& out,
                              std::vector<std::uint8_t>* rest, std::string* why) {
  out.clear();
  if (rest) rest->clear();
  if (why) why->clear();
  // Why it cannot be opened, with errno's reason (another program's lease waited for past the
  // bound: "another program holds it"), at the file a link names when it is one.
  auto cannotOpen = [&path, why](const char* what) {
    // errno is captured first, before the string building below can call anything that overwrites
    // it.
    const int error = errno;
    if (why)
      *why =
          plat::WhereItFailed(path, error == plat::kNotARegularFileError
                                        ? std::string("it is not a regular file")
                                        : std::string(what) + " (" + plat::ReasonText(error) + ")");
    return IPRecordLoad::CannotOpen;
  };
  // A save cut short (a client crashed or was killed while it wrote) left its temporary file.
  plat::RemoveStaleTemporaries(path);
  if (!plat::FileExists(path)) {
    // Created empty, as the book has never been written (through a link, where it points). A
    // pipe standing there is refused at once, not waited on.
    const int fd = plat::OpenRegularFile(path, O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (fd < 0) return cannotOpen("the file could not be made");
    ::close(fd);
    // A file created here is empty, so the caller gets no entries and an empty `rest`.
    return IPRecordLoad::Ok;
  }
  std::vector<std::uint8_t> bytes;
  if (!plat::ReadWholeFile(path, bytes)) return cannotOpen("the file could not be read");
  // A damaged file is reported as Corrupt and nothing on disk is touched. `rest` stays cleared.
  if (!ParseIPRecords(bytes.data(), bytes.size(), out)) return IPRecordLoad::Corrupt;
  // Example: 850 bytes give 2 records, and `rest` gets the final 50.
  if (rest)
    rest->assign(
        bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / kIPRecordSize * kIPRecordSize),
        bytes.end());
  return IPRecordLoad::Ok;
}

bool SaveIPRecordFile(const std::string& path, const std::vector<IPRecordEntry>& entries,
                      const std::vector<std::uint8_t>& rest) {
  std::vector<std::uint8_t> bytes = SerializeIPRecords(entries);
  // Only what is shorter than a record can stay behind the records and still not be read.
  if (rest.size() < kIPRecordSize) bytes.insert(bytes.end(), rest.begin(), rest.end());
  return plat::WriteFileAtomic(path, bytes.data(), bytes.size());
}

std::string AddressBookNotSavedText(const std::string& file, const std::string& why) {
  // When `why` is empty, the colon and reason are left out and the sentence ends at the file name.
  return "The address book could not be saved in " + file + (why.empty() ? "" : ": " + why) +
         ".\nThe entries added or changed in it are not kept.";
}

std::string AddressBookNotOpenedText(const std::string& file, const std::string& why) {
  return "The address book could not be opened in " + file + (why.empty() ? "" : ": " + why) + ".";
}

std::string AddressBookDamagedText(const std::string& file) {
  return "The address book in " + file + " is damaged. It was left as it is.";
}
