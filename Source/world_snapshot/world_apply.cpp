#include "world_snapshot/world_apply.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "companions/hireling_upkeep.hpp"
#include "engine/random.hpp"
#include "floor/floor_items.hpp"
#include "item_generation/town_stock.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_tick.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/authority_inputs.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "objects/object.hpp"
#include "panels/panel_state.hpp"
#include "packing/packed_player.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/player_tick.hpp"
#include "players/player_experience.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_map.hpp"
#include "players/player_services.hpp"
#include "missiles/missile_processing.hpp"
#include "stash/buyback.hpp"
#include "store_screen/store_screen.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/fnv1a.hpp"
#include "utils/log.hpp"
#include "view/lighting.hpp"
#include "view/view_geometry.hpp"
#include "world_snapshot/item_services.hpp"
#include "world_snapshot/snapshot_stocks.hpp"
#include "world_snapshot/survivors_sector_services.hpp"
#include "world_snapshot/world_capture.hpp"
#include "world_snapshot/world_validation.hpp"

namespace morvellian {

namespace {

constexpr std::size_t InventoryOffset = offsetof(PackedPlayer, bodyItems);
constexpr std::size_t InventorySize = offsetof(PackedPlayer, manaShield) - InventoryOffset;
static_assert(InventorySize == 1471);

/// The state's level differs from the local one: true when the client follows the authority there (or
/// is on its way already).
bool IsOtherLevel(const WorldSnapshot &snapshot)
{
	if (snapshot.setLevel != OnSetLevel)
		return true;
	return snapshot.setLevel ? snapshot.setLevelNumber != SetLevelId : snapshot.level != CurrentLevel;
}

void FollowAuthorityLevel(const WorldSnapshot &snapshot)
{
	Player *local = LocalPlayer();
	if (local == nullptr)
		return;
	const bool onTheWay = local->_pChangingLevel && local->plrlevel == (snapshot.setLevel ? snapshot.setLevelNumber : snapshot.level)
	    && local->_pOnSetLevel == snapshot.setLevel;
	if (onTheWay)
		return;
	AsyncMode.applyingWorld = true;
	if (snapshot.setLevel) {
		if (snapshot.setLevelNumber >= 0 && snapshot.setLevelNumber < NumLevels)
			local->_pVisitedSetLevels[snapshot.setLevelNumber] = false;
		SetLevelType = snapshot.levelType;
		StartNewLvl(*local, LevelChangeEvent::SetLevel, snapshot.setLevelNumber);
	} else {
		if (snapshot.level >= 0 && snapshot.level < NumLevels)
			local->_pVisitedLevels[snapshot.level] = false;
		OnSetLevel = false;
		StartNewLvl(*local, LevelChangeEvent::NextLevel, snapshot.level);
	}
	AsyncMode.applyingWorld = false;
}

/// The targeting cursor of an interaction's kind (the spell that opened it); the hand for any other.
int32_t CursorOfInteraction(uint8_t kind)
{
	switch (kind) {
	case 5: return CursorIdentify;
	case 26: return CursorRepair;
	case 27: return CursorRecharge;
	case 28: return CursorDisarm;
	case 32: return CursorResurrect;
	case 33: return CursorTelekinesis;
	case 34: return CursorHealOther;
	default: return CursorHand;
	}
}

/// A newly opened interaction of the local player arms its targeting cursor (an item spell also shows the
/// inventory in place of the spell book); once the authority closed it, its cursor goes back to the hand.
/// While the hand holds an item the cursor stays: arming another would put the item down, and a put-down
/// made while a world is applied never reaches the authority.
void FollowInteractionCursor(const Player &local, const AuthorityInteraction &interaction, AsyncNetSession &session)
{
	ItemServices &items = GetItemServices();
	const int32_t cursor = CursorOfInteraction(interaction.kind);
	if (interaction.active && interaction.counter != session.seenInteractionCounter) {
		if (!local._pHeldItem.isEmpty())
			return;
		session.seenInteractionCounter = interaction.counter;
		items.ChangeCursor(cursor);
		if (cursor == CursorIdentify || cursor == CursorRepair || cursor == CursorRecharge) {
			OpenPanels.SpellBookOpen = false;
			OpenPanels.InventoryOpen = true;
		}
	} else if (!interaction.active && interaction.counter == session.seenInteractionCounter && items.CurrentCursor() == cursor) {
		items.ChangeCursor(CursorHand);
	}
}

/// The screens that list a store's goods.
bool IsStockScreen(StoreScreen screen)
{
	return screen == StoreScreen::SmithBasicItems || screen == StoreScreen::WitchItems || screen == StoreScreen::HealerItems
	    || screen == StoreScreen::SmithPremiumItems;
}

bool StocksFit(const WorldSnapshot &snapshot)
{
	return snapshot.stocks[0].size() <= SmithStockCapacity && snapshot.stocks[1].size() <= PremiumStockCapacity
	    && snapshot.stocks[2].size() <= WitchStockCapacity && snapshot.stocks[3].size() <= HealerStockCapacity && snapshot.stocks[4].size() == 1;
}

uint32_t StockHash(const WorldSnapshot &snapshot)
{
	std::vector<uint8_t> bytes;
	for (const std::vector<SnapshotStoreItem> &list : snapshot.stocks) {
		for (const SnapshotStoreItem &entry : list) {
			const auto *item = reinterpret_cast<const uint8_t *>(&entry.item);
			bytes.insert(bytes.end(), item, item + sizeof(entry.item));
			for (int shift = 0; shift < 32; shift += 8)
				bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(entry.price) >> shift));
		}
	}
	return Fnv1a32(bytes);
}

