#pragma once
// The HD sprites of monsters and corpses.
//
// Looks: an HD pack draws each monster family once, in clips named "monster/" + look + "/" + pose + "/" +
// direction. A monster type of the level (and a unique monster of it) takes the look of its family and
// colour variant; when the pack has no look made for that exact variant, a colour tint brings the shared
// art near the variant's classic colours. Looks are cached per level and rebuilt when the clip table grows.
//
// Drawing: the classic animation a monster shows (and its direction) picks the clip of the look, the
// classic timing picks its frame; a corpse shows the last frame of its "death" clip. The overlay, the
// host's HD sprite frames and the pinned monster clips of the level all ask here. Game thread only (or
// the host while the game thread waits in the hand-off).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/surface.hpp"
#include "hd_packs/hd_poses.hpp"
#include "host_interface/hd_sprites.hpp"
#include "render/clx_sprite.hpp"

namespace morvellian {

struct CorpseRecord;
struct LevelMonsterType;
struct Monster;

struct HdMonsterLook {
	std::string prefix; ///< "monster/" + look + "/"; empty: no HD look
	float tint[4] = { 1, 1, 1, 1 };
};

struct HdLookChoice {
	std::string name; ///< empty: none
	bool exact = false;
};

/// The sorted look names of the clip names "monster/" + look + "/" + ... of a table.
[[nodiscard]] std::vector<std::string> HdMonsterLookNames(const HdClipTable &table);
/// type + "+" + each variant in order (the first exact), the type alone (exact without variants), then
/// the first name beginning with type + "+".
[[nodiscard]] HdLookChoice ChooseHdLookName(const std::vector<std::string> &names, std::string_view typeKey, const std::vector<std::string> &variants);
/// The lower-case first folder of a sprite path.
[[nodiscard]] std::string HdMonsterTypeKey(std::string_view spritePath);
/// The lower-case file name of a translation path without a final ".trn".
[[nodiscard]] std::string HdTranslationKey(std::string_view trnPath);
/// Counts the palette indices of the first frame of every direction of the slot's first animation.
[[nodiscard]] std::array<uint32_t, 256> PaletteHistogram(const LevelMonsterType &slot);
[[nodiscard]] HdMonsterLook BuildHdMonsterLook(const LevelMonsterType &slot, const Monster *monster);
/// Empties the cache when the clip table grew or the level's monster types changed.
void RefreshHdMonsterLookCache();
/// The look of a level monster type slot, or of a unique monster (with its own translation) of it.
const HdMonsterLook &GetHdMonsterLook(size_t slot, const Monster *monster);
/// Forgets the looks, the look names and the pins (a test's fresh start).
void ResetHdMonsterLooks();

/// "stand", "walk", "attack", "hit", "death", "special" for 0..5; empty for any other.
[[nodiscard]] std::string_view MonsterPoseName(int32_t index);
struct HdMonsterAnimation {
	bool found = false;
	int32_t index = 0;
	int32_t direction = 0;
};
/// The slot's animation (and direction) whose sprite list the monster shows.
[[nodiscard]] HdMonsterAnimation FindMonsterAnimation(const LevelMonsterType &slot, const std::optional<ClxSpriteList> &sprite, uint8_t direction);
/// The clip of a look's pose and direction, ready only in the HD 2D mode.
[[nodiscard]] HdClipPick PickMonsterClip(std::string_view prefix, std::string_view pose, int32_t direction);
[[nodiscard]] int32_t MonsterClipFrame(const Monster &monster, const HdClip &clip, bool found, bool animate);
/// True when the classic monster must not be drawn.
bool DrawHdMonster(const Surface &out, const Monster &monster, Point position, bool infravision, int32_t light);
/// True when the classic corpse must not be drawn.
bool DrawHdCorpse(const Surface &out, const CorpseRecord &corpse, uint8_t direction, Point position, int32_t light);
/// True with the pose filled when the monster has an HD clip.
bool HdSpritesMonsterPose(const Monster &monster, HdSpritePose &pose);
/// Pins the monster clips of the level's looks, nearest first; in town the pins are dropped.
void UpdateHdMonsterPins();

} // namespace morvellian
