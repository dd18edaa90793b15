#pragma once
// The atmosphere module: drifting particle cards over flames, missiles and the hero (particles.hpp) and
// local haze round the nearest important lights (local_haze.hpp). Its plugin builds their assets at
// start-up and runs `update_atmosphere_particles` and `update_local_haze` every frame after the look and
// the light budget; the frame's counts go to `AtmosphereSceneStats`.
#include <cstdint>
#include <string_view>

#include "engine/engine.hpp"

namespace skarvendel_host::app::atmosphere {

inline constexpr std::string_view kModule = "skarvendel_host::app::atmosphere";

// The emitter slots chosen and the cards shown this frame (the particles'), the haze volumes selected and
// their ray steps while the haze is active, else 0 (the haze's).
struct AtmosphereSceneStats {
  std::uint64_t emitters = 0;
  std::uint64_t particle_cards = 0;
  std::uint64_t local_fog_volumes = 0;
  std::uint32_t local_fog_steps = 0;
};

// The atmosphere's per-frame systems.
struct AtmosphereSystems {};

struct AtmospherePlugin : engine::NamedPlugin<AtmospherePlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::atmosphere::AtmospherePlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::atmosphere
