#include <gtest/gtest.h>

#include <string>

#include "ui/TextCodec.h"

namespace {

using ui::text::Check;
using ui::text::Decode;
using ui::text::Encode;
using ui::text::Fit;

TEST(TextCodec, EveryByteDecodesToOneCharacterAndEncodesBack) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const QString text = Decode(all);
  ASSERT_EQ(text.size(), 256);
  const auto back = Encode(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, all);
}

TEST(TextCodec, WesternTextsAreTheirCodePageBytes) {
  EXPECT_EQ(Decode("caf\xe9"), QString::fromUtf8("caf\xc3\xa9"));
  EXPECT_EQ(Decode("\x80"), QString(QChar(0x20AC)));  // the euro sign
  EXPECT_EQ(*Encode(QString::fromUtf8("\xe2\x82\xac\xc3\xa9")), "\x80\xe9");
}

TEST(TextCodec, CharactersOutsideTheCodePageAreRefused) {
  const QString cases[] = {
      QString::fromUtf8("\xe6\x97\xa5"),       // a CJK character
      QString(QChar(0x0080)),                  // a control character the code page gives a sign
      QString::fromUtf8("a\xf0\x9f\x98\x80"),  // a character outside the BMP
  };
  for (const QString& text : cases) {
    EXPECT_FALSE(Encode(text).has_value()) << text.toStdString();
    EXPECT_EQ(Check(text, 0), Fit::NotInCodePage);
  }
}

// A single-line field takes no control character: a pasted line break or tab would reach the
// recorder, a NUL would end the text there. The codec itself still maps them byte for byte.
TEST(TextCodec, ControlCharactersAreRefusedInASingleLineField) {
  const QString cases[] = {
      QStringLiteral("a\nb"), QStringLiteral("a\r"),
      QStringLiteral("\tb"),  QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
      QString(QChar(0x1B)),   QString(QChar(0x7F)),
      QString(QChar(0x81)),   QString(QChar(0x9D))};
  for (const QString& text : cases) {
    EXPECT_EQ(Check(text, 0), Fit::NotInCodePage) << text.toStdString();
    EXPECT_TRUE(Encode(text).has_value());
  }
  EXPECT_EQ(ui::text::FirstUnstorable(QStringLiteral("ab\tc")), 2);
  EXPECT_EQ(Check(QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac~"), 0), Fit::Ok);
}

TEST(TextCodec, LimitCountsBytesOfTheCodePage) {
  const QString e31 = QString(31, QChar(0xE9));  // 31 x "é": 31 bytes
  EXPECT_EQ(Check(e31, 31), Fit::Ok);
  EXPECT_EQ(Check(e31 + "a", 31), Fit::TooLong);
  EXPECT_EQ(Check(e31 + "a", 0), Fit::Ok);
}

}  // namespace
