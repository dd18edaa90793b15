#pragma once
// Keyframe animation of entity transforms (engine/animation/clip.hpp, graph.hpp, player.hpp).
//   app.add_plugins(AnimationPlugin{});   // in default_plugins() of programs including this header
// AnimationPlugin registers Assets<AnimationClip> and Assets<AnimationGraph> and, in PostUpdate (set
// AnimationSystems, before TransformPropagate), advances every AnimationPlayer by the frame's virtual
// time and writes the sampled poses into its targets' transforms (only on a difference, so that a
// still pose reports no change). Morph target weights are not animated.

#include <string_view>

#include "engine/animation/clip.hpp"
#include "engine/animation/graph.hpp"
#include "engine/animation/player.hpp"
#include "engine/app/app.hpp"
#include "engine/default_plugins.hpp"

namespace engine::inline animation {

struct AnimationSystems {};

struct AnimationPlugin : NamedPlugin<AnimationPlugin> {
  static constexpr std::string_view kName = "engine::animation::AnimationPlugin";
  void build(App& app) override;
};

// Advances the players (the frame's delta in seconds) and poses their targets.
void advance_animations(ecs::World& world, float delta_seconds);
void animate_targets(ecs::World& world);

namespace detail {
void add_animation_default_plugins(PluginGroup& group);
inline const bool kAnimationDefaultPlugins = register_default_plugins(420, &add_animation_default_plugins);
}  // namespace detail

}  // namespace engine::inline animation
