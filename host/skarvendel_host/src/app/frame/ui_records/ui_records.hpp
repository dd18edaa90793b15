#pragma once
// The element objects that scripted-run reports and the capture manifest use to describe what the host
// shows: front-end entries, Survivors draft cards, buttons and arsenal slots, belt slots and the core's
// lights. Each routine appends one object per source element, in source order, to `out`; the keys of
// every object keep one fixed order. Clickable elements carry "rect_canvas", their [x, y, width,
// height] in window coordinates, computed in 32-bit floats.
// (The pause menu's rows are written by the pause menu's own snapshot, `pause_row_json`, with the
// rectangle and number forms of this module.)
#include <array>
#include <cstddef>
#include <span>

#include <nlohmann/json.hpp>

#include "app/frame/frontend_bridge/frontend_bridge.hpp"
#include "host_interface/host_api.hpp"
#include "app/frame/survivors_ui_bridge/survivors_ui_bridge.hpp"

namespace skarvendel_host::app::ui_records {

using Json = nlohmann::ordered_json;

// Where a design canvas lies in the window: canvas point (x, y) is at (origin + (x, y) * scale).
struct CanvasMapping {
  std::array<float, 2> origin{0, 0};
  float scale = 1;
};

// A 32-bit float as JSON with its shortest decimal form (0.6918333, not 0.69183331727981567); null
// when it is not finite.
Json f32_json(float v);
// A canvas rectangle (x0, y0, x1, y1) in window units: left, top, width, height (corners ordered).
std::array<float, 4> canvas_rect_to_window(const std::array<float, 4>& rect, std::array<float, 2> origin, float scale);

inline constexpr float kDraftCanvasWidth = 1280, kDraftCanvasHeight = 900;

// The Survivors draft canvas centred in a window, at the largest scale that fits (at least 0.05).
CanvasMapping survivors_canvas_mapping(float window_width, float window_height);
// The draft's card i (90 + 370 i, 176)-(430 + 370 i, 618) and button b (132 + 350 b, 656)-(448 + 350 b,
// 711) as canvas corners (x0, y0, x1, y1).
std::array<float, 4> survivors_card_rect(std::size_t card);
std::array<float, 4> survivors_button_rect(std::size_t button);

// {"label", "enabled", "index", "focused"}; entry k is at index `first_index + k`.
void frontend_entry_json(std::span<const frontend_bridge::FrontendEntry> entries, std::size_t first_index,
                         std::size_t focused, Json& out);
// {"name", "rank", "max_rank", "kind", "description", "requirements", "evolved", "enabled", "rect_canvas"}.
void survivors_card_json(std::span<const survivors_ui_bridge::SurvivorsUiOffer> cards, std::size_t first_index,
                         const CanvasMapping& mapping, Json& out);
// The draft's three buttons "reroll", "skip", "banish": {"name", "rect_canvas"}.
void survivors_button_json(const CanvasMapping& mapping, Json& out);
// {"name", "rank", "evolved"}.
void arsenal_entry_json(std::span<const survivors_ui_bridge::SurvivorsUiWeapon> slots, Json& out);
// {"type", "misc_id", "icon", "count"}; the signed values keep their sign.
void belt_entry_json(std::span<const HeroBeltSlot> belt, Json& out);
// {"entity_id", "position", "radius", "color", "flags"}.
void core_light_json(std::span<const HostLight> lights, Json& out);

}  // namespace skarvendel_host::app::ui_records
