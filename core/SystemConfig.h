// The alarm list: "AlarmData.dat" in the program folder, one 316-byte record per alarm
// recording behind a 4-byte header {magic 0x9987, count}, at most 1024 records written by
// the client (the oldest is dropped when a full list grows). The alarm recorder adds an
// entry when an alarm recording ends; the alarm-list page loads the list, marks entries
// whose recording file is gone and deletes entries.
//
// Every rewrite goes through a temporary file and a rename, so a failure leaves the former
// list whole, and is made under the list's lock, which every user who may write the list takes:
// its lock file, opened only to the list's writers, where it can be had and trusted; the list's
// own lock (which a reader can hold too) besides only where the lock file cannot order them. A
// list whose lock cannot be taken is not rewritten. A header that claims more records
// than the file holds is believed only as far as the file's size allows. A file that is not an
// alarm list is never deleted nor rewritten: the page's load sets it aside whole under a name no
// file holds ("<list>.bad", "<list>.bad.1", ...) and starts an empty list in its place. A list that
// cannot be read is no such file: it is left where it is and told. The list and its lock file are
// opened only if they are regular files, and never by an open that could block.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "platform/types.h"

constexpr plat::WORD kAlarmDBMagic = 0x9987;
constexpr std::size_t kAlarmDBHeaderSize = 4;
constexpr std::size_t kAlarmDBItemSize = 316;
constexpr std::size_t kAlarmDBMaxItems = 1024;
constexpr std::size_t kAlarmDBFileNameSize = 260;  // 259 characters and a zero
constexpr std::size_t kAlarmDBServerIPSize = 32;   // 31 characters and a zero
constexpr const char* kAlarmDBFileName = "AlarmData.dat";
// The program's end's own step for the list (the end's flush), on the program's clock: it waits
// for another program's lock on the list until kAlarmListEndKeepMs before the step's end, and
// keeps what the list still cannot take for the next start in what is left of the step. The end
// waits for no one's lock longer than this.
constexpr plat::DWORD kAlarmListEndBoundMs = 2000;
constexpr plat::DWORD kAlarmListEndKeepMs = 500;
// The file where the program's end keeps the entries the list could not take, each user's own:
// "<list>.kept.<uid>" (AlarmDBKeptFileName) beside the list's name in the program folder, whatever
// the list is linked to, made for that user alone. It holds each entry as the 316 bytes the list
// holds it in, one after the other and nothing else; that user's next start lists them and then
// removes it. An earlier version kept them in "<list>.kept" for every user; the next start of a
// user who may remove that file takes it the same way.
constexpr const char* kAlarmDBKeptSuffix = ".kept";
// How often the list's writer tries again to write the entries the list could not take.
constexpr plat::DWORD kKeptRetryMs = 3000;

// byFlags bits.
constexpr plat::BYTE ALARMDB_FILE_MISSING = 0x01;  // the recording was not found at load
constexpr plat::BYTE ALARMDB_MARKED_DELETE = 0x02;
// The recording was there at load but another program held it (a lease kept past the window's
// moment): shown as held, not as missing. The page's own mark, never written to the list.
constexpr plat::BYTE ALARMDB_FILE_HELD = 0x04;

struct AlarmDBHeader {
  plat::WORD wMagic = 0;
  plat::WORD wCount = 0;
};

// One record. Offsets in the file: wIndex 0, zero byte 2, byFlags 3, stStartTime 4 (eight
// 16-bit values: year, month, day of week, day, hour, minute, second, milliseconds),
// szFileName 20 (260), dwFrames 280, szServerIP 284 (32).
struct AlarmDBItem {
  plat::WORD wIndex = 0;
  plat::BYTE byReserved = 0;
  plat::BYTE byFlags = 0;
  plat::WORD stStartTime[8] = {};
  char szFileName[kAlarmDBFileNameSize] = {};
  plat::DWORD dwFrames = 0;
  char szServerIP[kAlarmDBServerIPSize] = {};
};

