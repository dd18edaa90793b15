/*
 * Turns a core entity into the model file that shows it by asking registered sources until one
 * answers. Start-up adds the host's own model map and, when a converted folder is given, the
 * entries of its mapping.resolved.json to the shared `ModelSources` resource. For ordinary
 * entities the order of these additions decides which source wins; the local hero's sources are
 * looked up by name instead. An empty result means that no source asked had a model.
 */
#include "app/assets/v2a_models/model_source.hpp"

#include <algorithm>

#include "app/frame/manifest/text_file.hpp"
#include "engine/asset/asset.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::v2a_models {

namespace {

constexpr std::string_view kModule = "skarvendel_host::app";

bool names_model_file(const ResolvedEntry& e) {
  return e.own.glb ||
         std::any_of(e.options.begin(), e.options.end(), [](const ResolvedModel& m) { return m.glb.has_value(); });
}

}  // namespace

const ModelSource* ModelSources::find(std::string_view name) const {
  for (const auto& s : sources)
    if (s->name() == name) return s.get();
  return nullptr;
}

void ModelSources::add(std::shared_ptr<ModelSource> source) {
  sources.push_back(std::move(source));
  ++revision;
}

std::optional<EntityModel> resolve_entity_model(const ModelSources& sources, const HostEntity& entity,
                                                const ResolveContext& context) {
  // A name that isn't registered arrives as null; like an unavailable source it counts as no
  // answer, so the caller moves on to the next one.
  const auto try_source = [&](const ModelSource* s) -> std::optional<EntityModel> {
    if (!s || !s->available()) return std::nullopt;
    return s->resolve(entity, context);
  };
  // This branch always returns: a source under a name other than these four is not asked for the
  // local hero, even when all four fail.
  if (entity.kind == 0 && (entity.flags & HostEntityFlagLocalHero) != 0) {
    if (auto m = try_source(sources.find("user"))) return m;
    if (auto m = try_source(sources.find(ConvertedModelSource::kName))) return m;
    // Then the hero class models of the 3D packs.
    if (auto m = try_source(sources.find("hd3d"))) return m;
    return try_source(sources.find("free3d"));
  }
  for (const auto& s : sources.sources)
    if (auto m = try_source(s.get())) return m;
  return std::nullopt;
}

std::optional<EntityModel> ConvertedModelSource::resolve(const HostEntity& entity, const ResolveContext&) const {
  const ResolvedEntry* entry = nullptr;
  // Testing for variant 0 first keeps the subtraction from wrapping; variant 5 looks up number 4.
  // A number without an entry falls back to kind and type.
  if (entity.kind == 1 && entity.variant != 0) entry = find_unique(entity.variant - 1);
  if (!entry) entry = find_type(entity.kind, entity.type);
  if (!entry) return std::nullopt;
  const ResolvedModel* model = entry->own.glb ? &entry->own : nullptr;
  for (auto it = entry->options.begin(); !model && it != entry->options.end(); ++it)
    if (it->glb) model = &*it;
  if (!model) return std::nullopt;
  EntityModel out;
  out.source = std::string(kName);
  std::string_view path = *model->glb;
  while (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.remove_prefix(1);
  out.asset_path = "v2a://" + std::string(path);
  // The scale belongs to the entry and is 1 when absent, while the clips come from the chosen
  // model, which may be one of the options.
  out.scale = entry->scale.value_or(1.0f);
  out.clips = model->clips;
  return out;
}

const ResolvedEntry* ConvertedModelSource::find_unique(std::uint32_t number) const {
  auto it = unique.find(number);
  return it == unique.end() ? nullptr : &it->second;
}

const ResolvedEntry* ConvertedModelSource::find_type(std::uint8_t kind, std::uint32_t type_id) const {
  auto it = types.find({kind, type_id});
  return it == types.end() ? nullptr : &it->second;
}

ConvertedModelSource build_converted_model_source(const ResolvedFile& file, bool enabled) {
  ConvertedModelSource source;
  source.enabled = enabled;
  for (const ResolvedEntry& e : file.entries) {
    if (!names_model_file(e)) continue;
    // An entry with a unique number goes into that map alone, so a lookup by its kind and type
    // doesn't find it.
    if (e.unique)
      source.unique.insert_or_assign(*e.unique, e);
    else
      source.types.insert_or_assign({e.kind, e.type_id}, e);
  }
  return source;
}

std::expected<ConvertedModelSource, std::string> load_resolved_mapping(const std::filesystem::path& path,
                                                                       bool enabled) {
  auto text = manifest::read_text_file(path, manifest::kResolvedMappingCap);
  if (!text) return std::unexpected(path.string() + ": " + text.error());
  auto file = read_resolved_file(*text);
  if (!file) return std::unexpected(file.error().text());
  return build_converted_model_source(*file, enabled);
}

void add_converted_model_source(engine::App& app, const HostOptions& options) {
  if (!options.v2a_dir) return;
  const std::filesystem::path path = std::filesystem::path(*options.v2a_dir) / "mapping.resolved.json";
  std::error_code ec;
  // Only a definite absence ends quietly: when the check itself fails, `ec` is set and the load
  // below gets to report the problem.
  if (!std::filesystem::exists(path, ec) && !ec) return;
  // With "off" the mapping is still loaded and registered, but its source reports itself
  // unavailable; any other text counts as on.
  const bool enabled = options.v2a_models != "off";
  auto log = module_logger(kModule);
  auto source = load_resolved_mapping(path, enabled);
  if (!source) {
    log->warn("V2A mapping ignored: {}", source.error());
    return;
  }
  log->info("V2A models: {} entries from {} ({})", source->entry_count(), path.string(), enabled ? "on" : "off");
  engine::register_asset_source(app, "v2a", *options.v2a_dir);
  auto& world = app.world();
  // An existing list is kept, since a fresh one would drop the sources added before.
  if (!world.contains_resource<ModelSources>()) world.insert_resource(ModelSources{});
  world.resource_mut<ModelSources>().add(std::make_shared<ConvertedModelSource>(std::move(*source)));
}

std::optional<EntityModel> ModelMapSource::resolve(const HostEntity& entity, const ResolveContext&) const {
  if (entity.kind > static_cast<std::uint8_t>(model_map::EntityKind::Corpse)) return std::nullopt;
  const model_map::ModelRule* rule = model_map::find_model_rule(map, static_cast<model_map::EntityKind>(entity.kind),
                                                                entity.type, entity.variant, entity.animation);
  if (!rule) return std::nullopt;
  EntityModel out;
  out.source = std::string(kName);
  out.asset_path = rule->model;
  out.scene = rule->scene;
  if (rule->clip)
    out.clip = rule->clip;
  else
    out.clip_index = rule->clip_index;
  out.scale = rule->scale;
  out.yaw_degrees = rule->yaw_degrees;
  out.y_offset = rule->y_offset;
  return out;
}

void add_model_map(engine::App& app, const HostOptions& options, const std::filesystem::path& assets_dir) {
  const auto path = model_map::mapping_path(options.mapping, assets_dir);
  auto& world = app.world();
  // The file is read once: the resource and the model source each keep a copy of the map.
  model_map::ModelMap map = model_map::load_model_map(path);
  // The resource takes its copy before the map is moved into the source; the other way round it
  // would store a moved-from map.
  world.insert_resource(map);
  if (!world.contains_resource<ModelSources>()) world.insert_resource(ModelSources{});
  world.resource_mut<ModelSources>().add(std::make_shared<ModelMapSource>(std::move(map)));
}

}  // namespace skarvendel_host::app::v2a_models
