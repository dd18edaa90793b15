#pragma once
// The animation player: the graph nodes an entity plays, each with its own time, weight, speed, repeat
// and pause state. It sits on the animation root; the entities it moves carry AnimationTarget naming it.
//   player.play(node).repeat().set_speed(1.5f);   // keeps its time when already playing
//   player.start(node);                           // from the start
//   player.animation_mut(node)->seek_to(0.25f).pause();
// Each frame (PostUpdate, set AnimationSystems, before transforms propagate) every unpaused, unfinished
// animation moves on by the frame's delta times its speed; past the clip's end (or before its start
// when playing backwards) it completes once and wraps round, until its repeat count is reached, when it
// stays at the end. Then every target's transform takes the weighted mean of the values its clips give
// at their times (weights normalised over the clips that move the property; rotations by slerp in node
// order); a property no playing clip moves keeps its value.

#include <cstdint>
#include <map>
#include <vector>

#include "engine/animation/graph.hpp"

namespace engine::inline animation {

struct RepeatAnimation {
  enum class Kind : std::uint8_t { Never, Count, Forever };
  Kind kind = Kind::Never;
  std::uint32_t count = 0;
  static constexpr RepeatAnimation never() { return {}; }
  static constexpr RepeatAnimation times(std::uint32_t n) { return {Kind::Count, n}; }
  static constexpr RepeatAnimation forever() { return {Kind::Forever, 0}; }
  friend bool operator==(const RepeatAnimation&, const RepeatAnimation&) = default;
};

class ActiveAnimation {
 public:
  float weight() const { return weight_; }
  ActiveAnimation& set_weight(float w) {
    weight_ = w;
    return *this;
  }
  RepeatAnimation repeat_mode() const { return repeat_; }
  ActiveAnimation& set_repeat(RepeatAnimation r) {
    repeat_ = r;
    return *this;
  }
  ActiveAnimation& repeat() { return set_repeat(RepeatAnimation::forever()); }
  bool is_paused() const { return paused_; }
  ActiveAnimation& pause() {
    paused_ = true;
    return *this;
  }
  ActiveAnimation& resume() {
    paused_ = false;
    return *this;
  }
  float speed() const { return speed_; }
  ActiveAnimation& set_speed(float s) {
    speed_ = s;
    return *this;
  }
  // Time in the clip, in seconds.
  float seek_time() const { return seek_time_; }
  ActiveAnimation& seek_to(float t) {
    seek_time_ = t;
    return *this;
  }
  // Playing time since the start, whatever the speed and seeks.
  float elapsed() const { return elapsed_; }
  std::uint32_t completions() const { return completions_; }
  bool is_finished() const;
  // Back to the start, with no completions.
  ActiveAnimation& replay();
  // Moves on by `delta` seconds of play in a clip of `duration` seconds.
  void update(float delta, float duration);
  friend bool operator==(const ActiveAnimation&, const ActiveAnimation&) = default;

 private:
  float weight_ = 1.0f;
  RepeatAnimation repeat_;
  std::uint32_t completions_ = 0;
  bool paused_ = false;
  float speed_ = 1.0f;
  float elapsed_ = 0, seek_time_ = 0;
};

class AnimationPlayer {
 public:
  ActiveAnimation& play(AnimationNodeIndex node) { return active_[node]; }
  ActiveAnimation& start(AnimationNodeIndex node) { return active_[node] = ActiveAnimation{}; }
  void stop(AnimationNodeIndex node) { active_.erase(node); }
  void stop_all() { active_.clear(); }
  bool is_playing_animation(AnimationNodeIndex node) const { return active_.count(node) != 0; }
  const ActiveAnimation* animation(AnimationNodeIndex node) const;
  ActiveAnimation* animation_mut(AnimationNodeIndex node);
  const std::map<AnimationNodeIndex, ActiveAnimation>& playing_animations() const { return active_; }
  std::map<AnimationNodeIndex, ActiveAnimation>& playing_animations_mut() { return active_; }
  bool all_finished() const;
  bool all_paused() const;
  void pause_all();
  void resume_all();
  void adjust_speeds(float factor);
  void seek_all_by(float seconds);
  friend bool operator==(const AnimationPlayer&, const AnimationPlayer&) = default;

 private:
  std::map<AnimationNodeIndex, ActiveAnimation> active_;
};

}  // namespace engine::inline animation