void ApplyStocks(const WorldSnapshot &snapshot, const Player &local)
{
	SnapshotStockLists lists;
	for (int list = 0; list < SnapshotStockListCount; ++list) {
		for (const SnapshotStoreItem &entry : snapshot.stocks[static_cast<std::size_t>(list)])
			lists.lists[static_cast<std::size_t>(list)].push_back({ entry.item, entry.price });
	}
	(void)UnpackStockList(lists, 0, SmithStock, local);
	(void)UnpackStockList(lists, 1, PremiumStock, local);
	(void)UnpackStockList(lists, 2, WitchStock, local);
	(void)UnpackStockList(lists, 3, HealerStock, local);
	Item boy;
	if (UnpackAndValidateItem(local, snapshot.stocks[4][0].item, boy)) {
		boy.ivalue = snapshot.stocks[4][0].price;
		VazoItem = boy;
	}
}

void ApplyBuyback(const WorldSnapshot &snapshot, const Player &local)
{
	for (int player = 0; player < static_cast<int>(WorldSnapshotPlayerCount); ++player) {
		std::vector<Item> items;
		std::vector<int32_t> prices;
		bool empty = false;
		for (const SnapshotStoreItem &entry : snapshot.buyback[static_cast<std::size_t>(player)]) {
			Item item;
			if (!UnpackAndValidateItem(local, entry.item, item) || item.isEmpty()) {
				empty = true;
				break;
			}
			items.push_back(item);
			prices.push_back(entry.price);
		}
		if (empty) {
			items.clear();
			prices.clear();
		}
		(void)SetBuybackList(player, items, prices);
	}
}

AsyncPixels ScreenPosition(WorldTilePosition tile, Displacement walk)
{
	return { (tile.x - tile.y) * 32 + walk.x, (tile.x + tile.y) * 16 + walk.y };
}

AsyncPixels ScreenPositionOf(const Player &player)
{
	return ScreenPosition(player.position.tile, player.position.GetWalkOffset(player.IsWalking(), static_cast<Direction>(player._pDir), player._pAnimInfo));
}

AsyncPixels ScreenPositionOf(const Monster &monster)
{
	return ScreenPosition(monster.position.tile, monster.position.GetWalkOffset(IsMonsterWalking(monster), static_cast<Direction>(monster.facing), monster.anim));
}

/// The slide of an actor a world moved from `before` to where it is now. One that was not in the world
/// before (an inactive player slot, a removed monster) has no place it was drawn at: it starts where it is.
template <typename Actor>
void NoteSlide(AsyncBlend &blend, const Actor &actor, bool wasThere, AsyncPixels before, bool sectorChanged, uint32_t now)
{
	const AsyncPixels after = ScreenPositionOf(actor);
	blend = NextBlend(wasThere ? blend : AsyncBlend {}, wasThere ? before : after, after, sectorChanged, now);
}

