// The engine's implementations of what the layers below call back into: the session threads'
// mailbox and rebuild requests (session/SessionHost.h) and the recorders' default host
// (record/RecorderHost.h), and where the alarm list tells that it may not be written. Installed
// whenever a record is published as g_lpApp.
#pragma once
#include <string>
#include <vector>

void InstallEngineHosts();

// The program's end, once the recordings are closed: stops the alarm list's writer thread and
// writes the alarm-list entries kept while the list could not take them (another client held
// its lock past the bound; or the list could not be written, for whatever reason, which the
// writer told the operator when it first found it so) or not yet written, and those an earlier
// end kept beside the list, waiting for the lock within the step's own bound when there are any
// (kAlarmListEndBoundMs). What the list still cannot take is kept beside it for the next start
// (AlarmDB_FlushPending). Answers the operator's message naming the recordings that could not be
// listed now (each traced); empty when every entry is listed.
std::string FlushPendingAlarmEntries();
// That message: its first line says what failed, the list's file and why (through a link, where it
// points) (`failure`, AlarmListNotWrittenText), its second which recordings it concerns and that
// they are kept in `keptIn` and listed at the next start, or (`keptIn` empty) given up, and why
// (`givenUp`: the kept file and why it could not be written).
std::string AlarmEntriesNotListedText(const std::string& failure,
                                      const std::vector<std::string>& recordings,
                                      const std::string& keptIn = {},
                                      const std::string& givenUp = {});
