/*
 * Exports the textures and meshes that a portal's particle file names, with a manifest that
 * describes them. build_town_portal reads the unit, follows its first particle dependency, scans
 * that file's bytes with embedded_resources and resolves each name against the storage listing
 * before converting anything. A resource the particle file needs but the listing lacks ends the
 * export, whereas a missing path among the unit's own references is merely recorded as stale.
 * Digests of the sources gather in one object during the run, and the manifest takes them over at
 * the end.
 */
#include "vfx/town_portal.hpp"

#include <algorithm>
#include <set>

#include "digest/sha256.hpp"
#include "static_model/static_model.hpp"
#include "text/text.hpp"
#include "texture/png.hpp"
#include "texture/texture.hpp"
#include "unit_convert/unit_convert.hpp"
#include "value/json.hpp"
#include "value/json_parse.hpp"
#include "vfx/module_sources.hpp"

namespace v2a_convert::vfx {
namespace {

using value::Value;
using Bytes = std::vector<std::uint8_t>;
using storage::Listing;

template <class T>
using Result = std::expected<T, Error>;

std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// Suffixes must be lower case, because they are searched in folded text, and consist of bytes that
// name_byte accepts, because embedded_resources tests just where a suffix starts.
constexpr std::string_view SUFFIXES[] = {".texture", ".model", ".particles", ".json", ".skeleton", ".animation"};
constexpr std::string_view PREFIX = "data/hd/";

bool name_byte(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '/' || c == '-';
}

// Gives paths the one spelling used for listing lookups: "Data\HD\A.model" becomes
// "data/hd/a.model".
std::string lower(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return text::lower(s);
}

// The base name: after the last '/', before the last '.'.
std::string base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Only the last extension goes: "x/ring.v2.model" gives "ring.v2".
  if (const auto dot = last.rfind('.'); dot != std::string_view::npos) last = last.substr(0, dot);
  return std::string(last);
}

// Finds the listed file for a requested path, trying the exact name first. For a model
// "a/ring.model" it then tries "a/ring_lod0.model"; other kinds have no second chance. A returned
// path is in the listing and may differ from the request.
std::optional<std::string> resolve(std::string_view path, const Listing& listing) {
  std::string p = lower(path);
  if (listing.contains(p)) return p;
  constexpr std::string_view model = ".model";
  if (p.ends_with(model)) {
    p.replace(p.size() - model.size(), model.size(), "_lod0.model");
    if (listing.contains(p)) return p;
  }
  return std::nullopt;
}

// Supplies the manifest's label for a format number; numbers without a case of their own are
// labelled "RGBA8". The pixels themselves come from texture::decode.
std::string_view decode_name(std::uint16_t format) {
  switch (format) {
    case 57:
    case 58: return "BC1";
    case 61:
    case 62: return "BC3";
    case 63: return "BC4";
    case 65: return "BC5";
    default: return "RGBA8";
  }
}

// Names the channels that carry data in the source, since the exported image has four channels
// whatever the format.
std::string_view sample_channels(std::uint16_t format) {
  if (format == 63) return "R";
  if (format == 65) return "RG";
  return "RGBA";
}

Value triple(const std::array<double, 3>& v) {
  Value out = Value::array();
  for (double d : v) out.push(d);
  return out;
}

Value texture_record(std::string_view source, std::uint16_t format, const texture::Image& image, std::string png_path,
                     std::string_view png_sha) {
  Value r = Value::object();
  r.set("decode", decode_name(format));
  r.set("export_channels", "RGBA8");
  r.set("height", image.height);
  // Holds because the caller decodes level 0 and does not resize the image.
  r.set("native_resolution", true);
  r.set("png", std::move(png_path));
  r.set("sample_channels", sample_channels(format));
  r.set("sha256", png_sha);
  r.set("source", source);
  r.set("source_format", format);
  // Of the paired numbers that share a decode name, 57 and 58 or 61 and 62, the second of each is
  // recorded as sRGB.
  r.set("srgb", format == 58 || format == 62);
  r.set("width", image.width);
  return r;
}

Value mesh_record(std::string_view requested, std::string_view source, const static_model::StaticOutput& out,
                  std::string glb_path) {
  Value r = Value::object();
  r.set("bounds_max_m", triple(out.bounds_max));
  r.set("bounds_min_m", triple(out.bounds_min));
  r.set("glb", std::move(glb_path));
  r.set("native_vertex_color_preserved", true);
  r.set("requested", requested);
  // Hashes the GLB bytes, so the record must be made before the caller moves them into the output
  // files.
  r.set("sha256", digest::sha256_hex(out.glb));
  r.set("source", source);
  r.set("triangles", out.triangles);
  r.set("uv_v_flipped_from_maya", true);
  return r;
}

// Particle meshes embed no textures: the host draws them with its own portal material.
const model::TexturePng NO_TEXTURES = [](std::string_view, std::string_view) -> Result<std::optional<model::Image>> {
  return std::nullopt;
};

}  // namespace

