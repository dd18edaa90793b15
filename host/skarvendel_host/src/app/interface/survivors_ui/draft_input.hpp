#pragma once
// The Survivors draft's input. `handle_survivors_draft_input` copies the core's Survivors record every
// frame, decides whether the draft screen shows, moves the focus over its six slots (three cards, then
// REROLL, SKIP and BANISH) by keys, pad and pointer, turns digits, letters, Enter, pad buttons and clicks
// into draft requests sent with the record's revision, and leaves the core only the pointer, key releases
// and an Escape press while the draft shows. `show_cursor_for_draft` keeps the cursor visible meanwhile.
//   the draft canvas is 1280 x 900, fitted and centred (scale at least 0.05)
//   cards (90 + 370 i, 176)-(430 + 370 i, 618); buttons (132 + 350 b, 656)-(448 + 350 b, 711)
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "app/interface/frontend/canvas.hpp"
#include "app/frame/survivors_ui_state/survivors_ui_state.hpp"
#include "ecs/world.hpp"

namespace skarvendel_host::app::survivors_ui {

// Seconds: no action this soon after a reset of the draft; an accepted request unanswered this long expires.
inline constexpr double kSettleSeconds = 0.12, kPendingExpiry = 2.0;

// The draft canvas in a viewport (logical pixels) and its elements' rectangles, as the reports give them.
frontend::CanvasTransform draft_canvas(std::array<float, 2> viewport);
frontend::CanvasRect card_rect(std::uint32_t card);
frontend::CanvasRect button_rect(std::uint32_t button);  // 0 REROLL, 1 SKIP, 2 BANISH

// The slot's action: cards claim (banish in banish mode), then Reroll, Skip and ToggleBanish.
DraftAction slot_action(std::uint32_t slot, bool banish_mode);
// The snapshot offers a draft that takes requests (active, not busy) and this one is possible now.
bool action_available(const SurvivorsUiSnapshot& s, const DraftAction& a);
// The next slot from `focus` (clamped to 5) by `step` (+1 or -1) whose action is available, wrapping;
// the clamped focus when none is or the draft takes no requests.
std::uint32_t move_draft_focus(const SurvivorsUiSnapshot& s, std::uint32_t focus, int step, bool banish_mode);
// The slot and action under a canvas point, when that action is available (bounds inclusive).
std::optional<std::pair<std::uint32_t, DraftAction>> hit_test_draft(const SurvivorsUiSnapshot& s,
                                                                    std::array<float, 2> canvas_point, bool banish);

void handle_survivors_draft_input(ecs::World& world);
void show_cursor_for_draft(ecs::World& world);

}  // namespace skarvendel_host::app::survivors_ui
