#pragma once
// What the world's tables and the towners take from the core engine: the missile sprite sheets read from
// numbered files and the sound effect ids by name, under the names this code uses for them.
#include <cstdint>
#include <expected>
#include <string_view>

#include "render/clx_loading.hpp"
#include "sound/effect_ids.hpp"

namespace morvellian {

/// A sheet of `count` CL2 files, one list per file, converted to CLX. Every failure is fatal.
inline OwnedClxSpriteSet LoadMissileCl2Sheet(const SpriteFileNameSource &names, unsigned count, uint16_t frameWidth)
{
	return LoadSpriteSheetFromFiles(names, count, frameWidth);
}

/// The id of the sound effect with exactly this name, or "Unknown enum value.".
inline std::expected<int16_t, std::string_view> ParseSfxIdName(std::string_view name)
{
	return ParseSoundEffectName(name);
}

} // namespace morvellian
