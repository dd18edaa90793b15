#pragma once
// The running game's input, menu and view operations that the start-up, the game loop and the game ticks
// call: the event handlers and the action tables (game/game_events.hpp, game/key_actions.hpp,
// game/pad_actions.hpp), the controller input and the pad's pointer, targets and walking, the in-game menu
// (game/game_menu.hpp), the quest text box (game/quest_text.hpp); and, in their least form here, the
// camera views.
//
// Least form: only the isometric view exists.
#include <cstdint>

#include <SDL.h>

#include "controls/input_mode.hpp"
#include "game/controller_input.hpp"
#include "game/game_events.hpp"
#include "game/game_menu.hpp"
#include "game/key_actions.hpp"
#include "game/mouse_commands.hpp"
#include "game/pad_actions.hpp"
#include "game/pad_targeting.hpp"
#include "game/pad_walking.hpp"

namespace morvellian {

/// Hands the host interface the in-game menu, the pause and the special cursors' actions.
void InstallHostGameHooks();
/// The world view's overlays that the game draws (the in-game menu, the "Pause" text, the panels) and the
/// menus' services that set up the control panel.
void InstallGameFrameOverlays();

/// Closes a quest text that is being shown and stops its speech.
void CloseQuestText();

/// Camera views (least: only the isometric view exists).
void FirstPersonFrameUpdate();
void LeaveFirstPersonView();

} // namespace morvellian
