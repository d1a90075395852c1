/*
 * Checks, before the system loader sees a library file, that every part the loader reads first
 * lies inside the file and inside the loaded segments. Each read goes through a HeaderReader
 * bounded by the file's size, and every sum is checked for overflow. The steps run in order: the
 * ELF header, then the program headers and their PT_LOAD segments, then the dynamic section, then
 * the tables it points at, then the names in its string table. Only the final step fills
 * LibraryHeaders. A failure at any step stops the work with the words for it in `why`.
 */
#include "record/DiscLibraryHeaders.h"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace {

// Bounds past which a library is refused rather than read: far above any real library's.
constexpr std::size_t kMaxProgramHeaders = 1024;
// One mebibyte of dynamic entries, so a hostile p_filesz cannot make the entries vector huge.
constexpr std::uint64_t kMaxDynamicBytes = 1u << 20;

// The machine this process runs on, as a library's header names it (0: not checked here, the
// loader refuses another machine's library before it maps anything).
constexpr ElfW(Half) kThisMachine =
#if defined(__x86_64__)
    EM_X86_64;
#elif defined(__i386__)
    EM_386;
#elif defined(__aarch64__)
    EM_AARCH64;
#elif defined(__arm__)
    EM_ARM;
#elif defined(__riscv)
    EM_RISCV;
#elif defined(__powerpc64__)
    EM_PPC64;
#else
    0;
#endif

// `a` + `b` in `sum`; false where it does not fit.
bool HeaderAdd(std::uint64_t a, std::uint64_t b, std::uint64_t& sum) {
  // Wraps the compiler builtin, so that `sum` is only meaningful when this returns true.
  return !__builtin_add_overflow(a, b, &sum);
}

// Holds references to the caller's reader and `why`, so it must not outlive the ReadLibraryHeaders
// call that makes it.
class HeaderReader {
 public:
  HeaderReader(std::uint64_t fileSize, const LibraryBytesReader& read, std::string& why)
      : size_(fileSize), read_(read), why_(why) {}

  // `n` bytes at `offset`, which must lie inside the file; `what` names them in the words.
  bool Whole(std::uint64_t offset, void* to, std::size_t n, const std::string& what) {
    std::uint64_t end = 0;
    // The overflow check comes first: an offset near 2^64 plus a small n would wrap below size_
    // and pass the second test.
    if (!HeaderAdd(offset, n, end) || end > size_) {
      why_ = "the file is cut short: " + what + " would end past its end (" +
             std::to_string(size_) + " bytes)";
      return false;
    }
    // A zero-length read is bounds-checked but never reaches the reader.
    if (n > 0 && !read_(offset, to, n)) {
      why_ = what + " cannot be read whole";
      return false;
    }
    return true;
  }
  std::uint64_t size() const { return size_; }

 private:
  std::uint64_t size_;
  const LibraryBytesReader& read_;
  std::string& why_;
};

// The loaded segments, in the order the file gives them.
struct LoadedSegments {
  std::vector<ElfW(Phdr)> segments;

  // The file offset holding the `n` bytes at run-time address `address`, all inside what one
  // segment loads from the file.
  std::optional<std::uint64_t> FileOffsetOf(std::uint64_t address, std::uint64_t n) const {
    // The first segment whose file bytes hold the whole range wins; `n <= p_filesz - into` avoids
    // adding. Example: vaddr 4096, filesz 512, offset 2048, address 4352, n 128: into is 256, and
    // 128 <= 256, so the result is 2304.
    for (const ElfW(Phdr) & p : segments) {
      if (address < p.p_vaddr) continue;
      const std::uint64_t into = address - p.p_vaddr;
      if (into <= p.p_filesz && n <= p.p_filesz - into) return p.p_offset + into;
    }
    return std::nullopt;
  }
  // Whether the `n` bytes at `address` lie inside the memory one segment loads.
  bool InMemory(std::uint64_t address, std::uint64_t n) const {
    for (const ElfW(Phdr) & p : segments) {
      if (address < p.p_vaddr) continue;
      const std::uint64_t into = address - p.p_vaddr;
      if (into <= p.p_memsz && n <= p.p_memsz - into) return true;
    }
    return false;
  }
};

// A name the dynamic section gives by its place in the string table.
struct HeaderName {
  ElfW(Sxword) tag;
  std::uint64_t offset;
};

