/*
 * Reads rules that choose a model for an entity, and strings kept by sound id, from TOML or RON
 * text, then finds the rule that fits an entity best. Both readers turn a field's value into a
 * Scalar and hand it to RuleBuilder, which holds the shared checks on names, types, ranges,
 * duplicates and required fields. Errors travel up as text, and the first one rejects the whole
 * document; load_model_map turns it into a warning and an empty map. A rule that was found is a
 * pointer into the map, not a copy.
 */
#include "app/assets/model_map/model_map.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <variant>

#include "app/frame/manifest/text_file.hpp"
#include "bounded_toml/bounded_toml.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::model_map {

namespace {

// kind_named casts an index in this list straight to EntityKind, so the order here must follow the
// enum's values.
constexpr std::array<std::string_view, 7> kKindNames{"Player", "Monster", "Towner", "Object",
                                                     "Item",   "Missile", "Corpse"};
// RuleBuilder::field needs a branch for each key listed here; one added without it would be
// accepted and its value dropped.
constexpr std::array<std::string_view, 11> kRuleKeys{"kind", "type_id",    "variant", "anim",        "model",   "scene",
                                                     "clip", "clip_index", "scale",   "yaw_degrees", "y_offset"};
constexpr std::array<std::string_view, 2> kMapKeys{"rules", "sounds"};

template <std::size_t N>
bool known(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (auto k : keys)
    if (k == key) return true;
  return false;
}

template <std::size_t N>
std::string unknown_field(std::string_view key, const std::array<std::string_view, N>& keys) {
  std::string expected;
  // Lists the keys in array order, so a wrong top-level key "rule" ends in "expected one of
  // `rules`, `sounds`".
  for (std::size_t i = 0; i < N; ++i) expected += fmt::format("{}`{}`", i ? ", " : "", keys[i]);
  return fmt::format("unknown field `{}`, expected one of {}", key, expected);
}

std::optional<EntityKind> kind_named(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i)
    if (kKindNames[i] == name) return static_cast<EntityKind>(i);
  return std::nullopt;
}

// A value as both readers hand it over: an integer (signed, so that negatives can be refused), a
// float, a text, a bare word (a RON enum variant), none, or a nested record.
struct Scalar {
  std::variant<std::int64_t, double, std::string> value;
  // Set for a bare word, and for the placeholder that stands in for a TOML value that is no
  // scalar. text_of refuses both, so an unquoted model name is an error rather than a string.
  bool word = false;
};

// The sign is tested before the cast, since -1 cast to unsigned would become a huge number. Floats
// are refused even when whole: 3.0 is not an integer here.
std::expected<std::uint64_t, std::string> unsigned_of(const Scalar& s, std::string_view field, std::uint64_t max) {
  const auto* i = std::get_if<std::int64_t>(&s.value);
  if (!i) return std::unexpected(fmt::format("field `{}`: expected an integer", field));
  if (*i < 0 || static_cast<std::uint64_t>(*i) > max)
    return std::unexpected(fmt::format("field `{}`: {} is out of range 0..{}", field, *i, max));
  return static_cast<std::uint64_t>(*i);
}

std::expected<float, std::string> float_of(const Scalar& s, std::string_view field) {
  // Integers count as numbers too, so a scale may be written as 2 as well as 2.0.
  if (const auto* i = std::get_if<std::int64_t>(&s.value)) return static_cast<float>(*i);
  if (const auto* d = std::get_if<double>(&s.value)) return static_cast<float>(*d);
  return std::unexpected(fmt::format("field `{}`: expected a number", field));
}

std::expected<std::string, std::string> text_of(const Scalar& s, std::string_view field) {
  if (const auto* t = std::get_if<std::string>(&s.value); t && !s.word) return *t;
  return std::unexpected(fmt::format("field `{}`: expected a string", field));
}

