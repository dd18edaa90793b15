#pragma once
// The host's front end: main menu, hero selection and the introduction on a 3D stage. `FrontendPlugin`
// creates the front end's state and registers its start-up pair and its Update chain in
// `FrontendSystems`, after input, scripts, the pause menu and the brightness calibration. The stage, the
// menu, the preview and the introduction join the chain with the front end; until then its systems do
// nothing.
#include "engine/engine.hpp"

namespace skarvendel_host::app::frontend {

// The front end's state, the introduction's, and the guard that keeps modal screens apart.
struct FrontendState {
  std::uint8_t launching = 0;  // non-zero while the front end launches a game
};
struct IntroState {};
struct FrontendModalGuard {};

struct FrontendSystems {};

struct FrontendPlugin : engine::NamedPlugin<FrontendPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::frontend::FrontendPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::frontend
