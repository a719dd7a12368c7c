#include "internal/cli/suggest.h"

#include <algorithm>
#include <numeric>

#include "internal/text/utf8.h"

namespace vemra::cli {

namespace {

constexpr size_t kMaxSuggestionDistance = 2;

// The characters of the lower-cased text; an invalid byte stands for
// itself, kept apart from every valid character.
std::vector<char32_t> lowerChars(std::string_view s) {
  std::string lower = text::ToLower(s);
  std::vector<char32_t> out;
  for (size_t i = 0; i < lower.size();) {
    text::Rune r = text::DecodeRune(lower, i);
    out.push_back(r.cp == text::Rune::kInvalid
                      ? 0x80000000u | static_cast<unsigned char>(lower[i])
                      : r.cp);
    i += r.len;
  }
  return out;
}

}  // namespace

size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<char32_t> x = lowerChars(a);
  std::vector<char32_t> y = lowerChars(b);
  // One row of the classic table: row[j] is the distance between the
  // first i characters of x and the first j characters of y.
  std::vector<size_t> row(y.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      size_t above = row[j];
      size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[y.size()];
}

std::vector<std::string> SuggestionsFor(const Command& parent,
                                        std::string_view word) {
  std::string lowerWord = text::ToLower(word);
  std::vector<std::string> out;
  for (const Command& c : parent.children) {
    // `help` is the facility's own and is not a command anyone mistypes
    // for; listing it would only add noise.
    if (c.name == "help") continue;
    bool near = EditDistance(word, c.name) <= kMaxSuggestionDistance;
    bool prefix = text::ToLower(c.name).starts_with(lowerWord);
    if (near || prefix) out.push_back(c.name);
  }
  return out;
}

}  // namespace vemra::cli
