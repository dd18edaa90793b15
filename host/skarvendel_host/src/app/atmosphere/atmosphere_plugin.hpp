#pragma once
// The atmosphere module: drifting particle cards over flames, missiles and the hero (particles.hpp). Its
// plugin builds the particle assets at start-up and runs `update_atmosphere_particles` every frame after
// the look and the light budget; the frame's counts go to `AtmosphereSceneStats`.
#include <cstdint>
#include <string_view>

#include "engine/engine.hpp"

namespace skarvendel_host::app::atmosphere {

inline constexpr std::string_view kModule = "skarvendel_host::app::atmosphere";

// The emitter slots chosen and the cards shown this frame.
struct AtmosphereSceneStats {
  std::uint64_t emitters = 0;
  std::uint64_t particle_cards = 0;
};

// The atmosphere's per-frame systems.
struct AtmosphereSystems {};

struct AtmospherePlugin : engine::NamedPlugin<AtmospherePlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::atmosphere::AtmospherePlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::atmosphere
