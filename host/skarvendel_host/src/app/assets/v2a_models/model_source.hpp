#pragma once
// The model sources and the resolution of a core entity's model: each source has a name, an
// availability test and a resolve operation; `resolve_entity_model` asks the local hero of "user" first,
// then "v2a", then the hero class packs "hd3d" and "free3d", and any other entity of every available source
// in registration order.
// The converted-model source holds the entries of mapping.resolved.json that name a model file, found by
// unique-entity number or by entity kind and type number, as "v2a://" asset paths below the converted
// models' folder.
//   load_resolved_mapping(path, enabled) -> ConvertedModelSource or the error text
//   add_converted_model_source(app, options): with "--v2a-dir", reads its mapping.resolved.json (a
//     missing file is skipped), logs the outcome, registers the folder as the asset source "v2a" and adds
//     the source to `ModelSources`.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/assets/model_map/model_map.hpp"
#include "app/assets/v2a_models/resolved_mapping.hpp"
#include "engine/engine.hpp"
#include "app/frame/options/host_options.hpp"
#include "host_interface/host_api.hpp"

namespace skarvendel_host::app::v2a_models {

// What a source resolves an entity to.
struct EntityModel {
  std::string source;      // the source's name
  std::string asset_path;  // the model file as an asset path
  std::uint64_t scene = 0;
  std::optional<std::string> clip;          // by name
  std::optional<std::uint64_t> clip_index;  // by index, when no name is given
  float scale = 1.0f, yaw_degrees = 0.0f, y_offset = 0.0f;
  // The converted model's clip for each of the game's animations ("walk", "attack", ...), none where
  // the model has no clip for it.
  std::map<std::string, std::optional<std::string>> clips;
  friend bool operator==(const EntityModel&, const EntityModel&) = default;
};

// The resolve context handed to every source: the host's hero model choice (zero for none) and a flag.
struct ResolveContext {
  std::array<std::uint8_t, 16> hero_model{};
  std::uint8_t flag = 0;
};

// The host's hero model choice (zero for none), handed to the sources with every resolve; a missing
// resource counts as none.
struct HeroModelChoice {
  std::array<std::uint8_t, 16> bytes{};
};

class ModelSource {
 public:
  virtual ~ModelSource() = default;
  virtual std::string_view name() const = 0;
  virtual bool available() const { return true; }
  virtual std::optional<EntityModel> resolve(const HostEntity& entity, const ResolveContext& context) const = 0;
  // Replaces every entry held by key (the hero class slot) with `entries`. Sources built from a file of
  // their own hold no such entries and ignore it.
  virtual void replace_entries(std::map<std::int32_t, EntityModel> entries) { (void)entries; }
};

// The registered model sources, in registration order (a resource); `revision` changes with every change
// of the list.
struct ModelSources {
  std::vector<std::shared_ptr<ModelSource>> sources;
  std::uint64_t revision = 0;
  const ModelSource* find(std::string_view name) const;
  void add(std::shared_ptr<ModelSource> source);
};

// The entity's model: for the local hero (kind 0 with the local-hero flag) the source "user", then "v2a",
// "hd3d" and "free3d"; for any other entity the first available source, in registration order, that resolves it.
std::optional<EntityModel> resolve_entity_model(const ModelSources& sources, const HostEntity& entity,
                                                const ResolveContext& context);

class ConvertedModelSource final : public ModelSource {
 public:
  static constexpr std::string_view kName = "v2a";
  std::string_view name() const override { return kName; }

  std::map<std::uint32_t, ResolvedEntry> unique;                          // by unique-entity number
  std::map<std::pair<std::uint8_t, std::uint32_t>, ResolvedEntry> types;  // by (kind, type_id)
  bool enabled = true;                                                    // "--v2a-models on|off"

  bool available() const override { return enabled; }
  // A unique monster (variant = unique index + 1) by its number first, then the entity's kind and type; the
  // entry's own model file, else its first option that names one.
  std::optional<EntityModel> resolve(const HostEntity& entity, const ResolveContext& context) const override;

  const ResolvedEntry* find_unique(std::uint32_t number) const;
  const ResolvedEntry* find_type(std::uint8_t kind, std::uint32_t type_id) const;
  std::size_t entry_count() const { return unique.size() + types.size(); }
};

// An entry is kept when its own model or one of its options names a model file; a later entry with the
// same key replaces an earlier one.
ConvertedModelSource build_converted_model_source(const ResolvedFile& file, bool enabled);
std::expected<ConvertedModelSource, std::string> load_resolved_mapping(const std::filesystem::path& path, bool enabled);

void add_converted_model_source(engine::App& app, const HostOptions& options);

// The source "user": the host's own model map, its best matching rule for the entity's kind, type,
// variant and animation.
class ModelMapSource final : public ModelSource {
 public:
  static constexpr std::string_view kName = "user";
  explicit ModelMapSource(model_map::ModelMap m) : map(std::move(m)) {}
  std::string_view name() const override { return kName; }
  std::optional<EntityModel> resolve(const HostEntity& entity, const ResolveContext& context) const override;
  model_map::ModelMap map;
};

// Reads the model map once and keeps it both as the app's `ModelMap` (the audio's sounds) and as the
// source "user" (registered before the converted models, so that it is asked first).
void add_model_map(engine::App& app, const HostOptions& options, const std::filesystem::path& assets_dir);

}  // namespace skarvendel_host::app::v2a_models
