/*
 * Parses the recipe text into a value tree, then answers separate questions about it: scale, LOD
 * list, texture cap, sockets, level references and placed parts. The readers share no state and
 * take the tables they need as arguments. A member that is absent or of the wrong type often falls
 * back to a default, while contradictory data returns an error, and the first error ends the call.
 * part_list does the most work: it turns hand-placed entries into matrices, may recentre them from
 * bounds read through the asset access, and appends the entities that preset_parts selects from a
 * preset file.
 */
#include "environment/recipe.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>

#include <toml++/toml.h>

#include "bounded_toml/bounded_toml.hpp"
#include "model/helpers.hpp"
#include "text/text.hpp"
#include "unit_convert/unit_convert.hpp"
#include "value/json_parse.hpp"

namespace v2a_convert::environment {
namespace {

using value::Array;
using value::Value;

constexpr double PI = 3.14159265358979323846;
// MAX_LODS limits how many LODs one model may list, and MAX_LOD is the highest index allowed in
// that list. CENTRING_LODS is a count, so centre_part tries the indices 0 to 4.
constexpr std::size_t MAX_LODS = 3;
constexpr std::uint64_t MAX_LOD = 4;
constexpr std::uint64_t CENTRING_LODS = 5;

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// Recurses through tables and arrays, testing one node type after another. A node that matches
// none of them reaches the stream at the end, so it becomes a string instead of an error.
Value from_toml(const toml::node& node) {
  if (const toml::table* t = node.as_table()) {
    Value out = Value::object();
    for (const auto& [key, member] : *t) out.set(key.str(), from_toml(member));
    return out;
  }
  if (const toml::array* a = node.as_array()) {
    Value out = Value::array();
    for (const toml::node& element : *a) out.push(from_toml(element));
    return out;
  }
  if (const auto* s = node.as_string()) return Value(s->get());
  if (const auto* i = node.as_integer()) return Value(static_cast<long long>(i->get()));
  if (const auto* f = node.as_floating_point()) return Value(f->get());
  if (const auto* b = node.as_boolean()) return Value(b->get());
  // Dates and times keep their TOML text.
  std::ostringstream text;
  node.visit([&text](const auto& n) { text << n; });
  return Value(text.str());
}

std::optional<std::uint64_t> count(const Value& v) { return v.as_u64(); }

// A value of another type gives the fallback silently, so a mistyped "yaw" or "scale" of a part is
// read as if it had been left out.
double number_or(const Value& v, double fallback) { return v.as_f64().value_or(fallback); }

bool bool_or(const Value& v, bool fallback) { return v.as_bool().value_or(fallback); }

// The x, y, z (and w) members of an object as numbers, each defaulting on its own.
template <std::size_t N>
std::array<double, N> components(const Value& v, std::array<double, N> defaults) {
  static constexpr std::string_view names[] = {"x", "y", "z", "w"};
  for (std::size_t i = 0; i < N; ++i) defaults[i] = number_or(v[names[i]], defaults[i]);
  return defaults;
}

// Each text element lower-cased behind a "*"; `fallback` when the member is not an array.
std::vector<std::string> patterns(const Value& v, std::vector<std::string> fallback) {
  const Array* a = v.as_array();
  if (a == nullptr) return fallback;
  // The leading "*" lets a pattern match behind any folder prefix, but nothing is added at the
  // end: "Rock*" becomes "*rock*", while "rock" becomes "*rock" and matches paths that end in
  // "rock". An empty array gives an empty list, which as "include" selects nothing. The text to
  // match has to be lower-cased by the caller.
  std::vector<std::string> out;
  for (const Value& e : *a) {
    if (const std::string* s = e.as_string()) out.push_back("*" + text::lower(*s));
  }
  return out;
}

// Greedy matching that backtracks to the latest "*" only, without recursion. For "*ab" against
// "aab", the star first takes nothing and "a" matches, then "b" fails on the second "a"; the star
// now takes one byte, and "ab" matches the rest.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // Lets the last star swallow one more byte and retries the pattern behind it. Earlier stars
      // need no retry, because the last one can already absorb any run that they could.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The translation that stands the part's source model on the part origin: centred on x and z, its
// lowest point at the origin's height.
Result<void> centre_part(EnvPart& part, storage::AssetAccess& access, const storage::Listing& listing) {
  // The bounds come from the first LOD file that the listing holds: "props/crate.model" tries
  // "props/crate_lod0.model" up to "props/crate_lod4.model" and falls back to the path as given.
  // The listing is asked in lower case, while the file is loaded under the candidate's own
  // spelling. part.model_path stays unchanged.
  std::string stem = part.model_path;
  if (stem.ends_with(".model")) stem.resize(stem.size() - 6);
  std::string path = part.model_path;
  for (std::uint64_t n = 0; n < CENTRING_LODS; ++n) {
    const std::string candidate = fmt::format("{}_lod{}.model", stem, n);
    if (listing.contains(text::lower(candidate))) {
      path = candidate;
      break;
    }
  }
  auto root = unit_convert::load_granny_root(access, path);
  if (!root) return std::unexpected(root.error());

  constexpr double inf = std::numeric_limits<double>::infinity();
  // The box starts inside out, so the first mesh with bounds sets both ends. An axis that no mesh
  // supplies stays infinite, which the check after the loop turns into an error.
  std::array<double, 3> lo{inf, inf, inf}, hi{-inf, -inf, -inf};
  if (const Array* meshes = (*root)["Meshes"].as_array()) {
    for (const Value& mesh : *meshes) {
      // Meshes with this prefix must not widen the box, or they would shift the centre and the
      // lowest point of the part.
      if (const std::string* name = mesh["Name"].as_string(); name != nullptr && name->starts_with("death_")) continue;
      const Value& min = mesh["ExtendedData"]["bbMin"];
      const Value& max = mesh["ExtendedData"]["bbMax"];
      if (!min.is_array() || !max.is_array()) continue;
      for (std::size_t axis = 0; axis < 3; ++axis) {
        if (auto v = min[axis].as_f64()) lo[axis] = std::min(lo[axis], *v * METRES_PER_FOOT);
        if (auto v = max[axis].as_f64()) hi[axis] = std::max(hi[axis], *v * METRES_PER_FOOT);
      }
    }
  }
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (!std::isfinite(lo[axis]) || !std::isfinite(hi[axis])) return fail(fmt::format("{}: model has no bounds", path));
  }
  // For bounds from (-1, 0.5, 2) to (3, 2, 4) metres the offset is (-1, -0.5, -3), which moves the
  // middle of the box's bottom face to the origin.
  const std::array<double, 3> o{-(lo[0] + hi[0]) / 2, -lo[1], -(lo[2] + hi[2]) / 2};
  Matrix& m = part.matrix;
  // The offset goes through the matrix's linear part before it is added to the translation, so it
  // acts in model space, ahead of scale and rotation. Adding it directly would misplace a part
  // that is turned or scaled.
  for (std::size_t row = 0; row < 3; ++row) m[12 + row] += m[row] * o[0] + m[4 + row] * o[1] + m[8 + row] * o[2];
  return {};
}

Result<std::vector<EnvPart>> preset_parts(const Value& model, const std::string& preset, storage::AssetAccess& access) {
  auto bytes = access.read(preset);
  if (!bytes) return std::unexpected(bytes.error());
  auto file = value::parse_json_skipping_bom(*bytes);
  if (!file) return fail(fmt::format("{}: {}", preset, file.error().text));
  // The region has the order min x, min z, max x, max z. The size check has to come before the
  // four reads below, since collect_region accepts any number of values.
  const Array* region_values = model["region"].as_array();
  if (region_values == nullptr || region_values->size() != 4) return fail("preset requires four-element region");
  auto region = collect_region(*region_values);
  if (!region) return std::unexpected(region.error());
  const double min_x = (*region)[0], min_z = (*region)[1], max_x = (*region)[2], max_z = (*region)[3];
  const std::vector<std::string> include = patterns(model["include"], {"*"});
  const std::vector<std::string> exclude = patterns(model["exclude"], {});

  std::vector<EnvPart> out;
  const Array* entities = (*file)["entities"].as_array();
  if (entities == nullptr) return out;
  for (const Value& entity : *entities) {
    const Array* parts = entity["components"].as_array();
    if (parts == nullptr || parts->empty()) continue;
    const Value* transform = nullptr;
    const Value* source = nullptr;
    bool terrain = false;
    // The whole component list is scanned because a terrain component anywhere in it rules the
    // entity out. Of several transforms or models, the first one counts.
    for (const Value& c : *parts) {
      const std::string* type = c["type"].as_string();
      if (type == nullptr) continue;
      terrain = terrain || *type == "TerrainDefinitionComponent";
      if (transform == nullptr && *type == "TransformDefinitionComponent") transform = &c;
      if (source == nullptr && *type == "ModelDefinitionComponent") source = &c;
    }
    if (terrain || transform == nullptr || source == nullptr) continue;
    const std::string* filename = (*source)["filename"].as_string();
    if (filename == nullptr) continue;
    const auto position = components<3>((*transform)["position"], {0, 0, 0});
    // Both borders are inclusive, and height plays no part. The comparison uses the position as
    // the file gives it, in feet; placement_matrix converts to metres later. A region whose
    // minimum exceeds its maximum selects nothing.
    if (!(min_x <= position[0] && position[0] <= max_x && min_z <= position[2] && position[2] <= max_z)) continue;
    const std::string lowered = text::lower(*filename);
    if (!glob_any_match(include, lowered) || glob_any_match(exclude, lowered)) continue;
    const std::string* name = entity["name"].as_string();
    out.push_back({name != nullptr ? *name : "model", *filename,
                   placement_matrix(position, components<4>((*transform)["orientation"], {0, 0, 0, 1}),
                                    components<3>((*transform)["scale"], {1, 1, 1}))});
  }
  return out;
}

}  // namespace

