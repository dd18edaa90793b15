#pragma once
// Using potions, elixirs, scrolls, runes, books, oils and the few usable quest items from the local
// player's inventory or belt (`UseInventoryItem`), and the effect of each kind on any player (`UseItem`).
// Scrolls and runes stay until their spell is cast (players/player_spells.hpp: `ConsumeScroll`).
//
// The use is not forwarded to the authority of the host-authoritative protocol yet: a client uses its
// items itself, as in every other game.
#include <cstdint>

#include "items/item.hpp"
#include "players/player.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// What using items asks of the areas above; a hook not installed gives the answer noted.
struct ItemUseHooks {
	/// The mouse is the active input device (a targeted scroll waits for a target); not installed: true.
	bool (*mouseIsInputDevice)() = nullptr;
	/// The chat line is open (belt uses are swallowed); not installed: false.
	bool (*chatOpen)() = nullptr;
	/// Another player's inventory is displayed; not installed: false.
	bool (*otherInventoryShown)() = nullptr;
	/// Opens the gold-split dialog for the inventory location with the pile's coins as the maximum, at
	/// inventory-panel position (67, 128), 180 x 20; not installed: nothing.
	void (*openGoldSplit)(int location, int32_t maximum) = nullptr;
	/// Closes the gold-split dialog; not installed: nothing.
	void (*closeGoldSplit)() = nullptr;
	/// Opens the town map view; not installed: nothing.
	void (*OpenTownMap)() = nullptr;
};
ItemUseHooks SetItemUseHooks(const ItemUseHooks &hooks);
/// The big mushroom and the fungal tome only make the hero speak (the tome with the book sound); true
/// for them.
bool UseCuriosityItem(Player &player, const Item &item);
/// Closes the gold-split dialog through its hook (other text entries close it before they open).
void CloseGoldSplitDialog();

inline constexpr int16_t SfxItemBook = 35;
inline constexpr int16_t SfxReadBook = 53;

/// Uses the local player's item at the inventory location (7..46 inventory entries, 47..54 belt slots).
/// True when the request was handled (used, refused with a speech, or swallowed); false when the location
/// holds nothing usable this way.
bool UseInventoryItem(int location);
/// The effect of the kind on the player; the spell is a scroll's, book's or rune's, the location the
/// item's source.
void UseItem(Player &player, item_misc_id miscId, SpellID spell, int location);
/// A quarter of the maximum life at random plus an eighth, doubled for classes 0 and 5 and a half more for
/// classes 1, 3 and 4.
void RestorePartialLife(Player &player);
/// The same for mana (doubled for class 2); the draw is made even when the player has no mana regeneration.
void RestorePartialMana(Player &player);
/// The grave's map next to the grave area, and the hive's rune next to the hive.
[[nodiscard]] bool ItemOpensGrave(const Item &item, Point tile);
[[nodiscard]] bool ItemOpensHive(const Item &item, Point tile);

} // namespace morvellian
