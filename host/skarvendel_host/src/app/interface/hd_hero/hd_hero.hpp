#pragma once
// The local hero drawn from its 3D model in the HD 2D view. `HdHeroPlugin` renders the hero's model with
// an orthographic camera of its own and three point lights, all on render layer 29 (so the 3D view
// neither shows nor lights them), into a 640 x 640 image, reads it back, shrinks it by a whole factor to
// the sprite scale of the HD 2D view and puts it into the HD sprite cache under the hero's sprite key; the
// core is told (`HostSetHdHeroSprites`) whether it draws the local hero from that picture. The view is on
// while the render mode is HD 2D, the scene shows the world, the local hero has a 3D model and an entity.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/engine.hpp"

namespace skarvendel_host::app::hd_hero {

inline constexpr std::uint32_t kRenderSize = 640;

// The shrink factor of the sprite entry's sizes: first / max(second, 1), truncated, at most 8; 1 when
// that is 0 or there is no entry.
std::uint32_t hd_hero_factor(std::optional<std::pair<float, float>> entry_sizes);

// The shrunk image, width max(slot width, 640) / g by max(slot height, 640) / g, all zero but its first
// 640 / g rows and columns: each pixel the g x g block's premultiplied sums turned into straight alpha
// (colour min(255, (sum c x 255 + sum a / 2) / sum a), alpha (sum a + g x g / 2) / (g x g)); a block
// without alpha stays (0, 0, 0, 0). The source is 640 x 640 x 4 bytes; empty when it is not.
struct HeroSprite {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};
HeroSprite downsample_hd_hero(std::span<const std::uint8_t> source, std::uint32_t g, std::uint32_t slot_width,
                              std::uint32_t slot_height);

inline constexpr std::uint32_t kHeroLayer = 29;
inline constexpr std::size_t kRenderBytes = std::size_t{kRenderSize} * kRenderSize * 4;

struct HdHero {
  engine::Handle<engine::Image> image;  // the 640 x 640 render target
  std::optional<ecs::Entity> camera, readback;
  std::optional<ecs::Entity> model;                         // the hero entity last shown, none while off
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;  // the last read-back render, premultiplied RGBA
  bool wanted = false, uploaded = false, reported = false;
};

// On the hero model's meshes that the view has taken onto its layer.
struct HdHeroMesh {};
// On each of the view's lights: its place relative to the hero's anchor point.
struct HdHeroLight {
  engine::Vec3 offset;
};

struct HdHeroPlugin : engine::NamedPlugin<HdHeroPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::hd_hero::HdHeroPlugin";
  void build(engine::App& app) override;
};

void setup_hd_hero(ecs::World& world);
void update_hd_hero(ecs::World& world);
void upload_hd_hero_sprite(ecs::World& world);

}  // namespace skarvendel_host::app::hd_hero
