#include "inventory/inventory_grid.hpp"

#include <algorithm>
#include <utility>

#include "engine/lifecycle.hpp"
#include "engine/path_finding.hpp"
#include "engine/random.hpp"
#include "floor/floor_items.hpp"
#include "floor/remote_items.hpp"
#include "inventory/stash_panel.hpp"
#include "item_generation/item_generation.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_modes.hpp"
#include "sound/effects.hpp"
#include "stash/stash.hpp"
#include "survivors/survivors_services.hpp"
#include "world/quest_data.hpp"
#include "world/world_ids.hpp"

namespace morvellian {

namespace {

constexpr int16_t SoundItemGold = 30;
constexpr int16_t SoundGrabItem = 38;
constexpr uint8_t CmdRequestItemToHand = 35;
constexpr uint8_t CmdRequestItemToInventory = 36;
constexpr uint8_t CmdPutHeldItem = 70;
constexpr bool ValueOfPickupSound = true;

// Base items the pick-up triggers name.
constexpr int16_t IdiRock = 9;
constexpr int16_t IdiOpticAmulet = 10;
constexpr int16_t IdiGoldenElixir = 15;
constexpr int16_t IdiAnvil = 16;
constexpr int16_t IdiMushroom = 17;
constexpr int16_t IdiMapOfDoom = 22;
constexpr int16_t IdiArmorOfValor = 28;
constexpr int16_t IdiNote1 = 42;
constexpr int16_t IdiNote3 = 44;
constexpr int16_t IdiFullNote = 45;

bool IsLocal(const Player &player)
{
	return &player == LocalPlayer();
}

bool PickupSoundOn()
{
	return *OptionsInstance().Audio.itemPickupSound;
}

/// The pick-up's common start: the Survivors gate, the gold-split dialog closed, the floor item still on
/// its tile; then its pregenerated flag goes, the quest triggers run and its requirement flag follows.
Item *BeginPickup(Player &player, int floorSlot)
{
	if (!GetSurvivorsServices().PlayerMayAct(PlayerIndexOf(player)))
		return nullptr;
	OpenPanels.goldDrop = false;
	if (floorSlot < 0 || floorSlot >= MaxFloorItems)
		return nullptr;
	Item &item = FloorItems.FloorItemSlots[floorSlot];
	if (FloorItemSlotAt(item.position) != floorSlot)
		return nullptr;
	item.createInfo &= static_cast<uint16_t>(~CreatePregenerated);
	CheckQuestItemPickup(player, item);
	item.updateRequiredStatsCacheForPlayer(player);
	return &item;
}

void SetQuestDone(int quest)
{
	Quests[quest].state = QuestDone;
	GetLevelServices().SendQuestCommand(true, quest);
}

/// The set piece's place on the level in world tiles, as its low bytes.
Point SetPieceWorldPosition()
{
	return { (2 * SetPieceArea.x + 16) & 0xFF, (2 * SetPieceArea.y + 16) & 0xFF };
}

bool LiesAtSetPieceOffset(const Item &item, int quest, Point offset)
{
	if (!GetLevelServices().QuestAvailableHere(quest))
		return false;
	const Point base = SetPieceWorldPosition();
	return (item.position.x & 0xFF) == ((base.x + offset.x) & 0xFF) && (item.position.y & 0xFF) == ((base.y + offset.y) & 0xFF);
}

void Say(HeroSpeech speech, int delay)
{
	if (Player *local = LocalPlayer(); local != nullptr)
		QueuePlayerSpeech(*local, speech, delay);
}

/// A place for an item that could not be picked up: back on the floor as it was, for everybody. Every
/// lockstep peer ran the pick-up on the same tick and left the item where it lies: an announcement would
/// lay it a second time on the others, at its arrival.
void PutBackOnFloor(Player &player, Item &item)
{
	if (IsLocal(player))
		PlayerSpeak(player, HeroSpeech::ICantCarryAnymore);
	RestartFloorItemAnimation(item, true);
	if (!IsLockstepNetGame())
		GetMultiplayerServices().SendItemCommandAt(true, CmdSpawnItem, item.position.x, item.position.y, item);
}

} // namespace

void CheckQuestItemPickup(Player &player, Item &item)
{
	(void)player;
	const int16_t base = item.IDidx;
	if (Quests[Q_BLIND].state == QuestActive && (base == IdiOpticAmulet || LiesAtSetPieceOffset(item, Q_BLIND, { 5, 5 })))
		SetQuestDone(Q_BLIND);
	if (base == IdiMushroom && Quests[Q_MUSHROOM].state == QuestActive && Quests[Q_MUSHROOM].progress1 == 3) {
		Say(HeroSpeech::NowThatsOneBigMushroom, 10);
		Quests[Q_MUSHROOM].progress1 = 4;
		GetLevelServices().SendQuestCommand(true, Q_MUSHROOM);
	}
	if (base == IdiAnvil && Quests[Q_ANVIL].state != QuestNotAvailable) {
		if (Quests[Q_ANVIL].state == QuestInit) {
			Quests[Q_ANVIL].state = QuestActive;
			GetLevelServices().SendQuestCommand(true, Q_ANVIL);
		}
		if (Quests[Q_ANVIL].logged)
			Say(HeroSpeech::INeedToGetThisToRurozeva, 10);
	}
	if (base == IdiGoldenElixir && Quests[Q_VEIL].state != QuestNotAvailable)
		Say(HeroSpeech::INeedToGetThisToZivuravar, 30);
	if (base == IdiRock && Quests[Q_ROCK].state != QuestNotAvailable) {
		if (Quests[Q_ROCK].state == QuestInit) {
			Quests[Q_ROCK].state = QuestActive;
			GetLevelServices().SendQuestCommand(true, Q_ROCK);
		}
		if (Quests[Q_ROCK].logged)
			Say(HeroSpeech::ThisMustBeWhatRurozevaWanted, 10);
	}
	if (Quests[Q_BLOOD].state == QuestActive && (base == IdiArmorOfValor || LiesAtSetPieceOffset(item, Q_BLOOD, { 9, 3 }))) {
		SetQuestDone(Q_BLOOD);
		Say(HeroSpeech::MayTheSpiritOfArdhemarProtectMe, 20);
	}
	if (base == IdiMapOfDoom) {
		Quests[Q_GRAVE].state = QuestActive;
		if (Quests[Q_GRAVE].progress1 != 1) {
			Say(HeroSpeech::UhHuh, 10);
			Quests[Q_GRAVE].progress1 = 1;
		}
	}
	CombineNotes(player, item);
}

void CombineNotes(Player &player, Item &item)
{
	if (item.IDidx < IdiNote1 || item.IDidx > IdiNote3)
		return;
	for (int16_t note = IdiNote1; note <= IdiNote3; ++note) {
		if (note != item.IDidx && !HasInventoryItemWithIndex(player, note))
			return;
	}
	Say(HeroSpeech::JustWhatIWasLookingFor, 10);
	for (int16_t note = IdiNote1; note <= IdiNote3; ++note) {
		if (note != item.IDidx)
			RemoveInventoryItemWithIndex(player, note);
	}
	const Point position = item.position;
	item.clear();
	GenerateItem(player, item, IdiFullNote, static_cast<uint32_t>(NextGameRandom()), 16, 1, false, false);
	item.position = position;
}

void AutoPickupItem(Player &player, int floorSlot)
{
	Item *found = BeginPickup(player, floorSlot);
	if (found == nullptr)
		return;
	Item &item = *found;
	const bool local = IsLocal(player);
	// In a lockstep game every peer carries the pick-up out on the same tick: a report of the new
	// belongings would reach the others at another tick and place the item a second time.
	const bool announce = local && !IsLockstepNetGame();
	if (item.isGold()) {
		if (AutoPlaceGold(player, item, announce)) {
			if (local && PickupSoundOn())
				PlaySfx(SoundGrabItem);
			RemoveFloorItem(floorSlot);
		} else {
			PutBackOnFloor(player, item);
		}
		return;
	}
	bool tryEquip;
	switch (item.type) {
	case ItemType::Sword:
	case ItemType::Axe:
	case ItemType::Bow:
	case ItemType::Mace:
	case ItemType::Staff: tryEquip = player._pClass != 3 && AutoEquipEnabled(player, item); break;
	case ItemType::Shield:
	case ItemType::LightArmor:
	case ItemType::MediumArmor:
	case ItemType::HeavyArmor:
	case ItemType::Helm:
	case ItemType::Ring:
	case ItemType::Amulet: tryEquip = AutoEquipEnabled(player, item); break;
	default: tryEquip = true; break;
	}
	if (tryEquip && TryAutoEquip(player, item, true, announce)) {
		RemoveFloorItem(floorSlot);
		return;
	}
	if (TryPlaceItemInBelt(player, item, true, announce) || PlaceItemInInventory(player, item, announce)) {
		if (local && PickupSoundOn())
			PlaySfx(SoundGrabItem);
		RemoveFloorItem(floorSlot);
		return;
	}
	PutBackOnFloor(player, item);
}

void PickUpGroundItem(Player &player, int floorSlot)
{
	Item *found = BeginPickup(player, floorSlot);
	if (found == nullptr)
		return;
	Item &item = *found;
	const bool local = IsLocal(player);
	// Every lockstep peer takes the gold into the same piles on this tick: a report of them would reach
	// the others at another tick.
	if (item.isGold() && AutoPlaceGold(player, item, !IsLockstepNetGame())) {
		if (local)
			PlaySfx(SoundItemGold);
		RemoveFloorItem(floorSlot);
		GetItemServices().targets.floorItem = -1;
		return;
	}
	MultiplayerServices &net = GetMultiplayerServices();
	if (IsSurvivorsMode() && net.IsAsyncNetActive() && net.IsWorldAuthority() && !player._pHeldItem.isEmpty()) {
		if (FloorItems.ActiveFloorItemCount >= MaxFloorItems)
			return;
		const std::optional<Point> tile = FindTileByCrawl([](Point candidate) { return CanPutItemAt(candidate); }, TileOf(player), 1, 50);
		if (!tile)
			return;
		PlaceItemOnGround(player._pHeldItem, *tile);
		player._pHeldItem.clear();
	}
	const Item picked = item;
	RemoveFloorItem(floorSlot);
	GetItemServices().targets.floorItem = -1;
	// The item held goes down by the hero's tile (70) once the picked one has left the floor, which then
	// always has room for it. The picker's machine lays it on the command's echo; every other lockstep peer
	// carries the pick-up out on the same tick and lays it alike there.
	if (!player._pHeldItem.isEmpty()) {
		if (local)
			net.SendItemCommandAt(true, CmdPutHeldItem, player.position.tile.x, player.position.tile.y, player._pHeldItem);
		else if (IsLockstepNetGame())
			(void)DropItemNear(player._pHeldItem, TileOf(player));
	}
	player._pHeldItem = picked;
	if (local)
		GetItemServices().SetCursorForItem(player._pHeldItem);
}

void RequestFloorItemPickup(Player &player, int floorSlot, bool toHand)
{
	if (floorSlot < 0 || floorSlot >= MaxFloorItems)
		return;
	const Item &item = FloorItems.FloorItemSlots[floorSlot];
	if (MultiplayerFlag) {
		GetMultiplayerServices().SendLocationParam4Command(true, toHand ? CmdRequestItemToHand : CmdRequestItemToInventory, item.position.x, item.position.y,
		    PlayerIndexOf(player), floorSlot, static_cast<int32_t>(item.seed), item.IDidx);
		return;
	}
	// Alone, the request is served here, as the request's handler would serve it.
	if (!IsItemPickupFree(item.seed, item.createInfo, item.IDidx))
		return;
	const uint32_t seed = item.seed;
	const uint16_t createInfo = item.createInfo;
	const int16_t base = item.IDidx;
	if (toHand)
		PickUpGroundItem(player, floorSlot);
	else
		AutoPickupItem(player, floorSlot);
	RecordItemPickup(seed, createInfo, base);
}

bool DropHeldItemNearPlayer()
{
	Player *local = LocalPlayer();
	if (local == nullptr || local->_pHeldItem.isEmpty())
		return false;
	const Point future { local->position.future.x, local->position.future.y };
	const std::optional<Point> tile = FindItemDropPosition(future, local->_pDir);
	if (!tile)
		return false;
	if (MultiplayerFlag) {
		GetMultiplayerServices().SendItemCommandAt(true, CmdPutItem, tile->x, tile->y, local->_pHeldItem);
	} else {
		PlaceItemOnGround(local->_pHeldItem, *tile);
	}
	local->_pHeldItem.clear();
	GetItemServices().ChangeCursor(CursorHand);
	return true;
}

bool CloseStash()
{
	if (!OpenPanels.StashOpen)
		return true;
	Player *local = LocalPlayer();
	if (local != nullptr && !local->_pHeldItem.isEmpty()) {
		Item &held = local->_pHeldItem;
		std::optional<Point> tile;
		if (!GetSurvivorsServices().IsSurvivorsTravelPending())
			tile = FindItemDropPosition({ local->position.future.x, local->position.future.y }, local->_pDir);
		if (tile) {
			if (MultiplayerFlag)
				GetMultiplayerServices().SendItemCommandAt(true, CmdPutItem, tile->x, tile->y, held);
			else
				PlaceItemOnGround(held, *tile);
		} else if (!TryPlaceItemInBelt(*local, held, true, true) && !PlaceItemInInventory(*local, held, true) && !AutoPlaceItemInStash(held, true)) {
			// Nothing takes it: it stays in the hand and the stash stays open.
			return false;
		} else {
			if (const int16_t sound = ItemInventorySound(held); sound >= 0)
				PlaySfx(sound);
		}
		held.clear();
		GetItemServices().ChangeCursor(CursorHand);
	}
	OpenPanels.StashOpen = false;
	return true;
}

void CloseInventory()
{
	StopGoldWithdrawInput();
	if (!CloseStash())
		return;
	GetItemServices().CloseVisualStore();
	OpenPanels.InventoryOpen = false;
}

} // namespace morvellian
