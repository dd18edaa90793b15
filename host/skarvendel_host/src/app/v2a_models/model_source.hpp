#pragma once
// The converted-model source: the entries of mapping.resolved.json that name a model file, found by
// unique-entity number or by entity kind and type number, and the app's list of model sources.
//   load_resolved_mapping(path, enabled) -> ConvertedModelSource or the error text
//   add_converted_model_source(app, options): with "--v2a-dir", reads its mapping.resolved.json (a
//     missing file is skipped), logs the outcome and adds the source to `ModelSources`.
// Still least here: `ModelSource` offers only its name; the entry hand-out to entities, the sources
// "user", "hd3d" and "free3d", and the resolution order between sources come with the modules that
// place models.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/v2a_models/resolved_mapping.hpp"
#include "engine/engine.hpp"
#include "host_options.hpp"

namespace skarvendel_host::app::v2a_models {

class ModelSource {
 public:
  virtual ~ModelSource() = default;
  virtual std::string_view name() const = 0;
};

// The registered model sources, in registration order (a resource).
struct ModelSources {
  std::vector<std::shared_ptr<ModelSource>> sources;
  const ModelSource* find(std::string_view name) const;
};

class ConvertedModelSource final : public ModelSource {
 public:
  static constexpr std::string_view kName = "v2a";
  std::string_view name() const override { return kName; }

  std::map<std::uint32_t, ResolvedEntry> unique;                          // by unique-entity number
  std::map<std::pair<std::uint8_t, std::uint32_t>, ResolvedEntry> types;  // by (kind, type_id)
  bool enabled = true;                                                    // "--v2a-models on|off"

  const ResolvedEntry* find_unique(std::uint32_t number) const;
  const ResolvedEntry* find_type(std::uint8_t kind, std::uint32_t type_id) const;
  std::size_t entry_count() const { return unique.size() + types.size(); }
};

// An entry is kept when its own model or one of its options names a model file; a later entry with the
// same key replaces an earlier one.
ConvertedModelSource build_converted_model_source(const ResolvedFile& file, bool enabled);
std::expected<ConvertedModelSource, std::string> load_resolved_mapping(const std::filesystem::path& path, bool enabled);

void add_converted_model_source(engine::App& app, const HostOptions& options);

}  // namespace skarvendel_host::app::v2a_models
