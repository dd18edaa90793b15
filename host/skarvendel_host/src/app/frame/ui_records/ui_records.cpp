/*
 * Builds the JSON objects that describe what is on screen, together with the geometry they need.
 * The draft's layout is fixed in canvas units; `survivors_canvas_mapping` gives the origin and
 * scale for a window, and the card and button writers pass each rectangle through
 * `canvas_rect_to_window` and `f32_json`. The writers only append to `out`, so several calls can
 * fill one array.
 */
#include "app/frame/ui_records/ui_records.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace skarvendel_host::app::ui_records {

namespace {

Json rect_json(const std::array<float, 4>& rect, const CanvasMapping& m) {
  const auto r = canvas_rect_to_window(rect, m.origin, m.scale);
  return Json::array({f32_json(r[0]), f32_json(r[1]), f32_json(r[2]), f32_json(r[3])});
}

}  // namespace

Json f32_json(float v) {
  // JSON has no form for NaN or infinity.
  if (!std::isfinite(v)) return nullptr;
  char text[32];
  // `to_chars` gives the shortest text that reads back as the same float, and reading it as a
  // double keeps those digits: 0.1f becomes 0.1, where a plain widening would give
  // 0.10000000149011612. The text has no terminator, so `end` marks where it stops.
  const auto end = std::to_chars(std::begin(text), std::end(text), v).ptr;
  double d = 0;
  std::from_chars(text, end, d);
  return d;
}

std::array<float, 4> canvas_rect_to_window(const std::array<float, 4>& rect, std::array<float, 2> origin, float scale) {
  const float x0 = origin[0] + rect[0] * scale, y0 = origin[1] + rect[1] * scale;
  const float x1 = origin[0] + rect[2] * scale, y1 = origin[1] + rect[3] * scale;
  // With origin (10, 20) and scale 0.5, the corners (90, 176, 430, 618) give left 55, top 108,
  // width 170, height 221. `min` and `abs` give the same result for swapped corners.
  return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
}

CanvasMapping survivors_canvas_mapping(float window_width, float window_height) {
  CanvasMapping m;
  // The smaller ratio lets both sides fit: 1920 x 1080 gives 1.5 and 1.2, so the scale is 1.2 and
  // the origin (192, 0). In a window too small for the 0.05 floor the origin turns negative and
  // the canvas overhangs evenly.
  m.scale = std::max(std::min(window_width / kDraftCanvasWidth, window_height / kDraftCanvasHeight), 0.05f);
  m.origin = {(window_width - kDraftCanvasWidth * m.scale) / 2, (window_height - kDraftCanvasHeight * m.scale) / 2};
  return m;
}

std::array<float, 4> survivors_card_rect(std::size_t card) {
  // Cards are 340 wide at a pitch of 370, which leaves a gap of 30; card 2 spans 830 to 1170.
  const float x0 = 90.0f + 370.0f * static_cast<float>(card);
  return {x0, 176.0f, x0 + 340.0f, 618.0f};
}

std::array<float, 4> survivors_button_rect(std::size_t button) {
  const float x0 = 132.0f + 350.0f * static_cast<float>(button);
  return {x0, 656.0f, x0 + 316.0f, 711.0f};
}

void frontend_entry_json(std::span<const frontend_bridge::FrontendEntry> entries, std::size_t first_index,
                         std::size_t focused, Json& out) {
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // `entries` may be a part of a longer list, and `focused` counts in the whole list: with
    // `first_index` 5 and `focused` 6, the second entry here has the focus.
    const std::size_t i = first_index + k;
    Json o;
    o["label"] = entries[k].label;
    o["enabled"] = entries[k].enabled;
    o["index"] = i;
    o["focused"] = i == focused;
    out.push_back(std::move(o));
  }
}

void survivors_card_json(std::span<const survivors_ui_bridge::SurvivorsUiOffer> cards, std::size_t first_index,
                         const CanvasMapping& mapping, Json& out) {
  for (std::size_t k = 0; k < cards.size(); ++k) {
    const auto& c = cards[k];
    Json o;
    // The JSON type keeps insertion order, so the order of these assignments is the order of the
    // keys.
    o["name"] = c.name;
    o["rank"] = c.rank;
    o["max_rank"] = c.max_rank;
    o["kind"] = c.kind;
    o["description"] = c.description;
    o["requirements"] = c.requirements;
    o["evolved"] = c.evolved;
    o["enabled"] = c.enabled;
    // The position follows the index in the whole draft, so a call with `first_index` 1 puts its
    // first card at 460 to 800.
    o["rect_canvas"] = rect_json(survivors_card_rect(first_index + k), mapping);
    out.push_back(std::move(o));
  }
}

void survivors_button_json(const CanvasMapping& mapping, Json& out) {
  // The order is tied to `survivors_button_rect`: a name's place here picks its rectangle.
  static constexpr std::string_view kNames[] = {"reroll", "skip", "banish"};
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    Json o;
    o["name"] = kNames[i];
    o["rect_canvas"] = rect_json(survivors_button_rect(i), mapping);
    out.push_back(std::move(o));
  }
}

void arsenal_entry_json(std::span<const survivors_ui_bridge::SurvivorsUiWeapon> slots, Json& out) {
  for (const auto& s : slots) {
    Json o;
    o["name"] = s.name;
    o["rank"] = s.rank;
    o["evolved"] = s.evolved;
    out.push_back(std::move(o));
  }
}

void belt_entry_json(std::span<const HeroBeltSlot> belt, Json& out) {
  for (const HeroBeltSlot& slot : belt) {
    Json o;
    o["type"] = slot.itemType;
    o["misc_id"] = slot.miscId;
    o["icon"] = slot.iconKey;
    // The cast makes this an unsigned number in the JSON, whatever type the field has.
    o["count"] = static_cast<std::uint32_t>(slot.present);
    out.push_back(std::move(o));
  }
}

void core_light_json(std::span<const HostLight> lights, Json& out) {
  for (const HostLight& l : lights) {
    Json o;
    o["entity_id"] = l.owner;
    o["position"] = Json::array({f32_json(l.x), f32_json(l.height), f32_json(l.z)});
    o["radius"] = f32_json(l.radius);
    // Colour and flags keep the types they have in the light; only the position and radius go
    // through the float form.
    o["color"] = Json::array({l.red, l.green, l.blue});
    o["flags"] = l.owned;
    out.push_back(std::move(o));
  }
}

}  // namespace skarvendel_host::app::ui_records
