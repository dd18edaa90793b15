/*
 * Carries a hit on a player through to its result: lost mana, lost life or death, and later the
 * revival. ApplyPlayerDamage works in 1/64 points, lets the mana shield absorb first, and hands a
 * hero who falls below one point to KillPlayerSync, which zeroes life and calls StartDeath.
 * StartDeath switches the record to the death mode and animation, takes the body off the map and
 * spreads belongings on nearby tiles through DeadItem and DropGold. RevivePlayer brings the record
 * back to standing.
 */
#include "players/player_damage.hpp"

#include <algorithm>

#include "engine/lifecycle.hpp"
#include "engine/path_finding.hpp"
#include "items/floor_services.hpp"
#include "items/item_data.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "players/player_script_events.hpp"
#include "menus/menu_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/player_graphics.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "players/player_services.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {

namespace {

constexpr uint8_t DeadPlayerTile = 0x04;
constexpr int DropSearchRadius = 50;
// In 1/64 units: 640 / 64 = 10 points of life.
constexpr int RevivedLife = 640;

/// The nearest tile around the player that takes a dropped item, searched ring by ring from distance 1.
std::optional<Point> FindDropTileAround(const Player &player)
{
	FloorServices &floor = GetFloorServices();
	return FindTileByCrawl([&](Point tile) { return floor.CanPutItemAt(tile); }, TileOf(player), 1, DropSearchRadius);
}

/// In multiplayer nothing drops on the arena levels and on level 16.
bool DeathDropsItems(const Player &player)
{
	if (!MultiplayerFlag)
		return true;
	// Quest levels have their own numbering, so they are tested before the dungeon level rule:
	// numbers 6 to 8 drop nothing there.
	if (player._pOnSetLevel)
		return player.plrlevel < 6 || player.plrlevel > 8;
	return player.plrlevel != 16;
}

/// A part of a pile goes to the floor near the player; true when it found a tile and a slot.
bool DropCoins(Player &player, int amount)
{
	FloorServices &floor = GetFloorServices();
	Item coins;
	floor.InitGoldItem(coins, amount);
	const std::optional<Point> tile = FindDropTileAround(player);
	return tile && floor.RespawnDeadItem(coins, *tile) >= 0;
}

} // namespace

bool LocalHeroKeptAlive = false;

// Negative damage heals: it bypasses the shield and the survivors gate and is capped at the
// maximum below. The minimum life is in whole points, the fraction in 1/64 points.
void ApplyPlayerDamage(uint8_t damageType, Player &player, int damage, int minimumLife, int fraction, DeathReason reason)
{
	if (LocalHeroKeptAlive && &player == LocalPlayer() && !MultiplayerFlag)
		minimumLife = std::max(minimumLife, 1);
	MultiplayerServices &net = GetMultiplayerServices();
	// With the asynchronous protocol only the world authority applies damage; other machines leave
	// the record untouched.
	if (net.IsAsyncNetActive() && !net.IsWorldAuthority())
		return;
	// Damage 5 with fraction 32 is 352 units, or 5.5 points. Scripts get this amount before the
	// shield reduces it.
	int total = damage * 64 + fraction;
	if (&player == LocalPlayer() && !player.IsDead())
		LuaOnPlayerTakeDamage(player, total, damageType);
	if (total > 0 && player._pManaShield && !HasAnyOf(player._pIFlags, ItemSpecialEffect::NoMana)) {
		const int level = player._pSpellLevels[static_cast<int>(SpellID::ManaShield)];
		const int capped = std::min(level, 7);
		// The divisor is negative, so this reduces the hit: by 1/21 at level 1 and by a third from
		// level 7 on. The cap at 7 keeps the divisor from reaching zero at level 8.
		if (level > 0)
			total += total / (3 * capped - 24);
		RedrawManaDisplayOf(player);
		if (player._pMana >= total) {
			player._pMana -= total;
			player._pManaBase -= total;
			return;
		}
		total -= player._pMana;
		// Gives back the reduction on the part mana could not cover. At level 7 a hit of 1920
		// shrinks to 1280; with 640 mana, 640 is left and grows by half to 960, which goes to
		// life.
		if (level > 0)
			total += total / (23 - 3 * capped);
		// The base value that matches a current mana of zero, keeping the difference between base
		// and current equal to that of the maxima.
		player._pManaBase = player._pMaxManaBase - player._pMaxMana;
		player._pMana = 0;
		if (&player == LocalPlayer())
			net.SendParam1Command(true, CmdManaShieldOff, 0);
	}
	if (total == 0)
		return;
	SurvivorsRunServices *run = GetSurvivorsRunServices();
	if (total > 0 && IsSurvivorsMode() && run != nullptr && !run->SurvivorsDamageGate(PlayerIndexOf(player)))
		return;
	RedrawLifeDisplayOf(player);
	player._pHPBase -= total;
	player._pHitPoints -= total;
	// Reached by healing past the maximum; base life is capped with it so the two stay in step.
	if (player._pHitPoints > player._pMaxHP) {
		player._pHitPoints = player._pMaxHP;
		player._pHPBase = player._pMaxHPBase;
	}
	// With a minimum of 0 this raises negative life to exactly 0, so the death test below still
	// holds. A minimum of 1 leaves 64 units, which just counts as alive.
	if (player._pHitPoints < minimumLife * 64)
		SetPlayerHitPoints(player, minimumLife * 64);
	if (player.IsDead())
		KillPlayerSync(player, reason);
	else if (total > 0 && IsSurvivorsMode())
		GetSurvivorsServices().SurvivorsOnPlayerHurt(PlayerIndexOf(player));
}

