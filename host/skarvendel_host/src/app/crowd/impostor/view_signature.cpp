/*
 * Reduces a view setup to one 64-bit fingerprint, and answers whether a stored readiness record
 * still counts. The hasher only collects bytes; finish hashes them all in one call.
 * render_config_fingerprint turns each camera, light and volume into a (subject, value) pair,
 * sorts the pairs and hashes the sorted list. The two observation functions share a table behind
 * its lock and map a missing, stale or mismatched record to status 0, which reads as Pending.
 */
#include "app/crowd/impostor/view_signature.hpp"

#include "app/frame/sip_hash.hpp"

#include <algorithm>
#include <bit>
#include <variant>

namespace skarvendel_host::app::impostor {

namespace {

// The kind number sits above bit 39, so kind 1 gives 0x10000000000 and the same entity listed
// under two kinds yields two different pairs.
constexpr std::uint64_t kind_tag(std::uint64_t k) { return k << 40; }

// The leading 0 or 1 byte keeps an index id and a textual id from producing the same bytes.
void write_asset_id(SipHasher13& h, const engine::UntypedAssetId& id) {
  if (const auto* i = std::get_if<engine::AssetIndex>(&id.value)) {
    h.write_u8(0);
    h.write_u32(i->index);
    h.write_u32(i->generation);
  } else {
    h.write_u8(1);
    h.write_str(id.debug_text());
  }
}

}  // namespace

void SipHasher13::write_u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void SipHasher13::write_u64(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void SipHasher13::write_str(std::string_view text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  // The byte 0xFF never occurs in UTF-8, so it ends the text without ambiguity: "ab" then "c"
  // differs from "a" then "bc".
  bytes_.push_back(0xFF);
}

std::uint64_t SipHasher13::finish() const {
  return sip_hash13(std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()), k0_, k1_);
}

std::uint64_t render_config_fingerprint(const RenderConfig& config) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> entries;
  auto optional = [](SipHasher13& h, const std::optional<std::uint32_t>& v) {
    // The presence byte separates an absent setting from one whose ordinal is 0.
    h.write_u8(v ? 1 : 0);
    if (v) h.write_u64(*v);
  };
  for (const CameraRenderConfig& c : config.cameras) {
    SipHasher13 h;
    optional(h, c.tonemapping);
    optional(h, c.deband_dither);
    auto debug = [](const std::string& form) { return form.empty() ? std::string("None") : "Some(" + form + ")"; };
    h.write_str(debug(c.shadow_filter) + debug(c.target) + debug(c.layers));
    h.write_u8(c.projection);
    for (bool feature : {c.ssao, c.distance_fog, c.contact_shadows, c.temporal_jitter, c.ssr,
                         c.order_independent_transparency, c.atmosphere})
      h.write_u8(feature ? 1 : 0);
    if (c.transmission_quality) h.write_str(*c.transmission_quality);
    if (c.image_target) optional(h, c.target_format);
    entries.emplace_back(c.entity.bits, h.finish());
  }
  for (ecs::Entity light : config.shadow_directional_lights) entries.emplace_back(light.bits, kind_tag(1));
  // Only the existence of such a light counts, so the subject is 0 and no entity enters the value.
  if (config.shadow_point_light) entries.emplace_back(0, kind_tag(2));
  if (config.shadow_spot_light) entries.emplace_back(0, kind_tag(3));
  for (ecs::Entity e : config.environment_map_lights) entries.emplace_back(e.bits, kind_tag(4));
  for (ecs::Entity e : config.irradiance_volumes) entries.emplace_back(e.bits, kind_tag(5));
  for (const CameraRenderConfig& c : config.cameras) {
    if (!c.environment_maps) continue;
    SipHasher13 h;
    write_asset_id(h, c.environment_maps->first);
    h.write_str("Image");
    write_asset_id(h, c.environment_maps->second);
    h.write_str("Image");
    entries.emplace_back(c.entity.bits, h.finish());
  }
  // Sorting removes the order in which cameras and lights were listed.
  std::ranges::sort(entries);
  SipHasher13 h;
  h.write_u64(entries.size());
  for (const auto& [subject, value] : entries) {
    h.write_u64(subject);
    h.write_u64(value);
  }
  return h.finish();
}

std::uint8_t recent_observation_status(ObservationTable& table, std::uint64_t key, std::uint64_t token,
                                       Clock::time_point now) {
  // The record is copied out under the lock, and its age is judged after the lock is released.
  std::optional<Observation> record;
  {
    std::lock_guard guard(table.lock);
    if (table.poisoned) return 0;
    if (auto it = table.records.find(key); it != table.records.end()) record = it->second;
  }
  if (!record || record->token != token) return 0;
  // A record stamped later than now counts as age zero and therefore as fresh.
  const auto age = now > record->at ? now - record->at : Clock::duration::zero();
  if (age >= std::chrono::milliseconds(500)) return 0;
  return record->status;
}

ProbeState probe_state_if_fresh(ObservationTable& table, ecs::Entity probe, std::uint64_t generation,
                                Clock::time_point now) {
  switch (recent_observation_status(table, probe.bits, generation, now)) {
    case 1: return ProbeState::Ready;
    case 2: return ProbeState::Failed;
    default: return ProbeState::Pending;
  }
}

}  // namespace skarvendel_host::app::impostor