void ApplyMonsters(const WorldSnapshot &snapshot, bool sectorChanged, uint32_t now)
{
	std::array<bool, MaxMonsters> used {};
	std::array<bool, MaxMonsters> wasThere {};
	for (std::size_t slot = 0; slot < MaxMonsters; ++slot) {
		wasThere[slot] = !Monsters[slot].finished;
		Monsters[slot].finished = true;
	}
	AsyncNetSession &session = AsyncSession();
	ActiveMonsterCount = snapshot.monsters.size();
	std::size_t at = 0;
	for (const SnapshotMonster &entry : snapshot.monsters) {
		Monster &monster = Monsters[static_cast<std::size_t>(entry.slot)];
		const AsyncPixels before = ScreenPositionOf(monster);
		// The record keeps what it owns; the carried members come from the entry.
		std::vector<uint8_t> ownTrn = std::move(monster.uniqueTrn);
		const std::optional<ClxSpriteList> sprites = monster.anim.sprites;
		monster = entry.monster;
		monster.uniqueTrn = std::move(ownTrn);
		monster.anim.sprites = sprites;
		ActiveMonsters[at++] = static_cast<uint32_t>(entry.slot);
		used[static_cast<std::size_t>(entry.slot)] = true;
		// The sprites follow the mode; the transmitted animation values win.
		(void)SyncMonsterAnimation(monster);
		monster.anim.ticksPerFrame = entry.monster.anim.ticksPerFrame;
		monster.anim.tickInFrame = entry.monster.anim.tickInFrame;
		monster.anim.frameCount = entry.monster.anim.frameCount;
		monster.anim.frame = entry.monster.anim.frame;
		monster.anim.frozen = entry.monster.anim.frozen;
		const auto slot = static_cast<std::size_t>(entry.slot);
		if (slot < session.monsterBlend.size())
			NoteSlide(session.monsterBlend[slot], monster, wasThere[slot], before, sectorChanged, now);
	}
	for (uint32_t slot = 0; slot < MaxMonsters; ++slot) {
		if (!used[slot])
			ActiveMonsters[at++] = slot;
	}
}

void ApplyMissiles(const WorldSnapshot &snapshot)
{
	auto node = Missiles.begin();
	for (const Missile &entry : snapshot.missiles) {
		if (node == Missiles.end()) {
			Missiles.push_back(entry);
			node = Missiles.end();
		} else {
			*node = entry;
			++node;
		}
	}
	Missiles.erase(node, Missiles.end());
	for (Missile &missile : Missiles) {
		// The sprite follows the graphic; the transmitted animation values win.
		const Missile sent = missile;
		SetMissileSprite(missile, sent.graphic);
		missile.spriteFlags = sent.spriteFlags;
		missile.animLength = sent.animLength;
		missile.animDelay = sent.animDelay;
		missile.animWidth = sent.animWidth;
		missile.animWidth2 = sent.animWidth2;
		missile.animStep = sent.animStep;
		missile.animCounter = sent.animCounter;
		missile.animFrame = sent.animFrame;
	}
}

void ApplyObjects(const WorldSnapshot &snapshot)
{
	ActiveObjectCount = static_cast<int32_t>(snapshot.objects.size());
	for (std::size_t i = 0; i < snapshot.objects.size(); ++i) {
		const SnapshotObject &entry = snapshot.objects[i];
		Objects[static_cast<std::size_t>(entry.slot)] = entry.object;
		ActiveObjects[i] = entry.slot;
	}
}

void ApplyFloorItems(const WorldSnapshot &snapshot, const Player &local)
{
	for (Item &item : FloorItems.FloorItemSlots)
		item.clear();
	FloorItems.ActiveFloorItemCount = static_cast<uint8_t>(snapshot.groundItems.size());
	for (std::size_t i = 0; i < snapshot.groundItems.size(); ++i) {
		const SnapshotGroundItem &entry = snapshot.groundItems[i];
		FloorItems.ActiveFloorItems[i] = static_cast<uint8_t>(entry.slot);
		Item &item = FloorItems.FloorItemSlots[static_cast<std::size_t>(entry.slot)];
		PackedItem packed = entry.item;
		packed.createInfo = static_cast<uint16_t>(packed.createInfo & 0x7FFF);
		if (!UnpackAndValidateItem(local, packed, item))
			item.clear();
		item.createInfo = entry.item.createInfo;
		item.position = { entry.x, entry.y };
		item.animFlag = entry.animating;
		const int8_t frames = std::max<int8_t>(item.animInfo.frameCount, 1);
		item.animInfo.frameCount = frames;
		item.animInfo.ticksPerFrame = std::max<int8_t>(item.animInfo.ticksPerFrame, 1);
		item.animInfo.tickInFrame = 0;
		item.animInfo.frame = static_cast<int8_t>(std::clamp<int32_t>(entry.frame, 0, frames - 1));
	}
}

