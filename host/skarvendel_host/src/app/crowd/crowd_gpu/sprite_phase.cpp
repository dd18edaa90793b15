/*
 * Decides at which point of its clip a sprite-drawn monster is shown. phase_sprite_monster is the
 * entry: it takes the hand-over record, compares it with the wanted clip, falls back to the stored
 * state, the impostor runtime or zero, and lets advance_sprite_phase move the result to the
 * current time. The caller owns both maps, and the stored state carries time and progress from one
 * call to the next.
 */
#include "app/crowd/crowd_gpu/sprite_phase.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

namespace skarvendel_host::app::crowd_gpu::gameplay::sprites {

namespace {

// Modes 0 and 2 never read the rate while advancing, so a changed rate does not restart them.
bool needs_rate(std::uint32_t mode) { return mode == 1 || mode == 3; }

// Stores the current time and progress, so the advance that follows sees no elapsed time and no
// rise: modes 0 and 1 keep the given phase, while modes 2 and 3 replace it at once.
SpritePhase started(const SpriteClip& wanted, double now, float phase, float progress, float duration) {
  return {wanted.model, wanted.clip, wanted.mode, wanted.rate, now, phase, progress, duration};
}

}  // namespace

bool sprite_phase_agrees(const std::string& model, const ClipSelector& clip, std::uint32_t mode, float rate,
                         const SpriteClip& wanted) {
  if (model != wanted.model || mode != wanted.mode) return false;
  const std::string* own = clip ? clip->name() : nullptr;
  const std::string* asked = wanted.clip ? wanted.clip->name() : nullptr;
  // Selectors holding an index have no name, so even two equal indices do not agree.
  if (!own || !asked || *own != *asked) return false;
  return !needs_rate(mode) || rate == wanted.rate;
}

bool sprite_phase_agrees(const SpritePhase& record, const SpriteClip& wanted) {
  return sprite_phase_agrees(record.model, record.clip, record.mode, record.rate, wanted);
}

float wrap_sprite_phase(float x) {
  // fmod keeps the sign of x: -0.25 stays -0.25 and becomes 0.75 below.
  float r = std::fmod(x, 1.0f);
  if (r < 0.0f) r += 1.0f;
  return r;
}

void advance_sprite_phase(SpritePhase& state, float progress, double now, float duration) {
  if (duration > 0.0f) state.duration = duration;
  // A clock that steps back counts as no time passed, so mode 0 never runs backwards.
  const float dt = static_cast<float>(std::max(now - state.updated_at, 0.0));
  switch (state.mode) {
    case 0:
      if (state.duration > 0.0f) state.phase = wrap_sprite_phase(state.phase + dt / state.duration);
      break;
    case 1: {
      // From 0.9 to 0.1 the difference is -0.8, which becomes 0.2, and a rate of 2 moves the phase
      // by 0.4. A small fall such as 0.5 to 0.4 is no wrap and holds the phase.
      float d = progress - state.last_progress;
      if (d < -0.5f) d += 1.0f;  // the monster's animation wrapped
      state.phase = wrap_sprite_phase(state.phase + state.rate * std::max(d, 0.0f));
      break;
    }
    case 2: state.phase = std::clamp(progress, 0.0f, 1.0f); break;
    case 3: state.phase = std::clamp(state.rate, 0.0f, 1.0f); break;
    default: break;
  }
  if (std::isnan(state.phase)) state.phase = 0.0f;  // a NaN rate would leave the clip nowhere
  state.last_progress = progress;
  state.updated_at = now;
}

std::optional<float> impostor_sprite_phase(const v2a_impostor::runtime::Runtime& impostors, std::uint32_t id,
                                           const SpriteClip& wanted) {
  // A snapshot that disagrees does not end the search; the card below is still tried.
  if (const auto s = impostors.snapshots.find(id);
      s != impostors.snapshots.end() &&
      sprite_phase_agrees(s->second.model, s->second.clip, s->second.mode, s->second.rate, wanted))
    return s->second.phase;
  if (const auto c = impostors.cards.find(id); c != impostors.cards.end() && c->second.model) {
    const auto& tracker = c->second.tracker;
    if (sprite_phase_agrees(*c->second.model, tracker.clip, tracker.mode, tracker.rate, wanted)) return tracker.phase;
  }
  return std::nullopt;
}

float phase_sprite_monster(SpritePhaseMap& hand_over, SpritePhaseMap& table, std::uint32_t id, const SpriteClip& wanted,
                           float progress, double now, float duration,
                           const v2a_impostor::runtime::Runtime* impostors) {
  std::optional<SpritePhase> handed;
  if (const auto h = hand_over.find(id); h != hand_over.end()) {
    handed = std::move(h->second);
    hand_over.erase(h);
  }
  auto [slot, fresh] = table.try_emplace(id);
  SpritePhase& state = slot->second;
  if (handed && sprite_phase_agrees(*handed, wanted)) {
    state = std::move(*handed);  // the model's own phase of this frame: no advance
    return state.phase;
  }
  std::optional<float> from_impostor;
  // A hand-over record that disagreed also rules out the impostor's phase, and the clip then
  // starts at 0 unless the stored state agrees.
  if (fresh && !handed && impostors) from_impostor = impostor_sprite_phase(*impostors, id, wanted);
  if (from_impostor)
    state = started(wanted, now, *from_impostor, progress, duration);
  else if (fresh || !sprite_phase_agrees(state, wanted))
    state = started(wanted, now, 0.0f, progress, duration);
  advance_sprite_phase(state, progress, now, duration);
  return state.phase;
}

const bake::BakedCrowdClip* ready_crowd_clip(const CrowdRegistry& registry, const std::string& model,
                                             const std::string& clip) {
  const auto entry = registry.models.find(model);
  if (entry == registry.models.end()) return nullptr;
  // The result points into the registry's own entry, so it must not outlive that entry.
  const auto* ready = std::get_if<CrowdReady>(&entry->second);
  if (!ready) return nullptr;
  const auto found = ready->baked.clips.find(clip);
  return found == ready->baked.clips.end() ? nullptr : &found->second;
}

}  // namespace skarvendel_host::app::crowd_gpu::gameplay::sprites
