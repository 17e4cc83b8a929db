// Terminal safety: text from a log never drives the terminal it is shown on.
//
// Log lines carry text from whoever talked to the service: a user agent, a
// form field, a file name. An escape sequence in them could set the
// terminal's title, clear the screen, move the cursor over lines already
// shown, write the clipboard (OSC 52) or make a link that shows one address
// and opens another (OSC 8). Only colour codes pass; every other escape
// byte, and every C1 control character, is shown as visible text.
#ifndef MIRELIGHT_TEXT_TERMINAL_H_
#define MIRELIGHT_TEXT_TERMINAL_H_

#include <string>
#include <string_view>

namespace mirelight {

// The bytes that appendTerminalSafe may change: the escape byte, and 0xC2,
// the lead byte of the C1 controls in UTF-8.
inline constexpr char kEscapeByte = '\x1b';
inline constexpr char kC1LeadByte = '\xc2';

// True when `text` holds kEscapeByte or kC1LeadByte. When false,
// appendTerminalSafe copies `text` unchanged.
bool mayDriveTerminal(std::string_view text);

// Appends `text` to `out` as it is safe to show on a terminal:
// - an escape byte that begins a colour code (an SGR sequence: ESC, "[",
//   zero or more of "0123456789;:", then "m") is kept with its whole
//   sequence;
// - every other escape byte is written as the two characters "^[", and what
//   follows it is ordinary text: ESC "]0;t" gives "^[]0;t";
// - a C1 control character U+0080 to U+009F (the bytes C2 80 to C2 9F),
//   which some terminals obey like its escape form, is written as "^[" and
//   its 7-bit twin, the code point minus 0x40: U+009B gives "^[[", U+0080
//   "^[@".
// Every other byte is copied: tab, CR, NUL, BEL and the other C0 controls,
// U+00A0 and up, and bytes that are not UTF-8, a lone 0x9B included.
void appendTerminalSafe(std::string_view text, std::string& out);

// Applies appendTerminalSafe to text[from, end) of `text`, in place. Needs
// no storage but the room of `text`, which may grow to three times the
// bytes from `from`, and is kept.
void makeTerminalSafe(std::string& text, size_t from);

}  // namespace mirelight

#endif  // MIRELIGHT_TEXT_TERMINAL_H_
