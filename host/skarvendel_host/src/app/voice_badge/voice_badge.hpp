#pragma once
// The voice badge module's registration: `VoiceBadgePlugin` adds its two start-up systems, chained
// (`set_up_voice_badge`, then `load_voice_badge_art`), and its two per-frame systems in PostUpdate after
// the transform propagation (`update_voice_badge`, `place_voice_badge`), so that they see the frame's
// final entity positions. The badge itself is not drawn yet: the four systems do nothing.
#include <string_view>

#include "engine/engine.hpp"

namespace skarvendel_host::app::voice_badge {

void set_up_voice_badge();
void load_voice_badge_art();
void update_voice_badge();
void place_voice_badge();

struct VoiceBadgePlugin : engine::NamedPlugin<VoiceBadgePlugin> {
  static constexpr std::string_view kName = "skarvendel_host::app::voice_badge::VoiceBadgePlugin";
  void build(engine::App& app) override;
};

}  // namespace skarvendel_host::app::voice_badge
