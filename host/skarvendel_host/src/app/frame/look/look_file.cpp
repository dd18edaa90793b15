/*
 * Converts the look settings between their structs, TOML tables and JSON, and applies TOML
 * overlays and single key=value overrides to them. Each record type has one `fields` list, and
 * templates recurse through it to read, to write a table and to build JSON, so a key has the same
 * name in all three. Reading works on local copies and reports the first fault with its dotted
 * path. An override goes through the whole cycle: the current settings become a complete table,
 * the overlay is merged over it, and the result is read back. `rt_active` is not part of any list,
 * so the reader clears it and the override functions carry it across themselves.
 */
#include "app/frame/look/look_file.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <vector>

#include "app/frame/look/look_presets.hpp"
#include "app/frame/look/look_writer_services.hpp"
#include "app/frame/manifest/text_file.hpp"
#include "bounded_toml/bounded_toml.hpp"

namespace skarvendel_host::app::look {

namespace {

// The fields of every record in declaration order: `v(key, field)` for each. One list serves the reader,
// the look table and the JSON form.
template <class R>
concept Const = std::is_const_v<R>;
// Lets R be the record or its const form, so the same list hands out writable fields to the reader
// and read-only ones to the writers.
template <class R, class T>
concept RecordOf = std::same_as<std::remove_const_t<R>, T>;

// The order of the calls is part of the file format: a record may also be given as a positional
// array, whose elements are matched to these fields from the top. Moving or inserting a line
// changes what such an array means, while table input is matched by name alone.
template <class R, class V>
requires RecordOf<R, BloomLook>
void fields(R& r, V&& v) {
  v("intensity", r.intensity);
  v("low_frequency_boost", r.low_frequency_boost);
  v("high_pass_frequency", r.high_pass_frequency);
  v("threshold", r.threshold);
  v("threshold_softness", r.threshold_softness);
  v("additive", r.additive);
}
template <class R, class V>
requires RecordOf<R, CameraLook>
void fields(R& r, V&& v) {
  v("pitch", r.pitch);
  v("yaw", r.yaw);
  v("fov", r.fov);
  v("view_height", r.view_height);
}
template <class R, class V>
requires RecordOf<R, ShadowLook>
void fields(R& r, V&& v) {
  v("directional_map_size", r.directional_map_size);
  v("point_map_size", r.point_map_size);
  v("cascades", r.cascades);
  v("first_cascade_far", r.first_cascade_far);
  v("max_distance", r.max_distance);
  v("filtering", r.filtering);
}
template <class R, class V>
requires RecordOf<R, CharacterLights>
void fields(R& r, V&& v) {
  v("fill_lux", r.fill_lux);
  v("fill_color", r.fill_color);
  v("rim_lux", r.rim_lux);
  v("rim_color", r.rim_color);
  v("rim_elevation", r.rim_elevation);
  v("occluded_silhouette", r.occluded_silhouette);
}
template <class R, class V>
requires RecordOf<R, SurfaceLook>
void fields(R& r, V&& v) {
  v("roughness_bias", r.roughness_bias);
  v("roughness_scale", r.roughness_scale);
  v("reflectance", r.reflectance);
  v("normal_strength", r.normal_strength);
}
template <class R, class V>
requires RecordOf<R, FogLook>
void fields(R& r, V&& v) {
  v("enabled", r.enabled);
  v("color", r.color);
  v("start", r.start);
  v("end", r.end);
}
template <class R, class V>
requires RecordOf<R, GradeLook>
void fields(R& r, V&& v) {
  v("enabled", r.enabled);
  v("curve_r", r.curve_r);
  v("curve_g", r.curve_g);
  v("curve_b", r.curve_b);
  v("curve_amount", r.curve_amount);
  v("saturation", r.saturation);
  v("contrast", r.contrast);
  v("lift", r.lift);
  v("shadow_tint", r.shadow_tint);
  v("shadow_tint_amount", r.shadow_tint_amount);
  v("highlight_tint", r.highlight_tint);
  v("highlight_tint_amount", r.highlight_tint_amount);
  v("falloff_radius", r.falloff_radius);
  v("falloff_softness", r.falloff_softness);
  v("falloff_strength", r.falloff_strength);
  v("grain", r.grain);
}
template <class R, class V>
requires RecordOf<R, HeroLightLook>
void fields(R& r, V&& v) {
  v("enabled", r.enabled);
  v("color", r.color);
  v("intensity", r.intensity);
  v("range", r.range);
  v("radius_scale", r.radius_scale);
  v("height", r.height);
  v("toward_camera", r.toward_camera);
  v("shadows", r.shadows);
  v("game_light_scale", r.game_light_scale);
  v("specular_radius", r.specular_radius);
  v("glint", r.glint);
  v("glint_height", r.glint_height);
}
template <class R, class V>
requires RecordOf<R, LightCurve>
void fields(R& r, V&& v) {
  v("scale", r.scale);
  v("exponent", r.exponent);
  v("range_scale", r.range_scale);
  v("warmth", r.warmth);
  v("warm_color", r.warm_color);
  v("max_intensity", r.max_intensity);
  v("max_range", r.max_range);
  v("shadows", r.shadows);
}
template <class R, class V>
requires RecordOf<R, LightBudgetLook>
void fields(R& r, V&& v) {
  v("game_sources", r.game_sources);
  v("environment_sources", r.environment_sources);
  v("spell_sources", r.spell_sources);
  v("shadow_maps", r.shadow_maps);
  v("source_distance", r.source_distance);
}
// Nested records such as `fog` or `grade` are passed as whole fields; the visitor recurses into
// them through their own lists, which yields paths such as `town.fog.start`.
template <class R, class V>
requires RecordOf<R, SceneLook>
void fields(R& r, V&& v) {
  v("ambient_color", r.ambient_color);
  v("ambient", r.ambient);
  v("ambient_env_fill", r.ambient_env_fill);
  v("sky_intensity", r.sky_intensity);
  v("sun_lux", r.sun_lux);
  v("sun_color", r.sun_color);
  v("sun_elevation", r.sun_elevation);
  v("sun_azimuth", r.sun_azimuth);
  v("exposure", r.exposure);
  v("fog", r.fog);
  v("grade", r.grade);
  v("hero_light", r.hero_light);
  v("lights", r.lights);
  v("light_budget", r.light_budget);
  v("v2a_specular", r.v2a_specular);
  v("pack_environment", r.pack_environment);
  v("rt_ground_fill", r.rt_ground_fill);
}
// A member left out of this list can be neither read nor written, which is the case for
// `rt_active`. `town` and `dungeon` are the same type and so take the same keys.
template <class R, class V>
requires RecordOf<R, LookSettings>
void fields(R& r, V&& v) {
  v("preset", r.preset);
  v("tonemapping", r.tonemapping);
  v("exposure", r.exposure);
  v("antialiasing", r.antialiasing);
  v("sharpening", r.sharpening);
  v("bloom", r.bloom);
  v("ssao", r.ssao);
  v("ssao_quality", r.ssao_quality);
  v("ssao_radius", r.ssao_radius);
  v("contact_shadows", r.contact_shadows);
  v("vignette", r.vignette);
  v("vignette_radius", r.vignette_radius);
  v("vignette_smoothness", r.vignette_smoothness);
  v("camera", r.camera);
  v("shadows", r.shadows);
  v("characters", r.characters);
  v("town", r.town);
  v("dungeon", r.dungeon);
  v("surfaces", r.surfaces);
}

// True for a type that has a `fields` overload; it selects the recursive overloads for nested
// records. The overloads sit in an unnamed namespace, where argument-dependent lookup does not
// find them, so a new list must be declared above this concept.
template <class T>
concept Record = requires(T& r) {
  fields(r, [](std::string_view, auto&) {});
};

// The expected type named in the error when a record's node is neither a table nor an array. A new
// record type needs its own specialisation to be named there.
template <class T>
constexpr std::string_view kRecordName = "";
template <>
constexpr std::string_view kRecordName<BloomLook> = "struct BloomLook";
template <>
constexpr std::string_view kRecordName<CameraLook> = "struct CameraLook";
template <>
constexpr std::string_view kRecordName<ShadowLook> = "struct ShadowLook";
template <>
constexpr std::string_view kRecordName<CharacterLights> = "struct CharacterLights";
template <>
constexpr std::string_view kRecordName<SurfaceLook> = "struct SurfaceLook";
template <>
constexpr std::string_view kRecordName<FogLook> = "struct FogLook";
template <>
constexpr std::string_view kRecordName<GradeLook> = "struct GradeLook";
template <>
constexpr std::string_view kRecordName<HeroLightLook> = "struct HeroLightLook";
template <>
constexpr std::string_view kRecordName<LightCurve> = "struct LightCurve";
template <>
constexpr std::string_view kRecordName<LightBudgetLook> = "struct LightBudgetLook";
template <>
constexpr std::string_view kRecordName<SceneLook> = "struct SceneLook";
template <>
constexpr std::string_view kRecordName<LookSettings> = "struct LookSettings";

// ---------------------------------------------------------------------------------------------------
// Reading.

// A read fault: its message and the keys that lead to it, innermost first.
struct Fault {
  std::string message;
  // Each enclosing record appends its key as the fault travels outward. The views point at the
  // string literals of the `fields` lists, not at the parsed document, so they stay valid after
  // the table is gone.
  std::vector<std::string_view> path;
};
using Read = std::optional<Fault>;

// Keeps a whole number recognisable as floating point: 3.0 formats as "3" and becomes "3.0", while
// "2.5" and "1e+20" stay as they are. Infinity and NaN get no suffix.
std::string float_text(double v) {
  std::string s = fmt::format("{}", v);
  if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// The kind of value found and the value: a string in double quotes, other scalars between backquotes.
std::string found(const toml::node& n) {
  if (const auto* s = n.as_string()) return fmt::format("string \"{}\"", s->get());
  if (const auto* i = n.as_integer()) return fmt::format("integer `{}`", i->get());
  if (const auto* f = n.as_floating_point()) return fmt::format("floating point `{}`", float_text(f->get()));
  if (const auto* b = n.as_boolean()) return fmt::format("boolean `{}`", b->get());
  if (n.is_table()) return "map";
  if (n.is_array()) return "sequence";
  // The remaining TOML kinds, date, time and date-time, share this one name.
  return "datetime";
}

Fault invalid_type(const toml::node& n, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", found(n), expected), {}};
}

// Integers are accepted too, so `fov = 40` reads the same as `fov = 40.0`. The value is narrowed
// to 32 bits without a range check here.
Read read_value(const toml::node& n, float& out) {
  if (const auto* f = n.as_floating_point()) {
    out = static_cast<float>(f->get());
    return std::nullopt;
  }
  if (const auto* i = n.as_integer()) {
    out = static_cast<float>(i->get());
    return std::nullopt;
  }
  return invalid_type(n, "f32");
}

// Takes only a TOML boolean; 0 and 1 are rejected as integers.
Read read_value(const toml::node& n, bool& out) {
  if (const auto* b = n.as_boolean()) {
    out = b->get();
    return std::nullopt;
  }
  return invalid_type(n, "a boolean");
}

Read read_value(const toml::node& n, std::string& out) {
  if (const auto* s = n.as_string()) {
    out = s->get();
    return std::nullopt;
  }
  return invalid_type(n, "a string");
}

Read read_value(const toml::node& n, std::uint64_t& out) {
  if (const auto* i = n.as_integer()) {
    // The sign is tested before the cast, because -1 would otherwise wrap to the largest 64-bit
    // value. A floating point such as 4.0 is rejected further down even though it is whole.
    if (i->get() < 0) return Fault{fmt::format("invalid value: integer `{}`, expected usize", i->get()), {}};
    out = static_cast<std::uint64_t>(i->get());
    return std::nullopt;
  }
  return invalid_type(n, "usize");
}

// A colour of exactly N numbers: the elements in order, then the length.
template <std::size_t N>
Read read_value(const toml::node& n, std::array<float, N>& out) {
  const std::string expected = fmt::format("an array of length {}", N);
  const auto* a = n.as_array();
  if (!a) return invalid_type(n, expected);
  // Elements go to a local array first, so `out` keeps its old value when an element or the length
  // is wrong.
  std::array<float, N> values{};
  // Only the first N elements are looked at, and a bad element is reported before a wrong length:
  // for N = 3, [1, "x"] gives the type fault of "x", while [1, 2] gives "invalid length 2".
  for (std::size_t i = 0; i < std::min(a->size(), N); ++i)
    if (auto fault = read_value(*a->get(i), values[i])) return fault;
  if (a->size() < N) return Fault{fmt::format("invalid length {}, expected {}", a->size(), expected), {}};
  if (a->size() > N) return Fault{fmt::format("invalid length {}, expected fewer elements in array", a->size()), {}};
  out = values;
  return std::nullopt;
}

// Any length is accepted, including an empty array, which clears the field.
Read read_value(const toml::node& n, std::vector<float>& out) {
  const auto* a = n.as_array();
  if (!a) return invalid_type(n, "a sequence");
  std::vector<float> values(a->size());
  for (std::size_t i = 0; i < a->size(); ++i)
    if (auto fault = read_value(*a->get(i), values[i])) return fault;
  out = std::move(values);
  return std::nullopt;
}

std::string variant_list(std::span<const std::string_view> spellings) {
  if (spellings.size() == 2) return fmt::format("`{}` or `{}`", spellings[0], spellings[1]);
  std::string list = "one of ";
  for (std::size_t i = 0; i < spellings.size(); ++i) list += fmt::format("{}`{}`", i ? ", " : "", spellings[i]);
  return list;
}

// The match is exact and case-sensitive. The index found is cast straight to the enumeration, so
// the spellings must be listed in the order of enumerators that count up from 0.
template <class E>
Read read_variant(std::string_view text, std::span<const std::string_view> spellings, E& out) {
  for (std::size_t i = 0; i < spellings.size(); ++i)
    if (spellings[i] == text) {
      out = static_cast<E>(i);
      return std::nullopt;
    }
  return Fault{fmt::format("unknown variant `{}`, expected {}", text, variant_list(spellings)), {}};
}

// An enumeration: its spelling, or the table of exactly one key (the spelling) holding an empty table or
// an empty array.
template <class E>
Read read_enum(const toml::node& n, std::span<const std::string_view> spellings, std::string_view name, E& out) {
  if (const auto* s = n.as_string()) return read_variant(std::string_view(s->get()), spellings, out);
  if (const auto* t = n.as_table()) {
    if (t->empty()) return Fault{"wanted exactly 1 element, found 0 elements", {}};
    if (t->size() > 1) return Fault{"wanted exactly 1 element, more than 1 element", {}};
    // The size tests above leave exactly one entry, so the first one is the whole table. Its key
    // is checked before its value, hence an unknown spelling is reported even when the value is
    // wrong as well.
    auto [key, value] = *t->begin();
    E v{};
    if (auto fault = read_variant(key.str(), spellings, v)) return fault;
    const bool unit =
        (value.is_table() && value.as_table()->empty()) || (value.is_array() && value.as_array()->empty());
    if (!unit) return invalid_type(value, "unit");
    out = v;
    return std::nullopt;
  }
  return invalid_type(n, fmt::format("enum {}", name));
}

Read read_value(const toml::node& n, Tonemap& out) { return read_enum(n, tonemap_spellings(), "Tonemap", out); }
Read read_value(const toml::node& n, AntiAliasing& out) {
  return read_enum(n, antialiasing_spellings(), "AntiAliasing", out);
}
Read read_value(const toml::node& n, LookPreset& out) { return read_enum(n, preset_spellings(), "LookPreset", out); }

// Declared ahead because `read_record_into` calls it for nested records, and the two templates
// call each other.
template <Record T>
Read read_value(const toml::node& n, T& out);

// Reads a table or a positional array over `out`, which holds the value of every key not met.
template <Record T>
Read read_record_into(const toml::node& n, T& out) {
  if (const auto* t = n.as_table()) {
    // A key that matches no field is skipped without a fault; callers that want to report such
    // keys use `unknown_keys` or check the path beforehand.
    for (auto&& [key, value] : *t) {
      Read fault;
      fields(out, [&](std::string_view name, auto& field) {
        if (name != key.str()) return;
        fault = read_value(value, field);
        if (fault) fault->path.push_back(name);
      });
      if (fault) return fault;
    }
    return std::nullopt;
  }
  if (const auto* a = n.as_array()) {
    // Counts the fields, not the elements, and keeps counting after the array has run out. For the
    // four fields of CameraLook, [55, 0] sets pitch and yaw and leaves the other two, while five
    // elements exceed the final count of 4 and fail.
    std::size_t i = 0;
    Read fault;
    fields(out, [&](std::string_view name, auto& field) {
      if (!fault && i < a->size()) {
        fault = read_value(*a->get(i), field);
        if (fault) fault->path.push_back(name);
      }
      ++i;
    });
    if (fault) return fault;
    if (a->size() > i) return Fault{fmt::format("invalid length {}, expected fewer elements in array", a->size()), {}};
    return std::nullopt;
  }
  return invalid_type(n, kRecordName<T>);
}

// A section or scene: its keys over the type's own default.
template <Record T>
Read read_value(const toml::node& n, T& out) {
  // Starts from the type's defaults, not from what `out` holds. A section that gives one key
  // therefore resets the others, and for this reason overrides are merged into a complete table
  // before the read.
  T value{};
  if (auto fault = read_record_into(n, value)) return fault;
  out = std::move(value);
  return std::nullopt;
}

// The path was collected from the inside out, so it is walked backwards. For `camera = {fov =
// "wide"}` it holds fov, then camera, and the text ends with "in `camera.fov`".
std::string fault_text(const Fault& fault) {
  if (fault.path.empty()) return fault.message;
  std::string path;
  for (auto it = fault.path.rbegin(); it != fault.path.rend(); ++it)
    path += fmt::format("{}{}", path.empty() ? "" : ".", *it);
  return fmt::format("{}\nin `{}`", fault.message, path);
}

// ---------------------------------------------------------------------------------------------------
// Writing.

struct TableWriter {
  // The table and the error slot are borrowed. Nested writers each get their own table but share
  // the one error slot, so a failure deep inside reaches the outermost caller.
  toml::table* table;
  std::optional<std::string>* error;
  std::string_view prefix;

  void put(std::string_view key, float v) {
    // Widening to double is exact, so reading the table back gives the same 32-bit value. A NaN is
    // replaced by the plain quiet one, which drops its sign and payload.
    table->insert_or_assign(key, std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(v));
  }
  void put(std::string_view key, bool v) { table->insert_or_assign(key, v); }
  void put(std::string_view key, const std::string& v) { table->insert_or_assign(key, v); }
  void put(std::string_view key, std::uint64_t v) {
    // TOML integers are signed 64-bit, so anything above 9223372036854775807 cannot be stored. The
    // first such key is recorded and writing goes on; the table is incomplete from then on and
    // must not be used.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      if (!*error) *error = fmt::format("{}{}: {} does not fit a TOML integer", prefix, key, v);
      return;
    }
    table->insert_or_assign(key, static_cast<std::int64_t>(v));
  }
  template <class E>
  requires std::is_enum_v<E>
  void put(std::string_view key, E v) { table->insert_or_assign(key, std::string(spelling(v))); }
  template <class C>
  requires std::same_as<C, Rgb> || std::same_as<C, Rgba> || std::same_as<C, std::vector<float>>
  void put(std::string_view key, const C& values) {
    toml::array a;
    for (float v : values)
      a.push_back(std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(v));
    table->insert_or_assign(key, std::move(a));
  }
  template <Record T>
  void put(std::string_view key, const T& record) {
    toml::table nested;
    // Extends the dotted path by one level, from "" to "town." to "town.fog.". The string must
    // outlive `inner`, which holds only a view of it.
    const std::string path = fmt::format("{}{}.", prefix, key);
    TableWriter inner{&nested, error, path};
    fields(record, [&](std::string_view k, const auto& f) { inner.put(k, f); });
    table->insert_or_assign(key, std::move(nested));
  }
};

nlohmann::json json_number(float v) {
  // JSON has no infinity or NaN, so both become null.
  if (!std::isfinite(v)) return nullptr;
  // The shortest decimal that reads back as the same 32-bit value.
  return std::strtod(fmt::format("{}", v).c_str(), nullptr);
}

nlohmann::json json_value(float v) { return json_number(v); }
nlohmann::json json_value(bool v) { return v; }
nlohmann::json json_value(const std::string& v) { return v; }
nlohmann::json json_value(std::uint64_t v) { return v; }
template <class E>
requires std::is_enum_v<E> nlohmann::json json_value(E v) { return std::string(spelling(v)); }
template <class C>
requires std::same_as<C, Rgb> || std::same_as<C, Rgba> || std::same_as<C, std::vector<float>> nlohmann::json json_value(
    const C& values) {
  nlohmann::json a = nlohmann::json::array();
  for (float v : values) a.push_back(json_number(v));
  return a;
}
template <Record T>
nlohmann::json json_value(const T& record) {
  // An nlohmann object sorts its keys, so the output is in alphabetical order and not in that of
  // the `fields` list.
  nlohmann::json o = nlohmann::json::object();
  fields(record, [&](std::string_view k, const auto& f) { o[std::string(k)] = json_value(f); });
  return o;
}

// ---------------------------------------------------------------------------------------------------
// Overrides.

std::string parse_error_text(const toml::parse_error& e) {
  return fmt::format("{} (line {}, column {})", e.description(), e.source().begin.line, e.source().begin.column);
}

// The length of the white-space character that starts (or, with `back`, ends) `s`, 0 when there is none:
// ASCII white space and the other white-space code points of Unicode, in UTF-8.
std::size_t space_at(std::string_view s, bool back) {
  // Returns a length in bytes, since `trim` cuts bytes: 1 for ASCII, 2 or 3 for the wider ones.
  // Whole UTF-8 sequences are compared, so a character that merely shares its last byte with a
  // space is not cut.
  if (s.empty()) return 0;
  const auto ascii = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  if (ascii(static_cast<unsigned char>(back ? s.back() : s.front()))) return 1;
  static constexpr std::string_view kWide[] = {"\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                               "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
                                               "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
  for (std::string_view w : kWide)
    if (back ? s.ends_with(w) : s.starts_with(w)) return w.size();
  return 0;
}

// Returns a view into the argument. Both loops end on an empty view, for which `space_at` gives 0.
std::string_view trim(std::string_view s) {
  while (std::size_t n = space_at(s, false)) s.remove_prefix(n);
  while (std::size_t n = space_at(s, true)) s.remove_suffix(n);
  return s;
}

// True when "v = VALUE" is a TOML document of that one key: VALUE is then written as it is.
bool is_toml_value(std::string_view value) {
  try {
    const toml::table t = bounded_toml::parse(fmt::format("v = {}", value));
    // The key count catches a value that smuggles in a line break and a second key. `true`, `2.5`
    // and `[1, 2, 3]` pass; a bare word such as `high` fails to parse and is quoted by the caller.
    return t.size() == 1 && t.contains("v");
  } catch (const toml::parse_error&) {
    return false;
  }
}

std::string basic_string(std::string_view value) {
  std::string out = "\"";
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{:04X}", c);
        else
          out += ch;
    }
  }
  return out + "\"";
}

// Splits at each dot and gives at least one part, so `back()` on the result is valid: "camera.fov"
// gives camera and fov, a key without dots gives itself. Quoted keys are not recognised. The parts
// are views into `key`.
std::vector<std::string_view> segments(std::string_view key) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const std::size_t dot = key.find('.', start);
    out.push_back(key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

// The dotted paths of the overlay's keys that the base table (every look key) does not have: the read
// skips them. Only tables on both sides are looked into, as the merge does.
void unknown_keys(const toml::table& base, const toml::table& overlay, const std::string& prefix,
                  std::vector<std::string>& out) {
  for (auto&& [key, value] : overlay) {
    const std::string path = prefix.empty() ? std::string(key.str()) : fmt::format("{}.{}", prefix, key.str());
    const toml::node* known = base.get(key.str());
    // An unknown table is listed once by its own path, without its children.
    if (!known)
      out.push_back(path);
    else if (known->is_table() && value.is_table())
      unknown_keys(*known->as_table(), *value.as_table(), path, out);
  }
}

}  // namespace

std::expected<LookSettings, std::string> read_look_settings(const toml::table& table) {
  // Top-level keys that are missing keep the values of this default look, whereas keys missing
  // inside a given section take the defaults of the section's type.
  LookSettings settings = look_settings_default();
  if (auto fault = read_record_into(table, settings)) return std::unexpected(fault_text(*fault));
  settings.rt_active = false;
  return settings;
}

std::expected<SceneLook, std::string> read_scene_look(const toml::node& value) {
  SceneLook scene;
  if (auto fault = read_value(value, scene)) return std::unexpected(fault_text(*fault));
  return scene;
}

std::expected<toml::table, std::string> look_settings_to_table(const LookSettings& settings) {
  toml::table table;
  std::optional<std::string> error;
  TableWriter writer{&table, &error, ""};
  fields(settings, [&](std::string_view k, const auto& f) { writer.put(k, f); });
  if (error) return std::unexpected(*error);
  return table;
}

nlohmann::json look_settings_to_json(const LookSettings& settings) { return json_value(settings); }

// Tables are merged key by key; anything else replaces the old value whole, so arrays are not
// combined and a table can replace a scalar or the reverse.
void merge_toml_tables(toml::table& base, const toml::table& overlay) {
  for (auto&& [key, value] : overlay) {
    toml::node* existing = base.get(key.str());
    if (existing && existing->is_table() && value.is_table()) {
      merge_toml_tables(*existing->as_table(), *value.as_table());
      continue;
    }
    // The visit recovers the concrete type that the insertion needs. The value is copied, which
    // leaves the overlay unchanged.
    value.visit([&](const auto& concrete) { base.insert_or_assign(key, concrete); });
  }
}

std::expected<LookSettings, std::string> merge_look_toml(const LookSettings& settings, std::string_view text,
                                                         std::vector<std::string>* skipped) {
  toml::table overlay;
  try {
    overlay = bounded_toml::parse(text);
  } catch (const toml::parse_error& e) {
    return std::unexpected(parse_error_text(e));
  }
  // Writing out the current settings first makes the overlay relative to them: a section holding a
  // single key leaves its neighbours as they are. A `preset` key in the text changes just that
  // field and does not load the preset's values.
  auto table = write_look_settings_toml(settings);
  if (!table) return std::unexpected(table.error());
  // Must run before the merge, which copies the unknown keys into the table and would make them
  // look known. The list may therefore be filled even when the read below fails.
  if (skipped) unknown_keys(*table, overlay, "", *skipped);
  merge_toml_tables(*table, overlay);
  auto read = read_look_settings(*table);
  if (!read) return std::unexpected(read.error());
  // The read has cleared the flag, so the caller's value is put back.
  read->rt_active = settings.rt_active;
  return read;
}

// Builds the smallest document that sets one key: "town.fog.start" with 12 becomes the header
// [town.fog] and the line start = 12. A value that is not TOML is written as a quoted string, so
// `ssao_quality=high` needs no quotes.
std::string look_set_overlay(std::string_view key, std::string_view value) {
  const std::string rendered = is_toml_value(value) ? std::string(value) : basic_string(value);
  const auto parts = segments(key);
  std::string text;
  if (parts.size() > 1) {
    text += "[";
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) text += fmt::format("{}{}", i ? "." : "", parts[i]);
    text += "]\n";
  }
  return text + fmt::format("{} = {}\n", parts.back(), rendered);
}

