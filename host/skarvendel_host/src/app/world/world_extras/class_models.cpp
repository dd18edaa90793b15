/*
 * Filters the core's list of class models and turns what is kept into tables for two model
 * sources. Work is split in two stages that share ClassModelPaths: update_class_model_paths stores
 * the plain paths and raises the change flag, and install_class_model_packs lowers it, builds one
 * table per pack and hands each to its source. The sources have to be registered by
 * add_class_model_sources first, because installing fills only those it finds. Entities then get
 * their model through ClassModelSource::resolve.
 */
#include "app/world/world_extras/class_models.hpp"

#include <array>
#include <memory>

#include "app/world/world_extras/world_extras.hpp"
#include "files/utf8.hpp"

namespace skarvendel_host::app::world_extras {
namespace {

constexpr std::array<std::string_view, 3> kClassFolders = {"warrior", "rogue", "sorcerer"};

// The path component's name, or none when it is not valid UTF-8.
std::optional<std::string> component_text(const std::filesystem::path& p) {
  std::string text = p.native();
  if (!files::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace

bool is_class_model_path(const std::filesystem::path& path) {
  const auto folder = component_text(path.parent_path().filename());
  const auto stem = component_text(path.stem());
  if (!folder || !stem) return false;
  for (std::string_view c : kClassFolders)
    if (*folder == c) return stem->starts_with(c);
  return false;
}

std::map<std::int32_t, std::pair<std::int32_t, std::string>> collect_class_model_paths(
    std::span<const ClassModelEntry> entries) {
  std::map<std::int32_t, std::pair<std::int32_t, std::string>> out;
  for (const ClassModelEntry& e : entries) {
    // The null test has to come first, since a filesystem path cannot be built from a null
    // pointer.
    if (e.path == nullptr || !is_class_model_path(std::filesystem::path(e.path))) continue;
    out.insert_or_assign(e.key, std::pair{e.flags, std::string(e.path)});
  }
  return out;
}

bool update_class_model_paths(ClassModelPaths& kept, std::span<const ClassModelEntry> entries) {
  auto paths = collect_class_model_paths(entries);
  // Keys, flags and paths all take part in the comparison, so an unchanged list leaves the flag
  // alone and causes no rebuild.
  if (paths == kept.paths) return false;
  kept.paths = std::move(paths);
  kept.changed = true;
  return true;
}

float class_model_scale(const std::filesystem::path& path) {
  const auto stem = component_text(path.stem());
  return stem && stem->starts_with("warrior") ? 0.738f : 0.82f;
}

v2a_models::EntityModel class_model_entry(std::int32_t flags, std::string_view path) {
  v2a_models::EntityModel m;
  // Just the one bit is tested: flags 2 and 3 both give the free pack, 0 and 1 the HD pack.
  m.source = std::string((flags & kFreePackFlag) != 0 ? kFreePackSource : kHdPackSource);
  m.asset_path = placement_asset_path(path);
  m.scale = class_model_scale(std::filesystem::path(path));
  return m;
}

const v2a_models::EntityModel* ClassModelSource::entry(std::int32_t key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

std::optional<v2a_models::EntityModel> ClassModelSource::resolve(const HostEntity& entity,
                                                                 const v2a_models::ResolveContext&) const {
  if (entity.kind != 0) return std::nullopt;
  const auto* m = entry(static_cast<std::int32_t>(entity.type));
  return m ? std::optional(*m) : std::nullopt;
}

void add_class_model_sources(engine::App& app) {
  auto& world = app.world();
  if (!world.contains_resource<v2a_models::ModelSources>()) world.insert_resource(v2a_models::ModelSources{});
  auto& sources = world.resource_mut<v2a_models::ModelSources>();
  for (std::string_view name : {kHdPackSource, kFreePackSource})
    sources.add(std::make_shared<ClassModelSource>(std::string(name)));
}

void install_class_model_packs(ecs::World& world) {
  auto* kept = world.get_resource_mut<ClassModelPaths>();
  if (kept == nullptr || !kept->changed) return;
  kept->changed = false;
  std::map<std::int32_t, v2a_models::EntityModel> hd, free;
  for (const auto& [key, value] : kept->paths) {
    // A key ends up in one of the two tables, never both, because the kept table holds a single
    // entry per key and its flags pick the pack.
    v2a_models::EntityModel m = class_model_entry(value.first, value.second);
    (m.source == kFreePackSource ? free : hd).insert_or_assign(key, std::move(m));
  }
  auto* sources = world.get_resource_mut<v2a_models::ModelSources>();
  if (sources == nullptr) return;
  const auto replace = [&](std::string_view name, std::map<std::int32_t, v2a_models::EntityModel> table) {
    for (const auto& s : sources->sources)
      if (s->name() == name) {
        s->replace_entries(std::move(table));
        return;
      }
  };
  // Empty tables are handed over too, so models that left the core's list also disappear from
  // their source.
  replace(kHdPackSource, std::move(hd));
  replace(kFreePackSource, std::move(free));
  // Their users look again, as after a change of the list.
  ++sources->revision;
}

}  // namespace skarvendel_host::app::world_extras
