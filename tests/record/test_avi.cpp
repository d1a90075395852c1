// The AVI writers, read back by a small RIFF reader: headers, rates, sample numbers after a
// failed write, and the frames and paths they refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "platform/messages.h"
#include "record/AviWriter.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"

namespace {

// Builds a little-endian 32-bit value from the four bytes at `at`, starting with the highest byte
// so that each shift moves earlier bytes up. For example, bytes 01 02 03 04 give 0x04030201. The
// caller must keep at + 4 within s, because nothing here checks the length.
std::uint32_t U32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

// What the tests look at in an AVI file.
struct AviFile {
  // ok is true only when every chunk size fits inside its parent and every index entry matches its
  // chunk. When the walk stops early, the other fields keep whatever was filled in before the
  // stop.
  bool ok = false;
  std::uint32_t totalFrames = 0, width = 0, height = 0, flags = 0;
  std::string handler;
  std::uint32_t scale = 0, rate = 0, length = 0;
  std::string format;  // the strf block
  // Payloads of every 00db and 00dc chunk in file order, empty ones included. A zero-length sample
  // still counts, which is how the refused frame's number is seen.
  std::vector<std::string> samples;
  std::vector<std::uint32_t> indexFlags;
};

// Walks the chunks of a RIFF "AVI " file: every size checked against the file.
AviFile ReadAvi(const std::string& bytes) {
  AviFile a;
  // compare returns nonzero on a mismatch, so any wrong tag returns the default a with ok false.
  // The RIFF size covers everything after its own 8-byte id and size, so it must equal the file
  // length minus 8.
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "AVI ")) return a;
  if (U32(bytes, 4) + 8 != bytes.size()) return a;
  // Offset of the movi list's type code. The idx1 offsets are measured from here, so movi has to
  // be walked before idx1 for the check below to mean anything.
  std::size_t moviStart = 0;
  // Held in a std::function so the lambda can call itself for nested LIST chunks. Each call walks
  // [pos, end) and fails as soon as a chunk's declared size runs past end.
  std::function<bool(std::size_t, std::size_t)> walk = [&](std::size_t pos, std::size_t end) {
    while (pos + 8 <= end) {
      const std::string id = bytes.substr(pos, 4);
      const std::uint32_t size = U32(bytes, pos + 4);
      if (pos + 8 + size > end) return false;
      if (id == "LIST") {
        const std::string type = bytes.substr(pos + 8, 4);
        if (type == "movi") moviStart = pos + 8;
        // A LIST body starts with its 4-byte type, so its children span pos + 12 up to the LIST's
        // own end.
        if (!walk(pos + 12, pos + 8 + size)) return false;
      } else if (id == "avih") {
        // Body offsets 12, 16, 32 and 36 follow the AVI main header layout: flags, total frames,
        // width and height.
        a.flags = U32(bytes, pos + 8 + 12);
        a.totalFrames = U32(bytes, pos + 8 + 16);
        a.width = U32(bytes, pos + 8 + 32);
        a.height = U32(bytes, pos + 8 + 36);
      } else if (id == "strh") {
        // pos + 12 is body offset 4, the handler code after the stream type.
        a.handler = bytes.substr(pos + 12, 4);
        a.scale = U32(bytes, pos + 8 + 20);
        a.rate = U32(bytes, pos + 8 + 24);
        a.length = U32(bytes, pos + 8 + 32);
      } else if (id == "strf") {
        a.format = bytes.substr(pos + 8, size);
      } else if (id == "00db" || id == "00dc") {
        a.samples.push_back(bytes.substr(pos + 8, size));
      } else if (id == "idx1") {
        // Each idx1 entry is 16 bytes: chunk id, flags, offset and size. A trailing piece shorter
        // than 16 bytes is ignored.
        for (std::size_t e = pos + 8; e + 16 <= pos + 8 + size; e += 16) {
          a.indexFlags.push_back(U32(bytes, e + 4));
          // Each entry points at its sample's chunk within the movi list.
          if (bytes.substr(moviStart + U32(bytes, e + 8), 4) != bytes.substr(e, 4)) return false;
        }
      }
      // Chunk bodies are padded to an even length. A size of 13, for example, advances 8 + 13 + 1
      // = 22 bytes.
      pos += 8 + size + (size % 2);
    }
    return true;
  };
  a.ok = walk(12, bytes.size());
  return a;
}

