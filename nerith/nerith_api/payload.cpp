// Payload text reading, writing and typed field getters.
#include "nerith_api/payload.hpp"

#include <vector>

namespace nerith_api {
namespace {

// Length of the UTF-8 sequence at s[i]; a byte that starts no valid sequence counts as one character.
std::size_t char_length(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  if (i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

std::uint32_t code_point(std::string_view ch) {
  const auto c0 = static_cast<unsigned char>(ch[0]);
  if (ch.size() == 1) return c0;
  std::uint32_t cp = ch.size() == 2 ? (c0 & 0x1Fu) : ch.size() == 3 ? (c0 & 0x0Fu) : (c0 & 0x07u);
  for (std::size_t k = 1; k < ch.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(ch[k]) & 0x3Fu);
  return cp;
}

bool is_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::vector<std::string_view> characters(std::string_view s) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = char_length(s, i);
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

std::string trim(std::string_view s) {
  const auto chars = characters(s);
  std::size_t b = 0, e = chars.size();
  while (b < e && is_space(code_point(chars[b]))) ++b;
  while (e > b && is_space(code_point(chars[e - 1]))) --e;
  std::string out;
  for (std::size_t i = b; i < e; ++i) out += chars[i];
  return out;
}

std::string unquote(const std::string& v) {
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return v;
  const std::string_view inner(v.data() + 1, v.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] != '\\' || i + 1 == inner.size()) {
      out += inner[i];
      continue;
    }
    const char n = inner[i + 1];
    switch (n) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      default:
        out += '\\';
        out += n;
        break;
    }
    ++i;
  }
  return out;
}

template <class T>
std::optional<T> parse_unsigned(const std::string& v, T max) {
  std::size_t i = 0;
  if (i < v.size() && v[i] == '+') ++i;
  if (i == v.size()) return std::nullopt;
  T value = 0;
  for (; i < v.size(); ++i) {
    if (v[i] < '0' || v[i] > '9') return std::nullopt;
    const T d = static_cast<T>(v[i] - '0');
    if (value > (max - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

}  // namespace

ReplayPayload parse_payload_text(std::string_view text) {
  ReplayPayload p;
  p.text = std::string(text);
  std::vector<std::string> tokens;
  std::string token;
  bool quoted = false, plain_next = false;
  for (std::string_view ch : characters(text)) {
    if (quoted) {
      token += ch;
      if (plain_next)
        plain_next = false;
      else if (ch == "\\")
        plain_next = true;
      else if (ch == "\"")
        quoted = false;
      continue;
    }
    if (ch == ";" || is_space(code_point(ch))) {
      tokens.push_back(std::move(token));
      token.clear();
      continue;
    }
    token += ch;
    if (ch == "\"") quoted = true;
  }
  tokens.push_back(std::move(token));
  for (const std::string& raw : tokens) {
    const std::string t = trim(raw);
    if (t.empty()) continue;
    const std::size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    p.fields[trim(std::string_view(t).substr(0, eq))] = unquote(trim(std::string_view(t).substr(eq + 1)));
  }
  return p;
}

std::string escape_payload_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c; break;
    }
  }
  // A value that needed escapes is quoted too: the reader unescapes quoted values only, so an unquoted
  // escaped value would read back altered.
  bool wrap = out.size() != value.size();
  for (std::string_view ch : characters(out))
    if (ch == ";" || ch == "=" || is_space(code_point(ch))) wrap = true;
  return wrap ? "\"" + out + "\"" : out;
}

std::optional<std::string> payload_str(const ReplayPayload& p, std::string_view key) {
  auto it = p.fields.find(std::string(key));
  if (it == p.fields.end()) return std::nullopt;
  return it->second;
}

std::optional<bool> payload_bool(const ReplayPayload& p, std::string_view key) {
  auto v = payload_str(p, key);
  if (!v) return std::nullopt;
  if (*v == "1" || *v == "true" || *v == "True" || *v == "TRUE") return true;
  if (*v == "0" || *v == "false" || *v == "False" || *v == "FALSE") return false;
  return std::nullopt;
}

std::optional<std::int16_t> payload_i16(const ReplayPayload& p, std::string_view key) {
  auto v = payload_str(p, key);
  if (!v || v->empty()) return std::nullopt;
  bool negative = false;
  std::string digits = *v;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.erase(0, 1);
  }
  if (digits.empty() || digits[0] == '+') return std::nullopt;
  auto magnitude = parse_unsigned<std::uint32_t>(digits, 32768);
  if (!magnitude || (!negative && *magnitude > 32767)) return std::nullopt;
  return static_cast<std::int16_t>(negative ? -static_cast<std::int32_t>(*magnitude)
                                            : static_cast<std::int32_t>(*magnitude));
}

std::optional<std::uint64_t> payload_u64(const ReplayPayload& p, std::string_view key) {
  auto v = payload_str(p, key);
  if (!v) return std::nullopt;
  return parse_unsigned<std::uint64_t>(*v, ~std::uint64_t{0});
}

std::optional<nerith_host::FixtureId> payload_u128(const ReplayPayload& p, std::string_view key) {
  auto v = payload_str(p, key);
  if (!v) return std::nullopt;
  return parse_unsigned<nerith_host::FixtureId>(*v, ~nerith_host::FixtureId{0});
}

}  // namespace nerith_api
