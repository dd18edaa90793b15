#pragma once
// The Survivors interface's state as the modules below the draft see it: the copy of the core's
// Survivors record taken this frame, the draft's focus, banish mode and pending request, the roots and
// keys of the draft screen and the run HUD, and the host's draft requests (`DraftAction`).
// `survivors_draft_json` is the draft's object in the reports of scripted runs, the hunter's weapons in
// "arsenal" and its passive gifts in "passives" (each {"name", "rank", "evolved"}); "pad_hints" is true
// while the hints name the pad's buttons.
//   {"act", "act_seconds", "active", "arsenal", "banish_mode", "banishes", "busy", "buttons", "cards",
//    "focus", "in_run", "kills", "last_action", "level", "pad_hints", "passives", "rerolls", "revision",
//    "skips", "total_seconds", "waiting"}, keys in sorted order
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "ecs/world.hpp"
#include "app/frame/survivors_ui_bridge/survivors_ui_bridge.hpp"

namespace skarvendel_host::app::survivors_ui {

using survivors_ui_bridge::SurvivorsUiOffer;
using survivors_ui_bridge::SurvivorsUiSnapshot;
using survivors_ui_bridge::SurvivorsUiWeapon;

// A draft request of the host. `ToggleBanish` only switches the card row's mode and never reaches the core.
struct DraftAction {
  enum class Kind : std::uint8_t { Choose = 0, Reroll = 1, Skip = 2, ToggleBanish = 3, Banish = 4 };
  Kind kind = Kind::Choose;
  std::uint32_t card = 0;  // Choose and Banish
  static DraftAction choose(std::uint32_t i) { return {Kind::Choose, i}; }
  static DraftAction reroll() { return {Kind::Reroll, 0}; }
  static DraftAction skip() { return {Kind::Skip, 0}; }
  static DraftAction toggle_banish() { return {Kind::ToggleBanish, 0}; }
  static DraftAction banish(std::uint32_t i) { return {Kind::Banish, i}; }
  friend bool operator==(const DraftAction&, const DraftAction&) = default;
};

// "Choose(1)", "Reroll", "Skip", "ToggleBanish", "Banish(2)".
std::string draft_action_text(const DraftAction& a);

// Slots of the draft screen: the cards 0..2 from the left, then the REROLL, SKIP and BANISH buttons.
inline constexpr std::uint32_t kRerollSlot = 3, kSkipSlot = 4, kBanishSlot = 5, kDraftSlots = 6;

struct SurvivorsUiState {
  std::optional<std::pair<std::uint32_t, double>> pending_action;  // revision, clock seconds of an accepted request
  SurvivorsUiSnapshot snapshot;                                    // this frame's copy of the core's record
  std::string hud_signature, draft_signature;                      // keys of the trees last built
  std::string last_action;                                         // "Choose(0): accepted"
  std::uint32_t focus = 0;                                         // slot 0..5
  double opened_at = 0;                                            // clock seconds of the draft's last reset
  std::optional<ecs::Entity> draft_root, hud_root;
  std::array<float, 2> viewport{0, 0};               // logical window size used for layout
  std::optional<std::array<float, 2>> last_pointer;  // pointer last used for hovering, window pixels
  std::uint32_t previous_pad_buttons = 0;            // pad bits of the previous frame
  bool visible = false;                              // the draft screen is shown this frame
  bool banish_mode = false;                          // the card row banishes instead of claiming
  bool pad_in_use = false;                           // the last press came from the pad, not the keyboard or mouse
  std::uint8_t in_run = 0;  // the core driver's copy after every tick: 1 while a Survivors run is on
};

nlohmann::json survivors_draft_json(const SurvivorsUiState& s);

}  // namespace skarvendel_host::app::survivors_ui
