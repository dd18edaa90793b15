#pragma once
// Sound effect ids by name: the effect table's names in id order ("None" is -1, "Walk" 0, and so on).
// Data tables name effects this way (class speech, texts).
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace morvellian {

/// Every effect name, "None" first; the name at position k is the id k - 1.
std::span<const std::string_view> SfxIdNames();

/// The id of the effect with exactly this name, or "Unknown enum value.".
std::expected<int16_t, std::string_view> ParseSoundEffectName(std::string_view name);

} // namespace morvellian