Result<Value> read_recipe(std::string_view text) {
  try {
    return from_toml(bounded_toml::parse(text));
  } catch (const toml::parse_error& e) {
    return fail(
        fmt::format("{} (line {}, column {})", e.description(), e.source().begin.line, e.source().begin.column));
  }
}

Result<double> recipe_scale(const Value& recipe) {
  const auto scale = recipe["scale"].as_f64();
  if (!scale) return DEFAULT_SCALE;
  // Written as a negated comparison so that NaN, for which every comparison is false, is rejected
  // together with zero and negative values.
  if (!(*scale > 0)) return fail("invalid environment scale");
  return *scale;
}

// The "lod" value stays first and later duplicates are dropped before the length is checked. "lod"
// 2 with "lods" [0, 2, 3] gives [2, 0, 3], which passes; adding 1 would make four values and fail.
// A bad "lod" falls back to 0, but a bad element of "lods" is an error.
Result<std::vector<std::uint64_t>> lod_list(const Value& model) {
  std::vector<std::uint64_t> out{count(model["lod"]).value_or(0)};
  if (const Array* more = model["lods"].as_array()) {
    for (const Value& v : *more) {
      const auto lod = count(v);
      if (!lod) return fail("invalid environment LOD");
      if (std::find(out.begin(), out.end(), *lod) == out.end()) out.push_back(*lod);
    }
  }
  if (out.size() > MAX_LODS) return fail("invalid environment LODs");
  for (std::uint64_t lod : out) {
    if (lod > MAX_LOD) return fail("invalid environment LODs");
  }
  return out;
}

