#pragma once
// Animation clips: keyframe curves of translation, rotation and scale, keyed by the target they move.
//   AnimationTargetId: 16 bytes naming a node by the path of names from its animation root down to it
//   (from_names({"walker", "hip", "knee"})), so that a clip fits every copy of the same hierarchy.
//   AnimationTarget{id, player}: on an animated entity; player is the entity whose AnimationPlayer
//   drives it.
//   VariableCurve: key times in seconds (ascending) and values, sampled by step, linear (slerp for
//   rotations) or cubic-spline interpolation (three values per key: in-tangent, value, out-tangent);
//   before the first key the first value holds, after the last the last.
//   AnimationClip: curves by target, and the clip's duration (its latest key time).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ecs/world.hpp"
#include "engine/asset/handle.hpp"
#include "engine/math/math.hpp"

namespace engine::inline animation {

struct AnimationTargetId {
  Uuid uuid;
  static AnimationTargetId from_names(std::span<const std::string> names);
  static AnimationTargetId from_name(std::string_view name);
  friend bool operator==(const AnimationTargetId&, const AnimationTargetId&) = default;
  friend auto operator<=>(const AnimationTargetId&, const AnimationTargetId&) = default;
};

struct AnimationTargetIdHash {
  std::size_t operator()(const AnimationTargetId& id) const noexcept {
    return std::hash<std::uint64_t>()(id.uuid.high ^ (id.uuid.low * 0x9E3779B97F4A7C15ull));
  }
};

struct AnimationTarget {
  AnimationTargetId id;
  ecs::Entity player;
  template <class F>
  void map_entities(F&& map) {
    player = map(player);
  }
  friend bool operator==(const AnimationTarget&, const AnimationTarget&) = default;
};

enum class Interpolation : std::uint8_t { Linear, Step, CubicSpline };
enum class AnimatedProperty : std::uint8_t { Translation, Rotation, Scale };

struct VariableCurve {
  AnimatedProperty property = AnimatedProperty::Translation;
  Interpolation interpolation = Interpolation::Linear;
  std::vector<float> times;
  // Translation and scale: 3 floats per value, rotation: 4 (x, y, z, w); cubic splines hold three values
  // per key.
  std::vector<float> values;
  // Whether the value counts match the key times for the property and interpolation.
  bool is_valid() const;
  Vec3 sample_vec3(float t) const;
  Quat sample_quat(float t) const;
  friend bool operator==(const VariableCurve&, const VariableCurve&) = default;
};

class AnimationClip {
 public:
  // Adds the curve; its last key time extends the duration.
  void add_curve_to_target(AnimationTargetId target, VariableCurve curve);
  const std::vector<VariableCurve>* curves_for_target(AnimationTargetId target) const;
  const std::unordered_map<AnimationTargetId, std::vector<VariableCurve>, AnimationTargetIdHash>& curves() const {
    return curves_;
  }
  float duration() const { return duration_; }
  void set_duration(float d) { duration_ = d; }
  friend bool operator==(const AnimationClip&, const AnimationClip&) = default;

 private:
  std::unordered_map<AnimationTargetId, std::vector<VariableCurve>, AnimationTargetIdHash> curves_;
  float duration_ = 0;
};

}  // namespace engine::inline animation
