/*
 * Turns a unit's JSON description into a Unit and picks the part records to convert from it.
 * read_unit walks the entities, gathers what their components say, and asks the listing for model
 * files when a part names none; it then follows the state machine file to find the animation pack.
 * Missing or wrongly typed JSON members become empty text or default numbers, while a file that
 * cannot be read or parsed ends the whole read. select_unit_parts works afterwards on the finished
 * part list alone and needs neither storage nor listing.
 */
#include "unit/unit.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "text/text.hpp"
#include "value/json_parse.hpp"

namespace v2a_convert::unit {
namespace {

using value::Value;

std::string stem_of(std::string_view path, std::string_view ending) {
  if (path.ends_with(ending)) path.remove_suffix(ending.size());
  return std::string(path);
}

// A missing transform object comes out as the identity: no shift, no rotation, scale 1.
AttachTransform transform_of(const Value& v) {
  return {vec3_field(v["translation"], 0), vec3_field(v["rotation"], 0), vec3_field(v["scale"], 1)};
}

// The first candidate, in the order the part's files are usually named, that the storage holds.
std::optional<std::string> find_part_model(const std::string& stem, const std::string& part, const std::string& variant,
                                           const Listing& listing) {
  // For stem "u/knight", part "head" and variant "lit" the first try is "u/knight/head_lit.model"
  // and the last "u/knight/model/head.model". An empty variant gives "head_.model" first, which
  // leaves the second and fourth entries to find the plain file.
  const std::string candidates[] = {
      fmt::format("{}/{}_{}.model", stem, part, variant),
      fmt::format("{}/{}.model", stem, part),
      fmt::format("{}/model/{}_{}.model", stem, part, variant),
      fmt::format("{}/model/{}.model", stem, part),
  };
  for (const std::string& candidate : candidates) {
    // The name without a level is returned even when only its lod0 file is listed, so
    // lod_model_path can still insert the wanted level.
    if (listing_contains(listing, lod0_name(candidate)) || listing_contains(listing, candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

// Only the query is normalised, so listing entries must themselves be lower case with forward
// slashes to be found.
bool listing_contains(const Listing& listing, std::string_view name) {
  std::string s(name);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return listing.contains(text::lower(s));
}

Result<Value> parse_unit_json(std::span<const std::uint8_t> bytes) {
  auto parsed = value::parse_json_skipping_bom(bytes);
  if (!parsed) return std::unexpected(Error(fmt::format("Invalid unit JSON: {}", parsed.error().text)));
  return parsed;
}

std::string text_field(const Value& v, std::string_view key) {
  const std::string* s = v[key].as_string();
  return s != nullptr ? *s : std::string();
}

// Each axis falls back by itself: {"y": 2} with fallback 1 gives 1, 2, 1.
Vec3 vec3_value(const std::array<std::string_view, 3>& names, const Value& v, double fallback) {
  Vec3 out{fallback, fallback, fallback};
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (auto d = v[names[i]].as_f64()) out[i] = *d;
  }
  return out;
}

std::string lod0_name(std::string_view name) {
  std::string out;
  constexpr std::string_view ending = ".model";
  std::size_t start = 0;
  // The search resumes after the match in the input, so inserted text is never scanned again.
  // "a.model" becomes "a_lod0.model", and a name without the ending comes back unchanged.
  for (std::size_t at; (at = name.find(ending, start)) != std::string_view::npos; start = at + ending.size()) {
    out.append(name.substr(start, at - start));
    out += "_lod0.model";
  }
  out.append(name.substr(start));
  return out;
}

// For "x.model" at level 2 this tries "x_lod2.model", then "x_lod0.model", then returns "x.model"
// itself. That last result is not checked against the listing, so a caller that needs an existing
// file has to check it.
std::string lod_model_path(std::string_view path, std::uint64_t lod, const Listing& listing) {
  const std::string stem = stem_of(path, ".model");
  for (std::uint64_t level : {lod, std::uint64_t{0}}) {
    std::string candidate = fmt::format("{}_lod{}.model", stem, level);
    if (listing_contains(listing, candidate)) return candidate;
  }
  return std::string(path);
}

Result<Unit> read_unit(std::string_view path, storage::AssetAccess& access, const Listing& listing) {
  auto bytes = access.read(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto root = parse_unit_json(*bytes);
  if (!root) return std::unexpected(root.error());
  const std::string stem = stem_of(path, ".json");
  // The static empty array lets both entity loops run without a null check when "entities" is
  // absent.
  static const value::Array none;
  const value::Array* entities = (*root)["entities"].as_array();
  if (entities == nullptr) entities = &none;

  auto types_of = [](const Value& entity) {
    std::set<std::string, std::less<>> types;
    if (const value::Array* components = entity["components"].as_array()) {
      for (const Value& c : *components) {
        if (const std::string* t = c["type"].as_string()) types.insert(*t);
      }
    }
    return types;
  };
  // Settled in a pass of its own because a physics entity may come before the first entity that
  // has a part component.
  bool file_has_parts = false;
  for (const Value& entity : *entities)
    file_has_parts = file_has_parts || types_of(entity).contains("UnitPartComponent");

  Unit unit;
  if (const std::string* name = (*root)["name"].as_string()) {
    unit.name = *name;
  } else {
    // "units/knight.json" gives "knight". Without a slash rfind returns npos, and adding 1 wraps
    // to 0, so the whole stem is used.
    unit.name = stem.substr(stem.rfind('/') + 1);
  }
  std::optional<std::string> state_machine;

  // An entity yields at most one part record; when a component type repeats, later non-empty
  // filenames replace earlier ones.
  for (const Value& entity : *entities) {
    const auto types = types_of(entity);
    std::string part, variant;
    std::optional<std::string> model;
    std::optional<UnitAttachment> attachment;
    static const value::Array no_components;
    const value::Array* components = entity["components"].as_array();
    for (const Value& c : components != nullptr ? *components : no_components) {
      const std::string* type = c["type"].as_string();
      if (type == nullptr) continue;
      if (*type == "UnitRootComponent") {
        if (auto f = text_field(c, "state_machine_filename"); !f.empty()) state_machine = f;
      } else if (*type == "UnitPartComponent") {
        part = text_field(c, "part");
        variant = text_field(c, "variant");
      } else if (*type == "UnitAttachmentComponent") {
        if (auto f = text_field(c, "filename"); !f.empty()) {
          attachment = UnitAttachment{f, text_field(c, "overrideBoneName"), transform_of(c["attachmentTransform"])};
        }
      } else if (*type == "ModelDefinitionComponent") {
        if (auto f = text_field(c, "filename"); !f.empty()) model = f;
      } else if (*type == "SkeletonDefinitionComponent") {
        if (auto f = text_field(c, "filename"); !f.empty()) unit.skeleton = f;
      } else if (*type == "TransformDefinitionComponent") {
        if (text_field(entity, "name") == "entity_root") unit.root_scale = vec3_field(c["scale"], 1);
      } else if (*type == "DefaultAttachmentTransformComponent") {
        if (const value::Object* transforms = c["defaultTransforms"].as_object()) {
          for (const auto& [ignored, t] : *transforms) {
            const std::string name = text_field(t, "name");
            const auto underscore = name.rfind('_');
            // "attach_LeftHand" is stored as "lefthand"; a name without an underscore is used
            // whole. Names that share an ending share a key, and the last one visited wins.
            const std::string key = text::lower(underscore == std::string::npos ? name : name.substr(underscore + 1));
            unit.default_transforms[key] = transform_of(t);
          }
        }
      }
    }
    // Physics pieces of a unit that has parts are not parts themselves.
    if (types.contains("PhysicsBodyDefinitionComponent") && !types.contains("UnitPartComponent") && file_has_parts) {
      // The skip comes after the component loop, so such an entity can still supply the skeleton,
      // root scale, state machine or default transforms.
      continue;
    }
    // A model named by the entity beats the search, and the search needs a part name from the part
    // component; the name derived from the entity below is never searched for.
    if (!part.empty() && !model) model = find_part_model(stem, part, variant, listing);
    if (!model && !attachment) continue;
    if (part.empty()) {
      // The view points into the parsed document, which outlives it; "entity_head" becomes "head".
      std::string_view entity_name = entity["name"].as_string() ? *entity["name"].as_string() : std::string_view();
      if (entity_name.starts_with("entity_")) entity_name.remove_prefix(7);
      part = std::string(entity_name);
    }
    unit.parts.push_back({std::move(part), std::move(variant), std::move(model), std::move(attachment)});
  }

  // An unlisted state machine is passed over, but a listed one that fails to read or parse fails
  // the unit.
  if (state_machine && listing_contains(listing, *state_machine)) {
    auto machine_bytes = access.read(*state_machine);
    if (!machine_bytes) return std::unexpected(machine_bytes.error());
    auto machine = parse_unit_json(*machine_bytes);
    if (!machine) return std::unexpected(machine.error());
    if (const value::Array* animations = (*machine)["animations"].as_array()) {
      for (const Value& a : *animations) {
        // The first animation whose folder holds a listed pack decides; later ones are ignored.
        if (unit.animation_pack) break;
        const std::string file = text_field(a, "filename");
        const auto slash = file.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash);
        std::string candidate = folder.empty() ? std::string("combined.animations") : folder + "/combined.animations";
        if (listing_contains(listing, candidate)) unit.animation_pack = std::move(candidate);
      }
    }
  }
  // Falls back to the unit's own animation folder; if that is not listed either, the pack stays
  // empty and the read still succeeds.
  if (!unit.animation_pack) {
    std::string candidate = stem + "/animation/combined.animations";
    if (listing_contains(listing, candidate)) unit.animation_pack = std::move(candidate);
  }
  return unit;
}

Result<std::vector<UnitPart>> select_unit_parts(std::span<const UnitPart> parts,
                                                const std::map<std::string, std::string>& choices, bool all_variants) {
  auto choice = [&](const std::string& part) -> const std::string* {
    const auto it = choices.find(part);
    return it == choices.end() ? nullptr : &it->second;
  };
  std::vector<UnitPart> out;
  // In this mode only a choice of "none" has an effect; any other choice is ignored and cannot
  // fail. Input order is kept.
  if (all_variants) {
    for (const UnitPart& p : parts) {
      const std::string* c = choice(p.part);
      if (c == nullptr || *c != "none") out.push_back(p);
    }
    return out;
  }
  // Keeps part names in order of first appearance, which also becomes the order of the result.
  // Choices for parts that are not in the list are never looked at.
  std::vector<std::string> names;
  for (const UnitPart& p : parts) {
    if (std::find(names.begin(), names.end(), p.part) == names.end()) names.push_back(p.part);
  }
  for (const std::string& name : names) {
    // Pointers into the caller's span, copied only when chosen. The list is never empty because
    // each name came from the same span, so the choice below always ends with a record.
    std::vector<const UnitPart*> candidates;
    for (const UnitPart& p : parts) {
      if (p.part == name) candidates.push_back(&p);
    }
    const std::string* c = choice(name);
    if (c != nullptr && *c == "none") continue;
    const UnitPart* chosen = nullptr;
    // An empty choice counts as no choice and takes the default path.
    if (c != nullptr && !c->empty()) {
      for (const UnitPart* p : candidates) {
        if (p->variant == *c) {
          chosen = p;
          break;
        }
      }
      if (chosen == nullptr) return std::unexpected(Error(fmt::format("part {}: no variant {}", name, *c)));
    } else {
      // Preference is the outer loop, so it outranks file order: "hvy" listed before "med" still
      // selects "med".
      for (std::string_view preferred : {"lit", "med", "hvy"}) {
        for (const UnitPart* p : candidates) {
          if (p->variant == preferred) {
            chosen = p;
            break;
          }
        }
        if (chosen != nullptr) break;
      }
      if (chosen == nullptr) {
        // Names compare as text, so "10" sorts before "2"; the strict comparison keeps the earlier
        // of two equal names.
        for (const UnitPart* p : candidates) {
          if (chosen == nullptr || p->variant < chosen->variant) chosen = p;
        }
      }
    }
    out.push_back(*chosen);
  }
  return out;
}

}  // namespace v2a_convert::unit
