/*
 * Builds a small game storage from two recipes and checks what a conversion made of it. The writer
 * gathers all sources in one map from path to bytes, where a later entry replaces an earlier one
 * of the same path, and turns that map into a CASC storage as its last step. The checks read a
 * finished output folder: one through the host's own readers, one through the glTF validator and a
 * direct look into the GLB files. Results are texts, with an empty one meaning success.
 */
#include "sequel_install.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "app/assets/v2a_env/env_manifest.hpp"
#include "app/assets/v2a_models/resolved_mapping.hpp"
#include "environment/recipe.hpp"
#include "fixtures/casc/casc_writer.hpp"
#include "fixtures/grfl/grfl_tree.hpp"
#include "fixtures/v2a_environment/environment_storage.hpp"
#include "fixtures/v2a_model/unit_model.hpp"
#include "fixtures/v2a_texture/container_writer.hpp"
#include "fixtures/v2a_texture/bc_encoder.hpp"
#include "fixtures/v2a_ui/interface_storage.hpp"
#include "fixtures/v2a_ui/sprite_writer.hpp"
#include "mapping/recipe.hpp"
#include "node_tools.hpp"
#include "portal_storage.hpp"

namespace launcher::test {

namespace {

using Bytes = std::vector<std::uint8_t>;
using v2a_convert::value::Value;
namespace env = fixtures::v2a_environment;
namespace unit = fixtures::v2a_model;

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The clip names that the first alternative of every animation spec of the recipe (the kinds' defaults
// and the models' own) asks of a unit: "{wc}" as each weapon class, the first "*" as the unit's name,
// later wildcards matching nothing or "x".
std::set<std::string> wanted_clips(const Value& recipe, const std::string& stem) {
  // Values that are not text are skipped. With no class left, a spec whose first alternative holds
  // "{wc}" adds no clip at all.
  std::vector<std::string> classes;
  if (const auto* table = recipe["player_weapon_class"].as_object()) {
    for (const auto& [key, value] : *table) {
      if (const auto* wc = value.as_string()) classes.push_back(*wc);
    }
  }
  // Holds pointers into the recipe, so nothing is copied and the recipe must outlive the loop
  // below. A model's "anims" that is not an object is passed over there.
  std::vector<const Value*> tables;
  if (const auto* kinds = recipe["anims"].as_object()) {
    for (const auto& [kind, specs] : *kinds) tables.push_back(&specs);
  }
  if (const auto* models = recipe["models"].as_object()) {
    for (const auto& [key, model] : *models) tables.push_back(&model["anims"]);
  }
  std::set<std::string> out;
  for (const Value* table : tables) {
    if (table->as_object() == nullptr) continue;
    for (const auto& [name, spec] : *table->as_object()) {
      const auto* text = spec.as_string();
      if (text == nullptr) continue;
      // Without a '|' find gives npos, and substr then takes the whole text.
      const std::string first = text->substr(0, text->find('|'));
      std::vector<std::string> forms{first};
      if (first.find("{wc}") != std::string::npos) {
        forms.clear();
        for (const std::string& wc : classes) forms.push_back(std::string(first).replace(first.find("{wc}"), 4, wc));
      }
      // Takes a copy, since the steps below rewrite it. The first star has to become the stem
      // before the remaining stars are erased. For the unit "ghoul" and the class "bow",
      // "*_{wc}_walk?*|idle" becomes "*_bow_walk?*", then "ghoul_bow_walk?*", "ghoul_bow_walk?"
      // and at last "ghoul_bow_walkx".
      for (std::string form : forms) {
        if (const auto star = form.find('*'); star != std::string::npos) form.replace(star, 1, stem);
        std::erase(form, '*');
        std::replace(form.begin(), form.end(), '?', 'x');
        out.insert(form);
      }
    }
  }
  return out;
}

// The textures every unit's body names: the albedo as BC1 blocks, the normal and ORM maps raw RGBA.
void add_unit_textures(std::map<std::string, Bytes>& files) {
  namespace texture = fixtures::v2a_texture;
  // One picture serves all three maps. The paths do not depend on the unit, so a single call
  // covers all units.
  const texture::Rgba picture = texture::gradient(8, 8);
  files["data/hd/units/hero/skin_alb.texture"] =
      texture::build_container(57, 8, 8, {texture::encode(texture::Encoding::Bc1, picture)});
  files[unit::SKIN_NORMAL] = texture::build_container(31, 8, 8, {picture.pixels});
  files[unit::SKIN_ORM] = texture::build_container(31, 8, 8, {picture.pixels});
}

// A unit of one skinned body part with the walk clip under each of the names.
void add_unit(std::map<std::string, Bytes>& files, const std::string& name, const std::set<std::string>& clips) {
  // This string shares its name with the namespace alias. A name before :: is looked up among
  // namespaces and types alone, so unit::skeleton() below still reaches the fixture.
  const std::string unit = "data/hd/character/enemy/" + name;
  // The skeleton's filename must equal the key it is stored under below, and the part "body" with
  // the variant "lit" matches the stored name body_lit_lod0.model. Change them together.
  files[unit + ".json"] = bytes(R"({"entities": [{"name": "entity_root", "components": [
      {"type": "SkeletonDefinitionComponent", "filename": ")" +
                                unit + R"(/skeleton.skeleton"}]},
      {"name": "entity_body", "components": [{"type": "UnitPartComponent", "part": "body", "variant": "lit"}]}]})");
  files[unit + "/skeleton.skeleton"] = fixtures::grfl::granny_of(unit::skeleton());
  files[unit + "/body_lit_lod0.model"] = fixtures::grfl::granny_of(unit::body());
  std::vector<Value> animations;
  for (const std::string& clip : clips) {
    Value animation = unit::walk();
    animation.set("Name", clip);
    animations.push_back(std::move(animation));
  }
  files[unit + "/animation/combined.animations"] =
      fixtures::grfl::granny_of(unit::animation_file(std::move(animations)));
}

}  // namespace

