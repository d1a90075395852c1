/*
 * Maps bytes to characters one to one: bytes 80..9F go through kHigh, and every other byte is the
 * character of the same number. Decode never fails. Encode, FirstUnencodable and FirstUnstorable
 * all rest on ByteOf, which reverses the table by searching it. Check runs FirstUnstorable before
 * the length test.
 */
#include "ui/TextCodec.h"

#include <array>

namespace ui::text {
namespace {

// Bytes 80..9F of the code page; the rest of the bytes are the characters of the same number.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// The byte of character `c`, or -1.
int ByteOf(char16_t c) {
  // A character in 80..9F is not taken as its own byte here; it gets a byte only if the table
  // holds it, at 0x80 plus its index.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == c) return static_cast<int>(0x80 + i);
  }
  return -1;
}

}  // namespace

QString Decode(std::string_view bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // The ternary keeps every byte to exactly one character, so a decoded field's length in
    // characters equals its length in bytes.
    out.append(QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t{b}));
  }
  return out;
}

int FirstUnencodable(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (ByteOf(text[i].unicode()) < 0) return static_cast<int>(i);
  }
  return -1;
}

int FirstUnstorable(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    // DEL and 80..9F are refused even when ByteOf would give them a byte, so pasted C1 controls
    // cannot be stored.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || ByteOf(c) < 0) return static_cast<int>(i);
  }
  return -1;
}

std::optional<std::string> Encode(const QString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar c : text) {
    const int b = ByteOf(c.unicode());
    // A single unmappable character fails the whole text, so no partly encoded string is ever
    // returned.
    if (b < 0) return std::nullopt;
    out.push_back(static_cast<char>(b));
  }
  return out;
}

Fit Check(const QString& text, int maxBytes) {
  // The storability test runs first, so a 300-character text holding a tab gives NotInCodePage,
  // not TooLong.
  if (FirstUnstorable(text) >= 0) return Fit::NotInCodePage;
  // One byte a character: the length in characters is the length in bytes.
  if (maxBytes > 0 && text.size() > maxBytes) return Fit::TooLong;
  return Fit::Ok;
}

std::string FitMessage(Fit fit, int maxBytes) {
  switch (fit) {
    case Fit::TooLong:
      return "Enter no more than " + std::to_string(maxBytes) + " characters.";
    case Fit::NotInCodePage:
      return "The text holds a character that the recorder cannot store. Use Western European "
             "letters, digits and signs only.";
    case Fit::Ok:
      break;
  }
  return {};
}

}  // namespace ui::text
