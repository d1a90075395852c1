// The trace log as the tests see into it; the program never includes this header.
#pragma once
#include <mutex>

// The log's lock: a test holds it as a writer stuck on its disk would.
std::timed_mutex& TraceLog_LockForTest();
// Called by TraceLog_CloseBy, under the log's lock, after each try that left lines kept because
// another program holds the log, before its pause (null: none): a test lets the holder go there.
void TraceLog_SetCloseSeam(void (*seam)());
