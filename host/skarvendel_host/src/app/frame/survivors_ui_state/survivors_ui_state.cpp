/*
 * Renders draft requests as text and the draft's state as a JSON object. The object joins the
 * core's values from the snapshot with the host's own fields, such as focus and banish mode, and
 * with lists built by the `ui_records` helpers.
 */
#include "app/frame/survivors_ui_state/survivors_ui_state.hpp"

#include <fmt/format.h>

#include "app/frame/ui_records/ui_records.hpp"

namespace skarvendel_host::app::survivors_ui {

std::string draft_action_text(const DraftAction& a) {
  switch (a.kind) {
    case DraftAction::Kind::Choose: return fmt::format("Choose({})", a.card);
    case DraftAction::Kind::Reroll: return "Reroll";
    case DraftAction::Kind::Skip: return "Skip";
    case DraftAction::Kind::ToggleBanish: return "ToggleBanish";
    case DraftAction::Kind::Banish: return fmt::format("Banish({})", a.card);
  }
  // Reached only by a value outside the enumeration, since every listed kind returns above.
  return "?";
}

nlohmann::json survivors_draft_json(const SurvivorsUiState& s) {
  const SurvivorsUiSnapshot& n = s.snapshot;
  // Cards and buttons share this one mapping, so both are reported for the same viewport.
  const ui_records::CanvasMapping mapping = ui_records::survivors_canvas_mapping(s.viewport[0], s.viewport[1]);
  ui_records::Json cards = ui_records::Json::array(), buttons = ui_records::Json::array(),
                   arsenal = ui_records::Json::array(), passives = ui_records::Json::array();
  ui_records::survivors_card_json(n.offers, 0, mapping, cards);
  ui_records::survivors_button_json(mapping, buttons);
  ui_records::arsenal_entry_json(n.weapons, arsenal);
  ui_records::arsenal_entry_json(n.passives, passives);
  // This JSON type keeps its keys sorted, so the order of the assignments below does not show in
  // the report.
  nlohmann::json d = nlohmann::json::object();
  d["active"] = n.active;
  d["in_run"] = n.in_run;
  d["revision"] = n.revision;
  d["act"] = n.act;
  d["act_seconds"] = n.act_seconds;
  d["total_seconds"] = n.total_seconds;
  d["kills"] = n.kills;
  d["level"] = n.level;
  d["focus"] = static_cast<std::uint64_t>(s.focus);
  d["banish_mode"] = s.banish_mode;
  d["pad_hints"] = s.pad_in_use;
  d["busy"] = n.busy;
  // Tells only that a request is pending, without its revision or time; "busy" is the core's own
  // flag from the snapshot.
  d["waiting"] = s.pending_action.has_value();
  d["rerolls"] = n.rerolls;
  d["skips"] = n.skips;
  d["banishes"] = n.banishes;
  d["last_action"] = s.last_action;
  d["cards"] = nlohmann::json(cards);
  d["buttons"] = nlohmann::json(buttons);
  d["arsenal"] = nlohmann::json(arsenal);
  d["passives"] = nlohmann::json(passives);
  return d;
}

}  // namespace skarvendel_host::app::survivors_ui
