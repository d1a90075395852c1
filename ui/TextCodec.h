#pragma once
// The one text codec for recorder and file texts.
//
// A recorder's configuration sections and the address book (IPRecord.dat) hold texts as
// fixed byte fields with no encoding of their own. They are shown and edited through the
// Windows-1252 code page, completed as web browsers complete it: the five bytes the code page
// leaves unassigned (81, 8D, 8F, 90, 9D) stand for the control characters of the same number.
// So every byte decodes to exactly one character and every such character encodes back to its
// byte: a text nobody edited goes back byte for byte, and a field's size in bytes is its size
// in characters. UTF-8 would turn any byte sequence that is not UTF-8 into U+FFFD (three bytes
// on the way back) and make a field's character limit depend on the text.
//
// The program's own texts (the string table, messages) are not recorder texts and stay UTF-8.

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace ui::text {

// The characters of the bytes, one character a byte.
QString Decode(std::string_view bytes);

// The bytes of `text`; nullopt when a character has no byte in the code page.
std::optional<std::string> Encode(const QString& text);

// The first character of `text` that has no byte in the code page, or -1.
int FirstUnencodable(const QString& text);

// The first character of `text` that a single-line text field cannot store, or -1: one with
// no byte in the code page, or a control character (a line break, a tab, a NUL, which would
// end the text there, DEL, and the C1 controls the completed code page gives a byte). Such
// characters come only from pasting; a stored text that holds them goes back as it was read
// as long as nobody edits it.
int FirstUnstorable(const QString& text);

enum class Fit { Ok, TooLong, NotInCodePage };

// Whether `text`, typed into a single-line field, can be stored in a field that takes at most
// `maxBytes` bytes of text (the NUL of a terminated field not counted; 0: no limit). A control
// character is refused as a character the field cannot store.
Fit Check(const QString& text, int maxBytes);

// The operator's message for a text that does not fit (`fit` != Ok).
std::string FitMessage(Fit fit, int maxBytes);

}  // namespace ui::text
