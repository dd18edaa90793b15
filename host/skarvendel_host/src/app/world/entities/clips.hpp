#pragma once
// The model side of the entity visuals: the clip a model root is to play (`WantedClip`), its gear look
// (`ModelLook`), the converted models and their caches (`ModelAssets`), and the systems that start a
// wanted clip on the model's animation player and keep its time in step with the game.
//   on_model_scene_ready   a fresh scene instance resets the look and the clip of its model root
//   sync_hero_pose_clips   a hero pack model plays the first of its pose's clip names that it has
//   resolve_model_clips    finds the clip (layering a held bow's string flex over attacks), builds or
//                          reuses its graph and stride, and starts it on the player
//   drive_clip_playback    weights hidden models to 0 and seeks paused clips to the game's progress, an
//                          explicit fraction or the distance walked over the stride (onto the frames of
//                          the ClipFrameGrid, while there is one, for models of its source)
// The pure steps (`advance_clip`, `clip_weight`, `merge_bow_flex`) are exposed for tests.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/animation/animation.hpp"
#include "engine/engine.hpp"
#include "engine/gltf/gltf.hpp"
#include "engine/scene/scene.hpp"

namespace skarvendel_host::app::entities {

// A clip of a model: by its glTF animation name, or by its place in the model's animation list.
struct ClipRef {
  std::variant<std::string, std::uint64_t> value;
  static ClipRef named(std::string name) { return {std::move(name)}; }
  static ClipRef index(std::uint64_t i) { return {i}; }
  const std::string* name() const { return std::get_if<std::string>(&value); }
  // Named("walk") or Index(3), as log lines show it.
  std::string debug() const;
  friend bool operator==(const ClipRef&, const ClipRef&) = default;
  friend auto operator<=>(const ClipRef&, const ClipRef&) = default;
};

// How the clip's time is driven: by the player's own clock, by the distance walked, by the game's
// progress, or by `rate` as a fraction of the clip.
enum class ClipMode : std::uint32_t { Free = 0, Walk = 1, Progress = 2, Fraction = 3 };

// The gear look of a hero model: the items in the weapon and shield hands and the hero's graphic code
// (its low four bits are the weapon class: 4 is a bow).
struct PackGear {
  std::array<std::string, 2> items;
  std::uint32_t graphic = 0;
  bool in_town = false, dead = false, attacking = false;
  friend bool operator==(const PackGear&, const PackGear&) = default;
};

struct ModelLook {
  std::optional<PackGear> pack, applied_pack;
  std::optional<std::uint32_t> gfx;
  std::uint32_t applied_gfx_state = 0;  // 0 none applied, 1 applied_gfx is applied, 2 to be applied again
  std::uint32_t applied_gfx = 0;
  std::uint8_t look_flags[2] = {0, 0};
  bool audit_pending = false;
};

struct WantedClip {
  std::string model;   // key in ModelAssets::models
  std::string source;  // the model source it comes from
  std::optional<ClipRef> clip;
  ClipMode mode = ClipMode::Free;
  float rate = 1.0f;
  float progress = 0.0f;
  std::optional<float> last_progress;
  std::optional<engine::Vec3> last_position;
  float phase = 0.0f;
  std::optional<ecs::Entity> player;
  std::uint32_t node = 0;
  float duration = 0.0f;
  std::shared_ptr<const std::vector<std::string>> feet;
  float stride = 0.0f;
  float cycle_seconds = 0.0f;
  bool resolved = false;
  // The sync's write: a new clip or mode restarts playback.
  void want(std::optional<ClipRef> c, ClipMode m, float r, float p);
};

// A walk clip's measured stride: the foot nodes (none when it has no measurable stride), the stride in
// model units per cycle and the cycle's seconds.
struct StrideRecord {
  std::shared_ptr<const std::vector<std::string>> feet;
  float stride = 0.0f;
  float cycle_seconds = 0.0f;
};

struct ModelAssets {
  std::map<std::string, engine::Handle<engine::Gltf>> models;
  std::map<std::pair<std::string, ClipRef>,
           std::pair<engine::Handle<engine::AnimationGraph>, engine::AnimationNodeIndex>>
      graphs;
  std::map<std::pair<std::string, ClipRef>, StrideRecord> strides;
};

// The attack clip with the bow's flex curves laid over it (a flex target's curves replace the base's)
// and the base clip's duration.
engine::AnimationClip merge_bow_flex(const engine::AnimationClip& base, const engine::AnimationClip& flex);

struct PlaybackSwitches {
  bool stride_match = true;
  bool animate_hidden = false;
  bool classic_motion = false;
  // SKARVENDEL_STRIDE_MATCH, SKARVENDEL_ANIMATE_HIDDEN and SKARVENDEL_CLASSIC_MOTION, read once.
  static const PlaybackSwitches& from_environment();
};

// 1, or 0 for a model hidden itself or under a hidden parent (unless hidden models animate).
float clip_weight(bool own_hidden, std::optional<bool> parent_hidden, const PlaybackSwitches& switches);

// One frame of a clip's time: moves the walk phase on (by the ground distance over the stride, or by the
// game's progress) and gives the seek time; none for a Free clip, which runs on its own.
std::optional<float> advance_clip(WantedClip& clip, std::optional<engine::Vec3> parent_translation, float model_scale_x,
                                  const PlaybackSwitches& switches);

// The playback of a hero pack's pose: a repeating pose runs free (or walks, with classic motion), a
// one-shot pose follows its progress; with classic motion the progress snaps to the classic animation's
// frames when the core gives their count.
std::pair<ClipMode, float> pose_playback(bool looping, float progress, std::uint16_t frame_count, bool classic_motion);

// Frames of a clip sampled evenly `frames_per_second` times a second from its start to its end (a loop's
// end equals its start): ceil(frames_per_second x duration) + 1, at least 2; frame i lies at
// i x duration / (frames - 1). The GPU crowd's bake samples its clips so.
std::uint64_t clip_frame_count(float duration, float frames_per_second);
float clip_frame_time(std::uint64_t frame, float duration, std::uint64_t frames);
// The frame nearest a phase (clamped to 0..1) of a clip of `frames` frames.
std::uint64_t nearest_clip_frame(float phase, std::uint64_t frames);

// Main-world resource while the GPU crowd is on: the seek times of the clips of models from `source` (the
// models the crowd takes over) fall on the frames the crowd bakes, `frames_per_second` a second, so that a
// monster shows the same pose on its model and on the crowd, which draws those frames.
struct ClipFrameGrid {
  std::string source;
  float frames_per_second = 30.0f;
  // A seek time of a clip of `duration` moved onto the nearest frame.
  float snap(float time, float duration) const;
};

using ModelRoots = ecs::Query<ecs::Mut<ModelLook>, ecs::Mut<WantedClip>>;
void on_model_scene_ready(ecs::On<engine::SceneInstanceReady> ready, ModelRoots roots);
void sync_hero_pose_clips(ecs::World& world);
void resolve_model_clips(ecs::World& world);
void drive_clip_playback(ecs::World& world);

}  // namespace skarvendel_host::app::entities