// Treats the file as plain bytes and looks for paths in them, without parsing its structure. Two
// tables built beforehand, the end of each run of name bytes and the sorted starts of each suffix,
// spare a fresh scan of the text for each prefix found.
std::vector<std::string> embedded_resources(std::span<const std::uint8_t> particle) {
  std::string text(particle.begin(), particle.end());
  for (char& c : text) {
    // The folding changes bytes one for one and touches just ASCII letters and the backslash, so
    // other binary data keeps its value.
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    else if (c == '\\')
      c = '/';
  }
  const std::size_t n = text.size();
  // run_end[i]: the first position at or after i whose byte may not stand in a name.
  std::vector<std::size_t> run_end(n + 1, n);
  // Filled from the back, since each entry depends on the next; the extra entry at n ends a run
  // that reaches the end of the file. For the three bytes 'a', 'b', 0 the entries are 2, 2, 2, 3.
  for (std::size_t i = n; i-- > 0;) run_end[i] = name_byte(static_cast<std::uint8_t>(text[i])) ? run_end[i + 1] : i;
  // Every start of each suffix, in order.
  std::vector<std::vector<std::size_t>> starts(std::size(SUFFIXES));
  for (std::size_t s = 0; s < std::size(SUFFIXES); ++s) {
    // find moves on by one byte at a time, so the starts come out in ascending order, which the
    // binary search below requires.
    for (auto at = text.find(SUFFIXES[s]); at != std::string::npos; at = text.find(SUFFIXES[s], at + 1)) {
      starts[s].push_back(at);
    }
  }
  std::set<std::string> names;
  // Advancing by one byte also finds a prefix nested in another name, which then yields a second,
  // shorter name.
  for (auto at = text.find(PREFIX); at != std::string::npos; at = text.find(PREFIX, at + 1)) {
    // 0 stands for "no suffix found", which is unambiguous because a real end lies beyond the
    // prefix.
    std::size_t best = 0;
    for (std::size_t s = 0; s < std::size(SUFFIXES); ++s) {
      const auto first = std::lower_bound(starts[s].begin(), starts[s].end(), at);
      if (first == starts[s].end()) continue;
      // A suffix is made of name bytes, so the candidate is whole exactly when the suffix starts in the run.
      if (*first >= run_end[at]) continue;
      const std::size_t end = *first + SUFFIXES[s].size();
      // The earliest end wins: "data/hd/a.model.json" has ends 15 and 20, so the name is
      // "data/hd/a.model".
      if (best == 0 || end < best) best = end;
    }
    if (best != 0) names.insert(text.substr(at, best - at));
  }
  return {names.begin(), names.end()};
}

Value collect_stale_references(std::vector<std::pair<std::string, std::string>> references, const Listing& listing) {
  Value stale = Value::array();
  for (auto& [category, requested] : references) {
    // Duplicates are not merged, so a pair that is referenced twice and missing gives two entries.
    if (resolve(requested, listing)) continue;
    Value entry = Value::object();
    entry.set("category", std::move(category));
    entry.set("requested", std::move(requested));
    stale.push(std::move(entry));
  }
  return stale;
}

