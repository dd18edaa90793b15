#pragma once
// What the impostor cards and the GPU crowd need to know about the 3D views' rendering setup.
//   SipHasher13: SipHash-1-3 with a 128-bit key (zero here), integers as 8 little-endian bytes, texts as
//     their UTF-8 bytes and a 0xFF byte.
//   render_config_fingerprint(config): one 64-bit value over every 3D camera's render settings, the shadow-casting
//     lights, the environment-map lights and the irradiance volumes; equal setups give equal values,
//     whatever order their entities were made in.
//   any_light_probe(config): some light probe carries an environment map or an irradiance volume.
//   ObservationTable, probe_state_if_fresh: a readiness record counts only while it is younger than
//     0.5 s and of the expected generation; otherwise, and on a poisoned table, Pending.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ecs/raw_store.hpp"
#include "engine/asset/handle.hpp"

namespace skarvendel_host::app::impostor {

class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0) : k0_(k0), k1_(k1) {}
  void write_bytes(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  void write_u8(std::uint8_t v) { bytes_.push_back(v); }
  void write_u32(std::uint32_t v);
  void write_u64(std::uint64_t v);
  void write_str(std::string_view text);
  std::uint64_t finish() const;

 private:
  std::uint64_t k0_, k1_;
  std::vector<std::uint8_t> bytes_;
};

// One 3D camera's render settings as the signature reads them.
struct CameraRenderConfig {
  ecs::Entity entity;
  std::optional<std::uint32_t> tonemapping, deband_dither;  // the settings' ordinals
  std::string shadow_filter, target, layers;                // their debug forms; empty when absent
  std::uint8_t projection = 0;                              // 0 none, 1 perspective, 2 orthographic, 3 custom
  bool ssao = false, distance_fog = false, contact_shadows = false, temporal_jitter = false, ssr = false,
       order_independent_transparency = false, atmosphere = false;
  std::optional<std::string> transmission_quality;  // "Low" .. "Ultra" when screen-space transmission is on
  bool image_target = false;
  std::optional<std::uint32_t> target_format;  // the target image's format ordinal once it is loaded
  std::optional<std::pair<engine::UntypedAssetId, engine::UntypedAssetId>> environment_maps;  // diffuse, specular
};

struct RenderConfig {
  std::vector<CameraRenderConfig> cameras;
  std::vector<ecs::Entity> shadow_directional_lights;
  bool shadow_point_light = false, shadow_spot_light = false;
  std::vector<ecs::Entity> environment_map_lights, irradiance_volumes;
  bool environment_map_probe = false, irradiance_probe = false;  // light probes carrying either
};

std::uint64_t render_config_fingerprint(const RenderConfig& config);
inline bool any_light_probe(const RenderConfig& config) {
  return config.environment_map_probe || config.irradiance_probe;
}

using Clock = std::chrono::steady_clock;

struct Observation {
  Clock::time_point at;
  std::uint64_t token = 0;  // the generation of what was observed
  std::uint8_t status = 0;  // 1 ready
};

struct ObservationTable {
  std::mutex lock;
  bool poisoned = false;
  std::unordered_map<std::uint64_t, Observation> records;  // entity or asset bits
};

enum class ProbeState : std::uint8_t { Pending = 0, Ready = 1, Failed = 2 };

// The record's status byte while it is fresh and of the token; 0 otherwise.
std::uint8_t recent_observation_status(ObservationTable& table, std::uint64_t key, std::uint64_t token,
                                       Clock::time_point now);
ProbeState probe_state_if_fresh(ObservationTable& table, ecs::Entity probe, std::uint64_t generation,
                                Clock::time_point now);

}  // namespace skarvendel_host::app::impostor