// Builds a rule from its fields in the order they come; `kind` is given apart, as the two syntaxes
// write it differently. An optional field's none is an absent scalar.
class RuleBuilder {
 public:
  // Stores one field and returns an error text, or nothing on success. The key is recorded as seen
  // before its value is looked at, and finish relies on that record. The kind's value is ignored
  // here: the caller must pass it to set_kind and still call this with the key "kind".
  std::optional<std::string> field(std::string_view key, const std::optional<Scalar>& value) {
    if (!known(kRuleKeys, key)) return unknown_field(key, kRuleKeys);
    if (!seen_.insert(std::string(key)).second) return fmt::format("duplicate field `{}`", key);
    if (!value) {
      // These are the fields that may be None, which leaves them unset so that the rule matches or
      // applies without them. For the others None is an error, as they have no unset state.
      if (key == "type_id" || key == "variant" || key == "anim" || key == "clip" || key == "clip_index")
        return std::nullopt;
      return fmt::format("field `{}`: expected a value, not None", key);
    }
    const Scalar& v = *value;
    // For plain fields: passes on the converter's error or stores its value. The cast narrows to
    // the field's own type, which the range given to unsigned_of has to fit.
    const auto take = [](auto r, auto& out) -> std::optional<std::string> {
      if (!r) return r.error();
      out = static_cast<std::remove_cvref_t<decltype(out)>>(*r);
      return std::nullopt;
    };
    constexpr std::uint64_t u32 = std::numeric_limits<std::uint32_t>::max();
    // The limit is the signed 64-bit maximum, because a Scalar carries its integers signed and
    // can't hold more.
    constexpr std::uint64_t u64 = std::numeric_limits<std::int64_t>::max();
    if (key == "type_id") return take_optional(unsigned_of(v, key, u32), rule_.type_id);
    if (key == "variant") return take_optional(unsigned_of(v, key, u32), rule_.variant);
    if (key == "anim") return take_optional(unsigned_of(v, key, 65535), rule_.anim);
    if (key == "scene") return take(unsigned_of(v, key, u64), rule_.scene);
    if (key == "clip_index") return take_optional(unsigned_of(v, key, u64), rule_.clip_index);
    if (key == "model") return take(text_of(v, key), rule_.model);
    if (key == "clip") return take_optional(text_of(v, key), rule_.clip);
    if (key == "scale") return take(float_of(v, key), rule_.scale);
    if (key == "yaw_degrees") return take(float_of(v, key), rule_.yaw_degrees);
    if (key == "y_offset") return take(float_of(v, key), rule_.y_offset);
    return std::nullopt;  // kind: given through set_kind
  }
  void set_kind(EntityKind k) { rule_.kind = k; }
  // Only these two fields are required; any other that never came keeps the default from
  // ModelRule.
  std::expected<ModelRule, std::string> finish() const {
    if (!seen_.contains("kind")) return std::unexpected("missing field `kind`");
    if (!seen_.contains("model")) return std::unexpected("missing field `model`");
    return rule_;
  }

 private:
  template <class R, class T>
  static std::optional<std::string> take_optional(R r, std::optional<T>& out) {
    if (!r) return r.error();
    out = static_cast<T>(*r);
    return std::nullopt;
  }
  ModelRule rule_;
  std::set<std::string> seen_;
};

// Parses a TOML key, which is text, into an id. Reading into 64 bits lets 4294967296 parse and
// then fail the range test, and "7", "+7" and "007" all give 7. A lone "+" leaves no digits and is
// refused.
std::expected<std::uint32_t, std::string> sound_id(std::string_view key) {
  std::string_view digits = key;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || digits.front() == '-' ||
      v > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(fmt::format("invalid sound id `{}`: expected a decimal number up to 4294967295", key));
  return static_cast<std::uint32_t>(v);
}

// ---- TOML

std::optional<Scalar> toml_scalar(const toml::node& n) {
  if (const auto* i = n.as_integer()) return Scalar{i->get(), false};
  if (const auto* f = n.as_floating_point()) return Scalar{f->get(), false};
  if (const auto* s = n.as_string()) return Scalar{s->get(), false};
  // Arrays, tables, booleans and dates end up here. Marked as a word, the placeholder fails every
  // converter, so the error names the field it was given for.
  return Scalar{std::string("<not a scalar>"), true};
}

