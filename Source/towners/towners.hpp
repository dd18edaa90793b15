#pragma once
// The town's people and animals ("towners"): they stand at fixed tiles, play an idle animation and run
// their type's talk handler when the local player walks up to one with nothing on the pointer.
//
// `PlaceTowners` builds `Towners` from the towner data table (world/towner_data.hpp) when the town is built;
// while the town is the current level the `MonsterMap` cell of each towner's tile holds its position in
// `Towners` plus 1 (a cow's three further cells hold the negated value). Names and frame orders are views
// into tables that live until the next `PlaceTowners`.
//
// Talk handlers are the entries of `TownerTalkHandlers`, one per towner type (towners/towner_dialogue.hpp).
// Tests may replace entries (and put them back).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "render/clx_sprite.hpp"
#include "utils/rectangle.hpp"
#include "world/towner_data.hpp"

namespace morvellian {

struct Player;
struct Towner;

using TownerTalkHandler = void (*)(Player &player, Towner &towner);

struct Towner {
	/// The sprites loaded for this towner; empty for cows.
	OwnedClxSpriteSet ownedSprites;
	/// The frames drawn: those of `ownedSprites`, or a cow's list of the shared cow sheet.
	std::optional<ClxSpriteList> sprites;
	/// The frames to play in order; empty: 0 .. animFrames - 1.
	std::span<const uint8_t> animOrder;
	TownerTalkHandler talk = nullptr;
	std::string_view name;
	Point position;
	/// The gossip text of its talk screen; 0 when its row has none.
	int16_t gossip = 0;
	uint16_t animWidth = 0;
	int16_t animDelay = 0;
	int16_t animTick = 0;
	uint8_t animFrames = 0;
	uint8_t animFrame = 0;
	uint8_t animOrderIndex = 0;
	TownerType type = TownerType::Smith;
};

/// In placement order.
extern std::vector<Towner> Towners;

/// The talk handler of each towner type.
extern std::array<TownerTalkHandler, TownerTypeCount> TownerTalkHandlers;

/// The cow's talk state: clicks since the last speech, the next speech (0..2) and the effect playing (-1
/// none). Every other talk handler resets the first two when it greets.
extern int CowClickCount;
extern int CowSpeechIndex;
extern int16_t CowSoundId;

/// Builds `Towners` for the town (loading the towner table first when it is empty).
void PlaceTowners();
/// Frees every towner's sprites and the cow sheet.
void ReleaseTownerSprites();
[[nodiscard]] std::size_t TownerCount();
/// The first towner of the type, or null.
[[nodiscard]] Towner *FindTownerByType(TownerType type);
/// Whether `PlaceTowners` places towners of the type in this game.
[[nodiscard]] bool TownerAppears(TownerType type);
/// Once per tick in town.
void AnimateTowners();
/// Runs the towner's talk handler when the player stands within one tile of it with nothing on the
/// pointer; an index outside `Towners` does nothing.
void TalkToTownerIfNear(Player &player, std::size_t towner);
/// Replaces the towner's own sprites with "<path>.cel" at its frame width and restarts its animation.
void LoadTownerAnimation(Towner &towner, std::string_view path, uint8_t frames, int16_t delay);
/// The finished look of the girl's and the cow farmer's quests.
void ShowGirlDoneAnimation();
void ShowCowFarmerDoneAnimation();
/// An inventory item or a belt item of the player has the item id.
[[nodiscard]] bool HasInventoryOrBeltItem(const Player &player, int16_t itemId);

} // namespace morvellian