// Returns nothing on success and the error text otherwise; `settings` is assigned only once
// nothing more can fail.
std::optional<std::string> apply_look_set(LookSettings& settings, std::string_view argument) {
  // Splits at the first equals sign, so the value may contain further ones.
  const std::size_t eq = argument.find('=');
  if (eq == std::string_view::npos) return fmt::format("--look-set {}: expected key=value", argument);
  const std::string_view key = trim(argument.substr(0, eq));
  const std::string_view value = trim(argument.substr(eq + 1));
  // Unlike the other keys, this one replaces all the settings, so overrides applied before it are
  // lost and those meant to refine the preset must come after it. Only `rt_active` survives.
  if (key == "preset") {
    std::string_view name = value;
    while (name.starts_with('"')) name.remove_prefix(1);
    while (name.ends_with('"')) name.remove_suffix(1);
    const auto preset = parse_look_preset(name);
    if (!preset) return fmt::format("unknown look preset {}", value);
    const bool rt = settings.rt_active;
    settings = look_settings_for(*preset);
    settings.rt_active = rt;
    return std::nullopt;
  }
  const std::string overlay = look_set_overlay(key, value);
  auto table = write_look_settings_toml(settings);
  if (!table) return table.error();
  const toml::table* at = &*table;
  const auto parts = segments(key);
  // Walks the key through the complete table, because the read would skip an unknown key silently.
  // Every part but the last must be a table: `camera.fov` passes, `camera.zoom` is not found, and
  // `vignette.x` stops because `vignette` is a plain value.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const toml::node* node = at->get(parts[i]);
    if (!node || (i + 1 < parts.size() && !node->is_table())) return fmt::format("--look-set: unknown key '{}'", key);
    if (i + 1 < parts.size()) at = node->as_table();
  }
  auto applied = apply_look_toml(settings, overlay);
  if (!applied) return fmt::format("--look-set {}: {}", argument, applied.error());
  settings = std::move(*applied);
  return std::nullopt;
}

}  // namespace skarvendel_host::app::look
