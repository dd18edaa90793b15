/*
 * Registers the shared interface state and one ordered chain of systems over it. Input comes
 * first, so a choice made in a frame is handled before the draft and the run HUD are compared with
 * their keys and redrawn.
 */
#include "app/interface/survivors_ui/survivors_ui.hpp"

#include "app/interface/frontend/frontend.hpp"
#include "app/frame/pause_menu_shown.hpp"
#include "app/interface/survivors_ui/draft_input.hpp"
#include "app/interface/survivors_ui/draft_screen.hpp"
#include "app/interface/survivors_ui/run_hud.hpp"

namespace skarvendel_host::app::survivors_ui {

namespace {

// The system's name is made from the argument's spelling, so pass the bare function name, without
// a namespace.
#define SK_SURVIVORS_UI_SYSTEM(fn) ecs::system(&fn, "skarvendel_host::app::survivors_ui::" #fn)

}  // namespace

void SurvivorsUiPlugin::build(engine::App& app) {
  app.init_resource<SurvivorsUiState>();
  app.add_systems(engine::Update, ecs::chain(SK_SURVIVORS_UI_SYSTEM(handle_survivors_draft_input),
                                             SK_SURVIVORS_UI_SYSTEM(build_soul_ascension_draft),
                                             SK_SURVIVORS_UI_SYSTEM(build_survivors_run_hud),
                                             SK_SURVIVORS_UI_SYSTEM(show_cursor_for_draft))
                                      .in_set<SurvivorsUiSystems>()
                                      .after<frontend::FrontendSystems>()
                                      .after<pause_menu::PauseMenuSystems>());
}

}  // namespace skarvendel_host::app::survivors_ui
