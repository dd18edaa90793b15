/*
 * Wires the front end into the app: it creates the shared resources, then registers one start-up
 * chain and one per-frame chain. The systems work together through those resources, so their order
 * within a frame is part of the behaviour.
 */
#include "app/interface/frontend/frontend.hpp"

#include "app/frame/brightness_calibration.hpp"
#include "app/interface/frontend/assets.hpp"
#include "app/interface/frontend/intro/intro.hpp"
#include "app/interface/frontend/menu.hpp"
#include "app/interface/frontend/menu_input.hpp"
#include "app/interface/frontend/preview.hpp"
#include "app/interface/frontend/stage.hpp"
#include "app/world/input/input.hpp"
#include "app/frame/pause_menu_shown.hpp"

namespace skarvendel_host::app::frontend {

namespace {

using intro::advance_intro;
using intro::run_intro;

// Labels each system with the bare function name as written, so the two introduction systems,
// brought in by the using declarations, appear under frontend and not under intro.
#define SK_FRONTEND_SYSTEM(fn) ecs::system(&fn, "skarvendel_host::app::frontend::" #fn)

}  // namespace

void FrontendPlugin::build(engine::App& app) {
  app.init_resource<FrontendState>();
  app.insert_resource(intro::intro_state_from_env());
  app.init_resource<FrontendModalGuard>();
  app.add_systems(engine::Startup,
                  ecs::chain(SK_FRONTEND_SYSTEM(load_frontend_assets), SK_FRONTEND_SYSTEM(spawn_frontend_scene)));
  // The guard comes before advance_intro, which reads it. advance_intro precedes
  // handle_frontend_input so that it can empty the input record first, and run_intro so that the
  // overlay shows this frame's time.
  app.add_systems(engine::Update,
                  ecs::chain(SK_FRONTEND_SYSTEM(update_frontend_modal_guard), SK_FRONTEND_SYSTEM(advance_intro),
                             SK_FRONTEND_SYSTEM(handle_frontend_input), SK_FRONTEND_SYSTEM(spawn_character_preview),
                             SK_FRONTEND_SYSTEM(play_preview_idle), SK_FRONTEND_SYSTEM(build_frontend_menu),
                             SK_FRONTEND_SYSTEM(run_intro), SK_FRONTEND_SYSTEM(animate_frontend_stage),
                             SK_FRONTEND_SYSTEM(animate_logo_fire), SK_FRONTEND_SYSTEM(place_classic_overlay),
                             SK_FRONTEND_SYSTEM(show_cursor_in_frontend))
                      .in_set<FrontendSystems>()
                      .after<input::InputSystems>()
                      .after<pause_menu::PauseMenuSystems>()
                      .after<brightness::BrightnessSystems>());
}

}  // namespace skarvendel_host::app::frontend