void RebuildOccupancy()
{
	ClearPlayerMap();
	for (auto &column : MonsterMap)
		std::fill(std::begin(column), std::end(column), int16_t { 0 });
	for (auto &column : ObjectMap)
		std::fill(std::begin(column), std::end(column), int8_t { 0 });
	for (auto &column : FloorItems.FloorItemMap)
		std::fill(std::begin(column), std::end(column), int8_t { 0 });
	const Player *local = LocalPlayer();
	for (const Player &player : PlayerTable) {
		if (player._pActive && local != nullptr && player.plrlevel == local->plrlevel && player._pOnSetLevel == local->_pOnSetLevel)
			SetPlayerMapCell(player, { player.position.tile.x, player.position.tile.y }, false);
	}
	for (std::size_t i = 0; i < ActiveMonsterCount; ++i) {
		const uint32_t slot = ActiveMonsters[i];
		const Point tile { Monsters[slot].position.tile.x, Monsters[slot].position.tile.y };
		if (!Monsters[slot].finished && InMonsterMap(tile))
			MonsterMap[tile.x][tile.y] = static_cast<int16_t>(slot + 1);
	}
	for (int i = 0; i < ActiveObjectCount; ++i) {
		const int32_t slot = ActiveObjects[static_cast<std::size_t>(i)];
		const Point tile = Objects[static_cast<std::size_t>(slot)].position;
		if (InObjectMap(tile))
			ObjectMap[tile.x][tile.y] = static_cast<int8_t>(slot + 1);
	}
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		const uint8_t slot = FloorItems.ActiveFloorItems[static_cast<std::size_t>(i)];
		const Point tile = FloorItems.FloorItemSlots[slot].position;
		if (InFloorItemMap(tile))
			FloorItems.FloorItemMap[tile.x][tile.y] = static_cast<int8_t>(slot + 1);
	}
}

template <typename Cell>
void ReadMap(WorldSnapshotArchive &archive, Cell (&map)[MapSize][MapSize])
{
	for (auto &row : map) {
		for (Cell &cell : row) {
			uint32_t word = 0;
			(void)archive.CodeWord(word);
			cell = static_cast<Cell>(word);
		}
	}
}

void ApplyLevelMaps(const std::vector<uint8_t> &blob)
{
	WorldSnapshotArchive archive = WorldSnapshotArchive::ForReading(blob);
	ReadMap(archive, PieceMap);
	ReadMap(archive, DungeonFlagMap);
	ReadMap(archive, LightMap);
	ReadMap(archive, PreLightMap);
	ReadMap(archive, SpecialPieceMap);
	ReadMap(archive, TransparencyMap);
	NotePieceGridsWritten();
}

bool decodeRejectionLogged = false;
bool worldRejectionLogged = false;
bool sectorMismatchShown = false;

/// A pending input of the local player, out of its sector context and re-based to the client's window; none
/// while the party travels or when it cannot be re-based. Only walks are re-applied, so nothing is looked up
/// by identity.
std::optional<std::vector<uint8_t>> RebasePendingInput(std::span<const uint8_t> bytes)
{
	SurvivorsServices &survivors = GetSurvivorsServices();
	if (survivors.IsSurvivorsTravelPending())
		return std::nullopt;
	SectorWorldLookup none;
	none.liveMonsterSeed = [](int) -> std::optional<uint32_t> { return std::nullopt; };
	none.floorItemSeed = [](int) -> std::optional<uint32_t> { return std::nullopt; };
	none.floorItemAt = [](uint32_t, int, int) -> std::optional<int> { return std::nullopt; };
	const SectorFrame current { static_cast<uint64_t>(survivors.GetSurvivorsSectorMapId()), SurvivorsSectorOffsetX(), SurvivorsSectorOffsetY() };
	return RebaseSectorCommand(bytes, survivors.GetSurvivorsConfirmedSequence(), survivors.GetCoopIdentityValue(LocalPlayerSlot()), current, none);
}

