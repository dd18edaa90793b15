#pragma once
// First-person combat feedback: a flat overlay at the screen centre that makes melee readable in first
// person. The slash, an arc of 24 squares, sweeps across the centre during the first 400 ms of each of the
// local hero's melee swings, fading as it goes and mirrored on every other swing; it stands in for the 3D
// weapon, so it shows only while the core's "First-Person Weapon" option is off or no weapon viewmodel is
// built. The hit marker, eight pips in an X, shows while the core reports an open hit window. All timing is
// the core's (`HostGetActionTiming`, read once per frame); the host keeps none. Sizes follow the requested
// window height (720 pixels: scale 1).
//   spawn_combat_feedback   start-up: the root (a point at the screen centre) and its 32 marks, hidden
//   update_combat_feedback  every frame: each mark's place, size, colour and visibility
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/engine.hpp"

namespace skarvendel_host::app::first_person_feedback {

enum class MarkKind : std::uint8_t { Slash = 0, Hit = 1 };

// Which mark a node is: 0..23 for the slash, 0..7 for the hit marker.
struct Mark {
  MarkKind kind = MarkKind::Slash;
  std::uint64_t index = 0;
  friend bool operator==(const Mark&, const Mark&) = default;
};

inline constexpr std::size_t kSlashSquares = 24, kHitPips = 8;
inline constexpr std::int32_t kFeedbackZIndex = 94;

// The core's action timing record.
struct ActionTimingValues {
  std::uint32_t elapsed_ms = 0, hit_ms_left = 0, flags = 0;
};

// What the frame's inputs decide for the marks.
struct FeedbackInputs {
  bool first_person = false;
  std::uint32_t ui_flags = 0;  // the classic interface's status flags
  bool in_game = false;
  bool xr_active = false;
  bool weapon_option = false;                  // the core's "First-Person Weapon" (camera option flag bit 3)
  std::optional<bool> weapon_viewmodel_built;  // none: no viewmodel state
  std::uint32_t window_height = 720;
  ActionTimingValues timing;
};
struct FeedbackFrame {
  bool slash_on = false, hit_on = false;
  float scale = 1.0f;     // window height / 720
  float progress = 0.0f;  // of the swing: 0 at its start, 1 from 400 ms on
  std::uint32_t flags = 0;
};
FeedbackFrame feedback_frame(const FeedbackInputs& in);

// A mark's top-left corner relative to the screen centre, its side, its alpha and whether it shows.
struct MarkLayout {
  float left = 0, top = 0, size = 0, alpha = 0;
  bool visible = false;
};
MarkLayout mark_layout(const Mark& mark, const FeedbackFrame& frame);

void spawn_combat_feedback(ecs::World& world);
void update_combat_feedback(ecs::World& world);

struct FirstPersonFeedbackPlugin : engine::NamedPlugin<FirstPersonFeedbackPlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::first_person_feedback::FirstPersonFeedbackPlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::first_person_feedback