// Layout helpers (little-endian, field by field).
void WriteAlarmDBHeader(const AlarmDBHeader& h, std::uint8_t* out);  // 4 bytes
AlarmDBHeader ReadAlarmDBHeader(const std::uint8_t* in);             // 4 bytes
void WriteAlarmDBItem(const AlarmDBItem& item, std::uint8_t* out);   // 316 bytes
// Reads 316 bytes; both texts are cut to leave their terminating zero.
AlarmDBItem ReadAlarmDBItem(const std::uint8_t* in);
// Copies text into a fixed field, cut to size - 1 characters, the rest zero.
void CopyAlarmDBText(char* field, std::size_t size, const std::string& text);

enum class AlarmDBParse { Ok, TooShort, BadMagic };
// Reads a whole file image: the header, then as many whole records as both the header and
// the bytes present allow (never more than 65535).
AlarmDBParse ParseAlarmDB(const std::uint8_t* data, std::size_t size, AlarmDBHeader& header,
                          std::vector<AlarmDBItem>& items);
// The file image of a list.
std::vector<std::uint8_t> BuildAlarmDB(const std::vector<AlarmDBItem>& items);

// Results of AlarmDB_LoadFile (the alarm-list page's load).
enum class AlarmDBLoad {
  Loaded,   // the list (possibly empty) is in the loaded array
  Created,  // the file was missing and has been created empty
  // The file, read whole, was too short to hold a header ("Read alarm database file is failed")
  // or was not an alarm list: either way it was set aside whole under a name no file held
  // ("<list>.bad", else "<list>.bad.1", "<list>.bad.2", ...; nothing removed) and an empty list
  // started, or, where the list's lock could not be taken or the file could not be moved, left as
  // it is (AlarmDBSetAside says which).
  ReadFailed,
  BadMagic,
  // The program's end began while the load waited for another client's lock to replace a missing
  // or foreign list: nothing was read into the loaded array and the file is as it was.
  Cut,
  // The list could not be read (this user may not read it, a read error, something other than a
  // regular file stands there): it is left where it is, nothing is written, and AlarmDBSetAside
  // says why (`aside` empty).
  Unreadable,
};

// What the page's load did with a file that is not an alarm list, or with a list it could not
// read.
struct AlarmDBSetAside {
  std::string list;   // the list's path
  std::string file;   // the file that is not an alarm list: the list, or the file its link names
  std::string aside;  // where it was set aside; empty when it was left as it is
  // Why it was left as it is; for a list that could not be read, what kept it from being read
  // ("could not be read (<reason>)", "is not a regular file").
  std::string why;
};
// The operator's words for it: the file (through a link, the file the link names, and the list
// that points there), that it is not an alarm list (`unreadable`: could not be read as one), and
// where it is kept whole or why it is left as it is.
std::string AlarmListSetAsideText(const AlarmDBSetAside& setAside, bool unreadable);
// The operator's words for a list the load could not read: the file (through a link, the file the
// link names, and the list that points there), why it could not be read, and that it is left as
// it is.
std::string AlarmListUnreadableText(const AlarmDBSetAside& unread);

// "The alarm list <file> could not be written: <why>."
std::string AlarmListNotWrittenText(const std::string& file, const std::string& why);
// The operator's word when the list may not be written: that text, and that the recording is kept
// but not listed.
std::string AlarmListRefusedText(const std::string& file, const std::string& why,
                                 const std::string& recording);
// "The alarm list <file> may hold the change: <why>." for a rewrite in place that failed once it
// had begun to overwrite the list (the cut to length, the flush): the list may hold the new
// entries, part or whole; the caller reads it again and says what it holds.
std::string AlarmListMayHoldText(const std::string& file, const std::string& why);
// Why the list was not written while another program (another client, whoever runs it) held its
// lock past the waiter's bound: "The alarm list <file> could not be written: <these words>."
inline constexpr const char* kAlarmListLockHeld = "another program holds its lock";
// The words that follow a delete refused with the list left as it was.
inline constexpr const char* kAlarmListNothingDeleted =
    "Nothing was deleted: the list stays as it was.";
