// What the companions panel's rows and the sounds page take from the launch options code: the items of the
// companion-AI and microphone lists, and the sound-pack drop-down.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "native/pages.hpp"

namespace launcher::native {

inline std::vector<ComboEntry> companion_ai_entries(settings::CompanionAi current) {
  return companion_ai_choices(current);
}

inline std::vector<ComboEntry> microphone_entries(std::span<const std::string> names,
                                                  const std::optional<std::string>& chosen) {
  return microphone_choices(names, chosen);
}

inline void sound_pack_combo(bool enabled, const SetupCheck& items, settings::SoundPack& pack) {
  sound_pack_selector(enabled, items, pack);
}

}  // namespace launcher::native
