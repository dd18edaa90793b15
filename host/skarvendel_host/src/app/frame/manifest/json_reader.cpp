/*
 * Scans JSON text with one cursor, p_, and builds no tree. Callers learn the kind of the next
 * value from peek(), then take it with a read_* call, enter it with begin_*, or pass over it with
 * skip_value(). Containers are walked through next_item(), which works with a `first` flag held by
 * the caller; enter() raises depth_ at the opening bracket and next_item() lowers it at the
 * closing one. Failures end in fail_at(), which throws, so the cursor is not restored and reading
 * does not resume.
 */
#include "app/frame/manifest/json_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "files/utf8.hpp"

namespace skarvendel_host::app::manifest {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ReadError::text() const { return fmt::format("{} at line {} column {}", message, line, column); }

// The form decides, not the value: `1e2` is called floating point although it is a whole number.
std::string describe_literal(const NumberLiteral& n) {
  return fmt::format("{} `{}`", n.is_integer() ? "integer" : "floating point", n.text);
}

// begin_ stays at the start of the text even when reading starts further in, so offset() and error
// positions count from there. Passing the outer depth makes the nesting limit cover the levels
// around the value too. The reader keeps only views, so the text must outlive it.
JsonReader::JsonReader(std::string_view text, std::size_t offset, int depth)
    : text_(text),
      begin_(text.data()),
      p_(text.data() + std::min(offset, text.size())),
      end_(text.data() + text.size()),
      depth_(depth) {}

void JsonReader::fail_at(std::size_t offset, std::string message) const {
  offset = std::min(offset, text_.size());
  const std::string_view before = text_.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t column = last_newline == std::string_view::npos ? offset : offset - last_newline - 1;
  throw ReadFailure{ReadError{std::move(message), line, column}};
}

void JsonReader::skip_whitespace() {
  while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
}

// Looks at one character and consumes only whitespace, so a repeated call gives the same answer. A
// `t` counts as True even in `txt`; expect_literal() finds the mismatch later.
NextValue JsonReader::peek() {
  skip_whitespace();
  if (p_ == end_) return NextValue::End;
  switch (*p_) {
    case 'n': return NextValue::Null;
    case 't': return NextValue::True;
    case 'f': return NextValue::False;
    case '"': return NextValue::String;
    case '[': return NextValue::Array;
    case '{': return NextValue::Object;
    default: return *p_ == '-' || is_digit(*p_) ? NextValue::Number : NextValue::Other;
  }
}

// With depth_ starting at 0, the 128th nested bracket is accepted and the 129th fails. This limit
// also bounds the recursion in skip_value().
void JsonReader::enter() {
  if (++depth_ > kMaxDepth) fail("recursion limit exceeded");
}

// Does not look past the word: `nullx` passes here, and the `x` is refused by whatever expects a
// comma, a closing bracket or the end.
void JsonReader::expect_literal(std::string_view word) {
  for (char c : word) {
    if (p_ == end_) fail("EOF while parsing a value");
    if (*p_ != c) fail_at(offset() + 1, "invalid literal");
    ++p_;
  }
}

// Expects p_ on the opening quote and leaves it after the closing one. Without escapes the result
// is a view into the source text and `decoded` is untouched, possibly still holding an older
// string; with escapes it is a view of `decoded`. Use the returned view, not `decoded`, and only
// until that buffer changes.
std::string_view JsonReader::scan_string(std::string* decoded) {
  const char* const start = ++p_;
  const char* run = start;
  bool high = false;
  bool escaped = false;
  for (;;) {
    if (p_ == end_) fail("EOF while parsing a string");
    // Where char is signed, bytes from 0x80 up would be negative and be taken for control
    // characters without this cast.
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') break;
    if (c < 0x20) fail_at(offset() + 1, "control character (\\u0000-\\u001F) in a string");
    if (c != '\\') {
      high |= c >= 0x80;
      ++p_;
      continue;
    }
    if (!escaped) {
      escaped = true;
      decoded->clear();
    }
    // Copies the raw stretch since the last escape in one go. For `a\nb` this appends `a`, the
    // switch adds the newline, and the tail `b` is appended after the loop.
    decoded->append(run, p_);
    ++p_;
    if (p_ == end_) fail("EOF while parsing a string");
    // The escape letter is consumed here, so a plain fail() below already points at it without the
    // + 1.
    const char e = *p_++;
    switch (e) {
      case '"': decoded->push_back('"'); break;
      case '\\': decoded->push_back('\\'); break;
      case '/': decoded->push_back('/'); break;
      case 'b': decoded->push_back('\b'); break;
      case 'f': decoded->push_back('\f'); break;
      case 'n': decoded->push_back('\n'); break;
      case 'r': decoded->push_back('\r'); break;
      case 't': decoded->push_back('\t'); break;
      case 'u': {
        auto hex4 = [&]() -> std::uint32_t {
          std::uint32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            if (p_ == end_) fail("EOF while parsing a string");
            const int h = hex_value(*p_);
            if (h < 0) fail_at(offset() + 1, "invalid escape");
            v = v << 4 | static_cast<std::uint32_t>(h);
            ++p_;
          }
          return v;
        };
        std::uint32_t cp = hex4();
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone trailing surrogate in an escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') fail("lone leading surrogate in an escape");
          p_ += 2;
          const std::uint32_t low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in an escape");
          // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        files::append_utf8(*decoded, cp);
        break;
      }
      default: fail("invalid escape");
    }
    run = p_;
  }
  // Escapes are ASCII and UTF-8 continuation bytes never are, so the raw text checks as a whole.
  if (high && !files::is_valid_utf8(std::string_view(start, static_cast<std::size_t>(p_ - start))))
    fail("invalid UTF-8 in a string");
  const char* const close = p_++;
  if (!escaped) return std::string_view(start, static_cast<std::size_t>(close - start));
  decoded->append(run, close);
  return *decoded;
}

