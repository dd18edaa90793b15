/*
 * Keeps three tables in step: a light's id is its index in keys_ and light_sources_, and key_ids_
 * maps back from key to id. Adding or removing a light records in changed_keys_ each key whose id
 * appears, moves or goes. update_lights compares those keys with previous_key_ids_ to write the
 * translations, and advance_light_frame later folds them into it.
 */
#include "varnel/scene/binder/lights.hpp"

#include <spdlog/spdlog.h>

#include <utility>

namespace varnel::scene::binder::lights {

std::optional<std::uint32_t> SceneLights::light_id(const LightKey& key) const {
  auto it = key_ids_.find(key);
  return it == key_ids_.end() ? std::nullopt : std::optional(it->second);
}

void SceneLights::set_light_source(const LightKey& key, std::uint32_t kind_word, std::uint32_t target) {
  const LightSource source{kind_word, target};
  if (auto it = key_ids_.find(key); it != key_ids_.end()) {
    // The id stays the same, so the key is not marked as changed.
    light_sources_.set(it->second, source);
    return;
  }
  const auto id = light_count();
  keys_.push_back(key);
  key_ids_.emplace(key, id);
  changed_keys_.insert(key);
  light_sources_.set(id, source);
}

void SceneLights::remove_light_source(const LightKey& key) {
  const auto it = key_ids_.find(key);
  if (it == key_ids_.end()) return;
  const std::uint32_t hole = it->second, last = light_count() - 1;
  key_ids_.erase(it);
  changed_keys_.insert(key);
  // With 4 lights, removing id 1 moves the light of id 3 to id 1. Both keys count as changed,
  // since the moved light needs a translation too.
  if (hole < last) {
    const LightKey moved = keys_[last];
    keys_[hole] = moved;
    key_ids_[moved] = hole;
    changed_keys_.insert(moved);
    light_sources_.set(hole, light_sources_[last]);
  }
  keys_.pop_back();
}

void SceneLights::advance_light_frame(bool previous_frame_data_wanted) {
  for (const auto p : written_translations_) translations_.set(p, p);
  written_translations_.clear();
  // Returning here keeps changed_keys_, so changes pile up against the same older previous frame
  // until its data is used. The exchange consumes the flag, and only when previous-frame data is
  // wanted.
  if (previous_frame_data_wanted && !previous_frame_data_used_.value.exchange(false)) return;
  for (const auto& key : std::exchange(changed_keys_, {})) {
    if (auto id = light_id(key))
      previous_key_ids_[key] = *id;
    else
      previous_key_ids_.erase(key);
  }
}

bool SceneLights::update_lights(std::span<const DirectionalLightInput> directional) {
  std::unordered_set<ecs::Entity> seen;
  for (const auto& light : directional) {
    seen.insert(light.entity);
    const std::uint32_t s = directional_slots_.get_or_assign(light.entity);
    directional_lights_.set(s,
                            directional_light_record(light.world, light.color, light.illuminance, light.angular_size));
    set_light_source({LightKind::Directional, light.entity}, LIGHT_SOURCE_KIND_DIRECTIONAL, s);
  }
  // Collected first, because unassigning while walking the allocator's ids would alter what is
  // being iterated.
  std::vector<ecs::Entity> gone;
  for (const auto& [entity, slot] : directional_slots_.ids())
    if (!seen.contains(entity)) gone.push_back(entity);
  for (const auto entity : gone) {
    directional_slots_.unassign(entity);
    remove_light_source({LightKind::Directional, entity});
  }
  if (!previous_key_ids_.empty()) {
    for (const auto& key : changed_keys_) {
      const auto previous = previous_key_ids_.find(key);
      if (previous == previous_key_ids_.end()) continue;
      const std::uint32_t p = previous->second, c = light_id(key).value_or(LIGHT_NOT_PRESENT_THIS_FRAME);
      // An unmoved light needs no write: entries are identity unless listed in
      // written_translations_.
      if (c == p) continue;
      translations_.set(p, c);
      written_translations_.push_back(p);
    }
  }
  // New entries start as identity, which the skip above relies on.
  for (std::size_t i = translations_.size(); i < light_count(); ++i)
    translations_.set(i, static_cast<std::uint32_t>(i));
  if (light_count() > kMaxLightSources) {
    spdlog::error("{}", kTooManyLightsError);
    return false;
  }
  return true;
}

}  // namespace varnel::scene::binder::lights