// The operator's word when a list that refused was written after all: "The alarm list <file> was
// written after all." and that the recordings kept meanwhile are listed.
std::string AlarmListWrittenAfterAllText(const std::string& file,
                                         const std::vector<std::string>& recordings);
// The kept file of the user the program runs as (getuid) for the list `list`:
// "<list>.kept.<uid>".
std::string AlarmDBKeptFileName(const std::string& list);
// The operator's word for a kept file of an earlier end (`kept`) that cannot be taken for entries
// (`why`: "it is damaged (...)", "it is not a regular file", "it could not be read (...)"):
// nothing of it is listed, and it is kept whole as `aside`, or (`aside` empty) left as it is for
// the reason `whyLeft`.
std::string AlarmListKeptFileUnreadText(const std::string& kept, const std::string& why,
                                        const std::string& aside, const std::string& whyLeft);
// The operator's word for a kept file that ends in `tornBytes` bytes of no whole entry (an end cut
// short): its whole entries are listed, and it is kept whole as `aside`, or (`aside` empty) left
// as it is for the reason `whyLeft`.
std::string AlarmListKeptFileTornText(const std::string& kept, std::size_t tornBytes,
                                      const std::string& aside, const std::string& whyLeft);

class SystemConfig {
 public:
  SystemConfig();
  ~SystemConfig();
  SystemConfig(const SystemConfig&) = delete;
  SystemConfig& operator=(const SystemConfig&) = delete;

