/*
 * Turns number literals into floats and integers for the typed readers, and handles the object
 * form of enums and shared error texts. JsonReader::read_number() has already checked the syntax,
 * so the work left here is mostly range. Errors are raised through the reader after the literal is
 * consumed, so they name the position just behind it.
 */
#include "app/frame/manifest/records.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace skarvendel_host::app::manifest::detail {

namespace {

// The smallest double that rounds to an infinite float: halfway between the largest float and 2^128.
constexpr double kFloatOverflow = 0x1.ffffffp127;

// Doubles slightly above the largest float stay finite by clamping; from kFloatOverflow on they
// become infinite. The sign is kept in both cases.
float to_f32(double d) {
  if (std::fabs(d) >= kFloatOverflow)
    return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(d));
  if (std::fabs(d) > std::numeric_limits<float>::max())
    return std::copysign(std::numeric_limits<float>::max(), static_cast<float>(d));
  return static_cast<float>(d);
}

// Whether a literal that a double cannot hold is too large (rather than too small): the decimal order of
// its first significant digit plus its exponent.
bool literal_overflows(std::string_view text) {
  // Meaningful only once from_chars has reported out of range, since a plain `5` would also give
  // true. `1e400` has order 1 and sums to 401, too large; `0.001e-400` has order -2 and sums to
  // -402, too small.
  std::size_t i = text.starts_with('-') ? 1 : 0;
  long long order = 0;
  bool significant = false;
  long long leading_fraction_zeros = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (text[i] != '0') significant = true;
    if (significant) ++order;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (!significant && text[i] == '0')
        ++leading_fraction_zeros;
      else
        significant = true;
    }
    if (order == 0) order = -leading_fraction_zeros;
  }
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The cap keeps a very long exponent from overflowing the accumulator.
    for (; i < text.size(); ++i) exponent = std::min<long long>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  return order + exponent > 0;
}

}  // namespace

// Parses twice: the double tells whether the literal fits 64 bits, and the float gives the result.
// A literal too small for a double becomes zero with its sign kept.
float read_f32(JsonReader& r) {
  const NumberLiteral n = r.read_number("f32");
  double d = 0;
  const auto [ptr, ec] = std::from_chars(n.text.data(), n.text.data() + n.text.size(), d);
  if (ec == std::errc::result_out_of_range) {
    if (literal_overflows(n.text)) r.fail("number out of range");
    d = n.negative ? -0.0 : 0.0;
  } else if (ec != std::errc{}) {
    r.fail("invalid number");
  }
  // Rounded once, straight from the digits, so that a float's shortest text reads back to that float.
  float f = 0;
  const auto [fptr, fec] = std::from_chars(n.text.data(), n.text.data() + n.text.size(), f);
  // `1e39` fits a double but not a float, so it falls through to to_f32() and becomes infinite.
  if (fec == std::errc{}) return f;
  return to_f32(d);
}

std::uint64_t read_unsigned(JsonReader& r, std::uint64_t max, std::string_view name) {
  const NumberLiteral n = r.read_number(name);
  if (!n.is_integer()) r.fail(fmt::format("invalid type: floating point `{}`, expected {}", n.text, name));
  std::uint64_t v = 0;
  const auto [ptr, ec] = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
  // For u8, `300` parses but exceeds the maximum of 255. The sign test refuses even `-0`.
  if (n.negative || ec != std::errc{} || v > max)
    r.fail(fmt::format("invalid value: integer `{}`, expected {}", n.text, name));
  return v;
}

// from_chars takes the minus sign itself, so `-0` is accepted as 0, unlike in read_unsigned().
std::int64_t read_signed(JsonReader& r, std::int64_t min, std::int64_t max, std::string_view name) {
  const NumberLiteral n = r.read_number(name);
  if (!n.is_integer()) r.fail(fmt::format("invalid type: floating point `{}`, expected {}", n.text, name));
  std::int64_t v = 0;
  const auto [ptr, ec] = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
  if (ec != std::errc{} || v < min || v > max)
    r.fail(fmt::format("invalid value: integer `{}`, expected {}", n.text, name));
  return v;
}

void unknown_variant(JsonReader& r, std::string_view text, const std::string_view* names, std::size_t count) {
  std::string list;
  for (std::size_t i = 0; i < count; ++i) fmt::format_to(std::back_inserter(list), "{}`{}`", i ? ", " : "", names[i]);
  r.fail(fmt::format("unknown variant `{}`, expected one of {}", text, list));
}

// Consumes the whole object, closing brace included. An empty object, a value other than null and
// a second member are each refused.
std::string read_variant_object(JsonReader& r) {
  r.begin_object("");
  bool first = true;
  const auto key = r.next_member(first);
  if (!key) r.fail("expected value");
  // Copied because the key view is good only until the next call on the reader.
  std::string name(*key);
  r.read_null("unit variant");
  if (r.next_member(first)) r.fail("expected `}`");
  return name;
}

std::string record_length_text(std::string_view record, std::size_t count) {
  return fmt::format("struct {} with {} element{}", record, count, count == 1 ? "" : "s");
}

}  // namespace skarvendel_host::app::manifest::detail