// Only the six tags collected into `names` reach this switch, so the default stands for
// DT_RUNPATH.
std::string HeaderNameWords(ElfW(Sxword) tag) {
  switch (tag) {
    case DT_NEEDED:
      return "the name of a library it needs (DT_NEEDED)";
    case DT_AUXILIARY:
      return "the name of a library it filters (DT_AUXILIARY)";
    case DT_FILTER:
      return "the name of a library it filters (DT_FILTER)";
    case DT_SONAME:
      return "its own name (DT_SONAME)";
    case DT_RPATH:
      return "its run path (DT_RPATH)";
    default:
      return "its run path (DT_RUNPATH)";
  }
}

// The tables the loader reads at an address of the dynamic section, with the tag of their size
// (DT_NULL: none given, the table's first byte is checked).
struct HeaderTable {
  ElfW(Sxword) tag, sizeTag;
  const char* name;
};
// A table with a size tag is checked over its whole size, or over 1 byte when that size entry is
// absent; a table without one is checked over its first byte.
constexpr HeaderTable kHeaderTables[] = {
    {DT_SYMTAB, DT_NULL, "DT_SYMTAB"},
    {DT_HASH, DT_NULL, "DT_HASH"},
    {DT_GNU_HASH, DT_NULL, "DT_GNU_HASH"},
    {DT_RELA, DT_RELASZ, "DT_RELA"},
    {DT_REL, DT_RELSZ, "DT_REL"},
    {DT_JMPREL, DT_PLTRELSZ, "DT_JMPREL"},
    {DT_INIT, DT_NULL, "DT_INIT"},
    {DT_FINI, DT_NULL, "DT_FINI"},
    {DT_INIT_ARRAY, DT_INIT_ARRAYSZ, "DT_INIT_ARRAY"},
    {DT_FINI_ARRAY, DT_FINI_ARRAYSZ, "DT_FINI_ARRAY"},
    {DT_VERSYM, DT_NULL, "DT_VERSYM"},
    {DT_VERNEED, DT_NULL, "DT_VERNEED"},
    {DT_VERDEF, DT_NULL, "DT_VERDEF"},
};

}  // namespace