// Each byte is i * seed cut to 8 bits, so different seeds give different contents of the same
// size. RowSize supplies the padded row length for the width and bit depth.
avi::Bitmap Picture(int w, int h, int bits = 24, std::uint8_t seed = 1) {
  avi::Bitmap b;
  b.width = w;
  b.height = h;
  b.bitsPerPixel = bits;
  b.pixels.resize(avi::Bitmap::RowSize(w, bits) * static_cast<std::size_t>(h));
  for (std::size_t i = 0; i < b.pixels.size(); ++i)
    b.pixels[i] = static_cast<std::uint8_t>(i * seed);
  return b;
}

TEST(AviMovieWriter, SamplesHeadersAndNumbersAfterAFailedWrite) {
  TempDir dir("avi");
  const std::string path = dir / "movie.avi";
  {
    avi::CAviMovieWriter w(path);
    EXPECT_EQ(w.AddBitmapFrame(Picture(64, 48)), avi::S_OK_);
    EXPECT_EQ(w.AddBitmapFrame(Picture(65, 48)), avi::E_FAIL_);  // larger than the first: refused
    EXPECT_EQ(w.AddBitmapFrame(Picture(64, 48, 24, 3)), avi::S_OK_);
    // The refused frame is still counted, so frames after it keep their numbers.
    EXPECT_EQ(w.FrameIndex(), 3);
  }
  const AviFile a = ReadAvi(TempDir::Read(path));
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.rate, 1u);
  EXPECT_EQ(a.scale, 1u);
  EXPECT_EQ(a.width, 64u);
  EXPECT_EQ(a.totalFrames, 3u);
  EXPECT_EQ(a.length, 3u);
  // 0x10 is the has-index flag of the AVI main header.
  EXPECT_EQ(a.flags & 0x10, 0x10u);
  ASSERT_EQ(a.samples.size(), 3u);
  // 64 * 48 * 3 = 9216. A 24-bit row of 192 bytes is already a multiple of 4, so there is no
  // padding.
  EXPECT_EQ(a.samples[0].size(), 64u * 48 * 3);
  EXPECT_TRUE(a.samples[1].empty());  // the refused frame keeps its number
  const avi::Bitmap third = Picture(64, 48, 24, 3);
  EXPECT_EQ(a.samples[2], std::string(third.pixels.begin(), third.pixels.end()));
  // A 40-byte strf is a bitmap info header with no colour table, and its width field sits at
  // offset 4.
  EXPECT_EQ(a.format.size(), 40u);
  EXPECT_EQ(U32(a.format, 4), 64u);
}

TEST(AviMovieWriter, PixelFrameLengths) {
  TempDir dir("avi");
  struct Case {
    int w, h, bits;
    std::size_t length;
  };
  // The expected lengths match w * h * bits / 8 in integer arithmetic: 640 * 480 * 3 = 921600, and
  // 3 * 3 * 12 / 8 = 13. The buffer is 8 bytes longer than needed.
  for (const Case& c : {Case{640, 480, 24, 921600}, Case{3, 3, 12, 13}}) {
    const std::string path = dir / ("px" + std::to_string(c.bits) + ".avi");
    std::vector<std::uint8_t> pixels(c.length + 8, 7);
    {
      avi::CAviMovieWriter w(path);
      EXPECT_EQ(w.AddPixelFrame(c.w, c.h, pixels.data(), c.bits), avi::S_OK_);
    }
    const AviFile a = ReadAvi(TempDir::Read(path));
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.samples.size(), 1u);
    EXPECT_EQ(a.samples[0].size(), c.length);
  }
}

TEST(AviMovieWriter, RefusalsShowOneMessageAndTouchNoFile) {
  TempDir dir("avi");
  MessageBoxRecorder boxes;
  // 8 bits: refused at the opening, with the message once.
  avi::CAviMovieWriter low(dir / "low.avi");
  avi::Bitmap grey = Picture(8, 8, 24);
  grey.bitsPerPixel = 8;
  EXPECT_EQ(low.AddBitmapFrame(grey), avi::E_FAIL_);
  // A valid 24-bit picture is also refused once the opening has failed. The message is still shown
  // only once.
  EXPECT_EQ(low.AddBitmapFrame(Picture(8, 8)), avi::E_FAIL_);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Error Occured While Rendering the Movie"});
  EXPECT_FALSE(TempDir::Read(dir / "low.avi").size());
  // A path of 260 characters never opens.
  avi::CAviMovieWriter longPath(dir.path() + "/" + std::string(260, 'x'));
  EXPECT_EQ(longPath.AddBitmapFrame(Picture(8, 8)), avi::E_FAIL_);
  // A path that never opened leaves the writer in state 0.
  EXPECT_EQ(longPath.State(), 0);
}

