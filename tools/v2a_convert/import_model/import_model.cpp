/*
 * Parses dye colours and filters decoded animations by name. AnimationFilter::next drains its
 * sources in order and tests each name with name_matches. The current source and the names already
 * returned persist between calls, so a filter makes one pass.
 */
#include "import_model/import_model.hpp"

namespace v2a_convert::import_model {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::expected<std::array<std::uint8_t, 3>, Error> parse_dye(std::string_view text) {
  const auto invalid = [] { return std::unexpected(Error("Invalid dye color")); };
  if (text.size() != 7 || text[0] != '#') return invalid();
  for (char c : text.substr(1)) {
    if (static_cast<unsigned char>(c) >= 0x80) return invalid();
  }
  std::array<std::uint8_t, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    const char hi = text[1 + 2 * i], lo = text[2 + 2 * i];
    const int low = hex_digit(lo);
    // A '+' in the high place counts as zero, so the pair +f gives 15.
    const int high = hi == '+' ? 0 : hex_digit(hi);
    if (high < 0 || low < 0) return invalid();
    rgb[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return rgb;
}

bool name_matches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  bool starred = false;
  std::size_t star_p = 0, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starred = true;
      star_p = p;
      star_n = n;
      ++p;
    } else if (starred) {
      // On a mismatch the latest star takes one more character and matching resumes just after it.
      // With a*c against abcc, c first pairs with the third character, then the retry pairs it
      // with the fourth and the match succeeds.
      n = ++star_n;
      p = star_p + 1;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

AnimationFilter::AnimationFilter(std::vector<granny::Animations> sources, std::vector<std::string> patterns,
                                 bool first_of_each_name)
    : sources_(std::move(sources)), patterns_(std::move(patterns)), first_of_each_name_(first_of_each_name) {}

std::optional<std::expected<value::Value, Error>> AnimationFilter::next() {
  while (current_ < sources_.size()) {
    auto item = sources_[current_].next();
    if (!item) {
      ++current_;
      continue;
    }
    // A decode error goes out untested by the patterns, and the next call continues with the same
    // source.
    if (!*item) return item;
    const std::string* text = (**item)["Name"].as_string();
    const std::string_view name = text != nullptr ? std::string_view(*text) : std::string_view();
    if (!patterns_.empty()) {
      bool matched = false;
      for (const std::string& pattern : patterns_) matched = matched || name_matches(pattern, name);
      if (!matched) continue;
    }
    // Names are recorded only after the pattern test, so a rejected animation does not use up its
    // name. Animations without a name share the empty one.
    if (first_of_each_name_ && !seen_.emplace(name).second) continue;
    return item;
  }
  return std::nullopt;
}

}  // namespace v2a_convert::import_model
