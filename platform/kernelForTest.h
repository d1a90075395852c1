// The kernel objects' table as the tests see into it; the program never includes this header.
#pragma once
#include <mutex>

namespace plat {

// The table's one lock: a test holds it as a thread in the middle of a kernel call would (every
// kernel call, the start of a thread of CreateThread among them, waits for it meanwhile).
std::mutex& KernelTableLockForTest();

}  // namespace plat
