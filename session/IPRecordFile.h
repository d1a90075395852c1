// "IPRecord.dat": the address book's file, a plain run of 400-byte records without a header
// (a remainder shorter than a record is not read, and a rewrite puts it back behind the
// records). Little-endian; each record carries three check codes that must all match when it
// is read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t kIPRecordSize = 400;
constexpr std::size_t kIPRecordTextField = 128;  // at most 127 characters and a zero
constexpr const char* kIPRecordFileName = "IPRecord.dat";

namespace iprecord_offset {
constexpr std::size_t kCheckUser = 0;
constexpr std::size_t kUserName = 4;
constexpr std::size_t kCheckIP = 132;
constexpr std::size_t kIPAddress = 136;
constexpr std::size_t kCheckComment = 264;
constexpr std::size_t kComment = 268;
constexpr std::size_t kMajorPort = 396;
}  // namespace iprecord_offset

constexpr std::uint32_t kCheckCodeForUser = 0x12121212;
constexpr std::uint32_t kCheckCodeForIP = 0x4C4C4C4C;
constexpr std::uint32_t kCheckCodeForComment = 0x8A8A8A8A;

// The texts are the fields' bytes up to their zero, in no encoding of their own (the address
// book shows them through ui/TextCodec.h).
struct IPRecordEntry {
  std::string user;
  std::string ip;
  std::string comment;
  std::int32_t port = 0;
  // The record's 400 bytes as they were read; empty for an entry made in the program. A text
  // that is still the one read goes back as its whole field was, bytes after its zero included.
  std::vector<std::uint8_t> stored{};
  // The values; where the record came from does not count.
  bool operator==(const IPRecordEntry& other) const {
    return user == other.user && ip == other.ip && comment == other.comment && port == other.port;
  }
};

// One record into its 400 bytes: the check codes, the port, and each text field as it was read
// when the text is the one read, else the text (cut to 127 bytes) and zeros.
void SerializeIPRecord(const IPRecordEntry& entry, std::uint8_t (&out)[kIPRecordSize]);
std::vector<std::uint8_t> SerializeIPRecords(const std::vector<IPRecordEntry>& entries);

// Reads every whole record, each keeping its bytes in `stored`. False (out emptied) when any
// record has a wrong check code. A text field without a zero gives its first 127 bytes.
bool ParseIPRecords(const std::uint8_t* data, std::size_t length, std::vector<IPRecordEntry>& out);

enum class IPRecordLoad { Ok, CannotOpen, Corrupt };
// Loads the file, creating it empty when it does not exist; `rest` (when given) receives the
// bytes behind the last whole record, `why` (when given) why it cannot be opened, in
// plat::WhereItFailed's words ("the file could not be made (No such file or directory)"; through a
// link, where it points).
IPRecordLoad LoadIPRecordFile(const std::string& path, std::vector<IPRecordEntry>& out,
                              std::vector<std::uint8_t>* rest = nullptr,
                              std::string* why = nullptr);
// Rewrites the whole file, the records and then `rest`, through a temporary file of this save
// alone and a rename (another client of the folder saving at the same time never shares it);
// on failure the old file stays whole.
bool SaveIPRecordFile(const std::string& path, const std::vector<IPRecordEntry>& entries,
                      const std::vector<std::uint8_t>& rest = {});

// The operator's messages when the book in `file` cannot be saved (`why`, when known: the
// writer's plat::LastWriteFailure; the entries added or changed are then not kept), opened or
// read.
std::string AddressBookNotSavedText(const std::string& file, const std::string& why = {});
std::string AddressBookNotOpenedText(const std::string& file, const std::string& why = {});
std::string AddressBookDamagedText(const std::string& file);
