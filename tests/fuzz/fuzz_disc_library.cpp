// Fuzzes the disc library's header reading: any bytes as a library file must be read or refused
// with words, every read asked of the file lying inside it, and a library read must name only
// whole names of a bounded length.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "record/DiscLibraryHeaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const LibraryBytesReader read = [data, size](std::uint64_t offset, void* to, std::size_t n) {
    if (offset > size || n > size - offset) __builtin_trap();  // a read past the file's end
    std::memcpy(to, data + offset, n);
    return true;
  };
  LibraryHeaders headers;
  std::string why;
  if (!ReadLibraryHeaders(size, read, headers, why)) {
    if (why.empty()) __builtin_trap();
    return 0;
  }
  if (!why.empty()) __builtin_trap();
  auto whole = [](const std::string& name) {
    return name.size() <= kMaxLibraryName && name.find('\0') == std::string::npos;
  };
  for (const std::string& name : headers.needed)
    if (!whole(name)) __builtin_trap();
  if (!whole(headers.runPath) || !whole(headers.soname)) __builtin_trap();
  return 0;
}