// Expects p_ on a minus sign or digit, as peek() reports for Number. Only the syntax is checked
// here; range is left to the caller. The text keeps its sign, so `-1.5e3` comes back whole with
// the three flags set.
NumberLiteral JsonReader::scan_number() {
  const char* const start = p_;
  NumberLiteral n;
  auto digits = [&] {
    if (p_ == end_ || !is_digit(*p_)) {
      if (p_ == end_) fail("EOF while parsing a value");
      fail_at(offset() + 1, "invalid number");
    }
    while (p_ != end_ && is_digit(*p_)) ++p_;
  };
  if (*p_ == '-') {
    n.negative = true;
    ++p_;
  }
  // A leading zero stands alone: `01` yields `0` and leaves the `1`, which finish() reports as
  // trailing characters at column 2.
  if (p_ != end_ && *p_ == '0')
    ++p_;
  else
    digits();
  if (p_ != end_ && *p_ == '.') {
    n.fraction = true;
    ++p_;
    digits();
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    n.exponent = true;
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    digits();
  }
  n.text = std::string_view(start, static_cast<std::size_t>(p_ - start));
  return n;
}

void JsonReader::read_null(std::string_view expected) {
  if (peek() != NextValue::Null) type_error(expected);
  expect_literal("null");
}

bool JsonReader::read_bool(std::string_view expected) {
  switch (peek()) {
    case NextValue::True: expect_literal("true"); return true;
    case NextValue::False: expect_literal("false"); return false;
    default: type_error(expected);
  }
}

std::string JsonReader::read_string(std::string_view expected) {
  if (peek() != NextValue::String) type_error(expected);
  std::string out;
  const std::string_view v = scan_string(&out);
  // Differing pointers mean that scan_string() found no escapes and returned a view of the source,
  // which still has to be copied.
  if (v.data() != out.data()) out.assign(v);
  return out;
}

NumberLiteral JsonReader::read_number(std::string_view expected) {
  if (peek() != NextValue::Number) type_error(expected);
  return scan_number();
}

