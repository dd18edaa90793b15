#pragma once
// The host's front end: main menu, hero selection and the introduction on a candle-lit 3D stage.
// `FrontendPlugin` creates `FrontendState`, `IntroState` and `FrontendModalGuard`, registers the start-up
// pair (assets, then the stage) and the Update chain in `FrontendSystems`, after input (and scripts: the host plugin orders it), the
// pause menu and the brightness calibration: the modal guard, the introduction's clock, the command flow,
// the hero preview, the menu, the introduction's overlay and the stage's animation and view switching.
//   frontend_state/     the state and its JSON      menu_input.hpp  focus and commands
//   menu.hpp            the menu tree               stage.hpp       the stage and its animation
//   assets.hpp          the art                     intro/          the introduction
//   canvas.hpp          the shared canvas helpers   preview.hpp     the hero on the dais
#include "app/frame/frontend_state/frontend_state.hpp"
#include "app/interface/frontend/intro/intro_state.hpp"
#include "engine/engine.hpp"

namespace skarvendel_host::app::frontend {

using intro::IntroState;

struct FrontendSystems {};

struct FrontendPlugin : engine::NamedPlugin<FrontendPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::frontend::FrontendPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::frontend
