/*
 * Serialises frame records and appends frames to an already-open FILE. Each Append writes the
 * 40-byte record, the frame bytes and the record again, counts the frame and keeps its time in
 * seconds. Every tenth frame, and on destruction, RewriteHeader overwrites the 80-byte header with
 * that count and time, then seeks back to the end. WriteFrame and WriteFrameNow only fill a
 * FrameRecord before Append, with index set to the number of frames written so far, so the first
 * frame is 0. ReadFrameRecord reverses WriteFrameRecord.
 */
#include "core/FrameFile.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "platform/clock.h"

using namespace plat;

void WriteFrameRecord(const FrameRecord& r, std::uint8_t* out) {
  ByteWriter w(out, kFrameRecordSize);
  w.U32(r.index);
  w.U32(r.timeMs);
  w.U32(r.length);
  w.U32(kFrameRecordMagic);
  w.Bytes(r.bytes, sizeof r.bytes);
  w.Zero(5);  // bytes 19..23 are not set
  for (DWORD v : r.values) w.U32(v);
}

// Parses into a local copy, so r is left unchanged when the size is short, the reader reports a
// failure, or the magic at offset 12 differs.
bool ReadFrameRecord(const std::uint8_t* in, std::size_t size, FrameRecord& r) {
  if (in == nullptr || size < kFrameRecordSize) return false;
  ByteReader rd(in, kFrameRecordSize);
  FrameRecord f;
  DWORD magic = 0;
  rd.U32(f.index);
  rd.U32(f.timeMs);
  rd.U32(f.length);
  rd.U32(magic);
  rd.Bytes(f.bytes, sizeof f.bytes);
  rd.Skip(5);
  for (DWORD& v : f.values) rd.U32(v);
  if (!rd.Ok() || magic != kFrameRecordMagic) return false;
  r = f;
  return true;
}

// The three int arguments are ignored, and no file is opened here.
CFrameFileWriter::CFrameFileWriter(const std::string& fileName, int, int, int)
    : m_strFileName(fileName) {}

CFrameFileWriter::~CFrameFileWriter() {
  if (m_file != nullptr) {
    RewriteHeader();
    std::fclose(m_file);
  }
}

// Every header byte other than the count at offset 0 and the seconds at offset 8 is written as
// zero. Seeking back to the end keeps later appends after the last frame.
void CFrameFileWriter::RewriteHeader() {
  std::uint8_t header[kFrameFileHeaderSize] = {};
  ByteWriter w(header, sizeof header);
  w.U32At(0, m_dwFrames);
  w.U32At(8, m_dwLastSeconds);
  std::fseek(m_file, 0, SEEK_SET);
  std::fwrite(header, 1, sizeof header, m_file);
  std::fseek(m_file, 0, SEEK_END);
}

int CFrameFileWriter::Append(const FrameRecord& r, const std::uint8_t* frame) {
  // A null frame is accepted only with length 0. A failed write returns 0 without counting the
  // frame, but any bytes already written stay in the file.
  if (m_file == nullptr || (frame == nullptr && r.length != 0)) return 0;
  std::uint8_t rec[kFrameRecordSize];
  WriteFrameRecord(r, rec);
  if (std::fwrite(rec, 1, sizeof rec, m_file) != sizeof rec ||
      std::fwrite(frame, 1, r.length, m_file) != r.length ||
      std::fwrite(rec, 1, sizeof rec, m_file) != sizeof rec) {
    return 0;
  }
  ++m_dwFrames;
  // For example, timeMs 12345 stores 12.
  m_dwLastSeconds = r.timeMs / 1000;
  // The header on disk is refreshed only at frames 10, 20, 30 and so on, and otherwise holds the
  // count from the last refresh.
  if (m_dwFrames % 10 == 0) RewriteHeader();
  return 1;
}

int CFrameFileWriter::WriteFrame(DWORD timeMs, const std::uint8_t* frame, DWORD length,
                                 std::uint8_t b0, std::uint8_t b1, std::uint8_t b2,
                                 const DWORD (&values)[4]) {
  FrameRecord r;
  r.index = m_dwFrames;
  r.timeMs = timeMs;
  r.length = length;
  r.bytes[0] = b0;
  r.bytes[1] = b1;
  r.bytes[2] = b2;
  std::copy(values, values + 4, r.values);
  return Append(r, frame);
}

int CFrameFileWriter::WriteFrameNow(const std::uint8_t* frame, DWORD length, std::uint8_t b0,
                                    std::uint8_t b2) {
  // bytes[1] stays 0 in this record.
  FrameRecord r;
  r.index = m_dwFrames;
  r.timeMs = GetTickCount();
  r.length = length;
  r.bytes[0] = b0;
  r.bytes[2] = b2;
  const LocalTime t = GetLocalTime();
  const WORD st[8] = {static_cast<WORD>(t.year),      static_cast<WORD>(t.month),
                      static_cast<WORD>(t.dayOfWeek), static_cast<WORD>(t.day),
                      static_cast<WORD>(t.hour),      static_cast<WORD>(t.minute),
                      static_cast<WORD>(t.second),    static_cast<WORD>(t.milliseconds)};
  // The eight 16-bit values take the place of the four 32-bit ones, in file order.
  std::uint8_t packed[sizeof st];
  ByteWriter w(packed, sizeof packed);
  for (WORD v : st) w.U16(v);
  // Reading the packed bytes back as DWORDs with the same byte encoding lets the U32 writes in
  // WriteFrameRecord lay down the 16 bytes that U16 produced.
  ByteReader rd(packed, sizeof packed);
  for (DWORD& v : r.values) rd.U32(v);
  return Append(r, frame);
}
