/*
 * Turns the recipe and the summaries of the converted models into the document for the host.
 * resolve_mapping walks the kind arrays in a fixed order and layers the animation specs, the
 * Resolver matches them to a model's clips through find_clip, and the entry is then completed with
 * its scale, variant textures and options. Gaps such as an unconverted model, a clip that is not
 * found or an unbaked variant become warnings gathered in one shared set, so only an unreadable
 * recipe makes the call fail.
 */
#include "mapping/resolve.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "digest/sha256.hpp"
#include "environment/recipe.hpp"
#include "import_model/import_model.hpp"
#include "model/helpers.hpp"
#include "texture/ktx2_output.hpp"

namespace v2a_convert::mapping {
namespace {

using value::Value;

// One recipe array and how its entries are written. Uniques share the specs and the number of
// monsters, so the array name is what tells them apart inside the code.
struct Kind {
  std::string_view array;
  std::string_view specs;  // the member of "anims" with its default specs
  int number;
};
constexpr Kind KINDS[] = {{"player", "player", 0}, {"monster", "monster", 1}, {"towner", "towner", 2},
                          {"object", "object", 3}, {"item", "item", 4},       {"unique", "monster", 1}};

// Animations the host can do without: no warning when their clip is missing.
bool optional_animation(std::string_view name) { return name == "talk" || name == "town_walk" || name == "town_stand"; }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The last "/" component of the summary's "source" without ".json"; empty when it has no such ending.
std::string unit_stem(const Value& summary) {
  const std::string* source = summary["source"].as_string();
  if (source == nullptr) return {};
  // Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole text is taken.
  std::string_view last = std::string_view(*source).substr(source->rfind('/') + 1);
  if (!last.ends_with(".json")) return {};
  last.remove_suffix(5);
  return std::string(last);
}

// Members of `over` (when an object) written over a copy of `base`.
Value overlaid(const Value& base, const Value& over) {
  Value out = base.is_object() ? base : Value::object();
  if (const value::Object* o = over.as_object()) {
    for (const auto& [key, v] : *o) out.set(key, v);
  }
  return out;
}

// Borrows the recipe and the summaries, which must outlive it, and collects the warnings of one
// whole run; the set sorts them and drops repeats.
struct Resolver {
  const Value& recipe;
  const std::map<std::string, Value>& converted;
  std::vector<std::string> weapon_classes;
  std::set<std::string> warnings;

  // Resolves one model key for an entry or for one of its options. The members set first are the
  // full answer for an empty key, which is silent, and for an unconverted key, which warns.
  Value resolve_model_entry(const std::string& key, const Kind& kind, const Value& anims) {
    Value out = Value::object();
    out.set("model", key);
    out.set("glb", Value());
    out.set("clips", Value::object());
    if (key.empty()) return out;
    const auto summary = converted.find(key);
    if (summary == converted.end()) {
      warnings.insert(fmt::format("{}: not converted", key));
      return out;
    }
    out.set("glb", key + ".glb");
    const std::string stem = unit_stem(summary->second);
    std::vector<std::string> clips;
    if (const value::Array* list = summary->second["clips"].as_array()) {
      for (const Value& c : *list) {
        if (const std::string* s = c.as_string()) clips.push_back(*s);
      }
    }
    const Value& model_spec = recipe["models"][key];
    // The model's own specs are laid over those passed in, which already hold the kind's defaults
    // under the entry's. If all three define "walk", the model's text is used.
    const Value specs = overlaid(anims, model_spec["anims"]);
    const bool player = kind.array == "player";
    if (player) out.set("gear", model_spec["all_variants"].as_bool().value_or(false));
    Value found = Value::object();
    std::vector<std::optional<std::string>> classes;
    if (player) {
      for (const std::string& wc : weapon_classes) classes.emplace_back(wc);
    } else {
      // One pass without a class, so that other kinds get a single slot per animation under its
      // plain name.
      classes.emplace_back(std::nullopt);
    }
    for (const auto& [animation, spec] : *specs.as_object()) {
      const std::string* text = spec.as_string();
      if (text == nullptr) continue;
      for (const auto& wc : classes) {
        // For players, "walk" with the classes "bow" and "hth" fills the slots "walk@bow" and
        // "walk@hth".
        const std::string slot = wc ? fmt::format("{}@{}", animation, *wc) : animation;
        if (auto clip = find_clip(*text, clips, wc, stem)) {
          found.set(slot, *clip);
        } else {
          // The slot stays in the result as null. A model with no clips at all gives no warning
          // here, since it is marked static below.
          found.set(slot, Value());
          if (!clips.empty() && !optional_animation(animation))
            warnings.insert(fmt::format("{}: no clip for {} anim '{}' ({})", key, kind.array, animation, *text));
        }
      }
    }
    out.set("clips", std::move(found));
    if (clips.empty()) out.set("static", true);
    const Value& variants = summary->second["variants"];
    // A member for resolve_mapping only, which takes it out again before the entry reaches the
    // document.
    out.set("_variants", variants.is_null() ? Value::object() : variants);
    return out;
  }
};

// Takes a member out of an object value.
Value take(Value& object, const std::string& key) {
  // The value must be an object, as the pointer is used unchecked. A missing member gives an empty
  // object, which happens when resolve_model_entry returned early without "_variants".
  value::Object* members = object.as_object();
  const auto it = members->find(key);
  if (it == members->end()) return Value::object();
  Value out = std::move(it->second);
  members->erase(it);
  return out;
}

}  // namespace

// Tries the alternatives from left to right and returns the first hit, so their order is their
// priority. With stem "fallen" and clips "b_walk" and "a_walk", the spec "run|*_walk" misses
// "run", then misses "fallen_walk", and ends with "a_walk" through the wildcard.
std::optional<std::string> find_clip(std::string_view spec, std::span<const std::string> clips,
                                     std::optional<std::string_view> weapon_class, std::string_view unit_stem) {
  const std::string_view wc = weapon_class.value_or("hth");
  const auto has = [&](std::string_view name) { return std::find(clips.begin(), clips.end(), name) != clips.end(); };
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = spec.find('|', start);
    const std::string pattern =
        replace_all(std::string(spec.substr(start, bar == std::string_view::npos ? bar : bar - start)), "{wc}", wc);
    const std::size_t star = pattern.find('*');
    if (star == std::string::npos) {
      if (has(pattern)) return pattern;
    } else {
      std::string stemmed = pattern;
      // Only the first star becomes the stem; a further one stays a literal character in this
      // exact comparison and acts as a wildcard only below.
      stemmed.replace(star, 1, unit_stem);
      if (has(stemmed)) return stemmed;
      const std::string* best = nullptr;
      for (const std::string& clip : clips) {
        // The smallest name in byte order wins, so the result does not depend on the order of the
        // clips.
        if (import_model::name_matches(pattern, clip) && (best == nullptr || clip < *best)) best = &clip;
      }
      if (best != nullptr) return *best;
    }
    if (bar == std::string_view::npos) return std::nullopt;
    start = bar + 1;
  }
}

