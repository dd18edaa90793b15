#include "bounded_toml/bounded_toml.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace bounded_toml {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A byte of a bare key: anything that does not end one (the parser refuses what TOML does not allow).
bool is_bare_key_byte(char c) {
  return !is_blank(c) && c != '\n' && c != '.' && c != '=' && c != '"' && c != '\'' && c != '[' && c != ']' &&
         c != '{' && c != '}' && c != ',' && c != '#';
}

// A byte of a number, a boolean or a date and time.
bool is_scalar_byte(char c) {
  return !is_blank(c) && c != '\n' && c != ',' && c != ']' && c != '}' && c != '#' && c != '[' && c != '{' &&
         c != '"' && c != '\'' && c != '=';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A local date ("1979-05-27"), which may be followed by a space and a time.
bool is_date(std::string_view token) {
  return token.size() == 10 && token[4] == '-' && token[7] == '-' &&
         std::all_of(token.begin(), token.end(), [](char c) { return is_digit(c) || c == '-'; });
}

// Walks the text once with a stack of the open arrays and inline tables. Each depth is that of a node of
// the document's tree: the root is 0, a table header of n parts opens a table at n (an array of tables at
// n + 1, its table inside the array), a key of n parts puts its value n below its table, and an element
// is one below its array. Where the text is no TOML the walk goes on at the next line, so that nothing
// after a fault escapes the check; the parser then reports the fault itself.
class Walk {
 public:
  explicit Walk(std::string_view text) : s_(text) {}

  std::optional<NestingFault> run() {
    if (s_.starts_with("\xEF\xBB\xBF")) i_ = 3;
    std::size_t table = 0;  // the depth of the table the following keys belong to
    while (i_ < s_.size() && !fault_) {
      skip_blank();
      if (i_ >= s_.size()) break;
      const char c = s_[i_];
      if (c == '\n') {
        ++i_;
      } else if (c == '#') {
        skip_line();
      } else if (c == '[') {
        const std::size_t at = i_;
        const bool array = i_ + 1 < s_.size() && s_[i_ + 1] == '[';
        i_ += array ? 2 : 1;
        std::size_t parts = 0;
        if (key(parts)) {
          table = parts + (array ? 1 : 0);
          check(table, parts, at);
        }
        skip_line();
      } else {
        const std::size_t at = i_;
        std::size_t parts = 0;
        if (key(parts) && take('=')) {
          const std::size_t depth = table + parts;
          if (check(depth, parts, at)) value(depth);
        }
        skip_line();
      }
    }
    return fault_;
  }

 private:
  struct Open {
    bool table;         // an inline table, else an array
    std::size_t depth;  // of the array or table itself
  };

  // False (with the fault set) when `depth` passes the bound.
  bool check(std::size_t depth, std::size_t parts, std::size_t at) {
    if (fault_ || depth <= kMaxDepth) return !fault_;
    std::size_t line = 1, column = 1;
    for (std::size_t k = 0; k < at; ++k) {
      if (s_[k] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    std::string description = parts > kMaxDepth ? fmt::format("a key of {} parts; ", parts) : std::string("keys ");
    description += parts > kMaxDepth ? fmt::format("at most {} levels of nesting are read", kMaxDepth)
                                     : fmt::format("and values nested deeper than {} levels", kMaxDepth);
    fault_ = NestingFault{std::move(description), line, column};
    return false;
  }

  void skip_blank() {
    while (i_ < s_.size() && is_blank(s_[i_])) ++i_;
  }
  // Blanks, line ends and comments, between the parts of an array or an inline table.
  void skip_space() {
    for (;;) {
      skip_blank();
      if (i_ < s_.size() && s_[i_] == '\n') {
        ++i_;
      } else if (i_ < s_.size() && s_[i_] == '#') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else {
        return;
      }
    }
  }
  // To the start of the next line.
  void skip_line() {
    while (i_ < s_.size() && s_[i_] != '\n') ++i_;
    if (i_ < s_.size()) ++i_;
  }
  bool take(char c) {
    skip_blank();
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }

  // A string of one line from its opening quote: a basic string ("...", with escapes) or a literal one.
  bool line_string() {
    const char quote = s_[i_++];
    while (i_ < s_.size() && s_[i_] != '\n') {
      const char c = s_[i_++];
      if (c == quote) return true;
      if (c == '\\' && quote == '"' && i_ < s_.size() && s_[i_] != '\n') ++i_;
    }
    return false;
  }
  // A string of several lines from its opening quotes; up to two more quotes close it with its last bytes.
  bool block_string() {
    const char quote = s_[i_];
    const std::string_view delimiter = quote == '"' ? "\"\"\"" : "'''";
    i_ += 3;
    while (i_ < s_.size()) {
      if (s_.substr(i_).starts_with(delimiter)) {
        i_ += 3;
        for (int extra = 0; extra < 2 && i_ < s_.size() && s_[i_] == quote; ++extra) ++i_;
        return true;
      }
      if (s_[i_] == '\\' && quote == '"') ++i_;
      ++i_;
    }
    return false;
  }

  // A dotted key; `parts` receives the number of its parts.
  bool key(std::size_t& parts) {
    parts = 0;
    for (;;) {
      skip_blank();
      if (i_ >= s_.size()) return false;
      const char c = s_[i_];
      if (c == '"' || c == '\'') {
        if (!line_string()) return false;
      } else {
        const std::size_t start = i_;
        while (i_ < s_.size() && is_bare_key_byte(s_[i_])) ++i_;
        if (i_ == start) return false;
      }
      ++parts;
      skip_blank();
      if (i_ >= s_.size() || s_[i_] != '.') return true;
      ++i_;
    }
  }

  // One value at `depth`, with everything inside it.
  void value(std::size_t depth) {
    std::vector<Open> open;
    if (!start_value(depth, open)) return;
    while (!open.empty() && !fault_) {
      skip_space();
      if (i_ >= s_.size()) return;
      const char c = s_[i_];
      const Open inside = open.back();
      if (c == ',') {
        ++i_;
      } else if (c == (inside.table ? '}' : ']')) {
        ++i_;
        open.pop_back();
      } else if (inside.table) {
        const std::size_t at = i_;
        std::size_t parts = 0;
        if (!key(parts) || !take('=')) return;
        if (!check(inside.depth + parts, parts, at) || !start_value(inside.depth + parts, open)) return;
      } else {
        if (!check(inside.depth + 1, 0, i_) || !start_value(inside.depth + 1, open)) return;
      }
    }
  }

  // Reads a string or a scalar whole, or opens an array or an inline table on `open`; false where the text
  // holds no value.
  bool start_value(std::size_t depth, std::vector<Open>& open) {
    skip_blank();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '"' || c == '\'') {
      const bool block = s_.substr(i_).starts_with(c == '"' ? "\"\"\"" : "'''");
      return block ? block_string() : line_string();
    }
    if (c == '[' || c == '{') {
      ++i_;
      open.push_back({c == '{', depth});
      return true;
    }
    const std::size_t start = i_;
    while (i_ < s_.size() && is_scalar_byte(s_[i_])) ++i_;
    if (i_ == start) return false;
    // A date and time may be written with a space in place of the "T".
    if (is_date(s_.substr(start, i_ - start)) && i_ + 1 < s_.size() && s_[i_] == ' ' && is_digit(s_[i_ + 1])) {
      ++i_;
      while (i_ < s_.size() && is_scalar_byte(s_[i_])) ++i_;
    }
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::optional<NestingFault> fault_;
};

}  // namespace

std::optional<NestingFault> nesting_fault(std::string_view text) { return Walk(text).run(); }

toml::table parse(std::string_view text) {
  if (auto fault = nesting_fault(text)) {
    const toml::source_position at{static_cast<toml::source_index>(fault->line),
                                   static_cast<toml::source_index>(fault->column)};
    throw toml::parse_error(fault->description.c_str(), at);
  }
  return toml::parse(text);
}

}  // namespace bounded_toml