std::uint32_t texture_edge_cap(const Value& model, std::uint32_t max_edge) {
  const std::uint64_t tex = count(model["tex"]).value_or(DEFAULT_TEXTURE_EDGE);
  // With max_edge 2048 and no "tex" the result is 1024, with max_edge 512 it is 512, and a "tex"
  // of 0 gives 1. The minimum is taken in 64 bits, so a huge "tex" is not truncated before it is
  // compared, and the result fits the cast.
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(max_edge, tex)));
}

// The result keeps the recipe's order and the sockets' other members, because each entry is a copy
// with gaps filled in. Names are compared exactly, so two that differ in case count as distinct.
Result<Array> recipe_sockets(const Value& model) {
  Array out;
  const Array* sockets = model["sockets"].as_array();
  if (sockets == nullptr) return out;
  std::set<std::string, std::less<>> names;
  for (const Value& socket : *sockets) {
    const std::string* name = socket.is_object() ? socket["name"].as_string() : nullptr;
    if (name == nullptr) return fail("socket has no name");
    if (!names.insert(*name).second) return fail("duplicate socket");
    Value copy = socket;
    const Array* direction = socket["direction"].as_array();
    const bool three_integers =
        direction != nullptr && direction->size() == 3 &&
        std::all_of(direction->begin(), direction->end(), [](const Value& v) { return v.as_i64().has_value(); });
    // A malformed direction is replaced as a whole, not repaired: [1, 0] becomes [0, 0, 1].
    if (!three_integers) copy.set("direction", Value(Array{0, 0, 1}));
    if (!socket["purpose"].is_string()) copy.set("purpose", "debris");
    out.push_back(std::move(copy));
  }
  return out;
}