// Accepts the kind as a string or as a table with a single key. In the table form the key is the
// variant's name and its value is not looked at.
std::expected<ModelRule, std::string> toml_rule(const toml::table& t) {
  RuleBuilder b;
  for (const auto& [k, node] : t) {
    const std::string_view key = k.str();
    if (key == "kind") {
      std::string name;
      if (const auto* s = node.as_string()) {
        name = s->get();
      } else if (const auto* variant = node.as_table()) {
        if (variant->size() != 1) return std::unexpected("field `kind`: a table must name exactly one variant");
        name = std::string(variant->begin()->first.str());
      } else {
        return std::unexpected("field `kind`: expected a variant name");
      }
      const auto kind = kind_named(name);
      if (!kind) return std::unexpected(fmt::format("field `kind`: unknown variant `{}`", name));
      b.set_kind(*kind);
    }
    // The kind comes through here as well, so that finish finds it among the seen keys; its scalar
    // may be the placeholder, which field ignores.
    if (auto error = b.field(key, toml_scalar(node))) return std::unexpected(*error);
  }
  return b.finish();
}

std::expected<ModelMap, std::string> read_toml(std::string_view text) {
  toml::table doc;
  try {
    doc = bounded_toml::parse(text);
  } catch (const toml::parse_error& e) {
    // The parser reports by exception, and here it becomes an ordinary error like the rest.
    return std::unexpected(std::string(e.description()));
  }
  ModelMap map;
  for (const auto& [k, node] : doc) {
    const std::string_view key = k.str();
    // With other names refused here, the else branch below can only be `sounds`.
    if (!known(kMapKeys, key)) return std::unexpected(unknown_field(key, kMapKeys));
    if (key == "rules") {
      const auto* list = node.as_array();
      if (!list) return std::unexpected("field `rules`: expected an array of tables");
      for (const auto& item : *list) {
        const auto* t = item.as_table();
        if (!t) return std::unexpected("field `rules`: expected an array of tables");
        auto rule = toml_rule(*t);
        if (!rule) return std::unexpected(rule.error());
        map.rules.push_back(std::move(*rule));
      }
    } else {
      const auto* t = node.as_table();
      if (!t) return std::unexpected("field `sounds`: expected a table");
      for (const auto& [sk, sv] : *t) {
        auto id = sound_id(sk.str());
        if (!id) return std::unexpected(id.error());
        const auto* s = sv.as_string();
        if (!s) return std::unexpected("field `sounds`: expected string values");
        // Two different keys may give the same id, such as "7" and "+7"; the one visited later
        // replaces the other.
        map.sounds.insert_or_assign(*id, s->get());
      }
    }
  }
  return map;
}

// ---- RON: the subset the records need (named structures, lists, integer-keyed maps, strings, numbers,
// bare variant names, Some/None), with // and /* */ comments and trailing commas.

class Ron {
 public:
  explicit Ron(std::string_view text) : s_(text) {}

  // Reads the whole document as one structure. Each list, map and structure follows the same
  // pattern: the loop's head consumes the closing bracket, and after an item there must be a comma
  // or that bracket, which is only peeked at. This allows a trailing comma and an empty list, but
  // not two items without a comma between them.
  std::expected<ModelMap, std::string> model_map() {
    ModelMap map;
    std::set<std::string> seen;
    auto fields = open_struct("ModelMap");
    if (!fields) return std::unexpected(fields.error());
    while (true) {
      auto key = next_field();
      if (!key) return std::unexpected(key.error());
      // next_field refuses a missing name, so an empty one can only mean the closing bracket.
      if (key->empty()) break;
      if (!known(kMapKeys, *key)) return fail(unknown_field(*key, kMapKeys));
      if (!seen.insert(*key).second) return fail(fmt::format("duplicate field `{}`", *key));
      if (*key == "rules") {
        if (!eat('[')) return fail("expected `[`");
        while (!eat(']')) {
          auto rule = model_rule();
          if (!rule) return std::unexpected(rule.error());
          map.rules.push_back(std::move(*rule));
          if (!eat(',') && !peek(']')) return fail("expected `,` or `]`");
        }
      } else {
        if (!eat('{')) return fail("expected `{`");
        while (!eat('}')) {
          auto id = integer();
          if (!id) return std::unexpected(id.error());
          // Tested before the cast to 32 bits, which would otherwise wrap an id of 4294967296 to
          // 0.
          if (*id < 0 || *id > std::numeric_limits<std::uint32_t>::max())
            return fail(fmt::format("sound id {} is out of range", *id));
          if (!eat(':')) return fail("expected `:`");
          auto file = string();
          if (!file) return std::unexpected(file.error());
          map.sounds.insert_or_assign(static_cast<std::uint32_t>(*id), std::move(*file));
          if (!eat(',') && !peek('}')) return fail("expected `,` or `}`");
        }
      }
      if (!eat(',') && !peek(')')) return fail("expected `,` or `)`");
    }
    // Blanks and comments may follow the structure; anything else is an error.
    skip();
    if (at_ < s_.size()) return fail("trailing characters");
    return map;
  }