void JsonReader::begin_object(std::string_view expected) {
  if (peek() != NextValue::Object) type_error(expected);
  ++p_;
  enter();
}

// For `[1,2]` the first call stops at 1 without wanting a comma, the second steps over the comma
// to 2, and the third consumes the bracket and returns false. After false the container is closed;
// another call would read the parent's text.
bool JsonReader::next_item(bool& first, char close, const char* eof, const char* expected) {
  skip_whitespace();
  if (p_ == end_) fail(eof);
  if (*p_ == close) {
    ++p_;
    --depth_;
    first = false;
    return false;
  }
  if (!first) {
    if (*p_ != ',') fail_at(offset() + 1, expected);
    ++p_;
    skip_whitespace();
    if (p_ == end_) fail(eof);
    if (*p_ == close) fail_at(offset() + 1, "trailing comma");
  }
  first = false;
  return true;
}

// An escaped name lives in scratch_, which a later name, a skipped string or a type error may
// overwrite. Copy the name if it is needed after its value is read.
std::optional<std::string_view> JsonReader::next_member(bool& first) {
  if (!next_item(first, '}', "EOF while parsing an object", "expected `,` or `}`")) return std::nullopt;
  if (*p_ != '"') fail_at(offset() + 1, "key must be a string");
  const std::string_view key = scan_string(&scratch_);
  skip_whitespace();
  if (p_ == end_) fail("EOF while parsing an object");
  if (*p_ != ':') fail_at(offset() + 1, "expected `:`");
  ++p_;
  return key;
}

void JsonReader::begin_array(std::string_view expected) {
  if (peek() != NextValue::Array) type_error(expected);
  ++p_;
  enter();
}

bool JsonReader::next_element(bool& first) {
  return next_item(first, ']', "EOF while parsing a list", "expected `,` or `]`");
}

// Numbers are checked for form only, so a skipped `1e999` passes although read_f32() would refuse
// it.
void JsonReader::skip_value() {
  switch (peek()) {
    case NextValue::Null: expect_literal("null"); return;
    case NextValue::True: expect_literal("true"); return;
    case NextValue::False: expect_literal("false"); return;
    case NextValue::Number: scan_number(); return;
    case NextValue::String: scan_string(&scratch_); return;
    case NextValue::Array:
      ++p_;
      enter();
      for (bool first = true; next_element(first);) skip_value();
      return;
    case NextValue::Object:
      ++p_;
      enter();
      for (bool first = true; next_member(first);) skip_value();
      return;
    case NextValue::End: fail("EOF while parsing a value");
    case NextValue::Other: fail_at(offset() + 1, "expected value");
  }
}

void JsonReader::finish() {
  skip_whitespace();
  if (p_ != end_) fail_at(offset() + 1, "trailing characters");
}

// A scalar is read before the complaint, so a malformed one is reported as a syntax error instead,
// and the position falls just after it. Arrays and objects are reported at their opening bracket
// without being read. No path returns, which is why read_bool() can end on this call.
void JsonReader::type_error(std::string_view expected) {
  std::string what;
  switch (peek()) {
    case NextValue::Null:
      expect_literal("null");
      what = "null";
      break;
    case NextValue::True:
      expect_literal("true");
      what = "boolean `true`";
      break;
    case NextValue::False:
      expect_literal("false");
      what = "boolean `false`";
      break;
    case NextValue::Number: what = describe_literal(scan_number()); break;
    case NextValue::String: what = fmt::format("string \"{}\"", scan_string(&scratch_)); break;
    case NextValue::Array: fail_at(offset() + 1, fmt::format("invalid type: array, expected {}", expected));
    case NextValue::Object: fail_at(offset() + 1, fmt::format("invalid type: object, expected {}", expected));
    case NextValue::End: fail("EOF while parsing a value");
    case NextValue::Other: fail_at(offset() + 1, "expected value");
  }
  fail(fmt::format("invalid type: {}, expected {}", what, expected));
}

}  // namespace skarvendel_host::app::manifest