// Returns the key of a model, not the unit name that the storage's source paths are built from;
// converted_glb_faults needs keys because it opens the key plus ".glb".
std::vector<std::string> mapping_model_keys(const std::string& mapping_recipe) {
  std::vector<std::string> keys;
  if (auto models = v2a_convert::mapping::read_mapping_recipe(mapping_recipe)) {
    for (const auto& model : *models) keys.push_back(model.key);
  }
  return keys;
}

std::string write_sequel_install_for(const std::filesystem::path& game, const std::string& mapping_recipe,
                                     const std::string& environment_recipe) {
  env::Storage environment = env::environment_storage();
  std::map<std::string, Bytes> files = std::move(environment.files);
  for (auto& [path, granny] : environment.granny_files) files[path] = std::move(granny);
  for (auto& [path, content] : fixtures::v2a_ui::interface_storage()) files[path] = std::move(content);
  const auto portal = v2a_convert_test::portal_storage();
  for (const auto& [path, content] : portal.files) files[path] = content;
  for (const auto& [path, granny] : portal.granny) files[path] = granny;

  // The interface images the launcher requires that the converter suites' storage leaves out.
  for (const char* sprite : {"panel/hud_02/sprint", "panel/options/frontendoptionsbg", "pausemenu/pausebutton",
                             "controller/panel/stash/v2/stashtabs", "lobby/creategame/creategame_advancedcheckbox",
                             "pausemenu/horizontalscroll", "pausemenu/horizontalindicator"}) {
    // An image that the shared fixtures already supplied is kept; the 4x4 sprite just fills a gap.
    const std::string path = std::string(fixtures::v2a_ui::UI_SPRITES) + sprite + ".sprite";
    if (!files.contains(path)) files[path] = fixtures::v2a_ui::spa1_sprite({.width = 4, .height = 4});
  }

  // The same recipe is read twice: as a list of models for the unit names, and below as a raw
  // tree, in which wanted_clips finds the animation specs. Two models that share a unit write the
  // same files twice with equal clips, which does no harm.
  const auto models = v2a_convert::mapping::read_mapping_recipe(mapping_recipe);
  if (!models) return models.error().text;
  const auto mapping_tree = v2a_convert::environment::read_recipe(mapping_recipe);
  if (!mapping_tree) return mapping_tree.error().text;
  add_unit_textures(files);
  for (const auto& model : *models) add_unit(files, model.unit, wanted_clips(*mapping_tree, model.unit));

  const auto recipe = v2a_convert::environment::read_recipe(environment_recipe);
  if (!recipe) return recipe.error().text;
  if ((*recipe)["models"].as_object() == nullptr || (*recipe)["materials"].as_object() == nullptr)
    return "the environment recipe has no models or materials";
  env::add_recipe_sources(files, *recipe, env::ModelForm::granny_file);

  fixtures::casc::StorageSpec spec;
  for (const auto& [path, content] : files) {
    std::string stored = "data:" + path;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    spec.files.push_back({stored, content, fixtures::casc::Frames::zlib, 0, 0});
  }
  // Deletes everything below the given folder, so callers must pass one they can lose. It comes
  // after the recipes have been read: a recipe error returns earlier and leaves the folder as it
  // was.
  std::filesystem::remove_all(game);
  fixtures::casc::write_storage(game, spec);
  return "";
}