 private:
  // Finds the position by counting from the start, which costs time only on an error. Columns
  // count bytes from 1: in "a", a line break and "bc", offset 3 gives 2:2. The place reported is
  // wherever at_ stands, so callers move it back first when the error belongs to a token already
  // read.
  std::unexpected<std::string> fail(std::string what) const {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < at_ && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return std::unexpected(fmt::format("{}:{}: {}", line, column, what));
  }

  void skip() {
    while (at_ < s_.size()) {
      if (std::isspace(static_cast<unsigned char>(s_[at_]))) {
        ++at_;
      } else if (s_.substr(at_, 2) == "//") {
        while (at_ < s_.size() && s_[at_] != '\n') ++at_;
      } else if (s_.substr(at_, 2) == "/*") {
        const auto end = s_.find("*/", at_ + 2);
        // An unclosed comment swallows the rest of the text, so the next read meets the end of
        // input.
        at_ = end == std::string_view::npos ? s_.size() : end + 2;
      } else {
        return;
      }
    }
  }
  // Moves past blanks and comments even when the answer is false, but never past c itself.
  bool peek(char c) {
    skip();
    return at_ < s_.size() && s_[at_] == c;
  }
  bool eat(char c) {
    if (!peek(c)) return false;
    ++at_;
    return true;
  }
  // Returns an empty string, and consumes nothing but blanks, when no letter, digit or underscore
  // comes next. Digits may come first, so "5" is a word as well.
  std::string word() {
    skip();
    const std::size_t start = at_;
    while (at_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '_')) ++at_;
    return std::string(s_.substr(start, at_ - start));
  }
  // An optional structure name, then `(`.
  std::expected<void, std::string> open_struct(std::string_view name) {
    skip();
    const std::size_t start = at_;
    const std::string w = word();
    if (!w.empty() && w != name) {
      // Puts the error at the start of the wrong name instead of behind it.
      at_ = start;
      return fail(fmt::format("expected `{}`", name));
    }
    if (!eat('(')) return fail("expected `(`");
    return {};
  }
  // The next field name and its `:`, or an empty name at the structure's `)`.
  std::expected<std::string, std::string> next_field() {
    if (eat(')')) return std::string();
    std::string key = word();
    if (key.empty()) return fail("expected a field name");
    if (!eat(':')) return fail("expected `:`");
    return key;
  }
  std::expected<std::int64_t, std::string> integer() {
    auto v = scalar();
    if (!v) return std::unexpected(v.error());
    if (const auto* i = std::get_if<std::int64_t>(&v->value)) return *i;
    return fail("expected an integer");
  }
  std::expected<std::string, std::string> string() {
    auto v = scalar();
    if (!v) return std::unexpected(v.error());
    if (const auto* t = std::get_if<std::string>(&v->value); t && !v->word) return *t;
    return fail("expected a string");
  }
  // Decides by the first character: a quote starts a string, a digit, sign or point a number, and
  // anything else must be a bare word. Brackets therefore fail here, as nested values are handled
  // by the callers.
  std::expected<Scalar, std::string> scalar() {
    skip();
    if (at_ >= s_.size()) return fail("unexpected end");
    const char c = s_[at_];
    if (c == '"') {
      ++at_;
      std::string out;
      while (at_ < s_.size() && s_[at_] != '"') {
        char ch = s_[at_++];
        // A character after a backslash, other than n, t, r and 0, stands for itself. Since it is
        // consumed here, an escaped quote doesn't end the string.
        if (ch == '\\' && at_ < s_.size()) {
          const char e = s_[at_++];
          ch = e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == '0' ? '\0' : e;
        }
        out += ch;
      }
      if (at_ >= s_.size()) return fail("unterminated string");
      ++at_;
      return Scalar{std::move(out), false};
    }
    if (c == '-' || c == '+' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
      const std::size_t start = at_;
      ++at_;
      // Takes in letters as well, so "12abc" is one invalid number and not 12 followed by a word.
      // A sign continues the number only straight after an exponent's e, as in 1e-3.
      while (at_ < s_.size() &&
             (std::isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '.' || s_[at_] == '_' ||
              ((s_[at_] == '-' || s_[at_] == '+') && (s_[at_ - 1] == 'e' || s_[at_ - 1] == 'E'))))
        ++at_;
      std::string text;
      // std::from_chars knows neither underscores nor a plus sign; without them 1_000 reads as
      // 1000 and 1e+5 as 1e5.
      for (char ch : s_.substr(start, at_ - start))
        if (ch != '_' && ch != '+') text += ch;
      // A point or an exponent makes a float whatever its value, so 1e3 is refused where an
      // integer is required.
      const bool is_float = text.find_first_of(".eE") != std::string::npos;
      if (!is_float) {
        std::int64_t v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc{} || end != text.data() + text.size()) {
          at_ = start;
          return fail(fmt::format("invalid integer `{}`", text));
        }
        return Scalar{v, false};
      }
      double d = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
      if (ec != std::errc{} || end != text.data() + text.size()) {
        at_ = start;
        return fail(fmt::format("invalid number `{}`", text));
      }
      return Scalar{d, false};
    }
    const std::string w = word();
    if (w.empty()) return fail(fmt::format("unexpected `{}`", c));
    return Scalar{w, true};
  }
  // A field's value: None, Some(v) or v.
  std::expected<std::optional<Scalar>, std::string> optional_value() {
    skip();
    // The first word has to be read to recognise None and Some, so the start is kept for going
    // back when it is neither.
    const std::size_t start = at_;
    const std::string w = word();
    if (w == "None") return std::optional<Scalar>{};
    if (w == "Some") {
      if (!eat('(')) return fail("expected `(`");
      auto v = scalar();
      if (!v) return std::unexpected(v.error());
      if (!eat(')')) return fail("expected `)`");
      return std::optional<Scalar>{std::move(*v)};
    }
    // The word may have been a number's first digits or a bare name, which scalar must read again
    // from its beginning.
    at_ = start;
    auto v = scalar();
    if (!v) return std::unexpected(v.error());
    return std::optional<Scalar>{std::move(*v)};
  }
  std::expected<ModelRule, std::string> model_rule() {
    auto open = open_struct("ModelRule");
    if (!open) return std::unexpected(open.error());
    RuleBuilder b;
    while (true) {
      auto key = next_field();
      if (!key) return std::unexpected(key.error());
      if (key->empty()) break;
      // The kind is a bare variant name, so it is read as a word and doesn't go through
      // optional_value: neither a quoted name nor Some(...) is accepted.
      if (*key == "kind") {
        skip();
        const std::size_t start = at_;
        const std::string w = word();
        const auto kind = kind_named(w);
        if (!kind) {
          at_ = start;
          return fail(fmt::format("field `kind`: unknown variant `{}`", w));
        }
        b.set_kind(*kind);
        if (auto error = b.field(*key, Scalar{w, true})) return fail(*error);
      } else {
        // field would refuse the name too, but only after the value was read; checking first
        // reports the unknown name even when its value is a list or structure that scalar can't
        // read.
        if (!known(kRuleKeys, *key)) return fail(unknown_field(*key, kRuleKeys));
        auto v = optional_value();
        if (!v) return std::unexpected(v.error());
        if (auto error = b.field(*key, *v)) return fail(*error);
      }
      if (!eat(',') && !peek(')')) return fail("expected `,` or `)`");
    }
    auto rule = b.finish();
    if (!rule) return fail(rule.error());
    return rule;
  }

  // Only a view: the text must outlive the reader. The strings in the finished map are copies and
  // don't depend on it.
  std::string_view s_;
  // Offset of the next unread byte. It moves back only where a token is read again or an error is
  // to point at its start.
  std::size_t at_ = 0;
};

}  // namespace