/// The client's Survivors window follows the authority's: its origin and id are taken when the id is not
/// older than the local one. A world with a sector map where the client has none (or the other way round)
/// is refused, and the hunt's message says so once.
bool FollowAuthoritySector(const WorldSnapshot &snapshot)
{
	if (snapshot.hasSectorMap != HasSurvivorsSectorMap()) {
		if (!sectorMismatchShown) {
			sectorMismatchShown = true;
			ShowAsyncNetMessage(SectorMapMismatchText);
		}
		return false;
	}
	if (!snapshot.hasSectorMap)
		return true;
	SurvivorsServices &survivors = GetSurvivorsServices();
	// The validation keeps the id within the map's signed range.
	const auto id = static_cast<int64_t>(snapshot.sectorGeneration);
	return id >= survivors.GetSurvivorsSectorMapId() && MoveSurvivorsSectorMap(snapshot.sectorX, snapshot.sectorY, id);
}

/// A seat whose occupant changed (another hireling sits in it, or a player is back in a hireling's seat)
/// takes the world's packed record whole, checked as a remote player's record: what the entries do not
/// carry (the name, the class, the levels seen) would otherwise stay the previous occupant's. False, the
/// seat left as a fresh record, when the record fails the checks.
bool RebuildSeatRecord(Player &player, const SnapshotPlayer &entry, std::size_t slot)
{
	GetPlayerServices().FreePlayerGraphics(static_cast<int>(slot));
	player = Player {};
	PackedPlayer packed;
	std::memcpy(&packed, entry.packed.data(), sizeof(packed));
	if (!ValidateRemotePlayer(packed, player)) {
		player = Player {};
		return false;
	}
	player._pActive = true;
	AsyncNetSession &session = AsyncSession();
	session.inventoryApplied[slot] = false;
	session.playerBlend[slot] = {};
	return true;
}

} // namespace