// Stops at the first reference that has no matching key, and names the level in most messages. A
// missing "levels" table is valid.
Result<void> check_levels(const Value& levels, const Value& materials, const Value& models) {
  if (levels.is_null()) return {};
  const value::Object* table = levels.as_object();
  if (table == nullptr) return fail("invalid levels");
  const auto material_known = [&](const std::string& name) { return model::has_key(materials, name); };
  const auto model_known = [&](const std::string& name) { return model::has_key(models, name); };
  for (const auto& [key, level] : *table) {
    if (const Array* ground = level["ground"].as_array()) {
      for (const Value& g : *ground) {
        const std::string* material = g["material"].as_string();
        if (material == nullptr) return fail("ground material missing");
        if (!material_known(*material)) return fail(fmt::format("{}: missing material {}", key, *material));
      }
    }
    if (const std::string* walls = level["walls"].as_string(); walls != nullptr && !material_known(*walls)) {
      return fail(fmt::format("{}: missing material {}", key, *walls));
    }
    // Gathers the model names from three places so that one loop can check them. A null entry
    // stands for a name that is absent or not text and is skipped, unlike a ground entry, which
    // must have a material. The pointers refer into `levels` and must not outlive it.
    std::vector<const std::string*> references;
    if (const Array* place = level["place"].as_array()) {
      for (const Value& p : *place) references.push_back(p["model"].as_string());
    }
    if (const Array* cards = level["cards"].as_array()) {
      for (const Value& card : *cards) {
        if (const Array* names = card["models"].as_array()) {
          for (const Value& n : *names) references.push_back(n.as_string());
        }
      }
    }
    references.push_back(level["bridge"]["model"].as_string());
    for (const std::string* name : references) {
      if (name != nullptr && !model_known(*name)) return fail(fmt::format("{}: missing model {}", key, *name));
    }
  }
  return {};
}