TEST(AviClipWriter, RatesSizesAndCancel) {
  // Rates are in hundredths of a frame per second, matching the scale of 100 checked below. A rate
  // of 0 gives 1, and 29.97 gives 2996, one below the rounded value.
  EXPECT_EQ(avi::ClipRate(0.0f), 1u);
  EXPECT_EQ(avi::ClipRate(12.5f), 1250u);
  EXPECT_EQ(avi::ClipRate(29.97f), 2996u);
  TempDir dir("clip");
  {
    avi::CAviClipWriter fixed(dir / "fixed.avi", 320, 240);
    // A frame of the wrong size is refused without making the writer not ok.
    EXPECT_FALSE(fixed.AddFrame(Picture(64, 48), 10.0f));
    EXPECT_TRUE(fixed.IsOk());
  }
  {
    avi::CAviClipWriter any(dir / "any.avi", -1, -1);
    EXPECT_TRUE(any.AddFrame(Picture(16, 8), 12.5f));
    // Once the first frame has fixed the size, a different height is refused. A 32-bit frame of
    // the same size is accepted, and its rate of 99 is ignored.
    EXPECT_FALSE(any.AddFrame(Picture(16, 9), 12.5f));
    EXPECT_TRUE(any.AddFrame(Picture(16, 8, 32), 99.0f));
    EXPECT_TRUE(any.IsOk());
  }
  const AviFile a = ReadAvi(TempDir::Read(dir / "any.avi"));
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.scale, 100u);
  EXPECT_EQ(a.rate, 1250u);  // the first frame's rate
  ASSERT_EQ(a.samples.size(), 2u);
  // Two samples are written because the refused frame leaves none. The first, a 24-bit picture, is
  // stored at 4 bytes per pixel: 16 * 8 * 4 = 512.
  EXPECT_EQ(a.samples[0].size(), 16u * 8 * 4);
  // 0x10 marks each entry as a key frame.
  EXPECT_EQ(a.indexFlags, (std::vector<std::uint32_t>{0x10, 0x10}));
  int asked = 0;
  // The callback chooses the codec. Cancel makes every AddFrame fail, and the callback is asked
  // only once, not on every frame.
  avi::CAviClipWriter cancelled(dir / "cancel.avi", -1, -1, [&] {
    ++asked;
    return avi::ClipCodec::Cancel;
  });
  EXPECT_FALSE(cancelled.AddFrame(Picture(8, 8), 5.0f));
  EXPECT_FALSE(cancelled.AddFrame(Picture(8, 8), 5.0f));
  EXPECT_FALSE(cancelled.IsOk());
  EXPECT_EQ(asked, 1);
}

TEST(AviClipWriter, MotionJpegSamplesAreJpegs) {
  TempDir dir("clip");
  {
    avi::CAviClipWriter w(dir / "mjpg.avi", -1, -1, [] { return avi::ClipCodec::MotionJpeg; });
    EXPECT_TRUE(w.AddFrame(Picture(32, 16), 25.0f));
  }
  const AviFile a = ReadAvi(TempDir::Read(dir / "mjpg.avi"));
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.handler, "MJPG");
  ASSERT_EQ(a.samples.size(), 1u);
  // Each motion JPEG sample starts with the JPEG start-of-image marker.
  EXPECT_EQ(a.samples[0].substr(0, 2), "\xFF\xD8");
}

TEST(BitmapToDib, ColourTablesAndRows) {
  struct Case {
    int bits, width;
    std::size_t colourBytes, rowBytes;
  };
  // 8 bits carry a 256-entry colour table of 4-byte entries, 1024 bytes, and 3-byte rows padded to
  // 4. 24-bit rows of 9 bytes pad to 12, and 32-bit rows are exactly 12.
  for (const Case& c : {Case{8, 3, 1024, 4}, Case{32, 3, 0, 12}, Case{24, 3, 0, 12}}) {
    avi::PackedDib dib;
    ASSERT_TRUE(avi::BitmapToDib(Picture(c.width, 2), c.bits, dib));
    EXPECT_EQ(dib.headerAndColours, 40u + c.colourBytes);
    EXPECT_EQ(dib.imageSize, c.rowBytes * 2);
    EXPECT_EQ(dib.bytes.size(), 40u + c.colourBytes + c.rowBytes * 2);
  }
  avi::PackedDib dib;
  // A width of zero is refused.
  EXPECT_FALSE(avi::BitmapToDib(Picture(0, 2), 32, dib));
}

}  // namespace
