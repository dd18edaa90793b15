#pragma once
// The process-wide HD clip table: filled once from the sprite index hd\sprites.txt (the game's assets
// first, then the HD pack's hd/sprites.txt) and grown afterwards by the clips other HD indexes register.
// Game thread only (or the host while the game thread is parked in the hand-off).
#include <cstdint>
#include <string_view>

#include "hd_packs/hd_clips.hpp"

namespace morvellian {

enum class HdSpriteIndexState : uint8_t {
	NotTried,
	NotInAssets, ///< not among the game's assets; the pack's file is tried next
	Loaded,      ///< installed with at least one clip
	Unavailable, ///< installed without a clip, or no index could be read
};

/// Loads the index on the first call; true when it is loaded with at least one clip.
bool LoadHdSprites();
/// Loaded or unavailable: no load will happen any more.
[[nodiscard]] bool IsHdSpriteIndexSettled();
[[nodiscard]] HdSpriteIndexState GetHdSpriteIndexState();
[[nodiscard]] const HdClipTable &GetHdClipTable();
/// The clip at `index`, null when there is none.
[[nodiscard]] const HdClip *GetHdClip(int32_t index);
/// The index of the clip of that name, appending the record when there is none.
int32_t RegisterHdClip(const HdClip &clip);
/// Parses an index text and replaces the whole table with it, logging its errors under `origin`; a clip
/// that fails `CheckHdClipImage` is dropped.
/// False, with an error line that begins with `what`, for a clip whose image file is there but is no PNG
/// or whole WebP image, or is smaller than the clip's frame grid: its entities keep their classic sprites.
/// An image that cannot be opened is left to its reader.
[[nodiscard]] bool CheckHdClipImage(const HdClip &clip, std::string_view what);
void InstallHdSpriteIndex(std::string_view text, std::string_view origin);
/// Forgets the table and the load state (a test's fresh start).
void ResetHdSpriteIndex();

} // namespace morvellian
