#pragma once
// A pull reader of strict JSON text (one value at a time, no tree), the tokenizer under the typed
// record readers of records.hpp. It keeps a nesting limit of 128 arrays and objects, checks UTF-8 in
// strings, and every failure names the line and column at which reading stopped.
//   JsonReader r(text);
//   r.begin_object();
//   for (bool first = true; auto key = r.next_member(first);) { ... r.skip_value(); }
//   r.finish();                 // only whitespace may follow the value
// Failures are thrown as ReadFailure inside a read and turned into a ReadError result by read_json
// (records.hpp); callers outside this module never see the exception.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skarvendel_host::app::manifest {

struct ReadError {
  std::string message;  // "missing field `kind`"
  std::size_t line = 1, column = 0;
  // "{message} at line {line} column {column}"
  std::string text() const;
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

struct ReadFailure {
  ReadError error;
};

// What the next value is, judged by its first character.
enum class NextValue : std::uint8_t { Null, False, True, Number, String, Array, Object, End, Other };

// A number as written: the literal text and its form.
struct NumberLiteral {
  std::string_view text;
  bool negative = false;
  bool fraction = false;
  bool exponent = false;
  bool is_integer() const { return !fraction && !exponent; }
};

class JsonReader {
 public:
  static constexpr int kMaxDepth = 128;

  explicit JsonReader(std::string_view text) : JsonReader(text, 0, 0) {}
  // A reader of the value that starts at `offset` of the same text, nested `depth` levels deep; its
  // errors name positions in the whole text.
  JsonReader(std::string_view text, std::size_t offset, int depth);

  // Skips whitespace and tells what comes next.
  NextValue peek();
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
  std::string_view text() const { return text_; }
  int depth() const { return depth_; }

  // Scalars; each fails with a type error naming `expected` when the next value is of another kind.
  void read_null(std::string_view expected);
  bool read_bool(std::string_view expected);
  std::string read_string(std::string_view expected);
  NumberLiteral read_number(std::string_view expected);

  // Containers. begin_* fail with a type error naming `expected` on another kind of value.
  void begin_object(std::string_view expected);
  // The next member's name (valid until the next call on the reader), positioned at its value; none
  // after the closing brace, which it consumes.
  std::optional<std::string_view> next_member(bool& first);
  void begin_array(std::string_view expected);
  // True when another element follows (positioned at it); false after the closing bracket.
  bool next_element(bool& first);

  // Reads over one whole value of any kind, checking its syntax and nesting.
  void skip_value();
  // After the top value: only whitespace may follow.
  void finish();

  [[noreturn]] void fail(std::string message) const { fail_at(offset(), std::move(message)); }
  [[noreturn]] void fail_at(std::size_t offset, std::string message) const;
  // "invalid type: {what the next value is}, expected {expected}"; reads a scalar to describe it.
  [[noreturn]] void type_error(std::string_view expected);

 private:
  void skip_whitespace();
  void enter();
  // Past the comma before the next member or element; false after the closing character.
  bool next_item(bool& first, char close, const char* eof, const char* expected);
  std::string_view scan_string(std::string* decoded);
  NumberLiteral scan_number();
  void expect_literal(std::string_view word);

  std::string_view text_;
  const char* begin_;
  const char* p_;
  const char* end_;
  int depth_;
  std::string scratch_;  // decoded member names that hold escapes
};

// Text for a type error: "string \"abc\"", "integer `5`", "floating point `1.5`", "boolean `true`",
// "null", "array", "object".
std::string describe_literal(const NumberLiteral& n);

}  // namespace skarvendel_host::app::manifest
