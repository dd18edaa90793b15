#pragma once
// SceneLights: the ray-traced scene's light sources, every emissive instance (set and removed by the
// instance table) and every directional light. Light ids are dense, 0 to count - 1: a new light is
// appended, a removed one's place is taken by the last light. Because ids move, the table also keeps
// for each id of the previous frame (the last frame whose light data the lighting used, while it asks
// for previous-frame data) its id in this frame, or LIGHT_NOT_PRESENT_THIS_FRAME.
// Per frame: advance_light_frame first, then the instance table's steps, then update_lights.
// A light sample packs the light id into 16 bits, so at most 65535 lights fit; more are reported.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ecs/raw_store.hpp"
#include "engine/math/math.hpp"
#include "engine/render/color.hpp"
#include "varnel/scene/binder/records.hpp"
#include "varnel/scene/binder/slot_allocator.hpp"
#include "varnel/scene/binder/sparse_buffer.hpp"

namespace varnel::scene::binder::lights {

inline constexpr std::uint32_t kMaxLightSources = 65535;
inline constexpr std::string_view kTooManyLightsError = "Too many light sources in the scene, maximum is 65535.";

enum class LightKind : std::uint32_t { EmissiveMesh = 0, Directional = 1 };

struct LightKey {
  LightKind kind = LightKind::EmissiveMesh;
  ecs::Entity entity;
  friend bool operator==(const LightKey&, const LightKey&) = default;
};

struct LightKeyHash {
  std::size_t operator()(const LightKey& k) const noexcept {
    return std::hash<std::uint64_t>()(k.entity.bits * 2 + static_cast<std::uint64_t>(k.kind));
  }
};

// A directional light of the render world as the extraction gives it; `angular_size` is the full apex
// angle of its sun disc in radians.
struct DirectionalLightInput {
  ecs::Entity entity;
  engine::Affine3 world;
  engine::Color color;
  float illuminance = 0;
  float angular_size = 0;
};

class SceneLights {
 public:
  // The light of `key` becomes (kind word, target): its instance slot or directional slot.
  void set_light_source(const LightKey& key, std::uint32_t kind_word, std::uint32_t target);
  void remove_light_source(const LightKey& key);
  // Restores the translations written last frame; then, unless previous-frame data is wanted and the
  // lighting has not used the last frame's yet, the changed lights' ids become the previous ones.
  void advance_light_frame(bool previous_frame_data_wanted);
  // The directional lights of this frame, in query order. False when the light count exceeds 65535
  // (reported as an error).
  bool update_lights(std::span<const DirectionalLightInput> directional);

  std::uint32_t light_count() const { return static_cast<std::uint32_t>(keys_.size()); }
  std::optional<std::uint32_t> light_id(const LightKey& key) const;
  const std::vector<LightKey>& keys() const { return keys_; }
  std::optional<std::uint32_t> directional_slot(ecs::Entity e) const { return directional_slots_.get(e); }
  // Set by the lighting once it used a frame's light data.
  std::atomic<bool>& previous_frame_data_used() { return previous_frame_data_used_.value; }

  SparseBuffer<LightSource>& light_sources() { return light_sources_; }
  SparseBuffer<DirectionalLight>& directional_lights() { return directional_lights_; }
  SparseBuffer<std::uint32_t>& previous_frame_light_id_translations() { return translations_; }

 private:
  SparseBuffer<LightSource> light_sources_{"varnel_light_sources"};
  SparseBuffer<DirectionalLight> directional_lights_{"varnel_directional_lights"};
  SparseBuffer<std::uint32_t> translations_{"varnel_previous_frame_light_id_translations"};
  std::vector<LightKey> keys_;
  std::unordered_map<LightKey, std::uint32_t, LightKeyHash> key_ids_;
  std::unordered_set<LightKey, LightKeyHash> changed_keys_;
  std::vector<std::uint32_t> written_translations_;
  IdAllocator<ecs::Entity> directional_slots_;
  std::unordered_map<LightKey, std::uint32_t, LightKeyHash> previous_key_ids_;
  // Movable with its table, so that the binder can live in the render world as a resource.
  struct Flag {
    std::atomic<bool> value{false};
    Flag() = default;
    Flag(Flag&& o) noexcept : value(o.value.load()) {}
    Flag& operator=(Flag&& o) noexcept {
      value.store(o.value.load());
      return *this;
    }
  };
  Flag previous_frame_data_used_;
};

}  // namespace varnel::scene::binder::lights
