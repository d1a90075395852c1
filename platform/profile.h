// Profile (INI) files with Windows semantics: section and key names match case-insensitively,
// integers are read from the value's leading digits (optional sign; no digits -> 0), writing
// replaces a key in place (keeping the file's other lines as they are) and creates the file
// and the section when missing. Values are returned as written, without surrounding blanks;
// a value in matching double quotes loses them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& file);
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& file);
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& file);

// Parsed form of a profile, for readers that walk whole files (the control file).
struct ProfileEntry {
  std::string key;
  std::string value;
};

// Waits for another program's lease on `file` within the calling thread's own bound, before a
// caller takes a lock that the window's thread takes too, and keeps the file open while it lives,
// so that no new lease is given meanwhile and no open of the file under that lock waits for one
// (a file open for writing is given no lease; where this process may only read it, it is held
// open for reading, which no read lease holds back, and is given no write lease). Holds nothing
// where no file is.
class LeaseHold {
 public:
  explicit LeaseHold(const std::string& file);
  ~LeaseHold();
  LeaseHold(const LeaseHold&) = delete;
  LeaseHold& operator=(const LeaseHold&) = delete;
  // Whether another program's lease was kept past the bound.
  bool RanOut() const { return ranOut_; }

 private:
  int fd_ = -1;
  bool ranOut_ = false;
};

// Writes several keys of one section with one read and one atomic rewrite; the result is the
// same file as writing them one by one in order. False (and the file untouched) when any
// name or value cannot be written, or the file cannot be read or replaced.
bool WritePrivateProfileKeys(const std::string& section, const std::vector<ProfileEntry>& keys,
                             const std::string& file);

// The same keys set in a profile's text (as read from its file) instead of the file. False (the
// text untouched, the reason as plat::LastWriteFailure) when a name or value cannot be written.
bool SetProfileKeysInText(std::string& text, const std::string& section,
                          const std::vector<ProfileEntry>& keys);

struct ProfileSection {
  std::string name;
  std::vector<ProfileEntry> entries;
};
class ProfileDocument {
 public:
  // Parses text (any bytes; lines end with \n or \r\n; ';' starts a comment line).
  // Never fails: lines that are neither a section nor key=value are skipped.
  void Parse(std::string_view text);
  // Reads the file whole (ReadWholeFile: only a regular file, at most 16 MiB) and parses it;
  // false (errno set, the document empty) when it cannot be read.
  bool Load(const std::string& file);
  const std::vector<ProfileSection>& Sections() const { return sections_; }
  const ProfileSection* FindSection(std::string_view name) const;
  const ProfileEntry* Find(std::string_view section, std::string_view key) const;

 private:
  std::vector<ProfileSection> sections_;
};

// How many times the key reads above have parsed a file's text. Reads of a file that has not
// changed share one parse; a change on disk or a write of ours means one more.
std::uint64_t ProfileParseCount();

// Whether two section or key names are the same name: ASCII letters match case-insensitively,
// every other byte only itself (the profile's and the key store's names alike).
bool ProfileNameEqual(std::string_view a, std::string_view b);

// Leading-integer parse with the profile's rules ("12abc" -> 12, "x" -> 0, "-3" -> -3).
// Digits beyond 32 bits wrap, so "4294967295" reads as the 32 bits it was written from (-1).
int ParseLeadingInt(std::string_view text);

}  // namespace plat