void ApplyAuthoritativePlayer(Player &player, const SnapshotPlayer &entry, bool keepLocalInventory)
{
	PackedPlayer packed;
	std::memcpy(&packed, entry.packed.data(), sizeof(packed));
	const int slot = static_cast<int>(&player - PlayerTable.data());
	const bool isLocal = &player == LocalPlayer();
	AsyncNetSession &session = AsyncSession();
	if (!keepLocalInventory) {
		Item held;
		if (UnpackAndValidateItem(player, entry.held, held))
			player._pHeldItem = held;
		// The cursor shows what the authority put into the local hand: the item, or the hand once it is gone.
		ItemServices &items = GetItemServices();
		if (isLocal && !player._pHeldItem.isEmpty())
			SetCursorFromHeldItem(player);
		else if (isLocal && items.CurrentCursor() >= CursorFirstItem)
			items.ChangeCursor(CursorHand);
	}
	const uint32_t hash = Fnv1a32(std::span(entry.packed).subspan(InventoryOffset, InventorySize));
	if (slot >= 0 && slot < 4) {
		if (keepLocalInventory) {
			session.inventoryApplied[slot] = false;
		} else if (!session.inventoryApplied[slot] || session.inventoryHash[slot] != hash) {
			for (std::size_t i = 0; i < std::size(packed.bodyItems); ++i)
				(void)UnpackAndValidateItem(player, packed.bodyItems[i], player._pEquipment[i]);
			for (std::size_t i = 0; i < std::size(packed.inventoryItems); ++i)
				(void)UnpackAndValidateItem(player, packed.inventoryItems[i], player._pInventory[i]);
			for (std::size_t i = 0; i < std::size(packed.beltItems); ++i)
				(void)UnpackAndValidateItem(player, packed.beltItems[i], player._pBelt[i]);
			std::copy(std::begin(packed.inventoryGrid), std::end(packed.inventoryGrid), std::begin(player._pInvGrid));
			player._pNumInv = packed.numInventory;
			RecalculatePlayerItems(player, false);
			session.inventoryHash[slot] = hash;
			session.inventoryApplied[slot] = true;
		}
	}
	player._pBaseStr = packed.pBaseStr;
	player._pBaseMag = packed.pBaseMag;
	player._pBaseDex = packed.pBaseDex;
	player._pBaseVit = packed.pBaseVit;
	player._pStrength = packed.pStrength;
	player._pMagic = packed.pMagic;
	player._pDexterity = packed.pDexterity;
	player._pVitality = packed.pVitality;
	player._pStatPts = packed.statPoints;
	SetPlayerCharacterLevel(player, packed.pLevel);
	player._pExperience = packed.experience;
	player._pHPBase = packed.baseHp;
	player._pMaxHPBase = packed.baseHpMax;
	player._pManaBase = packed.baseMana;
	player._pMaxManaBase = packed.baseManaMax;
	player._pHitPoints = packed.pHitPoints;
	player._pMaxHP = packed.pMaxHP;
	player._pMana = packed.pMana;
	player._pMaxMana = packed.pMaxMana;
	player._pDamageMod = packed.pDamageMod;
	player._pIMinDam = packed.pIMinDam;
	player._pIMaxDam = packed.pIMaxDam;
	player._pIAC = packed.pIAC;
	player._pIBonusDam = packed.pIBonusDam;
	player._pIBonusToHit = packed.pIBonusToHit;
	player._pIBonusAC = packed.pIBonusAC;
	player._pIBonusDamMod = packed.pIBonusDamMod;
	player._pIGetHit = packed.pIGetHit;
	player._pIEnAc = packed.pIEnAc;
	player._pIFMinDam = packed.pIFMinDam;
	player._pIFMaxDam = packed.pIFMaxDam;
	player._pILMinDam = packed.pILMinDam;
	player._pILMaxDam = packed.pILMaxDam;
	player._pBookSpells = packed.knownSpells;
	std::copy(std::begin(packed.spellLevels), std::end(packed.spellLevels), std::begin(player._pSpellLevels));
	player._pManaShield = packed.manaShield != 0;
	player._pFriendlyMode = packed.friendlyMode != 0;
	player._pDir = packed.pdir;
	player.position = entry.position;
	player._pMode = static_cast<int8_t>(entry.mode);
	if (!keepLocalInventory)
		player._pGold = entry.gold;
	player._pActive = entry.active;
	player._pInvincible = entry.dead;
	player._pChangingLevel = entry.levelChangePending;
	if (slot >= 0 && slot < 4)
		session.interactions[slot] = { entry.interaction.kind, entry.interaction.counter, entry.interaction.active, CurrentWorldKey() };
	if (isLocal)
		FollowInteractionCursor(player, entry.interaction, session);
	player._pFireResist = entry.resistances[0];
	player._pLightningResist = entry.resistances[1];
	player._pMagicResist = entry.resistances[2];
	player._pGfxNum = entry.graphic;
	player._pDestAction = static_cast<int8_t>(entry.queuedAction);
	player._pDestParam1 = entry.actionParams[0];
	player._pDestParam2 = entry.actionParams[1];
	player._pDestParam3 = entry.actionParams[2];
	player.plrlevel = packed.plrlevel;
	player._pOnSetLevel = false;
	if (player.plrlevel >= 1 && player.plrlevel <= 16)
		player._pSectionStartLevel = static_cast<uint8_t>((player.plrlevel - 1) / 4 * 4 + 1);
	player._pOnSetLevel = packed.onSetLevel != 0;
	AnimationInfo &anim = player._pAnimInfo;
	anim.ticksPerFrame = std::max<int8_t>(entry.animation.ticksPerFrame, 1);
	anim.frameCount = std::max<int8_t>(entry.animation.frameCount, 1);
	anim.tickInFrame = std::clamp<int8_t>(entry.animation.tickInFrame, 0, static_cast<int8_t>(anim.ticksPerFrame - 1));
	anim.frame = std::clamp<int8_t>(entry.animation.frame, 0, static_cast<int8_t>(anim.frameCount - 1));
	anim.frozen = entry.animation.frozen;
	GetPlayerServices().SyncPlayerSprites(player);
	if (isLocal)
		session.localWasDead = player._pHitPoints <= 0;
}

