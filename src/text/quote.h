// Quoting of user-supplied text in messages.
#ifndef MIRELIGHT_TEXT_QUOTE_H_
#define MIRELIGHT_TEXT_QUOTE_H_

#include <string>
#include <string_view>

namespace mirelight {

// `text` between double quotes: `"` and `\` get a backslash; bell, backspace,
// form feed, newline, carriage return, tab and vertical tab become \a \b \f
// \n \r \t \v; other bytes below 0x20, 0x7F and every byte that is not part
// of well-formed UTF-8 become \x and two lower-case hex digits; any other
// non-printable character becomes \u with four or \U with eight lower-case
// hex digits; everything else stands as it is. "" for the empty text.
std::string quoteText(std::string_view text);

// True when `text` can stand between backquotes unchanged: it holds no
// backquote, no byte below 0x20 other than tab, no 0x7F, no byte outside
// well-formed UTF-8 and no U+FEFF.
bool canBackquote(std::string_view text);

}  // namespace mirelight

#endif  // MIRELIGHT_TEXT_QUOTE_H_
