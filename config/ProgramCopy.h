// Copying the client into another folder: the program folder's own files, each through a
// temporary file and a rename with its mode kept, and the copy's Setting.ini pointed at the
// new folder.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The folder of the pictures.
inline constexpr const char* kPictureFolder = "BMP";

// The files to copy, relative to the program folder ('/' separated): the program,
// CtrlFile.ini and alarm.wav always; the disc library, Setting.ini, AlarmData.dat and the
// player when the folder holds them; then every file of BMP/ and its sub-folders.
std::vector<std::string> ProgramCopyList(const std::string& sourceFolder);
// Copies one file: written to a temporary file of its own beside `to`
// ("<to>.tmp-<host>-<pid namespace>-<pid>-XXXXXX", plat::TemporaryStem) with the source's mode,
// then renamed over `to`. The destination's folder is held from the
// start: a folder moved during the copy gets the file under its name where it went.
// False (the destination untouched) when the source cannot be read or the copy not written.
bool CopyProgramFile(const std::string& from, const std::string& to);
// Copies the source's Setting.ini (`from`) into `folder` as CopyProgramFile does, with the keys
// WriteCopySettings writes set in it by the same write: the copy's settings name the copy's
// folders from the start, whatever mode the source gives the file. False (the destination
// untouched) when the source cannot be read (or is larger than kMaxCopiedSettingsSize) or the copy
// not written.
inline constexpr std::size_t kMaxCopiedSettingsSize = 16u << 20;
bool CopyProgramSettings(const std::string& from, const std::string& folder);
// Whether two paths name the same existing folder.
bool IsSameFolder(const std::string& a, const std::string& b);
// "Record Path" and "Snapshot Path" := the folder, "Trigger Wav Path" := folder + "alarm.wav",
// in section "Ovistra" of folder + "Setting.ini" (for a copy whose source has none, or whose copy
// of it failed; a file there that the process may not write is not replaced).
bool WriteCopySettings(const std::string& folder);
// The folder with a trailing "/".
std::string WithTrailingSlash(const std::string& folder);