  // Starts the entry of a new alarm recording: clears the pending entry, keeps the path of
  // its first file (cut to 259 characters).
  plat::BOOL AlarmDB_SetFileName(const std::string& path);
  // The start time of the pending entry (year, month, 0, day, hour, minute, second, 0); day
  // of week and milliseconds are always stored as 0.
  void AlarmDB_SetStartTime(const plat::WORD (&t)[8]);
  // The recorders' hand-off of an ended alarm, for a thread that must not wait on another
  // process: stamps the pending entry with its frame count and the recorder's address (cut to 31
  // characters), keeps it behind the entries kept before, in their order, and leaves the write to
  // the list's own writer thread ("alarm-list"). The writer waits for the list's lock within its
  // bound and writes every kept entry in order; what the list cannot take (another program keeps
  // the lock past the bound; the lock cannot be taken at all; this user may not write the list;
  // the existing file is not an alarm list, left as it is; it cannot be read or rewritten, a link
  // there cannot be written through) stays kept and is tried again every kKeptRetryMs until it is
  // written or AlarmDB_FlushPending takes the writer over. The read and the rewrite are one step
  // for every client that writes the list, whichever user runs it (the writer, FlushPending,
  // RemoveMarkedItems and LoadFile's rewrites): a user who may not write the list takes no lock
  // and makes no lock file; a writer holds the lock file beside the file the list is written to,
  // "<list>.lock" or, for a list that is a symbolic link, "<target>.lock", made for its maker
  // alone and shaped like the list's writers in the step that makes the list, and trusted only
  // while no one but the list's writers may open it. The list file's own flock, which any reader
  // can take, is taken besides only where no trusted lock file orders the writers (a list of more
  // than one name, a lock file this user can neither open nor make or does not trust), looked at
  // again after the lock so that a list replaced meanwhile is locked in its place: a client of
  // another installation whose list is a link or a second name of this one waits for this one,
  // and the other way round. No step rewrites the list without a lock, or, for a missing list,
  // without a trusted lock file: where neither can be had the step fails with the lock file's
  // reason. At most the list's 1024 entries are kept; past that the oldest kept one goes, as the
  // list's own rotation would drop it. Never waits for the file or its lock.
  void AlarmDB_HandOffItem(plat::DWORD frames, const std::string& serverAddress);
  // The entries kept for a later write (those handed off and not yet written among them).
  std::size_t AlarmDB_PendingCount() const;
  // The recordings of the kept entries, oldest first.
  std::vector<std::string> AlarmDB_KeptRecordings() const;
  // Where the writer tells that the list cannot be written, whatever the reason (another
  // program's lock kept past the bound, kAlarmListLockHeld; this user may not write the list; the
  // file's mode, its folder, a lock file that cannot be opened or made, a link that cannot be
  // written through, a file that is not an alarm list), with the list's file, the reason (through
  // a link, where it points) and the first recording that could not be listed
  // (AlarmListRefusedText; null: nowhere). Told once: not again until the list has been written.
  void AlarmDB_SetRefusalReport(void (*report)(const std::string& text));
  // Where the list's writing tells that a list whose refusal was told has been written after all
  // (the obstacle gone, the entries kept meanwhile written): `refused`, the refusal's text as it
  // was told, and `text`, AlarmListWrittenAfterAllText with the recordings written (null:
  // nowhere). Told once for each refusal told.
  void AlarmDB_SetListedReport(void (*report)(const std::string& refused, const std::string& text));
  // The program's start (the main window runs): where an earlier end of this user's kept entries
  // the list could not take (AlarmDBKeptFileName), or an earlier version's end kept them in
  // "<list>.kept" (kAlarmDBKeptSuffix) and this user may remove that file, the list's writer
  // thread lists them in its next step, each one the list does not hold already, as it lists the
  // entries handed off, and tells those it listed now written after all (AlarmDB_SetListedReport);
  // each file is removed only once they are listed (in the step that lists them, under the file's
  // own lock, which an end takes to add to it). Until then the writer tries again every
  // kKeptRetryMs. A file that ends in a torn entry (an end cut short) gives its whole entries and
  // is then set aside whole ("<file>.bad", ...) instead of removed, and told
  // (AlarmDB_SetRefusalReport, AlarmListKeptFileTornText). A file that cannot be read as kept
  // entries (an entry no list holds, something other than a regular file) is set aside whole the
  // same way and told (AlarmListKeptFileUnreadText), never taken for entries. Never waits for the
  // files past the step's bound.
  void AlarmDB_ListKeptAtStart();
  // Test seams, not used by the program: the hand-off written on the calling thread (1 when
  // written with every entry kept before it, 0 when kept and traced; it waits for the lock
  // within the bound), and whether the writer thread still runs.
  plat::BOOL AlarmDB_AddItem(plat::DWORD frames, const std::string& serverAddress);
  bool AlarmDB_Writing() const;
  // Test seam, not used by the program: the start's listing of the kept files
  // (AlarmDB_ListKeptAtStart) done on the calling thread, once; empty when done, otherwise why not.
  std::string AlarmDB_ListKeptNow();
  // Stops the writer thread (an attempt under way is cancelled), then writes the kept entries and
  // those this user's earlier ends kept beside the list (at once when there are none, otherwise
  // waiting for the lock until kAlarmListEndKeepMs before the end of its kAlarmListEndBoundMs: the
  // end waits for no one's lock longer). Answers the recordings whose entries still could not be
  // written to the list, oldest first; each is traced. Those entries go to this user's kept file
  // (AlarmDBKeptFileName) in what is left of the step, after the entries it holds, each one it
  // does not hold already, to be listed at this user's next start (AlarmDB_ListKeptAtStart); a
  // file there that cannot be read as kept entries or ends in a torn entry is set aside whole
  // ("<file>.bad", ..., traced) and a new one started with its whole entries. `keptIn`, when
  // given, receives the kept file's name then; where the kept file itself cannot be written (its
  // folder refuses it, another program holds its lock past the step) the entries are given up,
  // `keptIn` stays empty and `givenUp`, when given, receives the file and why. Empty when nothing
  // is left unlisted; `failure`, when given, receives why then (AlarmListNotWrittenText: the
  // list's file and the reason, which names where a link points).
  std::vector<std::string> AlarmDB_FlushPending(std::string* failure = nullptr,
                                                std::string* keptIn = nullptr,
                                                std::string* givenUp = nullptr);
  // The repeated signal's last words: the entries still kept go to this user's kept file as the
  // end's flush writes them, no later than the tick `until`, its lock taken only if it is free at
  // once (nothing else is waited for). Answers their recordings, oldest first; `keptIn` receives
  // the kept file's name when they are kept there, otherwise `givenUp` the file and why.
  std::vector<std::string> AlarmDB_KeepAtOnce(std::uint64_t until, std::string& keptIn,
                                              std::string& givenUp);
  // Allocates a zeroed loaded array of m_AlarmDBHeader.wCount entries (the former array is
  // freed).
  plat::BOOL AlarmDB_AllocateBuffer();
  plat::BOOL AlarmDB_FreeBuffer();
  // Files are opened and closed within each operation; kept for the callers that close.
  plat::BOOL AlarmDB_CloseFile();
  // When m_fDeletePending is set: rewrites the file without every record whose path is that
  // of a loaded entry marked for deletion; clears the flag and frees the loaded array. The
  // page's step: it waits for another client's lock within the bound, but gives way to the
  // program's end at once (0, nothing deleted), as the load below does. A step that cannot be
  // carried out (0, nothing deleted) puts in `why` the words for the operator
  // (AlarmListNotWrittenText: the list's file and the reason, then kAlarmListNothingDeleted); a
  // step the end cut leaves it empty. A rewrite that failed once it had begun to overwrite the
  // list (0) puts there AlarmListMayHoldText and what the list, read again, holds: that the
  // delete was carried out, or which of the rows deleted it still lists.
  plat::BOOL AlarmDB_RemoveMarkedItems(std::string* why = nullptr);