bool ApplyAuthoritativeWorld(const async::State &state, std::span<const async::Command> pending)
{
	const std::optional<std::vector<uint8_t>> serialised = DecompressWorldSnapshot(state.data);
	if (!serialised)
		return false;
	WorldSnapshotArchive archive = WorldSnapshotArchive::ForReading(*serialised);
	WorldSnapshot snapshot;
	SerializeWorldSnapshot(archive, snapshot);
	const bool setLevelValid = !snapshot.setLevel
	    || (snapshot.setLevelNumber >= 1 && snapshot.setLevelNumber <= 8 && snapshot.levelType >= 1 && snapshot.levelType <= 6);
	if (!archive.valid() || archive.position() != serialised->size() || snapshot.version != WorldSnapshotVersion
	    || static_cast<uint32_t>(snapshot.level) > MaxLevelNumber || !setLevelValid) {
		if (!decodeRejectionLogged) {
			decodeRejectionLogged = true;
			LogInfo("Rejected authoritative world decoding: level {}, offset {} of {}, valid {}", static_cast<uint32_t>(snapshot.level),
			    archive.position(), serialised->size(), archive.valid());
		}
		return false;
	}
	SurvivorsServices &survivors = GetSurvivorsServices();
	// A world from before the co-op hunt's level in place (sent before a travel the client has made) is
	// stale: following its level would take the client back.
	if (static_cast<uint32_t>(snapshot.enteredEpoch) < survivors.GetSurvivorsConfirmedSequence())
		return false;
	if (IsOtherLevel(snapshot)) {
		FollowAuthorityLevel(snapshot);
		return false;
	}
	if (!ValidateAuthoritativeWorld(snapshot)) {
		if (!worldRejectionLogged) {
			worldRejectionLogged = true;
			LogInfo("Rejected authoritative world: level {}, monsters {}, local monster types {}", snapshot.level, snapshot.monsters.size(),
			    LevelMonsterTypeCount);
		}
		return false;
	}
	Player *local = LocalPlayer();
	if (local == nullptr || !StocksFit(snapshot) || snapshot.levelMaps.size() != WorldSnapshotLevelMapsSize)
		return false;
	const bool hadSectorMap = HasSurvivorsSectorMap();
	const int64_t sectorId = hadSectorMap ? survivors.GetSurvivorsSectorMapId() : 0;
	const int64_t sectorX = hadSectorMap ? SurvivorsSectorOffsetX() : 0;
	const int64_t sectorY = hadSectorMap ? SurvivorsSectorOffsetY() : 0;
	if (!FollowAuthoritySector(snapshot))
		return false;
	AsyncNetSession &session = AsyncSession();
	// A window that moved moves everything drawn on it: the slides start anew from where the actors are.
	const bool sectorChanged
	    = hadSectorMap && (survivors.GetSurvivorsSectorMapId() != sectorId || SurvivorsSectorOffsetX() != sectorX || SurvivorsSectorOffsetY() != sectorY);
	if (sectorChanged) {
		session.playerBlend = {};
		session.monsterBlend = {};
	}

	AsyncMode.applyingWorld = true;
	const uint32_t now = AsyncNetTimeMs();
	const uint32_t stockHash = StockHash(snapshot);
	const bool stockChanged = stockHash != session.stockHash;
	session.stockHash = stockHash;
	ApplyStocks(snapshot, *local);
	// An open list of a store's goods shows the new stock, its selection and scroll position kept.
	if (stockChanged && IsStockScreen(Store.activeScreen))
		RefreshOpenStore();

	bool protectInventory = false;
	for (const async::Command &command : pending)
		protectInventory = protectInventory || IsInventoryAffectingInput(command.payload);
	const std::size_t localSlot = static_cast<std::size_t>(local - PlayerTable.data());
	const bool localInventoryWasApplied = localSlot < 4 && session.inventoryApplied[localSlot];
	const uint32_t localInventoryHash = localSlot < 4 ? session.inventoryHash[localSlot] : 0;
	// A co-op hunter registered anew (its gear token changed) takes the authority's items whole, even over
	// the local player's pending inventory inputs: the authority may have put its stored gear on it.
	for (std::size_t slot = 0; slot < session.gearToken.size(); ++slot) {
		const uint64_t token = survivors.GetCoopIdentityValue(static_cast<int>(slot));
		if (token == session.gearToken[slot])
			continue;
		session.gearToken[slot] = token;
		session.inventoryApplied[slot] = false;
		if (slot < PlayerTable.size() && &PlayerTable[slot] == local)
			protectInventory = false;
	}
	// The hireling table first: it tells which seats have another occupant now, whose records are rebuilt.
	std::vector<HirelingSlot> hirelings;
	for (const SnapshotHireling &entry : snapshot.hirelings) {
		HirelingSlot record;
		record.id = static_cast<uint32_t>(entry.id);
		record.owner = entry.bytes[0];
		record.playerIndex = entry.bytes[1];
		record.hirelingClass = entry.bytes[2];
		record.order = entry.bytes[3];
		record.seatStamp = entry.values[0];
		record.orderTarget = entry.values[1];
		record.orderX = entry.tail[0];
		record.orderY = entry.tail[1];
		hirelings.push_back(record);
	}
	const std::array<bool, 4> seatChanged = ApplyHirelingTable(hirelings);
	for (std::size_t slot = 0; slot < WorldSnapshotPlayerCount && slot < PlayerTable.size(); ++slot) {
		Player &player = PlayerTable[slot];
		const SnapshotPlayer &entry = snapshot.players[slot];
		if (!entry.active) {
			player._pActive = false;
			continue;
		}
		const bool rebuilt = slot < seatChanged.size() && seatChanged[slot] && &player != local;
		if (rebuilt && !RebuildSeatRecord(player, entry, slot))
			continue;
		const bool wasThere = player._pActive && !rebuilt;
		const AsyncPixels before = ScreenPositionOf(player);
		ApplyAuthoritativePlayer(player, entry, &player == local && protectInventory);
		if (slot < session.playerBlend.size())
			NoteSlide(session.playerBlend[slot], player, wasThere, before, sectorChanged, now);
	}
	if (localSlot < WorldSnapshotPlayerCount)
		survivors.NoteLedgerConfirmation(snapshot.players[localSlot].checkpoint);
	// The local items the world rewrote: an open store screen lists them anew (sell, repair, identify and
	// recharge lists, the gold shown).
	if (localSlot < 4 && session.inventoryApplied[localSlot] && (!localInventoryWasApplied || session.inventoryHash[localSlot] != localInventoryHash))
		RefreshOpenStore();
	ApplyBuyback(snapshot, *local);
	ApplyMonsters(snapshot, sectorChanged, now);
	ApplyMissiles(snapshot);
	ApplyObjects(snapshot);
	ApplyFloorItems(snapshot, *local);
	std::copy(snapshot.quests.begin(), snapshot.quests.end(), Quests.begin());
	std::copy(snapshot.portals.begin(), snapshot.portals.end(), Portals.begin());
	ApplyLevelMaps(snapshot.levelMaps);
	RebuildOccupancy();
	SetGameRandomSeed(snapshot.randomState);

	// The local player's walk that the authority has not seen yet goes on from the new position; a
	// Survivors game's walk is taken out of its sector context and re-based to the window now in place.
	for (const async::Command &command : pending) {
		std::optional<std::vector<uint8_t>> rebased;
		if (!command.payload.empty() && command.payload[0] == InputSectorContext) {
			rebased = RebasePendingInput(command.payload);
			if (!rebased)
				continue;
		}
		const std::span<const uint8_t> input = rebased ? std::span<const uint8_t>(*rebased) : std::span<const uint8_t>(command.payload);
		if (input.size() == 3 && input[0] == CmdWalk)
			ApplyLocalCommand({ CmdWalk, false, input[1], input[2], { 0, 0, 0, 0 } });
	}
	const uint32_t predicted = static_cast<uint32_t>(session.predictedTicks);
	for (uint32_t tick = 0, ticks = CatchUpTicks(state.sequence, predicted); tick < ticks; ++tick)
		AdvanceOnePlayer(*local, true);
	ViewPosition = { local->position.tile.x, local->position.tile.y };
	session.predictedTicks = std::max<uint64_t>(session.predictedTicks, state.sequence);
	SetGameRandomSeed(snapshot.randomState);
	AsyncMode.applyingWorld = false;
	return true;
}

} // namespace morvellian