void KillPlayerSync(Player &player, DeathReason reason)
{
	// The base life that corresponds to zero current life, by the same rule as mana above.
	player._pHPBase = player._pMaxHPBase - player._pMaxHP;
	player._pHitPoints = 0;
	RedrawLifeDisplayOf(player);
	StartDeath(player, reason);
}

// The ear's identity comes from the name, so the same hero always yields the same pair. For "Anna"
// createInfo is 0x416E and the seed 0x6E610000. StartDeath relies on this to find an ear already
// on the floor.
Item MakePlayerEar(const Player &player)
{
	const auto byte = [&](int i) { return static_cast<uint8_t>(player._pName[i]); };
	const auto createInfo = static_cast<uint16_t>(byte(0) << 8 | byte(1));
	const uint32_t seed = static_cast<uint32_t>(byte(2)) << 24 | static_cast<uint32_t>(byte(3)) << 16 | static_cast<uint32_t>(byte(4)) << 8 | byte(5);
	// The graphic offset above the sorcerer's ear: the warrior's 1, the sorcerer's 0, the others' 2.
	const uint8_t graphic = player._pClass == 0 ? 1 : player._pClass == 2 ? 0
	                                                                      : 2;
	// Graphic in the top two bits, level in the low six: a warrior of level 12 gives 64 + 12 = 76.
	// The full level is kept in the value field below.
	const auto earByte = static_cast<uint8_t>(graphic << 6 | (player._pLevel & 0x3F));
	Item ear;
	GetFloorServices().MakeEarItem(ear, createInfo, seed, earByte, { player._pName, strnlen(player._pName, PlayerNameLength) });
	if (player._pClass > 5 && ear.IDidx >= 0 && static_cast<size_t>(ear.IDidx) < ItemTable.size())
		ear.curs = ItemTable[ear.IDidx].cursorGraphic;
	ear.value = player._pLevel;
	return ear;
}

bool DeadItem(Player &player, const Item &item, Point offset)
{
	if (item.isEmpty())
		return false;
	FloorServices &floor = GetFloorServices();
	const Point tile = TileOf(player);
	std::optional<Point> target = Point { tile.x + offset.x, tile.y + offset.y };
	// A zero offset asks for the nearest free tile around the player, never the player's own; a
	// blocked target falls back to the same search.
	if ((offset.x == 0 && offset.y == 0) || !floor.CanPutItemAt(*target))
		target = FindDropTileAround(player);
	return target && floor.RespawnDeadItem(item, *target) >= 0;
}

// Returns the amount that could not be dropped. With piles of 500 and 300, an amount of 700 drops
// the first pile whole, then splits 200 off the second and returns 0.
int DropGold(Player &player, int amount, bool skipFullPiles)
{
	for (int i = 0; i < player._pNumInv && amount >= 1; ++i) {
		Item &entry = player._pInventory[i];
		if (!entry.isGold() || (skipFullPiles && entry.value == GoldPileLimit))
			continue;
		if (amount < entry.value) {
			// The pile is reduced only after the coins reached the floor, so a failed drop loses
			// no gold.
			if (!DropCoins(player, amount))
				return amount;
			entry.value -= amount;
			return 0;
		}
		const Item pile = entry;
		const std::optional<Point> tile = FindDropTileAround(player);
		if (!tile || GetFloorServices().RespawnDeadItem(pile, *tile) < 0)
			continue;
		amount -= pile.value;
		RemoveInventoryItem(player, i, true);
		// Removal changes the list, so the scan starts over from the first entry.
		i = -1;
	}
	return amount;
}

