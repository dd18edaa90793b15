/*
 * Writes a value tree as JSON text by recursion, appending to one string. The compact writer
 * handles each kind of value; the pretty writer lays out filled containers itself and hands
 * scalars and empty containers to the compact one. Both share the string escaper, for keys too,
 * and floats go through format_float.
 */
#include "value/json.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace v2a_convert::value {

std::string format_float(double d) {
  // The shortest round-trip digits come from to_chars in scientific form: [-]D[.DDD]e(+|-)XX.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  std::size_t pos = 0;
  if (!sci.empty() && sci[0] == '-') {
    out.push_back('-');
    pos = 1;
  }
  std::size_t e_pos = sci.find('e');
  std::string digits;
  for (std::size_t i = pos; i < e_pos; ++i)
    if (sci[i] != '.') digits.push_back(sci[i]);
  int exp = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  bool exp_negative = exp_text[0] == '-';
  // Starts after the sign, which the scientific form always has, because from_chars does not
  // accept a plus.
  std::from_chars(exp_text.data() + 1, exp_text.data() + exp_text.size(), exp);
  if (exp_negative) exp = -exp;

  if (exp >= -5 && exp <= 15) {
    if (exp >= 0) {
      auto whole = static_cast<std::size_t>(exp) + 1;
      // Too few digits are filled up with zeros: 1.2e+03 becomes 1200.0. The ".0" keeps the number
      // a float when the text is parsed again.
      if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, whole);
        out.push_back('.');
        out.append(digits, whole);
      }
    } else {
      // For 2.5e-04 the exponent -4 puts three zeros before the digits: 0.00025.
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    }
    return out;
  }
  out.push_back(digits[0]);
  if (digits.size() > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  out.push_back(exp < 0 ? '-' : '+');
  // Writing the exponent afresh drops its padding: 1e-07 ends as 1e-7.
  char eb[8];
  auto er = std::to_chars(eb, eb + sizeof eb, std::abs(exp));
  out.append(eb, er.ptr);
  return out;
}

namespace {

void write_string(std::string_view s, std::string& out) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

template <class T>
void write_integer(T v, std::string& out) {
  // The longest 64-bit integers take 20 characters, sign included, so to_chars has room enough.
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

// Each case calls the accessor of its own kind, so the optionals and pointers read here are
// filled.
void write_json(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += *v.as_bool() ? "true" : "false"; break;
    case Kind::Uint: write_integer(*v.as_u64(), out); break;
    case Kind::Int: write_integer(*v.as_i64(), out); break;
    case Kind::Float: out += format_float(*v.as_f64()); break;
    case Kind::String: write_string(*v.as_string(), out); break;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : *v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_json(e, out);
      }
      out.push_back(']');
      break;
    }
    case Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, e] : *v.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(k, out);
        out.push_back(':');
        write_json(e, out);
      }
      out.push_back('}');
      break;
    }
  }
}

std::string to_json(const Value& v) {
  std::string out;
  write_json(v, out);
  return out;
}

namespace {

// depth is the level of the value itself: its children are indented one level more, its closing
// bracket is not. An array under a key of the outermost object has its elements four blanks in and
// its bracket two.
void write_pretty(const Value& v, std::size_t depth, std::string& out) {
  auto newline = [&](std::size_t level) {
    out.push_back('\n');
    out.append(2 * level, ' ');
  };
  if (const Array* a = v.as_array(); a != nullptr && !a->empty()) {
    out.push_back('[');
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (i != 0) out.push_back(',');
      newline(depth + 1);
      write_pretty((*a)[i], depth + 1, out);
    }
    newline(depth);
    out.push_back(']');
  } else if (const Object* o = v.as_object(); o != nullptr && !o->empty()) {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, e] : *o) {
      if (!first) out.push_back(',');
      first = false;
      newline(depth + 1);
      write_string(k, out);
      out += ": ";
      write_pretty(e, depth + 1, out);
    }
    newline(depth);
    out.push_back('}');
  } else {
    write_json(v, out);
  }
}

}  // namespace

std::string to_pretty_json(const Value& v) {
  std::string out;
  write_pretty(v, 0, out);
  return out;
}

}  // namespace v2a_convert::value