// The extension comes without its dot and is compared as written, so "TOML" is an unknown format.
// Errors name the syntax, and read_model_map_file puts the path in front.
std::expected<ModelMap, std::string> read_model_map(std::string_view text, std::string_view extension) {
  if (extension == "toml") {
    auto map = read_toml(text);
    if (!map) return std::unexpected("TOML: " + map.error());
    return map;
  }
  if (extension == "ron") {
    auto map = Ron(text).model_map();
    if (!map) return std::unexpected("RON: " + map.error());
    return map;
  }
  return std::unexpected(fmt::format("unknown mapping format {} (use .ron or .toml)",
                                     extension.empty() ? std::string("<none>") : fmt::format("\"{}\"", extension)));
}

std::expected<ModelMap, std::string> read_model_map_file(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // std::filesystem keeps the dot in the extension, while read_model_map expects none.
  if (!extension.empty()) extension.erase(0, 1);
  const auto prefixed = [&](const std::string& e) { return std::unexpected(path.string() + ": " + e); };
  // Refuses a wrong extension before the file is touched; the call with empty text serves only to
  // get the message for an unknown format.
  if (extension != "ron" && extension != "toml") return prefixed(read_model_map("", extension).error());
  const auto text = manifest::read_text_file(path, manifest::kModelMapCap);
  if (!text) return prefixed(text.error());
  auto map = read_model_map(*text, extension);
  if (!map) return prefixed(map.error());
  return map;
}