void StartDeath(Player &player, DeathReason reason)
{
	// Keeps a second call from dropping belongings and sending the death again. KillPlayerSync has
	// already zeroed life, so the mode is what tells the first call apart.
	if (player.IsDead() && ModeOf(player) == PlayerMode::Death)
		return;
	const bool decides = IsAuthoritativeFor(player);
	if (decides)
		GetMultiplayerServices().SendParam1Command(true, CmdPlayerDead, static_cast<int32_t>(reason));
	// Every lockstep peer on the level carries the death out on the same tick, and each drops the same
	// belongings itself.
	const bool dropsHere = decides || IsLockstepNetGame();
	const bool drops = DeathDropsItems(player);
	const bool dropGold = drops;
	const bool dropEquipment = drops && reason == DeathReason::MonsterOrTrap;
	const bool dropEar = drops && reason == DeathReason::ByPlayer;

	PlayerSpeak(player, HeroSpeech::AuughUh);
	if (player._pGfxNum != 0) {
		// Without equipment the number becomes 0; otherwise just its low four bits are cleared, as
		// in 0x25 to 0x20. The graphics must be freed and the frame counts refreshed before the
		// death animation starts.
		player._pGfxNum = dropEquipment ? 0 : static_cast<uint8_t>(player._pGfxNum & ~0xF);
		FreePlayerGraphics(player);
		SetPlayerAnimationFrames(player);
	}
	const Direction facing = PlayerFacing(player);
	player._pDir = static_cast<uint8_t>(facing);
	StartPlayerAnimation(player, player_graphic::Death, facing, AnimationFlags::None, 0, 0);
	player._pCanBlock = false;
	player._pInvincible = true;
	SetMode(player, PlayerMode::Death);
	SetPlayerHitPoints(player, 0);

	// A machine that does not drop the items still has to take them off its copy of the player.
	if (!dropsHere && dropEquipment) {
		for (Item &item : player._pEquipment)
			item.clear();
		RecalculatePlayerItems(player, false);
	}

	if (IsPlayerOnActiveLevel(player)) {
		SettlePlayerOnTile(player, facing);
		RemovePlayerFromMap(player);
		const WorldTilePosition tile = player.position.tile;
		if (tile.x < MapSize && tile.y < MapSize)
			DungeonFlagMap[tile.x][tile.y] |= DeadPlayerTile;
		player.position.old = tile;
		if (dropsHere) {
			RedrawLifeDisplayOf(player);
			if (!player._pHeldItem.isEmpty() && DeadItem(player, player._pHeldItem, {})) {
				player._pHeldItem.clear();
				if (&player == LocalPlayer())
					GetItemServices().ChangeCursor(CursorHand);
			}
			if (dropGold) {
				// Half the gold, rounded down, comes from partial piles first; full piles are
				// touched only for the remainder.
				const int remainder = DropGold(player, player._pGold / 2, true);
				if (remainder > 0)
					DropGold(player, remainder, false);
				player._pGold = CountInventoryGold(player);
			}
			if (dropEar) {
				const Item ear = MakePlayerEar(player);
				// Skips the drop when an ear of the same identity already lies on the floor.
				if (GetFloorServices().FindGroundItemIndex(ear.seed, IDI_EAR, ear.createInfo) < 0)
					DeadItem(player, ear, {});
			}
			if (dropEquipment) {
				int direction = static_cast<int>(facing);
				for (Item &item : player._pEquipment) {
					// Steps back one direction per slot, empty slots included. Facing 0 gives 7,
					// 6, 5, 4, 3, 2, 1, so the seven slots aim at seven different neighbouring
					// tiles. A piece that finds no place stays worn.
					direction = (direction + 7) % 8;
					if (DeadItem(player, item, PlayerDirectionSteps[direction]))
						item.clear();
				}
				RecalculatePlayerItems(player, false);
			}
		}
	}
	SetPlayerHitPoints(player, 0);
}

// The hero is placed on a free tile before life returns, and mana starts at zero. The standing
// animation is started only when the hero is on the level being played.
void RevivePlayer(Player &player)
{
	if (&player == LocalPlayer()) {
		LocalPlayerDeadFlag = false;
		GetMenuServices().RedrawComponent(LifeDisplay);
		GetMenuServices().RedrawComponent(ManaDisplay);
	}
	ClearPlayerWalkPath(player);
	SetDestAction(player, DestAction::None);
	player._pInvincible = false;
	GetPlayerServices().PlacePlayerOnFreeTile(PlayerIndexOf(player));
	// Ten points, or the base maximum if that is lower.
	SetPlayerHitPoints(player, std::min(player._pMaxHPBase, RevivedLife));
	player._pManaBase = player._pMaxManaBase - player._pMaxMana;
	player._pMana = 0;
	SetMode(player, PlayerMode::Stand);
	RecalculatePlayerItems(player, false);
	if (IsPlayerOnActiveLevel(player))
		StartStand(player, static_cast<Direction>(player._pDir));
}

} // namespace morvellian
