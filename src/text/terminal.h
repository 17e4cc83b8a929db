// Terminal safety: text from a log never drives the terminal it is shown on.
//
// Log lines carry text from whoever talked to the service: a user agent, a
// form field, a file name. An escape sequence in them could set the
// terminal's title, clear the screen, move the cursor over lines already
// shown, write the clipboard (OSC 52) or make a link that shows one address
// and opens another (OSC 8). A bare control character does as much: a
// carriage return or a backspace sends the cursor back, so that the rest of
// the line overwrites what came before ("ERROR disk failed\rINFO all good"
// reads "INFO all good"); form feed and vertical tab move it down, SO
// switches many terminals to line drawing, BEL rings. And a colour that a
// line opens and never closes colours every later line and the shell's
// prompt after the run; with black on black or ESC[8m it hides them. So
// only colour codes pass, every other control character is shown as
// visible text, and a colour left open is closed where its line ends.
#ifndef MIRELIGHT_TEXT_TERMINAL_H_
#define MIRELIGHT_TEXT_TERMINAL_H_

#include <string>
#include <string_view>

namespace mirelight {

inline constexpr char kEscapeByte = '\x1b';
inline constexpr char kDeleteByte = '\x7f';
// The lead byte of the C1 controls in UTF-8.
inline constexpr char kC1LeadByte = '\xc2';

// True when `text` holds a byte that appendTerminalSafe may change: a
// control character other than tab and line feed (the escape byte
// included), DEL, or 0xC2. When false, appendTerminalSafe copies `text`
// unchanged.
bool mayDriveTerminal(std::string_view text);

// Appends `text`, one output line without its final line feed, to `out` as
// it is safe to show on a terminal:
// - an escape byte that begins a colour code (an SGR sequence: ESC, "[",
//   zero or more of "0123456789;:", then "m") is kept with its whole
//   sequence;
// - every other control character but tab and line feed, the bytes 0x00 to
//   0x1F and DEL (0x7F), is written in caret notation: "^" and the byte
//   XOR 0x40, so CR gives "^M", BS "^H", NUL "^@", DEL "^?", and an escape
//   byte that begins no colour code "^[", after which its sequence is
//   ordinary text (ESC "]0;t" gives "^[]0;t");
// - a C1 control character U+0080 to U+009F (the bytes C2 80 to C2 9F),
//   which some terminals obey like its escape form, is written as "^[" and
//   its 7-bit twin, the code point minus 0x40: U+009B gives "^[[", U+0080
//   "^[@";
// - when the last colour code kept is not a reset, one reset code
//   "\x1b[0m" is added at the end. A reset is a colour code whose
//   parameters are only "0" digits and ";" separators, or none: ESC "[m",
//   ESC "[0m", ESC "[00;0m", ESC "[;m"; ESC "[0;31m" sets red.
// Every other byte is copied: tab, the line feeds between the lines of a
// re-formatted JSON value (a line as read holds none), U+00A0 and up, and
// bytes that are not UTF-8, a lone 0x9B included.
void appendTerminalSafe(std::string_view text, std::string& out);

// Applies appendTerminalSafe to text[from, end) of `text`, in place. Needs
// no storage but the room of `text`, which may grow to three times the
// bytes from `from` and a reset code more, and is kept.
void makeTerminalSafe(std::string& text, size_t from);

// makeTerminalSafe for text whose only control characters are tab, line
// feed and the escape bytes of colour codes, the last of which is a reset,
// as the JSON writer's output is: there only DEL and the C1 controls
// change, and they are found with memchr instead of stopping at every
// colour code. On the json_heavy corpus, where one line in 15 holds DEL
// or a C1 control and some 50 colour codes, -j took 267 instructions a line
// less with it than with makeTerminalSafe, 13,086 -> 12,819 (-2.0 %;
// callgrind, AMD EPYC, side by side). The checked build checks the result
// against makeTerminalSafe's.
void showDeleteAndC1(std::string& text, size_t from);

}  // namespace mirelight

#endif  // MIRELIGHT_TEXT_TERMINAL_H_