std::expected<PortalOutput, Error> build_town_portal(storage::AssetAccess& access, std::string_view game_build) {
  auto names = access.listing();
  if (!names) return std::unexpected(names.error());
  const Listing& listing = **names;

  auto unit_bytes = access.read(UNIT);
  if (!unit_bytes) return std::unexpected(unit_bytes.error());
  auto unit = value::parse_json_skipping_bom(*unit_bytes);
  if (!unit) return std::unexpected(unit.error());
  const Value& dependencies = (*unit)["dependencies"];
  // Only the first particle dependency is followed.
  const std::string* particle_name = dependencies["particles"][0]["path"].as_string();
  if (particle_name == nullptr) return fail("portal unit has no particle dependency");
  const std::string particle_path = lower(*particle_name);
  auto particle = access.read(particle_path);
  if (!particle) return std::unexpected(particle.error());

  std::set<std::string> requests;
  for (std::string& name : embedded_resources(*particle)) requests.insert(std::move(name));
  // The set drops this one if the effect already names it, so the texture is not exported twice.
  requests.insert(std::string(HOST_TEXTURE));
  std::vector<std::pair<std::string, std::string>> resolved;
  std::vector<std::string> sources;
  // All names are resolved before the first conversion, so a missing one fails early, and the full
  // source list can be prefetched in one call.
  for (const std::string& request : requests) {
    auto source = resolve(request, listing);
    if (!source) return fail("missing portal particle resource " + request);
    sources.push_back(*source);
    resolved.emplace_back(request, std::move(*source));
  }
  if (auto fetched = access.prefetch(sources); !fetched) return std::unexpected(fetched.error());

  // Maps each source path to the digest of the bytes read. The unit and the particle file go in
  // first; the loops below add the resources and the state files.
  Value source_sha = Value::object();
  source_sha.set(UNIT, digest::sha256_hex(*unit_bytes));
  source_sha.set(particle_path, digest::sha256_hex(*particle));
  PortalOutput out;
  Value textures = Value::object(), meshes = Value::object();
  for (const auto& [request, source] : resolved) {
    auto bytes = access.read(source);
    if (!bytes) return std::unexpected(bytes.error());
    // This happens for every resource, also for kinds that neither branch below converts, such as
    // ".json" or ".animation", which leave just their digest in the manifest.
    source_sha.set(source, digest::sha256_hex(*bytes));
    const std::string base = base_name(source);
    if (source.ends_with(".texture")) {
      auto image = texture::decode(*bytes, 0);
      if (!image) return std::unexpected(image.error());
      // The format number is the little-endian 16-bit value at bytes 4 and 5, read after decode
      // has accepted the file: bytes 3A 00 give 58.
      const auto format = static_cast<std::uint16_t>((*bytes)[4] | (*bytes)[5] << 8);
      auto png = texture::encode_png(*image);
      if (!png) return std::unexpected(png.error());
      std::string png_path = std::string(TEXTURE_FOLDER) + base + ".png";
      // Output names drop the folder, so two textures from different folders with one base name
      // would share a PNG path; the export stops instead of overwriting the first.
      if (!textures[base].is_null()) return fail("ambiguous texture basename " + base);
      // The record takes the digest and a copy of the path first, because the next statement moves
      // both the path and the PNG bytes away.
      textures.set(base, texture_record(source, format, *image, png_path, digest::sha256_hex(*png)));
      out.files[std::move(png_path)] = std::move(*png);
    } else if (source.ends_with(".model")) {
      auto root = unit_convert::load_granny_root(access, source);
      if (!root) return std::unexpected(root.error());
      auto model = static_model::build(base, *root, false, true, NO_TEXTURES);
      if (!model) return std::unexpected(model.error());
      std::string glb_path = std::string(MESH_FOLDER) + base + ".glb";
      // The key comes from the resolved file, so a request for "ring.model" met by
      // "ring_lod0.model" is stored under "ring_lod0", with the original request kept in the
      // record.
      meshes.set(base, mesh_record(request, source, *model, glb_path));
      out.files[std::move(glb_path)] = std::move(model->glb);
    }
  }

  // The unit's references, and the animations its dependency state files name.
  std::vector<std::pair<std::string, std::string>> references;
  // Takes in every array among the dependencies, whatever its category is called; entries without
  // a text path are passed over.
  if (const value::Object* categories = dependencies.as_object()) {
    for (const auto& [category, entries] : *categories) {
      if (!entries.is_array()) continue;
      for (const Value& entry : *entries.as_array()) {
        if (const std::string* path = entry["path"].as_string()) references.emplace_back(category, lower(*path));
      }
    }
  }
  if (const value::Array* states = dependencies["json"].as_array()) {
    for (const Value& entry : *states) {
      const std::string* path = entry["path"].as_string();
      if (path == nullptr) continue;
      const std::string state_path = lower(*path);
      // A state file the listing lacks is no error here: the loop above has already added it as a
      // "json" reference, so it ends up among the stale ones.
      if (!listing.contains(state_path)) continue;
      auto bytes = access.read(state_path);
      if (!bytes) return std::unexpected(bytes.error());
      source_sha.set(state_path, digest::sha256_hex(*bytes));
      auto state = value::parse_json_skipping_bom(*bytes);
      if (!state) return std::unexpected(state.error());
      if (const value::Array* animations = (*state)["animations"].as_array()) {
        for (const Value& animation : *animations) {
          if (const std::string* file = animation["filename"].as_string())
            references.emplace_back("animations", lower(*file));
        }
      }
    }
  }
  // Must come after both loops above, as it takes the list over.
  Value stale = collect_stale_references(std::move(references), listing);

  Value recipe = Value::object();
  // Records the digests of the converter's own sources, so a change in that code shows in the
  // manifest even when the game files stay the same.
  for (const ModuleSource& m : module_sources()) recipe.set(m.file, m.sha256);

  Value manifest = Value::object();
  manifest.set("game_build", game_build);
  manifest.set("import_recipe_sha256", std::move(recipe));
  manifest.set("mesh_pivot", "native_authored_center");
  manifest.set("mesh_units", "metres");
  manifest.set("mesh_up", "+Y");
  manifest.set("meshes", std::move(meshes));
  manifest.set("particle", particle_path);
  manifest.set("particle_playback", "not_decoded; genuine source fields and geometry for host-authored animation");
  manifest.set("schema_version", 1);
  // The digests are moved away here, so any further source must be read and recorded above this
  // line.
  manifest.set("source_sha256", std::move(source_sha));
  manifest.set("stale_unit_references", std::move(stale));
  manifest.set("textures", std::move(textures));
  manifest.set("unit", UNIT);
  // The text is made before the manifest is moved into the result; files holds the serialised form
  // and the manifest member the same data as a value.
  const std::string text = value::to_pretty_json(manifest);
  out.files[std::string(MANIFEST)] = Bytes(text.begin(), text.end());
  out.manifest = std::move(manifest);
  return out;
}

}  // namespace v2a_convert::vfx
