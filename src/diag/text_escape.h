// Text from settings files made safe to print: on a terminal, and inside a
// JSON string. Both keep valid UTF-8 and show every other byte as an escape.
#pragma once

#include <string>
#include <string_view>

// `text` fit for a message: a backslash, control bytes and bytes that are
// not valid UTF-8 are written as escapes ("\\", "\r", "\t", "\x01"), and so
// are the characters a terminal acts on or reorders by: the C1 controls
// U+0080-U+009F and the bidi controls (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069), and the line and paragraph separators
// U+2028 and U+2029, as "\u009b". So a text of the file or the command line
// is seen rather than acted on by the terminal, and stays on one line.
std::string ShownText(std::string_view text);

// Whether ShownText shows `text` as it is, backslashes aside: valid UTF-8
// without a control character (C0, DEL, C1), bidi control or line or
// paragraph separator. A name that fails it cannot be shown, or handed on
// through JSON, as the name it is.
bool IsPrintableText(std::string_view text);

// `text` as the inside of a JSON string: quote, backslash and control bytes
// escaped, and the characters ShownText escapes as \u; a byte that is not
// part of valid UTF-8 written as \u00XX (the code point of the same number),
// so the output is always valid UTF-8.
std::string JsonEscaped(std::string_view text);