std::expected<Resolved, Error> resolve_mapping(std::string_view recipe_text, std::string_view glb_dir,
                                               const std::map<std::string, Value>& converted) {
  auto recipe = environment::read_recipe(recipe_text);
  if (!recipe) return std::unexpected(Error("Invalid mapping recipe: " + recipe.error().text));
  Resolver r{*recipe, converted, {}, {}};
  if (const value::Object* classes = (*recipe)["player_weapon_class"].as_object()) {
    // Several keys may name the same weapon class; the set keeps each class once and fixes the
    // order in which they are tried.
    std::set<std::string> distinct;
    for (const auto& [ignored, wc] : *classes) {
      if (const std::string* s = wc.as_string()) distinct.insert(*s);
    }
    r.weapon_classes.assign(distinct.begin(), distinct.end());
  }

  Value entries = Value::array();
  for (const Kind& kind : KINDS) {
    const Value& kind_specs = (*recipe)["anims"][kind.specs];
    const value::Array* list = (*recipe)[kind.array].as_array();
    if (list == nullptr) continue;
    for (const Value& entry : *list) {
      if (!entry.is_object()) continue;
      const Value anims = overlaid(kind_specs, entry["anims"]);
      const std::string key = entry["model"].is_string() ? *entry["model"].as_string() : std::string();
      Value out = Value::object();
      out.set("kind", kind.number);
      out.set("type_id", model::has_key(entry, "type_id") ? entry["type_id"] : Value(0));
      out.set("id", model::has_key(entry, "id")     ? entry["id"]
                    : model::has_key(entry, "name") ? entry["name"]
                                                    : Value(""));
      out.set("quality", entry["quality"]);
      if (kind.array == "unique" && model::has_key(entry, "unique")) out.set("unique", entry["unique"]);
      Value resolved = r.resolve_model_entry(key, kind, anims);
      // Taken out before the merge below, which copies whatever members are left into the entry.
      const Value variants = take(resolved, "_variants");
      for (auto& [member, v] : *resolved.as_object()) out.set(member, std::move(v));
      if (model::has_key(entry, "scale")) out.set("scale", entry["scale"]);
      if (const std::string* variant = entry["variant"].as_string()) {
        out.set("variant", *variant);
        const bool baked = variants.is_object() && model::has_key(variants, *variant);
        // An entry without a GLB is left out here, since an unconverted key has already been
        // reported.
        if (!out["glb"].is_null() && !baked) r.warnings.insert(fmt::format("{}: variant {} not baked", key, *variant));
        out.set("textures", baked ? variants[*variant] : Value::object());
      }
      if (const value::Array* options = entry["options"].as_array()) {
        Value list_out = Value::array();
        for (const Value& option : *options) {
          const std::string* option_key = option.as_string();
          if (option_key == nullptr) continue;
          // Options are matched with the entry's animation specs, but each under its own model's
          // overrides. Their variant tables are dropped, because the entry's variant is looked up
          // only for its main model.
          Value o = r.resolve_model_entry(*option_key, kind, anims);
          take(o, "_variants");
          const Value& spec = (*recipe)["models"][*option_key];
          o.set("label", model::has_key(spec, "label") ? spec["label"] : Value(*option_key));
          list_out.push(std::move(o));
        }
        out.set("options", std::move(list_out));
      }
      entries.push(std::move(out));
    }
  }
  Value document = Value::object();
  document.set("entries", std::move(entries));
  document.set("glb_dir", glb_dir);
  document.set("version", 2);
  return Resolved{std::move(document), {r.warnings.begin(), r.warnings.end()}};
}

// The recipe is hashed as raw text, so even an edited comment gives a new identity, as does a
// change of the texture format tag.
std::string mapping_identity(std::string_view fingerprint, std::string_view recipe_text) {
  return digest::sha256_hex(fmt::format("{}\n{}\n{}", fingerprint, texture::OUTPUT_FORMAT, recipe_text));
}

}  // namespace v2a_convert::mapping