// A path given as an option is returned without a look at the disk, so a wrong one shows up as a
// warning when it is loaded. The default file is optional: when it is absent there is no path, and
// load_model_map then returns an empty map silently.
std::optional<std::filesystem::path> mapping_path(const std::optional<std::string>& option,
                                                  const std::filesystem::path& assets_dir) {
  if (option) return std::filesystem::path(*option);
  std::error_code ec;
  const auto fallback = assets_dir / "model_map.ron";
  // The overload with an error code doesn't throw for file system errors; a failed check counts as
  // no file.
  if (std::filesystem::exists(fallback, ec)) return fallback;
  return std::nullopt;
}

ModelMap load_model_map(const std::optional<std::filesystem::path>& path) {
  if (!path) return {};
  auto log = module_logger("skarvendel_host::app");
  auto map = read_model_map_file(*path);
  if (!map) {
    log->warn("model mapping ignored: {}", map.error());
    return {};
  }
  log->info("model mapping {}: {} rules, {} sounds", path->string(), map->rules.size(), map->sounds.size());
  return std::move(*map);
}

// An unset field in a rule matches any value, while the kind must always agree. Returns null when
// no rule fits. The pointer goes into map.rules, so it holds only while that list stays alive and
// unchanged.
const ModelRule* find_model_rule(const ModelMap& map, EntityKind kind, std::uint32_t type_id, std::uint32_t variant,
                                 std::uint16_t anim) {
  const ModelRule* best = nullptr;
  int best_score = -1;
  for (const ModelRule& r : map.rules) {
    if (r.kind != kind || (r.type_id && *r.type_id != type_id) || (r.variant && *r.variant != variant) ||
        (r.anim && *r.anim != anim))
      continue;
    // The weights 4, 2 and 1 rank type over variant over anim: a rule with only a type_id scores 4
    // and beats one with both variant and anim, which scores 3.
    const int score = (r.type_id ? 4 : 0) + (r.variant ? 2 : 0) + (r.anim ? 1 : 0);
    // Equal scores go to the later rule, so an entry further down overrides an earlier one that is
    // just as specific.
    if (score >= best_score) {
      best = &r;
      best_score = score;
    }
  }
  return best;
}

}  // namespace skarvendel_host::app::model_map
