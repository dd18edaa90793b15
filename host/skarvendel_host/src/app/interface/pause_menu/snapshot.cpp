/*
 * Turns the menu state into a JSON object by reading it alone. Settings that are unknown and
 * changes that are not queued come out as null, so a reader can tell them from a real zero or
 * false. The rows go through the same panel origin and scale that are reported beside them.
 */
#include "app/interface/pause_menu/snapshot.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "app/interface/pause_menu/operations.hpp"

namespace skarvendel_host::app::pause_menu {

using Json = nlohmann::ordered_json;

namespace {

template <class T>
Json queued(const Queued<T>& q) {
  return q.active ? Json(q.value) : Json(nullptr);
}

Json pair(std::array<float, 2> v) { return Json::array({f32_json(v[0]), f32_json(v[1])}); }

}  // namespace

void pause_row_json(std::span<const PauseMenuRow> rows, std::size_t focused, std::array<float, 2> origin, float scale,
                    Json& out) {
  // Appends without clearing `out`, which must already be an array or null for push_back to work.
  // A `focused` index past the last row marks no row.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PauseMenuRow& row = rows[i];
    const auto r = canvas_rect_to_window(row.rect, origin, scale);
    Json c;
    c["id"] = std::string(row.key);
    c["label"] = row.label;
    c["value"] = row.value_text;
    c["enabled"] = row.enabled;
    c["focused"] = i == focused;
    c["rect_canvas"] = Json::array({f32_json(r[0]), f32_json(r[1]), f32_json(r[2]), f32_json(r[3])});
    out.push_back(std::move(c));
  }
}

Json pause_menu_snapshot(const PauseMenuState& s) {
  Json j;
  j["schema"] = 1;
  j["active"] = s.active;
  j["page"] = page_text(s.page);
  j["focus"] = s.focus;
  j["native_flags"] = s.native_flags;
  j["music_percent"] = s.music_percent;
  j["sound_percent"] = s.sound_percent;
  j["queued_music_percent"] = queued(s.queued_music);
  j["queued_sound_percent"] = queued(s.queued_sound);
  j["ui_scale_quarters"] = s.ui_scale_known ? Json(s.ui_scale_quarters) : Json(nullptr);
  j["effective_ui_scale_quarters"] = s.ui_scale_known ? Json(s.effective_ui_scale_quarters) : Json(nullptr);
  j["queued_ui_scale_quarters"] = queued(s.queued_ui_scale);
  // The value 2 means the outline setting is not known yet; both outline members are then null
  // together.
  const bool outline_known = s.outline.enabled != 2;
  j["hover_outlines"] = outline_known ? Json(s.outline.enabled != 0) : Json(nullptr);
  // The stored width counts quarter pixels and is clamped to 2..12, so 5 gives 1.25 and 40 gives
  // 3.0.
  j["outline_width_pixels"] =
      outline_known ? f32_json(static_cast<float>(std::clamp(s.outline.width, 2, 12)) * 0.25f) : Json(nullptr);
  // Three-state like the outline flag: 2 gives null, 0 false, other values true.
  j["fps"] = s.fps != 2 ? Json(s.fps != 0) : Json(nullptr);
  j["pad_held"] = s.pad_held;
  j["await_activation_release"] = s.await_activation_release;
  j["native_art_ready"] = s.native_art_ready;
  j["status"] = s.status.text;
  j["canvas_size"] = pair(s.canvas_size);
  j["panel_origin"] = pair(s.panel_origin);
  j["panel_scale"] = f32_json(s.panel_scale);
  Json controls = Json::array();
  pause_row_json(s.rows, s.focus, s.panel_origin, s.panel_scale, controls);
  j["controls"] = std::move(controls);
  return j;
}

}  // namespace skarvendel_host::app::pause_menu
