// The disc-writing library's own reading of a library file's headers, before the system loader
// is given it. The loader maps what the program headers name and reads the dynamic section and
// its strings from memory without asking whether the file holds them: a file cut short (an
// interrupted copy, a full disk) or a name past its string table kills the process inside the
// loader. So every part the loader reads first is read here from the file, each read bounded by
// the file's size and every sum checked for overflow, and a file where one of them is missing
// or out of place is refused with words saying what is wrong:
//   - the ELF header (a shared library of this process's kind: class, byte order, machine);
//   - the program headers, each segment the loader maps (PT_LOAD) inside the file, in order and
//     apart, and the dynamic section inside what they load from the file, ending with DT_NULL;
//   - the string table (DT_STRTAB, DT_STRSZ) inside what one loaded segment holds of the file,
//     and every name the loader reads from it (DT_NEEDED, DT_AUXILIARY, DT_FILTER, DT_SONAME,
//     DT_RPATH, DT_RUNPATH) starting inside it and ending there with its zero;
//   - the tables the loader reads at start (symbols, hashes, relocations, versions, start-up and
//     end functions) inside the memory the segments load.
// It reads the headers only: the symbol and relocation tables' contents are left to the loader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the loader takes from a library's dynamic section by name.
struct LibraryHeaders {
  std::vector<std::string> needed;  // DT_NEEDED, then DT_AUXILIARY and DT_FILTER, in order
  std::string runPath;              // DT_RUNPATH, else DT_RPATH; empty when none
  std::string soname;               // DT_SONAME; empty when none
};

// Reads `size` bytes at `offset` of the file into `to`; false when they cannot be read whole.
using LibraryBytesReader = std::function<bool(std::uint64_t offset, void* to, std::size_t size)>;

// The longest name read from the string table; a longer one is refused.
inline constexpr std::size_t kMaxLibraryName = 4096;

// Reads the headers of a library file of `fileSize` bytes through `read`, which is never asked
// for a byte at or past `fileSize`. True with `headers`; false with `why`, the words for what is
// wrong ("the file is cut short: …", "the name of a library it needs (DT_NEEDED) starts past the
// end of its string table …").
bool ReadLibraryHeaders(std::uint64_t fileSize, const LibraryBytesReader& read,
                        LibraryHeaders& headers, std::string& why);
// The same for the regular file open as `fd` (its size from fstat, read with pread).
bool ReadLibraryHeaders(int fd, LibraryHeaders& headers, std::string& why);
