/*
 * Builds trees of weighted clips, moves each playing clip's time on, and blends the sampled curves
 * into entity transforms. Each frame, advance_animations first updates the times held in the
 * players. animate_targets then gathers the weighted clips of each player entity and lets every
 * AnimationTarget look up its player's list by entity bits. Both passes read the clip and graph
 * asset stores and do nothing if either is absent.
 */
#include "engine/animation/animation.hpp"

#include <cmath>
#include <unordered_map>

#include "ecs/query.hpp"
#include "engine/asset/asset.hpp"
#include "engine/time/time.hpp"
#include "engine/transform/transform.hpp"
#include "engine/render/world_query.hpp"

namespace engine::inline animation {

// ---- graph

AnimationGraph::AnimationGraph() : nodes_{AnimationGraphNode{}} {}

std::pair<AnimationGraph, AnimationNodeIndex> AnimationGraph::from_clip(Handle<AnimationClip> clip) {
  AnimationGraph g;
  const auto i = g.add_clip(std::move(clip), 1.0f, g.root());
  return {std::move(g), i};
}

std::pair<AnimationGraph, std::vector<AnimationNodeIndex>> AnimationGraph::from_clips(
    std::vector<Handle<AnimationClip>> clips) {
  AnimationGraph g;
  std::vector<AnimationNodeIndex> nodes;
  // A new graph holds just the root at index 0, so three clips get indices 1, 2 and 3, returned in
  // the order of `clips`.
  for (auto& c : clips) nodes.push_back(g.add_clip(std::move(c), 1.0f, g.root()));
  return {std::move(g), std::move(nodes)};
}

AnimationNodeIndex AnimationGraph::add(AnimationGraphNode node, AnimationNodeIndex parent) {
  if (parent.value >= nodes_.size() || nodes_[parent.value].clip) parent = root();
  // The index is the size before the push. The parent already exists, so a node is added with a
  // parent index lower than its own, which lets path_weight's upward walk end at the root.
  const AnimationNodeIndex i{static_cast<std::uint32_t>(nodes_.size())};
  node.parent = parent;
  nodes_.push_back(std::move(node));
  // The parent is looked up by index after the push, since push_back may reallocate and invalidate
  // a reference taken earlier.
  nodes_[parent.value].children.push_back(i);
  return i;
}

AnimationNodeIndex AnimationGraph::add_clip(Handle<AnimationClip> clip, float weight, AnimationNodeIndex parent) {
  AnimationGraphNode n;
  n.clip = std::move(clip);
  n.weight = weight;
  return add(std::move(n), parent);
}

AnimationNodeIndex AnimationGraph::add_blend(float weight, AnimationNodeIndex parent) {
  AnimationGraphNode n;
  n.weight = weight;
  return add(std::move(n), parent);
}

// Multiplies weights from the node up to and including the root: a clip of 0.5 under a blend of
// 0.4 under a root of 1 gives 0.2. Siblings are not normalised here; Blend does that later.
float AnimationGraph::path_weight(AnimationNodeIndex i) const {
  float w = 1.0f;
  for (std::optional<AnimationNodeIndex> at = i; at;) {
    const AnimationGraphNode* n = get(*at);
    if (!n) return 0.0f;
    w *= n->weight;
    at = n->parent;
  }
  return w;
}

// ---- player

bool ActiveAnimation::is_finished() const {
  switch (repeat_.kind) {
    case RepeatAnimation::Kind::Never: return completions_ >= 1;
    // A count of 0 is finished at once, so update never moves it.
    case RepeatAnimation::Kind::Count: return completions_ >= repeat_.count;
    case RepeatAnimation::Kind::Forever: return false;
  }
  return false;
}

// Weight, speed, repeat mode and pause state are kept, so a paused animation stays paused at time
// 0.
ActiveAnimation& ActiveAnimation::replay() {
  completions_ = 0;
  elapsed_ = 0;
  seek_time_ = 0;
  return *this;
}

void ActiveAnimation::update(float delta, float duration) {
  if (paused_ || is_finished() || !std::isfinite(delta)) return;
  elapsed_ += delta;
  seek_time_ += delta * speed_;
  // Both tests are strict: landing exactly on the duration does not complete the animation, the
  // next forward step does.
  const bool past_end = seek_time_ > duration, before_start = seek_time_ < 0;
  if (!past_end && !before_start) return;
  // One update adds at most one completion, however far it jumps: in a 1 s clip, going from 0.5 by
  // 3 s reaches 3.5, counts once and wraps to 0.5.
  ++completions_;
  // The last completion rests at the duration, or at 0 when playing backwards. A zero duration
  // also ends here, because fmod by 0 gives NaN.
  if (is_finished() || !(duration > 0)) {
    seek_time_ = std::clamp(seek_time_, 0.0f, std::max(duration, 0.0f));
    return;
  }
  seek_time_ = std::fmod(seek_time_, duration);
  // fmod keeps the sign of its first argument, so backward play needs a shift: -0.25 in a 2 s clip
  // becomes 1.75.
  if (seek_time_ < 0) seek_time_ += duration;
}

const ActiveAnimation* AnimationPlayer::animation(AnimationNodeIndex node) const {
  auto it = active_.find(node);
  return it == active_.end() ? nullptr : &it->second;
}

ActiveAnimation* AnimationPlayer::animation_mut(AnimationNodeIndex node) {
  auto it = active_.find(node);
  return it == active_.end() ? nullptr : &it->second;
}

// True for a player with no animations, as is all_paused.
bool AnimationPlayer::all_finished() const {
  for (auto& [n, a] : active_)
    if (!a.is_finished()) return false;
  return true;
}

bool AnimationPlayer::all_paused() const {
  for (auto& [n, a] : active_)
    if (!a.is_paused()) return false;
  return true;
}

void AnimationPlayer::pause_all() {
  for (auto& [n, a] : active_) a.pause();
}

void AnimationPlayer::resume_all() {
  for (auto& [n, a] : active_) a.resume();
}

// Factors multiply up, so after a factor of 0 no later finite factor brings the old speeds back.
void AnimationPlayer::adjust_speeds(float factor) {
  for (auto& [n, a] : active_) a.set_speed(a.speed() * factor);
}

// The new time is not clamped: one outside the clip counts as a completion at the next update that
// moves it.
void AnimationPlayer::seek_all_by(float seconds) {
  for (auto& [n, a] : active_) a.seek_to(a.seek_time() + seconds);
}

// ---- systems

namespace {

const AnimationClip* clip_of(const AnimationGraphNode& node, const Assets<AnimationClip>& clips) {
  return node.clip ? clips.get(*node.clip) : nullptr;
}

// What one player contributes this frame: its clips with their times and effective weights.
struct Contribution {
  const AnimationClip* clip;
  float time, weight;
};

// A weighted mean built one value at a time.
template <class T>
struct Blend {
  // Running mean: each value pulls the result by its share of the total so far. Values 0, 10, 20
  // with weights 1, 1, 2 give 0, then 5 (t = 1/2), then 12.5 (t = 2/4). The total must stay above
  // zero for the division.
  std::optional<T> value;
  float total = 0;
  void add(const T& v, float w) {
    total += w;
    if (!value) {
      value = v;
      return;
    }
    const float t = w / total;
    if constexpr (std::is_same_v<T, Quat>)
      value = Quat::slerp(*value, v, t);
    else
      value = Vec3::lerp(*value, v, t);
  }
};

}  // namespace

void advance_animations(ecs::World& w, float delta) {
  auto* clips = w.get_resource<Assets<AnimationClip>>();
  auto* graphs = w.get_resource<Assets<AnimationGraph>>();
  if (!clips || !graphs) return;
  render::detail::for_each<ecs::Mut<AnimationPlayer>, const AnimationGraphHandle&>(w, [&](auto item) {
    auto [player, graph_handle] = item;
    const AnimationGraph* graph = graphs->get(graph_handle.handle);
    if (!graph || player.get().playing_animations().empty()) return;
    // Paused and finished animations do not move: the player is marked changed only when one does.
    bool moves = false;
    for (auto& [node, active] : player.get().playing_animations())
      moves |= !active.is_paused() && !active.is_finished();
    if (!moves || delta == 0) return;
    for (auto& [node, active] : player.get_mut().playing_animations_mut()) {
      const AnimationGraphNode* n = graph->get(node);
      const AnimationClip* clip = n ? clip_of(*n, *clips) : nullptr;
      // Without a clip the time stands still, so the animation goes on from the same point once
      // its clip is found.
      if (clip) active.update(delta, clip->duration());
    }
  });
}

void animate_targets(ecs::World& w) {
  auto* clips = w.get_resource<Assets<AnimationClip>>();
  auto* graphs = w.get_resource<Assets<AnimationGraph>>();
  if (!clips || !graphs) return;
  std::unordered_map<std::uint64_t, std::vector<Contribution>> by_player;
  {
    render::detail::for_each<ecs::Entity, const AnimationPlayer&, const AnimationGraphHandle&>(w, [&](auto item) {
      auto [e, player, graph_handle] = item;
      const AnimationGraph* graph = graphs->get(graph_handle.handle);
      if (!graph) return;
      auto& list = by_player[e.bits];
      for (auto& [node, active] : player.playing_animations()) {
        const AnimationGraphNode* n = graph->get(node);
        const AnimationClip* clip = n ? clip_of(*n, *clips) : nullptr;
        const float weight = active.weight() * graph->path_weight(node);
        // Paused and finished animations still contribute, which holds their pose. Dropping
        // weights that are zero, negative or not finite keeps Blend from dividing by zero.
        if (clip && weight > 0 && std::isfinite(weight)) list.push_back({clip, active.seek_time(), weight});
      }
    });
  }
  if (by_player.empty()) return;
  render::detail::for_each<const AnimationTarget&, ecs::Mut<Transform>>(w, [&](auto item) {
    auto [target, transform] = item;
    auto it = by_player.find(target.player.bits);
    if (it == by_player.end() || it->second.empty()) return;
    Blend<Vec3> translation, scale;
    Blend<Quat> rotation;
    for (const Contribution& c : it->second) {
      const auto* curves = c.clip->curves_for_target(target.id);
      if (!curves) continue;
      for (const VariableCurve& curve : *curves) {
        switch (curve.property) {
          case AnimatedProperty::Translation: translation.add(curve.sample_vec3(c.time), c.weight); break;
          case AnimatedProperty::Scale: scale.add(curve.sample_vec3(c.time), c.weight); break;
          case AnimatedProperty::Rotation: rotation.add(curve.sample_quat(c.time), c.weight); break;
        }
      }
    }
    if (!translation.value && !rotation.value && !scale.value) return;
    // Starting from the current transform leaves properties without a curve as they are.
    Transform next = transform.get();
    if (translation.value) next.translation = *translation.value;
    if (rotation.value) next.rotation = *rotation.value;
    if (scale.value) next.scale = *scale.value;
    transform.set_if_neq(next);
  });
}

namespace {
void advance_animations_system(ecs::World& w) {
  // Without a Time resource the delta is 0, so players stand still but targets are still posed.
  const float delta = w.get_resource<Time>() ? w.resource<Time>().delta_secs() : 0.0f;
  advance_animations(w, delta);
}
}  // namespace

void detail::add_animation_default_plugins(PluginGroup& g) {
  if (!g.contains<AssetPlugin>()) g.add(AssetPlugin{});
  g.add(AnimationPlugin{});
}

void AnimationPlugin::build(App& app) {
  init_asset<AnimationClip>(app);
  init_asset<AnimationGraph>(app);
  app.configure_sets(PostUpdate, set<AnimationSystems>().before<TransformPropagate>());
  // The chain makes targets sample the times set in the same frame.
  app.add_systems(PostUpdate, chain(system(&advance_animations_system, "engine::animation::advance_animations"),
                                    system(&animate_targets, "engine::animation::animate_targets"))
                                  .in_set<AnimationSystems>());
}

}  // namespace engine::inline animation