bool ReadLibraryHeaders(std::uint64_t fileSize, const LibraryBytesReader& read,
                        LibraryHeaders& headers, std::string& why) {
  // Reset first, so a refused file leaves no fields from an earlier call.
  headers = LibraryHeaders{};
  HeaderReader file(fileSize, read, why);
  const std::string size = std::to_string(fileSize) + " bytes";

  ElfW(Ehdr) eh{};
  // Checked here, before any read, so the message names the file's size rather than the header
  // read.
  if (fileSize < sizeof eh) {
    why = "the file is cut short: " + size + ", less than an ELF header";
    return false;
  }
  if (!file.Whole(0, &eh, sizeof eh, "its ELF header")) return false;
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) {
    why = "it is not a library (no ELF header)";
    return false;
  }
  // The class must match this process's pointer width; a 32-bit library is refused in a 64-bit
  // process.
  if (eh.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32)) {
    why = std::string("it is not a ") + (sizeof(void*) == 8 ? "64" : "32") + "-bit library";
    return false;
  }
  const unsigned char order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  if (eh.e_ident[EI_DATA] != order || eh.e_ident[EI_VERSION] != EV_CURRENT ||
      eh.e_version != EV_CURRENT) {
    why = "its ELF header is not of this machine's byte order or version";
    return false;
  }
  if (eh.e_type != ET_DYN) {
    why = "it is not a shared library (ELF type " + std::to_string(eh.e_type) + ")";
    return false;
  }
  if (kThisMachine != 0 && eh.e_machine != kThisMachine) {
    why = "it is built for another machine (ELF machine " + std::to_string(eh.e_machine) + ")";
    return false;
  }
  // Requiring the exact Phdr size lets the headers be read straight into a vector; the 1024 cap
  // bounds that allocation.
  if (eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0 || eh.e_phnum > kMaxProgramHeaders) {
    why = "its program headers are not readable (" + std::to_string(eh.e_phnum) + " of " +
          std::to_string(eh.e_phentsize) + " bytes)";
    return false;
  }

  std::vector<ElfW(Phdr)> ph(eh.e_phnum);
  if (!file.Whole(eh.e_phoff, ph.data(), ph.size() * sizeof(ElfW(Phdr)),
                  "its program headers (" + std::to_string(ph.size()) + " at byte " +
                      std::to_string(eh.e_phoff) + ")"))
    return false;

  LoadedSegments loads;
  std::optional<ElfW(Phdr)> dynamic;
  for (const ElfW(Phdr) & p : ph) {
    // Only the first PT_DYNAMIC is taken; later ones are ignored.
    if (p.p_type == PT_DYNAMIC && !dynamic) dynamic = p;
    if (p.p_type != PT_LOAD) continue;
    std::uint64_t end = 0, memoryEnd = 0;
    // `end` must not wrap, and it may equal fileSize, as a segment may end exactly at the file's
    // end.
    if (!HeaderAdd(p.p_offset, p.p_filesz, end) || end > fileSize) {
      why = "the file is cut short: a segment it loads (" + std::to_string(p.p_filesz) +
            " bytes at byte " + std::to_string(p.p_offset) + ") ends past its end (" + size + ")";
      return false;
    }
    // The memory end is only checked for overflow here; the next segment's order test relies on it
    // not wrapping.
    if (p.p_filesz > p.p_memsz || !HeaderAdd(p.p_vaddr, p.p_memsz, memoryEnd)) {
      why = "a segment it loads is larger in the file than in memory, or past the address space";
      return false;
    }
    if (!loads.segments.empty()) {
      const ElfW(Phdr)& last = loads.segments.back();
      // Each segment must start at or after the previous one's memory end. Example: vaddr 0 with
      // memsz 4096, then vaddr 4000, is refused.
      if (p.p_vaddr < last.p_vaddr + last.p_memsz) {
        why = "the segments it loads overlap or are out of order";
        return false;
      }
    }
    loads.segments.push_back(p);
  }
  if (loads.segments.empty()) {
    why = "it has no segment to load";
    return false;
  }
  if (!dynamic) {
    why = "it has no dynamic section";
    return false;
  }

  // The loader reads the dynamic section where its segment is loaded: the bytes read here are
  // those the loaded segments hold there.
  if (dynamic->p_filesz < sizeof(ElfW(Dyn)) || dynamic->p_filesz > kMaxDynamicBytes) {
    why = "its dynamic section's size (" + std::to_string(dynamic->p_filesz) +
          " bytes) is not that of a library";
    return false;
  }
  // The dynamic section is located through the segments rather than by its own p_offset, matching
  // where the loader reads it in memory.
  const std::optional<std::uint64_t> dynamicAt =
      loads.FileOffsetOf(dynamic->p_vaddr, dynamic->p_filesz);
  if (!dynamicAt) {
    why = "its dynamic section lies outside what its segments load from the file";
    return false;
  }
  // The integer division drops a trailing partial entry, so only whole entries are read.
  std::vector<ElfW(Dyn)> entries(dynamic->p_filesz / sizeof(ElfW(Dyn)));
  if (!file.Whole(*dynamicAt, entries.data(), entries.size() * sizeof(ElfW(Dyn)),
                  "its dynamic section"))
    return false;

  std::optional<std::uint64_t> strtab, strsz;
  std::vector<HeaderName> names;
  std::vector<std::pair<ElfW(Sxword), std::uint64_t>> values;
  bool ended = false;
  // Entries after the first DT_NULL are never looked at. A repeated DT_STRTAB or DT_STRSZ keeps
  // the last value.
  for (const ElfW(Dyn) & d : entries) {
    if (d.d_tag == DT_NULL) {
      ended = true;
      break;
    }
    switch (d.d_tag) {
      case DT_STRTAB:
        strtab = d.d_un.d_ptr;
        break;
      case DT_STRSZ:
        strsz = d.d_un.d_val;
        break;
      case DT_NEEDED:
      case DT_AUXILIARY:
      case DT_FILTER:
      case DT_SONAME:
      case DT_RPATH:
      case DT_RUNPATH:
        names.push_back({d.d_tag, d.d_un.d_val});
        break;
      default:
        values.emplace_back(d.d_tag, d.d_un.d_val);
        break;
    }
  }
  if (!ended) {
    why = "its dynamic section has no end (DT_NULL)";
    return false;
  }

  // Returns the first entry with the tag, so a repeated table tag is checked at its first address
  // only.
  auto valueOf = [&values](ElfW(Sxword) tag) -> std::optional<std::uint64_t> {
    for (const auto& [t, v] : values)
      if (t == tag) return v;
    return std::nullopt;
  };
  for (const HeaderTable& table : kHeaderTables) {
    const std::optional<std::uint64_t> address = valueOf(table.tag);
    if (!address) continue;
    const std::uint64_t bytes =
        table.sizeTag == DT_NULL ? 1 : valueOf(table.sizeTag).value_or(std::uint64_t{1});
    if (!loads.InMemory(*address, bytes)) {
      why = std::string("its table ") + table.name + " (" + std::to_string(bytes) +
            " bytes at address " + std::to_string(*address) +
            ") lies outside the memory its segments load";
      return false;
    }
  }

  // A file with no names and no DT_STRTAB passes with empty headers. A DT_STRTAB without a
  // non-zero DT_STRSZ is refused, as is any name without a table.
  if (!strtab || !strsz || *strsz == 0) {
    if (names.empty() && !strtab) return true;
    why = "its string table (DT_STRTAB, DT_STRSZ) is not given whole";
    return false;
  }
  const std::optional<std::uint64_t> stringsAt = loads.FileOffsetOf(*strtab, *strsz);
  if (!stringsAt) {
    why = "its string table (DT_STRTAB, DT_STRSZ: " + std::to_string(*strsz) +
          " bytes at address " + std::to_string(*strtab) +
          ") lies outside what its segments load from the file";
    return false;
  }

  std::vector<std::string> filters;
  std::optional<std::string> runPath, rPath;
  std::vector<char> text;
  for (const HeaderName& name : names) {
    const std::string words = HeaderNameWords(name.tag);
    // An offset equal to strsz is refused too, as no byte of the table lies there.
    if (name.offset >= *strsz) {
      why = words + " starts at byte " + std::to_string(name.offset) +
            " of its string table, past its end (" + std::to_string(*strsz) + " bytes)";
      return false;
    }
    const std::uint64_t left = *strsz - name.offset;
    // At most kMaxLibraryName + 1 bytes are read, so a 4096-byte name and its zero still fit, and
    // a longer one finds no zero.
    const std::size_t n =
        static_cast<std::size_t>(left < kMaxLibraryName + 1 ? left : kMaxLibraryName + 1);
    text.assign(n, '\0');
    if (!file.Whole(*stringsAt + name.offset, text.data(), n, words)) return false;
    const void* zero = std::memchr(text.data(), '\0', n);
    if (!zero) {
      // When n equals `left`, the read reached the table's end, so the name had no zero inside the
      // table; otherwise only the length cap stopped it.
      why = words + (n == left ? " runs past the end of its string table"
                               : " is longer than " + std::to_string(kMaxLibraryName) + " bytes");
      return false;
    }
    std::string value(text.data(),
                      static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()));
    switch (name.tag) {
      case DT_NEEDED:
        headers.needed.push_back(std::move(value));
        break;
      case DT_AUXILIARY:
      case DT_FILTER:
        filters.push_back(std::move(value));
        break;
      case DT_SONAME:
        headers.soname = std::move(value);
        break;
      case DT_RPATH:
        rPath = std::move(value);
        break;
      default:
        runPath = std::move(value);
        break;
    }
  }
  // Filter libraries are listed after every DT_NEEDED, each group in file order.
  headers.needed.insert(headers.needed.end(), filters.begin(), filters.end());
  // DT_RUNPATH takes precedence; DT_RPATH is used only when it is absent. With several entries of
  // either, the last one read is kept.
  if (runPath)
    headers.runPath = *runPath;
  else if (rPath)
    headers.runPath = *rPath;
  return true;
}

bool ReadLibraryHeaders(int fd, LibraryHeaders& headers, std::string& why) {
  struct stat st {};
  // The size comes from the open descriptor itself, so later reads are bounded by the file as it
  // was opened.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    why = "it is not a regular file";
    return false;
  }
  // pread leaves the descriptor's offset alone. The loop retries on EINTR and fails on end of file
  // (0) or any other error.
  const LibraryBytesReader read = [fd](std::uint64_t offset, void* to, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd, static_cast<char*>(to) + done, size - done,
                                static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  };
  return ReadLibraryHeaders(static_cast<std::uint64_t>(st.st_size), read, headers, why);
}
