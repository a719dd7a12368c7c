#pragma once

#include <string>
#include <string_view>
#include <vector>

// Quoting of words inside command-line messages. Operators copy these words
// back into a shell, so every byte that would not show plainly (controls,
// invalid UTF-8, invisible separators) is written as an escape.
namespace vemra::cli {

/// `s` in double quotes with backslash escapes: \" and \\, \a \b \f \n \r
/// \t \v, \xHH for other control bytes and for bytes that are not valid
/// UTF-8, \uHHHH or \UHHHHHHHH for other characters that do not print.
/// Printable characters stay as they are.
std::string QuoteString(std::string_view s);

/// The first character of `s` (not empty) in single quotes, escaped like
/// QuoteString, with \' instead of \"; a byte that does not start valid
/// UTF-8 is written \xHH.
std::string QuoteFirstChar(std::string_view s);

/// The words in square brackets, separated by one blank, each in
/// back-quotes, or in double quotes (QuoteString) when it holds a
/// back-quote, a control character other than tab or invalid UTF-8:
/// {"a", "b"} -> [`a` `b`].
std::string QuoteWordList(const std::vector<std::string>& words);

}  // namespace vemra::cli
