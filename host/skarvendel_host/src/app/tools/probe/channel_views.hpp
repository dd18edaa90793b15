#pragma once
// Material channel views of the probe: switched-off channels of standard and occlusion fade materials.
// The first change to a material takes a `MaterialSnapshot` of it (of an occlusion fade material, of its
// base standard material); switching a channel on again copies its fields back from the snapshot, and a
// material whose channels are all on again drops its snapshot. `channel_view_pass` runs once per probe run.
//   describe_material   the JSON description of a material for the scene report (keys in byte order)
//   describe_texture    null, "loading" or [width, height]
#include <unordered_map>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/asset/image.hpp"
#include "engine/engine.hpp"
#include "engine/pbr/material.hpp"

namespace skarvendel_host::app::probe {

enum class MaterialChannel : std::uint8_t;
struct ProbeState;

struct MaterialSnapshot {
  engine::StandardMaterial material;
  std::vector<MaterialChannel> off_channels;
};

// Brings `material` from the snapshot's off channels to `target`: channels no longer off are copied back
// from the snapshot, channels newly off are switched off; then the snapshot records `target`.
void apply_channel_views(engine::StandardMaterial& material, MaterialSnapshot& snapshot,
                         const std::vector<MaterialChannel>& target);

// The material pass over both stores (after the probe's visibility pass).
void channel_view_pass(ecs::World& world, ProbeState& state);

nlohmann::json describe_texture(const std::optional<engine::Handle<engine::Image>>& handle,
                                const engine::Assets<engine::Image>* images);
nlohmann::json describe_material(std::string_view kind, const engine::StandardMaterial& material,
                                 const engine::Assets<engine::Image>* images);

}  // namespace skarvendel_host::app::probe