// Parts from all three sources go into one list, and a table with none of them gives an empty list
// without an error. The "model" entry keeps the identity matrix; centring applies to "parts"
// elements alone.
Result<std::vector<EnvPart>> part_list(const Value& model, storage::AssetAccess& access) {
  std::vector<EnvPart> out;
  if (const std::string* path = model["model"].as_string()) out.push_back({model_stem(*path), *path, IDENTITY});
  const storage::Listing* listing = nullptr;
  if (const Array* parts = model["parts"].as_array()) {
    const bool centre_default = bool_or(model["center_parts"], false);
    for (const Value& p : *parts) {
      const std::string* path = p["model"].as_string();
      if (path == nullptr) return fail("part has no model");
      std::array<double, 3> position{0, 0, 0};
      for (std::size_t i = 0; i < 3; ++i) position[i] = number_or(p["pos"][i], 0);
      EnvPart part{model_stem(*path), *path, part_matrix(position, number_or(p["yaw"], 0), number_or(p["scale"], 1))};
      if (bool_or(p["center"], centre_default)) {
        // The listing is fetched when the first centred part needs it and reused for the later
        // ones, so a recipe without centring never asks for it. The pointer has to stay valid
        // while centre_part reads through the same access.
        if (!listing) {
          auto names = access.listing();
          if (!names) return std::unexpected(names.error());
          listing = *names;
        }
        if (auto centred = centre_part(part, access, *listing); !centred) return std::unexpected(centred.error());
      }
      out.push_back(std::move(part));
    }
  }
  if (const std::string* preset = model["preset"].as_string()) {
    auto selected = preset_parts(model, *preset, access);
    if (!selected) return std::unexpected(selected.error());
    out.insert(out.end(), selected->begin(), selected->end());
  }
  return out;
}

// "props/crate.model" gives "crate". The suffix test is case-sensitive, and a path that ends in
// "/" gives an empty name.
std::string model_stem(std::string_view path) {
  const auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.ends_with(".model")) last.remove_suffix(6);
  return std::string(last);
}

bool glob_any_match(std::span<const std::string> patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return glob_match(p, text); });
}

// Uses the half angle: 1 - 2s² is the cosine of the yaw and 2cs its sine. Yaw 90 with scale 2
// gives a first column of (0, 0, -2) and a third of (2, 0, 0), so the model's +Z turns to +X. The
// scale does not touch the position: 3.2808399 feet become 1 metre at any scale.
Matrix part_matrix(const std::array<double, 3>& position, double yaw, double scale) {
  const double h = yaw * PI / 180 / 2, c = std::cos(h), s = std::sin(h), k = scale;
  const double f = METRES_PER_FOOT;
  return {k * (1 - 2 * s * s),
          0,
          -2 * k * c * s,
          0,  //
          0,
          k,
          0,
          0,  //
          2 * k * c * s,
          0,
          k * (1 - 2 * s * s),
          0,  //
          position[0] * f,
          position[1] * f,
          position[2] * f,
          1};
}

Matrix placement_matrix(const std::array<double, 3>& p, const std::array<double, 4>& q,
                        const std::array<double, 3>& s) {
  const auto [x, y, z, w] = q;
  const double f = METRES_PER_FOOT;
  // Each group of four values is one column, and each column takes one scale factor, so scaling
  // happens along the model's own axes before the rotation. Quaternion (0, 1, 0, 0) negates the
  // first and third columns, a half turn about Y. A quaternion that is not of unit length would
  // distort the model as well as turn it.
  return {s[0] * (1 - 2 * (y * y + z * z)),
          s[0] * 2 * (x * y + z * w),
          s[0] * 2 * (x * z - y * w),
          0,
          s[1] * 2 * (x * y - z * w),
          s[1] * (1 - 2 * (x * x + z * z)),
          s[1] * 2 * (y * z + x * w),
          0,
          s[2] * 2 * (x * z + y * w),
          s[2] * 2 * (y * z - x * w),
          s[2] * (1 - 2 * (x * x + y * y)),
          0,
          p[0] * f,
          p[1] * f,
          p[2] * f,
          1};
}

// Neither the number of values nor their order is checked here; preset_parts tests for four
// itself.
Result<std::vector<double>> collect_region(std::span<const Value> region) {
  std::vector<double> out;
  for (const Value& v : region) {
    const auto n = v.as_f64();
    if (!n) return fail("invalid region");
    out.push_back(*n);
  }
  return out;
}

}  // namespace v2a_convert::environment