std::string host_reads_converted_art(const std::filesystem::path& glb_folder) {
  // A file that cannot be opened gives an empty text here, and the reader is left to judge it.
  std::ifstream in(glb_folder / "mapping.resolved.json", std::ios::binary);
  const std::string mapping((std::istreambuf_iterator<char>(in)), {});
  if (auto file = skarvendel_host::app::v2a_models::read_resolved_file(mapping); !file) return file.error().text();
  auto environment = skarvendel_host::app::v2a_env::read_env_manifest(glb_folder / "env/env.resolved.json");
  if (!environment) return environment.error();
  // The manifest reader has a third outcome, success without a manifest, which counts as a fault
  // here.
  if (!*environment) return "no environment manifest";
  return "";
}

std::optional<std::string> glb_validator_missing() { return v2a_test::validator_missing("gltf-validator"); }

std::string converted_glb_faults(const std::filesystem::path& glb_folder, const std::vector<std::string>& unit_keys) {
  std::string faults;
  std::vector<std::filesystem::path> glbs;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(glb_folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".glb") glbs.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting makes the validator's input and the fault list
  // repeatable.
  std::sort(glbs.begin(), glbs.end());
  if (glbs.empty()) faults += "no GLB below " + glb_folder.string() + "\n";
  // Without the validator this block is skipped, yet the KTX2 check below still runs. An empty
  // result therefore does not prove that the files were validated.
  if (!glb_validator_missing() && !glbs.empty()) {
    const auto run = v2a_test::run_script_on("validate_gltf.mjs", glbs);
    // Parsing without exceptions yields a discarded value on bad output, which is not an array.
    // That case, or a report count other than one per GLB, ends the check with the raw output and
    // skips the KTX2 part.
    const auto reports = nlohmann::json::parse(run.output, nullptr, false);
    if (!reports.is_array() || reports.size() != glbs.size()) return faults + "the validator said: " + run.output;
    for (const auto& report : reports) {
      if (report["issues"]["numErrors"] != 0) faults += report["file"].get<std::string>() + ": " + report.dump() + "\n";
    }
  }
  for (const std::string& key : unit_keys) {
    const std::filesystem::path glb = glb_folder / (key + ".glb");
    std::ifstream in(glb, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Reads four bytes, lowest first: 10 02 00 00 in hex gives 0x210, or 528. The cast stops a
    // char above 0x7F from being sign-extended. There is no bounds check, so the caller has to
    // test the size first.
    const auto u32 = [&](std::size_t at) {
      std::uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
      return v;
    };
    nlohmann::json document;
    // A GLB starts with a 12-byte header and an 8-byte chunk header, so the JSON begins at byte 20
    // and its length stands at byte 12. The first comparison must come first, as it guards the
    // read in the second. A length of 528 needs at least 548 bytes.
    if (bytes.size() >= 20 && bytes.size() >= 20 + std::size_t{u32(12)})
      document = nlohmann::json::parse(bytes.substr(20, u32(12)), nullptr, false);
    bool ktx2 = false;
    if (document.is_object() && document["images"].is_array()) {
      for (const auto& image : document["images"]) ktx2 = ktx2 || image.value("mimeType", "") == "image/ktx2";
    }
    // A missing, truncated or unparsable GLB leaves the document without images and ends up with
    // this same message.
    if (!ktx2) faults += glb.string() + ": no KTX2 image\n";
  }
  return faults;
}

}  // namespace launcher::test