  // The alarm-list page's load: forms the list's path, creates a missing file empty, reads
  // the header and the records into the loaded array and sets each entry's
  // ALARMDB_FILE_MISSING bit by whether its recording file exists and can be read, or its
  // ALARMDB_FILE_HELD bit where another program's lease on it outlasted the wait. A list that
  // cannot be read (its open or read fails, something other than a regular file stands there) is
  // left as it is and nothing is written (Unreadable; `setAside` receives the file and why). A
  // file read whole whose header is cut short or whose magic is wrong is set aside whole under a
  // name no file holds, "<list>.bad", else "<list>.bad.1", "<list>.bad.2", ... (the file a link
  // there names as "<target>.bad", ..., the link kept), never replacing nor removing anything;
  // `setAside`, when given, receives where it went or why it was left as it is. Only that
  // replacement waits for another client's lock (within the bound); the wait ends at once when the
  // program's end begins (Cut), so the GUI thread never holds the end. Without `mayReplace` (the
  // load behind a delete that was refused, whose words said the list stays as it was) a file that
  // is not an alarm list is left where it is (ReadFailed or BadMagic, `setAside` saying so) and
  // nothing is written in its place.
  AlarmDBLoad AlarmDB_LoadFile(AlarmDBSetAside* setAside = nullptr, bool mayReplace = true);

  // The loaded array (copies) and access to single entries' flags for the page.
  std::vector<AlarmDBItem> AlarmDB_LoadedItems() const;
  std::size_t AlarmDB_LoadedCount() const;
  bool AlarmDB_SetItemFlags(std::size_t index, plat::BYTE flags);
  bool AlarmDB_MarkAllForDeletion();

  // The path of the list: the settings' program folder (or the platform's) joined with
  // "AlarmData.dat".
  static std::string DefaultFileName();
  std::string GetFileName() const;
  void SetFileName(const std::string& path);
  AlarmDBHeader GetHeader() const;
  AlarmDBItem GetPendingItem() const;

