#pragma once
// The hero class models of the HD 3D and free 3D packs that the core lists: the path test that keeps an
// entry, the collection into the kept table, and `install_class_model_packs`, which hands the kept models
// to the model sources "hd3d" and "free3d" whenever the table changed.
//   warrior/warrior_plate.glb -> kept, scale 0.738; rogue/rogue.glb -> kept, scale 0.82
//   Warrior/warrior.glb, warrior/plate_warrior.glb -> refused
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/assets/v2a_models/model_source.hpp"

namespace skarvendel_host::app::world_extras {

// One entry of the core's list (`HostGetClassModels`): the class slot entities ask for, flags (bit value 2:
// the free 3D pack) and the model file (may be null).
using ClassModelEntry = HostClassModel;

inline constexpr std::int32_t kFreePackFlag = 2;
inline constexpr std::string_view kHdPackSource = "hd3d";
inline constexpr std::string_view kFreePackSource = "free3d";

// The kept entries by key, (flags, path), and whether they changed since `install_class_model_packs` last
// ran (a resource).
struct ClassModelPaths {
  std::map<std::int32_t, std::pair<std::int32_t, std::string>> paths;
  bool changed = false;
};

// True when the parent folder is exactly "warrior", "rogue" or "sorcerer" and the file name without its
// last extension begins with that folder's name (case-sensitive).
bool is_class_model_path(const std::filesystem::path& path);

// The entries that pass `is_class_model_path`, by key; a later entry with the same key replaces the earlier.
std::map<std::int32_t, std::pair<std::int32_t, std::string>> collect_class_model_paths(
    std::span<const ClassModelEntry> entries);

// The post-tick step: the kept entries of the core's list replace the table, raising its change flag,
// when they differ from it. True when they did.
bool update_class_model_paths(ClassModelPaths& kept, std::span<const ClassModelEntry> entries);

// 0.738 for a file whose name begins with "warrior", 0.82 for the others.
float class_model_scale(const std::filesystem::path& path);

// The model-source entry of one kept model: "abs://" and the path without its leading slashes, its pack
// and scale.
v2a_models::EntityModel class_model_entry(std::int32_t flags, std::string_view path);

// Registers the empty sources "hd3d" and "free3d" that `install_class_model_packs` fills.
void add_class_model_sources(engine::App& app);

// Each frame: when `ClassModelPaths` changed, rebuilds the two packs' tables and replaces the entries of
// the first source of each name; a table without its source is dropped.
void install_class_model_packs(ecs::World& world);

// A source of hero class models, filled by `install_class_model_packs`.
class ClassModelSource final : public v2a_models::ModelSource {
 public:
  explicit ClassModelSource(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  // A hero (kind 0) asks for the slot of its class, its `type`.
  std::optional<v2a_models::EntityModel> resolve(const HostEntity& entity,
                                                 const v2a_models::ResolveContext&) const override;
  void replace_entries(std::map<std::int32_t, v2a_models::EntityModel> entries) override {
    entries_ = std::move(entries);
  }
  const std::map<std::int32_t, v2a_models::EntityModel>& entries() const { return entries_; }
  const v2a_models::EntityModel* entry(std::int32_t key) const;

 private:
  std::string name_;
  std::map<std::int32_t, v2a_models::EntityModel> entries_;
};

}  // namespace skarvendel_host::app::world_extras
