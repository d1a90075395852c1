// Snapshots of the live picture: JPEG files named after the PC's local time.
#pragma once
#include <cstdint>
#include <string>
#include "core/Shared.h"
#include "platform/clock.h"

// "yymmddThhmmss" of the given time (no extension).
std::string SnapshotFileName(const plat::LocalTime& t);

// Saves a decoded picture (24-bit BGR, rows packed, bottom-up) as "<folder>/yymmddThhmmss.jpg".
// The folder gets a trailing separator when it has none (the caller's text changes).
// A snapshot in a second that already has one gets "_1", "_2", ... before ".jpg" instead of
// replacing the earlier file. Only the JPEG format (flag 1) is written. Returns 1 on
// success, 0 on failure (bad picture, folder missing or not writable); shows nothing.
// `fileError` (when given) receives the errno of a file that could not be made or written (0
// for any other failure).
int SaveSnapshotFile(std::string& folder, const std::uint8_t* picture, int width, int height,
                     int formatFlag, std::string* savedPath = nullptr, int* fileError = nullptr);
// The same in the settings' shared folder, whose text stays as it is (byte for byte, with or
// without a separator at its end).
int SaveSnapshotFile(SharedString& folder, const std::uint8_t* picture, int width, int height,
                     int formatFlag, std::string* savedPath = nullptr, int* fileError = nullptr);
// With a given time (tests).
int SaveSnapshotFileAt(std::string& folder, const std::uint8_t* picture, int width, int height,
                       int formatFlag, const plat::LocalTime& time,
                       std::string* savedPath = nullptr, int* fileError = nullptr);
// The message of a snapshot that failed: a full disk and the process's file-size limit are
// named as such (`fileError`, SaveSnapshotFile's), every other failure keeps the general
// message that asks for the snapshot folder to be checked.
std::string SnapshotFailedText(int fileError, const std::string& folder);

constexpr int kSnapshotFormatJpeg = 1;
constexpr int kSnapshotJpegQuality = 75;
