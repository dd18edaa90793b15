#pragma once
// The soul-ascension draft screen: a dimmed backdrop and, on the 1280 x 900 draft canvas, a framed sheet
// with the title and the next level, up to three gift cards (kind line, name, rank pips, description,
// requirements, footer), the REROLL, SKIP and BANISH buttons with their counts, a status line, the
// arsenal line, six weapon slots and the control hints. The tree is rebuilt whole when its key
// (`draft_signature`) changes and not otherwise.
//   layout_soul_ascension_draft  the elements in drawing order, for a state
//   build_soul_ascension_draft   the system: key, despawn and rebuild (after the draft input)
#include <string>
#include <string_view>
#include <vector>

#include "app/interface/frontend/assets.hpp"
#include "app/interface/frontend/menu.hpp"
#include "app/frame/survivors_ui_state/survivors_ui_state.hpp"
#include "ecs/world.hpp"

namespace skarvendel_host::app::survivors_ui {

inline constexpr std::string_view kDraftRootName = "Survivors - zadi videziriv draft";

// The card's kind line: "LEGENDARY EVOLUTION", "PASSIVE GIFT", "BLOOD RITE", "WEAPON UPGRADE" (rank 2 or
// more) or "NEW WEAPON".
std::string_view card_kind_label(const SurvivorsUiOffer& offer);
// The control hints: the pad's buttons once the pad was used last, else the keyboard's and the mouse's
// keys (Space skips; B turns the card row into banish mode).
std::string_view draft_hint(bool pad);
// Canvas size of a card's name: 30, or 25 from 19 bytes on.
float card_name_size(std::string_view name);
// How many rank pips a card shows: max_rank limited to 6, one for max_rank 0.
std::uint32_t rank_pip_count(std::uint32_t max_rank);

// Draws a framed panel into `out`: a fill over the rectangle, then the top, bottom, left and right
// border strips in `color` (1 unit at alpha 0.42, or 3 units at alpha 0.95 when highlighted).
void spawn_framed_panel(frontend::MenuBuilder& out, const frontend::CanvasRect& r, engine::Color color,
                        bool highlighted);

// The key of everything the draft shows.
std::string draft_key(const SurvivorsUiState& s);
std::vector<frontend::MenuElement> layout_soul_ascension_draft(const SurvivorsUiState& s);

void build_soul_ascension_draft(ecs::World& world);

}  // namespace skarvendel_host::app::survivors_ui
