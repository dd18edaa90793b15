#pragma once
// The fake core's Survivors run of sprite-drawn monsters that the GPU crowd may take over: `count`
// walking monsters (kind 1, type 0) on a grid of 10 columns, 1.25 units apart, every one showing the same
// flat magenta frame of the core's sprite atlas; the local hero stands beyond the model budget's 22-unit
// radius of them all, so that the budget keeps none as a model and every monster shows its billboard, and
// the view's anchor is the grid's middle. The frame lists no lights (the hero's has no radius), so nothing
// casts a shadow. `install` points the fake core at the scene and writes the
// converted walker (with its clips mapped, at kWalkerScale) for every monster type into a V2A folder; the scene must
// outlive the frames that show it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "fake_core.hpp"
#include "fixtures/v2a_manifest/manifest_writer.hpp"
#include "host_interface/host_api.hpp"

namespace crowd_sprite_scene {

inline constexpr std::uint16_t kWalk = 1;  // the core's walking animation of a monster
inline constexpr float kSpacing = 1.25f;
inline constexpr std::uint32_t kColumns = 10;
inline constexpr float kOriginX = 40.0f, kOriginZ = 40.0f;
// The walker's scale: 1.2 units high, about as high as a monster's billboard.
inline constexpr float kWalkerScale = 0.4f;

// The monster id of the core's numbering: the kind in the top byte, index + 1 below.
inline std::uint32_t monster_id(std::uint32_t index) { return 0x01000000u | (index + 1); }

class CrowdSpriteScene {
 public:
  explicit CrowdSpriteScene(std::uint32_t count) : atlas_pixels_(std::size_t{kPage} * kPage * 4, 0) {
    const float width = kSpacing * static_cast<float>(kColumns - 1);
    hero_ = {kOriginX + width + 16.0f, kOriginZ - 16.0f};  // 22.6 units from the nearest corner
    for (std::uint32_t i = 0; i < count; ++i) {
      HostEntity e{};
      e.id = monster_id(i);
      e.kind = 1;
      e.x = kOriginX + kSpacing * static_cast<float>(i % kColumns);
      e.z = kOriginZ + kSpacing * static_cast<float>(i / kColumns);
      e.animation = kWalk;
      e.frame = 2;
      e.frameCount = 8;
      e.frameProgress = 0.5f;
      records_.push_back(e);
    }
    HostEntity hero{};
    hero.id = 0x00000001;
    hero.kind = 0;
    hero.flags = HostEntityFlagLocalHero;
    hero.x = hero_.first;
    hero.z = hero_.second;
    frame_entities_ = records_;
    frame_entities_.push_back(hero);
    // The frame: 32 x 48 classic pixels of flat magenta at (1, 1), its border left clear.
    for (std::uint32_t y = 1; y < 49; ++y)
      for (std::uint32_t x = 1; x < 33; ++x) {
        std::uint8_t* p = &atlas_pixels_[(std::size_t{y} * kPage + x) * 4];
        p[0] = 255, p[1] = 0, p[2] = 255, p[3] = 255;
      }
    for (const HostEntity& e : records_) {
      HostAtlasSpriteQuad q{};
      q.entityId = e.id;
      q.x = 1;
      q.y = 1;
      q.width = 32;
      q.height = 48;
      q.spriteWidth = 32;
      q.spriteHeight = 48;
      q.anchorX = 16;
      q.anchorY = 32;
      quads_.push_back(q);
    }
    atlas_.revision = 1;
    atlas_.pageWidth = kPage;
    atlas_.pageHeight = kPage;
    atlas_.dirtyWidth = static_cast<std::int32_t>(kPage);
    atlas_.dirtyHeight = static_cast<std::int32_t>(kPage);
    atlas_.pixels = atlas_pixels_.data();
    atlas_.quads = quads_.data();
    atlas_.quadCount = static_cast<std::uint32_t>(quads_.size());
  }
  CrowdSpriteScene(const CrowdSpriteScene&) = delete;
  CrowdSpriteScene& operator=(const CrowdSpriteScene&) = delete;

  // The fake core shows the scene in a running level of a Survivors run in the 3D view; `v2a` gets the models.
  void install(const std::filesystem::path& v2a) const {
    fixtures::v2a_manifest::write_crowd_walker_models(v2a, true, kWalkerScale);
    auto& s = fake_core::state();
    std::fill(s.ui_pixels.begin(), s.ui_pixels.end(), std::uint8_t{0});  // a clear interface layer
    s.tick_result.running = 1;
    s.render_mode = 0;  // the 3D view
    ::SurvivorsUiState run{};
    run.version = SurvivorsUiStateVersion;
    run.flags = SurvivorsUiFlagRun;
    s.survivors.assign(sizeof run, 0);
    std::memcpy(s.survivors.data(), &run, sizeof run);
    s.frame.tick = 1;
    s.frame.levelRevision = 1;
    s.frame.levelType = 1;
    s.frame.levelNumber = 1;
    const float width = kSpacing * static_cast<float>(kColumns - 1);
    const float depth = kSpacing * static_cast<float>((records_.size() + kColumns - 1) / kColumns - 1);
    s.frame.anchorX = kOriginX + 0.5f * width;
    s.frame.anchorZ = kOriginZ + 0.5f * depth;
    s.frame.entities = frame_entities_.data();
    s.frame.entityCount = frame_entities_.size();
    s.atlas_frame = &atlas_;
  }

  const std::vector<HostEntity>& records() const { return records_; }
  // The `n` monsters nearest the hero by squared distance on the ground, ties by the lower id.
  std::vector<std::uint32_t> nearest(std::size_t n) const {
    std::vector<std::pair<float, std::uint32_t>> ranked;
    for (const HostEntity& e : records_) {
      const float dx = e.x - hero_.first, dz = e.z - hero_.second;
      ranked.emplace_back(dx * dx + dz * dz, e.id);
    }
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < n && i < ranked.size(); ++i) out.push_back(ranked[i].second);
    return out;
  }

 private:
  static constexpr std::uint32_t kPage = 64;
  std::vector<HostEntity> records_, frame_entities_;
  std::pair<float, float> hero_;
  std::vector<std::uint8_t> atlas_pixels_;
  std::vector<HostAtlasSpriteQuad> quads_;
  HostSpriteAtlasFrame atlas_{};
};

}  // namespace crowd_sprite_scene
