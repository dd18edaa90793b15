#pragma once
// The flail module: finds the chain nodes of newly spawned models and swings them (chain.hpp).
//   find_flail_chains   each newly named "Flail_Chain_00" whose descendants carry the four other names in
//                       turn gets a `FlailChain`; a missing one is logged ("flail chain: NODE has no child
//                       NAME") and leaves the model still
//   update_flail_chains after the transforms propagate: the frame's simulation, written as local transforms
#include <string_view>

#include "engine/engine.hpp"

namespace skarvendel_host::app::flail {

inline constexpr std::string_view kModule = "skarvendel_host::app::flail";

void find_flail_chains(ecs::World& world);
void update_flail_chains(ecs::World& world);

struct FlailPlugin : engine::NamedPlugin<FlailPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::flail::FlailPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::flail
