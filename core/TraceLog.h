// The rolling connection log "trace.log" (the last N lines, CR LF ended) and the
// "DebugTrace.log" file that is created empty at every start. Lines the log could not take while
// another program held it are kept in memory and written with a later line or by the end's close
// (TraceLog_CloseBy), which waits for the holder within what is left of the end's bound.
#pragma once
#include <cstdint>
#include <string>
#include "platform/types.h"

// Sets the line limit and the folder of "trace.log" (the folder may end in a separator or
// not). May be called again (tests); the last call wins.
void TraceLog_Init(int lineLimit, const std::string& folder);
// Appends one line to the file; once the file holds the limit (or more), the oldest lines are
// dropped so that it holds exactly the limit afterwards (only then is the file rewritten,
// through a temporary file of its own and a rename, keeping the file's owner, group, mode and
// access list; a link is written where it points). Never fails the caller, and never waits for
// another program's lease on the log: a line whose file cannot be opened (a lease, a log that
// cannot be read) is kept in memory, the newest lines up to the limit, and written with the next
// line whose file can be opened, or at the end by TraceLog_CloseBy, which waits for a lease within
// the end's bound; a line whose write began and failed (a full disk) is lost. Takes no lock but
// its own.
// Safe from any thread. Does nothing before TraceLog_Init or after TraceLog_Close(By).
void TraceLog_Append(const std::string& line);
// The same, but waits for the log's lock (which a writer stuck on its disk may hold) only until
// the program's clock reaches `tick`: false when the line was dropped for it. For the last words
// of a process that ends at once.
bool TraceLog_AppendBy(const std::string& line, std::uint64_t tick);
// Closes the log: the lines still kept are tried once, without waiting for a lease, and the
// rest dropped (a test's log, a log named again).
void TraceLog_Close();
// The end's close: the lines still kept are written, waiting for another program's lease on the
// log (tried again every few milliseconds: each try keeps the lease's break going) and for the
// log's lock until the program's clock reaches `tick`, what is left of the end's bound; a log
// refused for another reason (it cannot be read, its disk is full) is not waited for. True when
// every kept line was written; the lines still kept at `tick` are lost (the kernel takes a lease
// away after its lease-break-time, 45 s by default, so only a bound shorter than that loses them).
bool TraceLog_CloseBy(std::uint64_t tick);

constexpr const char* kTraceLogFileName = "trace.log";
constexpr const char* kDebugTraceLogFileName = "DebugTrace.log";
constexpr int kTraceLogLineLimit = 300;

class CDebugTraceLog {
 public:
  CDebugTraceLog();
  ~CDebugTraceLog();
  CDebugTraceLog(const CDebugTraceLog&) = delete;
  CDebugTraceLog& operator=(const CDebugTraceLog&) = delete;

  // Creates "DebugTrace.log" in the folder, empty, and keeps it open; 1 on success, 0 when
  // the file or the guard cannot be created.
  int Open(const std::string& folder);
  void Close();
  // Appends the line and CR LF (DebugTraceWrite.cpp); after 1,048,576 lines the file starts
  // again empty. 0 when no file is open or it cannot be created again.
  int Write(const std::string& line);
  // Deletes the file by its path; answers 1.
  int Delete();

  plat::HANDLE m_hGuardEvent;
  int m_hFile;  // file descriptor, -1 when none
  std::string m_strPath;
  std::uint32_t m_dwLineCount;
};
