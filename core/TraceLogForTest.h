// The trace log as the tests see into it; the program never includes this header.
#pragma once
#include <mutex>

// The log's lock: a test holds it as a writer stuck on its disk would.
std::timed_mutex& TraceLog_LockForTest();