  std::atomic<std::int32_t> m_fDeletePending{0};

 private:
  struct KeptEntry {
    std::uint64_t seq = 0;  // order of the hand-offs
    AlarmDBItem item;
  };

  // The state below, held only for moments: a recorder's hand-off never waits behind a file.
  mutable std::mutex m_hLockSem;
  // One file operation at a time (held across the wait for the list's lock); taken before
  // m_hLockSem, never by a recorder's thread.
  std::mutex m_fileOpLock;
  std::string m_strFileName;
  plat::HANDLE m_hFile = 0;
  AlarmDBHeader m_AlarmDBHeader;  // wCount: the running sequence number stamped on additions
  AlarmDBItem m_PendingItem;
  // The kept entries, oldest first (see AlarmDB_AddItem).
  std::vector<KeptEntry> m_Unwritten;
  std::uint64_t m_nextSeq = 1;
  // The writer thread: started by a hand-off when none runs, it ends once it has tried every
  // hand-off made so far. It closes its own handle unless a flush took the handle over.
  plat::HANDLE m_hWriter = 0;
  // Wakes a writer that waits to try kept entries again (a new hand-off); made with the first
  // writer and kept to the process's end (the list's object lives as long as the program).
  plat::HANDLE m_hWriterWake = 0;
  std::uint64_t m_writerId = 0;  // the running writer's number (0: none)
  std::uint64_t m_writersMade = 0;
  std::uint64_t m_handOffs = 0;       // hand-offs made
  std::uint64_t m_handOffsTried = 0;  // of them, those the writer has taken up
  std::atomic<void (*)(const std::string&)> m_refusalReport{nullptr};
  std::atomic<void (*)(const std::string&, const std::string&)> m_listedReport{nullptr};
  bool m_refusalTold = false;  // the writer told a refusal; the list not written since
  std::string m_refusalText;   // what it told
  // The file an earlier end kept entries in is there and not yet listed (AlarmDB_ListKeptAtStart).
  bool m_keptFileWaiting = false;
  // The recordings of the kept files the last step read and could not list yet: told as kept
  // but not listed, and counted with the entries kept, while the list refuses them.
  std::vector<std::string> m_keptFileRecordings;
  // The entries the page has loaded; their number is kept apart from the running number.
  std::unique_ptr<AlarmDBItem[]> m_lpAlarmDBItem_Struct;
  std::size_t m_nLoadedCount = 0;

  // Stamps the pending entry and keeps it last (the oldest kept goes past the list's size).
  // The caller holds m_hLockSem; answers the entry's number among the kept ones.
  std::uint64_t KeepPendingLocked(plat::DWORD frames, const std::string& serverAddress);
  // Appends the kept entries to the list under its lock and forgets those written; empty
  // when written (or none were kept), otherwise why not; `lockKept` whether only another
  // client's lock, kept past the bound, kept them. `written` receives the number of entries
  // written. A kept entry the list already holds (the same recording, time, recorder and frames)
  // is not added again. A rewrite that failed once it had begun to overwrite the list is read
  // again: the kept entries it holds are forgotten as written, and `mayHold` receives the words
  // for the operator (AlarmListMayHoldText, which recordings are listed and which kept); empty
  // otherwise.
  std::string WriteKept(std::size_t& written, bool& lockKept, std::string* mayHold = nullptr,
                        std::uint64_t boundMs = 10000);
  plat::DWORD WriterMain(std::uint64_t id);
  // Starts the writer thread for the hand-off just counted; the caller holds m_hLockSem.
  void StartWriterLocked(const std::string& traced);
  // Tells the refusal `why` with the first kept recording, unless it was told since the list
  // was last written.
  void TellRefusal(const std::string& why);
  // Takes the writer thread over and stops it (its attempt cancelled); the writer's state is
  // reset.
  void StopWriter();
};

extern SystemConfig g_SystemConfig;
