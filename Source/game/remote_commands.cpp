#include "game/remote_commands.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "automap/automap_text.hpp"
#include "chat/chat_log.hpp"
#include "engine/lifecycle.hpp"
#include "floor/remote_items.hpp"
#include "floor/floor_items.hpp"
#include "game/item_command_services.hpp"
#include "game/level_delta_world.hpp"
#include "game/local_commands.hpp"
#include "game/player_command_services.hpp"
#include "game/world_command_services.hpp"
#include "hud/player_messages.hpp"
#include "inventory/inventory_grid.hpp"
#include "item_generation/item_generation.hpp"
#include "levels/level_grids.hpp"
#include "menus/progress_dialog.hpp"
#include "monsters/monster.hpp"
#include "monsters/summons.hpp"
#include "monsters/tile_tests.hpp"
#include "multiplayer/buffered_messages.hpp"
#include "multiplayer/level_delta.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "multiplayer/net_events.hpp"
#include "network/loopback.hpp"
#include "network/network.hpp"
#include "network/packet.hpp"
#include "packing/item_exchange.hpp"
#include "packing/packed_item.hpp"
#include "packing/packed_player.hpp"
#include "players/class_data.hpp"
#include "players/player.hpp"
#include "quests/quests.hpp"
#include "players/player_inventory.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "players/player_spells.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/walk_paths.hpp"
#include "text/translate_format.hpp"
#include "utils/endian.hpp"
#include "VhorakUI/error_dialog.hpp"
#include "utils/log.hpp"
#include "utils/utf8.hpp"
#include "world/spell_data.hpp"
#include "world/world_services.hpp"

namespace morvellian {

namespace {

constexpr int MaxTile = 111;
constexpr int DeadLife = 63;

bool InTown()
{
	return CurrentLevelType == DTYPE_TOWN;
}

std::string_view NameOf(const Player &player)
{
	return { player._pName, strnlen(player._pName, sizeof(player._pName)) };
}

bool IsSpellCommand(uint8_t id)
{
	return id == CmdSpellAtTile || id == CmdSpellAtMonster || id == CmdSpellAtPlayer || id == CmdWallSpell;
}

/// The spell, type and source of a spell command's parameters.
std::array<int32_t, 3> SpellOf(const NetCommandFields &fields)
{
	if (fields.id == CmdSpellAtTile)
		return { fields.params[0], fields.params[1], fields.params[2] };
	if (fields.id == CmdWallSpell)
		return { fields.params[0], fields.params[1], fields.params[3] };
	return { fields.params[1], fields.params[2], fields.params[3] };
}

bool IsLocal(const Player &player)
{
	return &player == LocalPlayer();
}

bool OnLocalLevel(const Player &player)
{
	return player._pOnSetLevel == OnSetLevel && player.plrlevel == CurrentLevel;
}

/// The packed item of an item record (ids 9, 10, 51, 70 at bytes 3..28; 43, 45, 47 the same after the slot
/// and flag bytes).

NetItem NetItemAt(std::span<const uint8_t> record, std::size_t offset)
{
	NetItem item;
	std::memcpy(item.data(), record.data() + offset, item.size());
	return item;
}

/// An item another player put down (9, 70), saw appear (10) or dropped elsewhere (51), checked as one its
/// machine could have made: on this level a put item lands on the nearest free tile, which the sender's
/// level delta then records (nothing at all on a full floor); a spawned item lands here and the delta takes
/// the announced tile; 51 only writes the delta. A put item has left the sender's hand: when this machine's
/// copy of the sender holds it (a lockstep pick-up into the hand is carried out by every peer), the hand
/// is emptied, or the item would exist there and on the floor. The local player's own puts were placed
/// where it sent them. In a lockstep game every peer carries a put (9) out on the same tick with the same
/// hero, so it lays the item as the putter's own peer does: beside the hero toward the named tile, or
/// back to the hero when no tile there takes it; the nearest free tile to the named one can be another
/// once that tile was taken after the put was sent. A lockstep peer on the sender's level laid the held item
/// of a pick-up into the hand (70) on the pick-up's tick: the delta takes the tile where it lies.
void DropRemoteItem(Player &sender, std::span<const uint8_t> record)
{
	const uint8_t id = record[0];
	const Point tile { record[1], record[2] };
	const PackedItem packed = PackedItemOf(record);
	if (tile.x > MaxTile || tile.y > MaxTile || IsLocal(sender))
		return;
	Item item;
	if (!UnpackAndValidateItem(sender, packed, item) || item.isEmpty())
		return;
	if ((id == CmdPutItem || id == CmdSyncPutItem) && sender._pHeldItem.keyAttributesMatch(packed.seed, packed.idx, packed.createInfo))
		sender._pHeldItem.clear();
	Point position = tile;
	const bool here = id != CmdNewFloorItem && OnLocalLevel(sender);
	if (here && id == CmdSyncPutItem && IsLockstepNetGame()) {
		if (const int index = FindGroundItemIndex(packed.seed, packed.idx, packed.createInfo); index >= 0)
			position = FloorItems.FloorItemSlots[FloorItems.ActiveFloorItems[index]].position;
	} else if (here) {
		Point at = tile;
		if (id == CmdPutItem && IsLockstepNetGame()) {
			const std::optional<Point> drop = FindPutItemTile(sender, tile);
			if (!drop) {
				ReturnItemToPlayer(sender, item);
				return;
			}
			at = *drop;
		}
		const int slot = DropPackedItem(at, packed);
		if (slot < 0 && id != CmdSpawnItem)
			return;
		if (slot >= 0 && id != CmdSpawnItem)
			position = FloorItems.FloorItemSlots[slot].position;
	}
	if (id != CmdNewFloorItem)
		ForgetItemPickup(packed.seed, packed.createInfo, packed.idx);
	NetLevelDeltas().DeltaPutItem(GetMultiplayerLevelIndex(sender), static_cast<uint8_t>(position.x), static_cast<uint8_t>(position.y), NetItemAt(record, 3),
	    PlayerIndexOf(sender), NetLevelDeltaGame());
}

/// The fields of a floor item record (7, 8, 35, 36, 69): the machine that grants, the player who picks,
/// the floor slot, the level's delta index, the tile, the time of the first try and the item.
struct GroundItemRecord {
	uint8_t id;
	uint8_t master;
	uint8_t picker;
	uint8_t floorIndex;
	uint8_t level;
	Point tile;
	PackedItem item;
};
constexpr std::size_t GroundItemOffset = 11;

GroundItemRecord GroundItemOf(std::span<const uint8_t> record)
{
	GroundItemRecord fields { record[0], record[1], record[2], record[3], record[4], { record[5], record[6] }, {} };
	std::memcpy(&fields.item, record.data() + GroundItemOffset, sizeof(fields.item));
	return fields;
}

/// Both players in the table, a floor slot, a delta level, a tile on the map and a base this game has.
bool IsGroundItemRecordValid(const GroundItemRecord &fields)
{
	constexpr uint8_t MostDeltaLevel = 33;
	return fields.master < PlayerTable.size() && fields.picker < PlayerTable.size() && fields.floorIndex < MaxFloorItems + 1
	    && fields.level <= MostDeltaLevel && fields.tile.x <= MaxTile && fields.tile.y <= MaxTile && IsItemAvailable(fields.item.idx);
}

/// The floor slot of the record's item: the item on its tile when it has the key (requests to the hand),
/// else the first floor item with the key; -1 when it is not on this floor.
int FindRecordItem(const GroundItemRecord &fields, bool tileFirst)
{
	if (tileFirst) {
		const int slot = FloorItemSlotAt(fields.tile);
		if (slot >= 0 && FloorItems.FloorItemSlots[slot].keyAttributesMatch(fields.item.seed, fields.item.idx, fields.item.createInfo))
			return slot;
	}
	const int listIndex = FindGroundItemIndex(fields.item.seed, fields.item.idx, fields.item.createInfo);
	return listIndex >= 0 ? FloorItems.ActiveFloorItems[listIndex] : -1;
}

void TakeFloorItem(Player &player, int slot, bool toHand)
{
	if (toHand)
		PickUpGroundItem(player, slot);
	else
		AutoPickupItem(player, slot);
}

void ApplyGrantedItem(std::span<const uint8_t> record);

/// Floor item records this machine tries again: due when `dueMs` has come.
struct TimedCommand {
	std::vector<uint8_t> record;
	uint32_t dueMs;
};
std::deque<TimedCommand> timedCommands;

uint32_t NowMs()
{
	return static_cast<uint32_t>(MultiplayerServices::CurrentTimeMs());
}

/// Keeps a copy of the record to run as this machine's own command ten tick lengths from now.
void QueueTimedMessage(std::span<const uint8_t> record)
{
	constexpr uint32_t TicksBetweenTries = 10;
	timedCommands.push_back({ std::vector<uint8_t>(record.begin(), record.end()), NowMs() + TicksBetweenTries * static_cast<uint32_t>(GetMultiplayerServices().TickDelay()) });
}

/// Removes a floor item nobody could be given, everywhere: a copy of its record as a discard (69) with no
/// time, sent at high priority and carried out here.
void SendItemDiscard(std::span<const uint8_t> record)
{
	std::vector<uint8_t> discard(record.begin(), record.end());
	discard[0] = CmdDiscardGroundItem;
	std::fill(discard.begin() + 7, discard.begin() + GroundItemOffset, uint8_t { 0 });
	(void)GetMultiplayerServices().highPriorityMessages.Append(discard);
	(void)ApplyRemoteCommand(MyPlayerId, discard);
}

/// Puts a floor item record aside to run again as this machine's own ten tick lengths from now, with this
/// machine as its master and the time of its first try. Once 5 s have passed since that try a request
/// becomes the discard of its item (to everybody and here), and a grant is dropped.
void RetryFloorItemRecord(std::span<const uint8_t> record, bool discardWhenExpired)
{
	constexpr uint32_t RetryWindowMs = 5000;
	std::vector<uint8_t> copy(record.begin(), record.end());
	copy[1] = MyPlayerId;
	const uint32_t now = NowMs();
	uint32_t first = ReadLE32(&copy[7]);
	if (first == 0) {
		first = now;
		WriteLE32(&copy[7], first);
	}
	if (now - first > RetryWindowMs) {
		if (discardWhenExpired)
			SendItemDiscard(copy);
		return;
	}
	QueueTimedMessage(copy);
}

/// A player asks for a floor item (35 into the hand, 36 into the inventory). Only the machine that owns
/// the sender's level answers, once per item in 6 s: it tells everybody who got the item (7, 8) and
/// carries the pick-up out here. An item not on this floor is asked for again for 5 s, then discarded.
void RequestFloorItem(Player &sender, std::span<const uint8_t> record)
{
	const GroundItemRecord fields = GroundItemOf(record);
	if (!IsLocalLevelOwner(sender) || !IsGroundItemRecordValid(fields) || !IsItemNotRecentlyTaken(fields.item.seed, fields.item.createInfo, fields.item.idx))
		return;
	const bool toHand = fields.id == CmdRequestGetItem;
	const int slot = FindRecordItem(fields, toHand);
	if (slot < 0) {
		// The item may still be on its way to this floor.
		RetryFloorItemRecord(record, true);
		return;
	}
	Player *local = LocalPlayer();
	std::vector<uint8_t> grant(record.begin(), record.end());
	grant[0] = toHand ? CmdGetItem : CmdAutoGetItem;
	grant[1] = MyPlayerId;
	std::fill(grant.begin() + 7, grant.begin() + GroundItemOffset, uint8_t { 0 });
	(void)GetMultiplayerServices().highPriorityMessages.Append(grant);
	// The grant is this machine's own command too: its delta learns of the pick-up.
	ApplyGrantedItem(grant);
	if (local != nullptr && fields.picker == MyPlayerId)
		TakeFloorItem(*local, slot, toHand);
	else
		SyncPickUpItem(fields.tile, fields.item.seed, fields.item.idx, fields.item.createInfo);
	RecordItemPickup(fields.item.seed, fields.item.createInfo, fields.item.idx);
}

/// The owner of a level granted a floor item to a picker (7, 8): the level's delta records it taken; on
/// this level the item leaves the floor, into the picker's hands when the picker is the local player, who
/// also gets an item granted on a level it has left. Nothing for the granting machine itself, nor when
/// the item is not on this floor any more.
void ApplyGrantedItem(std::span<const uint8_t> record)
{
	const GroundItemRecord fields = GroundItemOf(record);
	if (!IsGroundItemRecordValid(fields))
		return;
	if (!NetLevelDeltas().DeltaGetItem(fields.level, static_cast<uint8_t>(fields.tile.x), static_cast<uint8_t>(fields.tile.y), NetItemAt(record, GroundItemOffset))) {
		// The level's delta does not know the item yet.
		RetryFloorItemRecord(record, false);
		return;
	}
	Player *local = LocalPlayer();
	const bool onLevel = LocalLevelDeltaIndex() == fields.level;
	const bool picker = fields.picker == MyPlayerId;
	if (fields.master == MyPlayerId || (!onLevel && !picker))
		return;
	const bool toHand = fields.id == CmdGetItem;
	if (picker && local != nullptr) {
		const int slot = onLevel ? FindRecordItem(fields, toHand) : DropPackedItem(fields.tile, fields.item);
		if (slot >= 0)
			TakeFloorItem(*local, slot, toHand);
		return;
	}
	SyncPickUpItem(fields.tile, fields.item.seed, fields.item.idx, fields.item.createInfo);
}

/// An item nobody could get (69): it leaves the level's delta and, on this level, the floor.
void DiscardFloorItem(Player &sender, std::span<const uint8_t> record)
{
	const GroundItemRecord fields = GroundItemOf(record);
	if (!IsGroundItemRecordValid(fields))
		return;
	(void)NetLevelDeltas().DeltaGetItem(fields.level, static_cast<uint8_t>(fields.tile.x), static_cast<uint8_t>(fields.tile.y), NetItemAt(record, GroundItemOffset));
	if (OnLocalLevel(sender))
		SyncPickUpItem(fields.tile, fields.item.seed, fields.item.idx, fields.item.createInfo);
}

/// Another player's change of a body slot, an inventory cell or a belt slot (43-48): the slot's bound
/// first, then an item of a base this game has, rebuilt from its record.
void ChangeRemoteBelongings(Player &sender, std::span<const uint8_t> record)
{
	const uint8_t id = record[0];
	// A removal can report a piece the owner wore out.
	const bool wornOut = id == CmdRemoveEquipment && (record[1] & WornOutEquipmentMark) != 0;
	const int slot = wornOut ? record[1] & ~WornOutEquipmentMark : record[1];
	const int bound = id == CmdEquipmentChange || id == CmdRemoveEquipment ? NumBodySlots : id == CmdBeltChange || id == CmdBeltRemoval ? MaxBeltItems
	                                                                                                                                    : NumInvGridElem;
	if (slot >= bound)
		return;
	if (id == CmdEquipmentChange) {
		const PackedItem packed = PackedItemOf(record);
		if (!IsLocal(sender) && IsItemAvailable(packed.idx)) {
			Item item;
			RecreateItemFromNetItem(sender, packed, item);
			sender._pEquipment[slot] = item;
			FixHandsAfterEquip(sender, static_cast<BodySlot>(slot));
		}
		// Also for the local player's own echo: a charged staff in the hand readies its spell.
		ReadySpellFromEquipment(sender, static_cast<BodySlot>(slot), record[2] != 0);
		return;
	}
	if (IsLocal(sender))
		return;
	if (id == CmdRemoveEquipment) {
		// Every lockstep peer running the hero's level wears the piece out on the tick of the blow, and the
		// report can come before this one runs that tick: only a machine elsewhere takes it off on the report.
		if (!(wornOut && IsLockstepNetGame() && OnLocalLevel(sender)))
			(void)ApplyRemoteEquipmentRemoval(sender, slot);
		return;
	}
	if (id == CmdInventoryRemoval) {
		RemoveInventoryItemAtCell(sender, slot);
		return;
	}
	if (id == CmdBeltRemoval) {
		RemoveBeltItem(sender, slot);
		return;
	}
	const PackedItem packed = PackedItemOf(record);
	if (!IsItemAvailable(packed.idx))
		return;
	Item item;
	RecreateItemFromNetItem(sender, packed, item);
	if (id == CmdInventoryChange) {
		(void)PlaceInventoryItemAt(sender, item, slot);
	} else {
		sender._pBelt[slot] = item;
		RecalculateScrollSpells(sender);
	}
}

/// Another player's quest (71): a quest of the table and a state up to 10, merged with this machine's.
void SyncQuestCommand(const Player &sender, std::span<const uint8_t> record)
{
	constexpr std::size_t Size = 8;
	constexpr uint8_t QuestCount = 24;
	constexpr uint8_t MostState = 10;
	if (record.size() != Size || IsLocal(sender) || record[1] >= QuestCount || record[2] > MostState)
		return;
	ApplyQuestSync(record[1], record[2], record[3] != 0, record[4], record[5], static_cast<int16_t>(record[6] | (record[7] << 8)));
}

/// A monster another machine summoned (79) for a sender in a dungeon: the sender's level delta keeps it
/// (born there, with no enemy and its life still to be set), and it comes out here alike when the sender
/// is on this level (a golem on the holding tile is only made ready there). A golem's spell level is at most its owner's bonus + 15. A monster index of 200 or
/// more names no monster: the record is ignored.
void MonsterSpawnCommand(const Player &sender, std::span<const uint8_t> record)
{
	std::optional<SummonMessage> summon = DecodeSummonCommand(record);
	if (!summon || sender.plrlevel == 0 || summon->player >= PlayerTable.size())
		return;
	const Player &owner = PlayerTable[summon->player];
	summon->spellLevel = std::min(static_cast<uint8_t>(owner._pSpellLevelBonus + 15), summon->spellLevel);
	const uint8_t level = GetMultiplayerLevelIndex(sender);
	LevelDeltaStore &deltas = NetLevelDeltas();
	DeltaSpawnedMonster spawned;
	spawned.typeIndex = summon->typeSlot;
	spawned.seed = summon->randomState;
	spawned.golemOwner = summon->player;
	spawned.golemSpellLevel = summon->spellLevel;
	deltas.AddSpawnedMonster(level, summon->monster, spawned);
	DeltaMonster &entry = deltas.GetDeltaLevel(level).monsters[summon->monster];
	entry.x = static_cast<uint8_t>(summon->x);
	entry.y = static_cast<uint8_t>(summon->y);
	entry.enemy = 0;
	entry.activeTicks = 0;
	entry.hitPoints = -1;
	if (!OnLocalLevel(sender) || IsLocal(sender))
		return;
	// A golem announced on its holding tile is parked there, ready for its owner's next cast.
	if (summon->x == GolemHoldingTile.x && summon->y == GolemHoldingTile.y)
		RespawnMonsterFromDelta(summon->typeSlot, summon->monster, summon->randomState, summon->player, summon->spellLevel);
	else
		(void)SpawnMonsterFromNet({ summon->x, summon->y }, summon->direction, summon->typeSlot, summon->monster, summon->randomState, summon->player,
		    summon->spellLevel);
}

PlayerInfoAssembly playerInfo;

/// The local player's packed hero in chunks to a slot (255: everybody).
void SendLocalPlayerInfoTo(uint8_t slot, uint8_t command)
{
	const Player *local = LocalPlayer();
	if (local == nullptr)
		return;
	PackedPlayer packed {};
	PackPlayer(packed, *local);
	(void)SendChunked(slot, command, std::span(reinterpret_cast<const uint8_t *>(&packed), sizeof(packed)));
}

/// A chunk of another player's hero (53 sent on its arrival, 2 the answer to ours). The first chunk of a
/// 53 is answered with the local hero; a whole record replaces the sender's, checked value by value, and a
/// record that fails the check empties the slot and answers false (the sender is to be dropped). An answer
/// makes the sender active at once, as a 53 does on the authority of the host-authoritative mode; elsewhere a
/// 53 waits for the sender's level join.
bool ReceivePlayerInfo(uint8_t sender, std::span<const uint8_t> record)
{
	Player &player = PlayerTable[sender];
	if (IsLocal(player))
		return true;
	const bool answer = record[0] == CmdAcknowledgePlayerInfo;
	if (!answer && record[1] == 0 && record[2] == 0)
		SendLocalPlayerInfoTo(sender, CmdAcknowledgePlayerInfo);
	bool refused = false;
	const std::optional<std::array<uint8_t, PlayerInfoAssembly::RecordSize>> whole = playerInfo.Take(sender, record, &refused);
	if (refused) {
		// A chunk past the end of the record comes from no sound peer.
		LogError("Player information of player {} runs past its record, dropping the player", sender);
		return false;
	}
	if (!whole)
		return true;
	if (player._pActive && OnLocalLevel(player))
		RemovePlayerFromMap(player);
	player._pActive = false;
	PackedPlayer packed;
	std::memcpy(&packed, whole->data(), sizeof(packed));
	if (!ValidateRemotePlayer(packed, player)) {
		player = Player {};
		return false;
	}
	// In the host-authoritative mode the authority takes a joiner in with its hero: the joiner's level join
	// is one of its inputs, which the authority takes only from an active player.
	const bool joinedAuthority = !answer && IsAsyncNetActive() && IsWorldAuthority();
	if (!answer && !joinedAuthority)
		return true;
	player._pActive = true;
	if (joinedAuthority)
		AddPlayerMessageTimed(FormatTranslated("Player '{:s}' (level {:d}) just joined the game", NameOf(player), player._pLevel), UiFlags::ColorWhitegold);
	else
		AddPlayerMessageTimed(FormatTranslated("Player '{:s}' (level {:d}) is already in the game", NameOf(player), player._pLevel), UiFlags::ColorWhitegold);
	if (OnLocalLevel(player)) {
		PlacePlayerOnFreeTile(player);
		StartStand(player, static_cast<Direction>(player._pDir & 7));
	}
	return true;
}

/// While the player casts a spell that moves it (phasing, teleport, warp), the header reports no walk target.
bool MovesBySpell(const Player &player)
{
	if (ModeOf(player) != PlayerMode::Spell)
		return false;
	const SpellID spell = player._pExecutedSpell.spellId;
	return spell == SpellID::Phasing || spell == SpellID::Teleport || spell == SpellID::Warp;
}

enum class WhileWaiting : uint8_t {
	/// Steers animation on a level the player is leaving, or is shown only now: dropped.
	Lost,
	/// Replayed in arrival order once the level data is in.
	Kept,
	/// Taken at once: the heroes, the level data, the friendly flag.
	Applied,
};

/// What becomes of a command that arrives while this player waits for the level data of a running game.
WhileWaiting WhileWaitingFor(std::span<const uint8_t> record)
{
	const uint8_t id = record.empty() ? 0 : record[0];
	switch (id) {
	case CmdSendPlayerInfo:
	case CmdAcknowledgePlayerInfo:
	case CmdLevelData:
	case CmdPortalAndQuestData:
	case CmdLevelDataEnd:
	case CmdToggleFriendlyMode: return WhileWaiting::Applied;
	case CmdWalk:
	case CmdRangedAttackTile:
	case CmdSpellAtTile:
	case CmdOperateObjectAt:
	case CmdDisarmObjectAt:
	case CmdAttackMonster:
	case CmdAttackPlayer:
	case CmdRangedAttackMonster:
	case CmdRangedAttackPlayer:
	case CmdSpellAtMonster:
	case CmdSpellAtPlayer:
	case CmdTelekinesis:
	case CmdKnockBackMonster:
	case CmdTalkToTowner:
	case CmdPickUpToHand:
	case CmdPickUpToInventory:
	case CmdAttackTile:
	case CmdWallSpell:
	case CmdPlayerDamage:
	case CmdHealOther:
	case CmdManaShieldOn:
	case CmdManaShieldOff:
	case CmdReflections:
	case CmdRequestGetItem:
	case CmdRequestAutoGetItem:
	case CmdMonsterSync:
	case CmdSpawnGolem:
	case CmdMonsterSpawn:
	case CmdLevel24WallOpened:
	case CmdSecondTownEntranceOpened:
	case CmdFirstTownEntranceOpened:
	case ChatMessage: return WhileWaiting::Lost;
	case CmdEquipmentChange: return record.size() > 1 && record[1] < NumBodySlots ? WhileWaiting::Kept : WhileWaiting::Lost;
	case CmdRemoveEquipment: return record.size() > 1 && (record[1] & ~WornOutEquipmentMark) < NumBodySlots ? WhileWaiting::Kept : WhileWaiting::Lost;
	case CmdInventoryChange:
	case CmdInventoryRemoval: return record.size() > 1 && record[1] < NumInvGridElem ? WhileWaiting::Kept : WhileWaiting::Lost;
	case CmdBeltChange:
	case CmdBeltRemoval: return record.size() > 1 && record[1] < MaxBeltItems ? WhileWaiting::Kept : WhileWaiting::Lost;
	default: return WhileWaiting::Kept;
	}
}

class GamePlayerPackets final : public PlayerPacketGame {
public:
	NetPacketHeader LocalHeader() override
	{
		const Player *player = LocalPlayer();
		return player != nullptr ? BuildPlayerPacketHeader(*player) : NetPacketHeader {};
	}
	bool IsNetPlayerValid(uint8_t slot) override
	{
		if (slot >= PlayerTable.size())
			return false;
		// The class is checked too: the commands of a valid player read the class tables by it.
		const Player &player = PlayerTable[slot];
		const auto tile = player.position.tile;
		return player._pName[0] != '\0' && player._pClass < GetNumPlayerClasses() && player.plrlevel <= 24 && tile.x <= MaxTile && tile.y <= MaxTile;
	}
	void ApplyHeader(uint8_t slot, const NetPacketHeader &header) override
	{
		if (slot < PlayerTable.size())
			ApplyPlayerPacketHeader(PlayerTable[slot], header);
	}
	void ApplyCommand(uint8_t sender, std::span<const uint8_t> record) override
	{
		// While this player waits for the level data of a running game, what lasts of the others' commands
		// is kept for the replay, their actions and chat are lost, and the heroes and the level data
		// themselves are taken now.
		BufferedMessages &buffered = NetBufferedMessages();
		if (buffered.state == BufferingState::Waiting) {
			switch (WhileWaitingFor(record)) {
			case WhileWaiting::Lost: return;
			case WhileWaiting::Kept: buffered.QueueBufferedMessage(sender, record); return;
			case WhileWaiting::Applied: break;
			}
		}
		if (!ApplyRemoteCommand(sender, record))
			DropPlayer(sender, NetDropReason);
	}
	void DropPlayer(uint8_t sender, uint32_t reason) override { SNetDropPlayer(sender, reason); }
	void RunTimedCommands(uint32_t nowMs) override { RunDueFloorItemRecords(nowMs); }
	bool IsHeroTransferInProgress(uint8_t sender) override { return playerInfo.InProgress(sender); }
};

GamePlayerPackets gamePackets;

} // namespace

void SendLocalPlayerInfo(uint8_t slot)
{
	SendLocalPlayerInfoTo(slot, CmdSendPlayerInfo);
}

NetPacketHeader BuildPlayerPacketHeader(const Player &player)
{
	NetPacketHeader header;
	header.x = static_cast<uint8_t>(player.position.tile.x);
	header.y = static_cast<uint8_t>(player.position.tile.y);
	if (!MovesBySpell(player)) {
		const Point target = GetPlayerPathDestination(player);
		header.targetX = static_cast<uint8_t>(target.x);
		header.targetY = static_cast<uint8_t>(target.y);
	}
	header.life = player._pHitPoints;
	header.maxLife = player._pMaxHP;
	header.mana = player._pMana;
	header.maxMana = player._pMaxMana;
	header.strength = static_cast<uint8_t>(player._pBaseStr);
	header.magic = static_cast<uint8_t>(player._pBaseMag);
	header.dexterity = static_cast<uint8_t>(player._pBaseDex);
	header.direction = player._pDir;
	return header;
}

void ApplyPlayerPacketHeader(Player &player, const NetPacketHeader &header)
{
	const WorldTilePosition tile { header.x, header.y };
	player.position.last = tile;
	if (&player == LocalPlayer())
		return;
	player._pHitPoints = header.life;
	player._pMaxHP = header.maxLife;
	player._pMana = header.mana;
	player._pMaxMana = header.maxMana;
	player._pBaseStr = header.strength;
	player._pBaseMag = header.magic;
	player._pBaseDex = header.dexterity;
	// A header tile off the map moves nobody.
	if (!player._pActive || (!InTown() && header.life <= DeadLife) || tile.x > MaxTile || tile.y > MaxTile)
		return;
	if (player.plrlevel != CurrentLevel) {
		player.position.tile = tile;
		player.position.future = tile;
		player.position.offsetX = 0;
		player.position.offsetY = 0;
		return;
	}
	if (header.direction <= 7 && header.direction != player._pDir && player._pMode == PlayerModeStand)
		StartStand(player, static_cast<Direction>(header.direction));
	const Point at { player.position.tile.x, player.position.tile.y };
	const Point headerTile { tile.x, tile.y };
	if (IsHeaderTileFarEnough(at.x, at.y, tile.x, tile.y) && IsTileWalkable(headerTile) && FindPlayerAtTile(headerTile) == nullptr) {
		RemovePlayerFromMap(player);
		player.position.tile = tile;
		player.position.future = tile;
		player.position.old = tile;
		player.position.offsetX = 0;
		player.position.offsetY = 0;
		SetPlayerMapCell(player, headerTile, false);
	}
	const Point future { player.position.future.x, player.position.future.y };
	const Point now { player.position.tile.x, player.position.tile.y };
	if (std::max(std::abs(future.x - now.x), std::abs(future.y - now.y)) > 1)
		player.position.future = player.position.tile;
	if ((header.targetX != 0 || header.targetY != 0) && header.targetX <= MaxTile && header.targetY <= MaxTile)
		MakePlayerWalkPath(player, { header.targetX, header.targetY }, true);
}

bool ApplyRemoteCommand(uint8_t sender, std::span<const uint8_t> record)
{
	if (sender >= PlayerTable.size() || record.empty())
		return true;
	Player &player = PlayerTable[sender];
	const uint8_t id = record[0];
	if (id == ChatMessage) {
		const auto text = record.subspan(1);
		const auto end = std::find(text.begin(), text.end(), uint8_t { 0 });
		const std::string_view line(reinterpret_cast<const char *>(text.data()), static_cast<std::size_t>(end - text.begin()));
		// A line that is no valid UTF-8 could break the chat log's text handling; it is not shown.
		if (IsValidUtf8(line))
			AddPlayerChatMessage(player, line);
		return true;
	}
	if (id == CmdSendPlayerInfo || id == CmdAcknowledgePlayerInfo)
		return ReceivePlayerInfo(sender, record);
	if (id == CmdLevelData || id == CmdPortalAndQuestData || id == CmdLevelDataEnd) {
		NetLevelDeltas().ReceiveLevelData(sender, record, NetLevelDataReceive(), NetLevelDeltaGame());
		return true;
	}
	if (id == CmdMonsterSync) {
		GetMultiplayerServices().ApplyMonsterSyncRecord(sender, record);
		return true;
	}
	if (id == CmdPutItem || id == CmdSpawnItem || id == CmdSyncPutItem || id == CmdNewFloorItem) {
		if (record.size() == 3 + NetItemSize)
			DropRemoteItem(player, record);
		return true;
	}
	if (id == CmdRequestGetItem || id == CmdRequestAutoGetItem || id == CmdGetItem || id == CmdAutoGetItem || id == CmdDiscardGroundItem) {
		if (record.size() != GroundItemOffset + NetItemSize)
			return true;
		if (id == CmdRequestGetItem || id == CmdRequestAutoGetItem)
			RequestFloorItem(player, record);
		else if (id == CmdDiscardGroundItem)
			DiscardFloorItem(player, record);
		else
			ApplyGrantedItem(record);
		return true;
	}
	if (id >= CmdEquipmentChange && id <= CmdBeltRemoval) {
		ChangeRemoteBelongings(player, record);
		return true;
	}
	if (id == CmdQuest) {
		SyncQuestCommand(player, record);
		return true;
	}
	if (id == CmdMonsterSpawn) {
		MonsterSpawnCommand(player, record);
		return true;
	}
	const std::optional<NetCommandFields> fields = DecodeCommandRecord(record);
	if (!fields)
		return true;
	if (IsSpellCommand(id)) {
		const auto [spell, type, source] = SpellOf(*fields);
		if (!ValidateSpellCommand(NameOf(player), InTown(), static_cast<uint16_t>(spell), static_cast<uint16_t>(type), static_cast<uint16_t>(source)))
			return true;
	}
	const NetCommand command { id, false, fields->x, fields->y, { fields->params[0], fields->params[1], fields->params[2], fields->params[3] } };
	ApplyPlayerCommand(player, command);
	return true;
}

void RunDueFloorItemRecords(uint32_t nowMs)
{
	// A record run now may put itself aside again: only those due before this pass run in it.
	for (std::size_t due = timedCommands.size(); due > 0 && !timedCommands.empty(); --due) {
		if (static_cast<int32_t>(nowMs - timedCommands.front().dueMs) < 0)
			break;
		const std::vector<uint8_t> record = std::move(timedCommands.front().record);
		timedCommands.pop_front();
		(void)ApplyRemoteCommand(MyPlayerId, record);
	}
}

PackedItem PackedItemOf(std::span<const uint8_t> record)
{
	PackedItem packed;
	std::memcpy(&packed, record.data() + 3, sizeof(packed));
	return packed;
}

int DropPackedItem(Point tile, const PackedItem &packed)
{
	if (packed.idx == IDI_EAR) {
		const std::string_view name(packed.ear.earName, strnlen(packed.ear.earName, sizeof(packed.ear.earName)));
		return SyncDropEar(tile, packed.createInfo, packed.seed, packed.ear.earInfo, name);
	}
	const ReceivedItemValues values { packed.item.identified != 0, packed.item.durability, packed.item.maxDurability, packed.item.charges,
		packed.item.maxCharges, packed.item.value, packed.item.buff, packed.item.toHit, packed.item.maxDamage };
	return SyncDropItem(tile, packed.idx, packed.createInfo, packed.seed, values);
}

std::size_t ParseNetCommand(uint8_t sender, std::span<const uint8_t> bytes)
{
	if (bytes.empty())
		return 0;
	const NetCommandMeasure measure = MeasureNetCommand(bytes);
	if (measure.kind != NetCommandMeasure::Whole)
		return 0;
	return ApplyRemoteCommand(sender, bytes.first(measure.size)) ? measure.size : 0;
}

void SendToPlayerMask(uint32_t mask, std::span<const uint8_t> record)
{
	const Player *local = LocalPlayer();
	for (uint8_t slot = 0; slot < PlayerTable.size() && slot < 32; ++slot) {
		if ((mask & (1U << slot)) == 0)
			continue;
		const Player &player = PlayerTable[slot];
		if (&player == local)
			(void)ApplyRemoteCommand(slot, record);
		else if (MultiplayerFlag && player._pActive)
			(void)SendPacketToPlayer(slot, gamePackets.LocalHeader(), record);
	}
}

void SendChatMessage(uint32_t targets, std::string_view line)
{
	constexpr std::size_t MostText = 79;
	const std::string_view text = TruncateUtf8View(line, MostText);
	std::vector<uint8_t> record { ChatMessage };
	record.insert(record.end(), text.begin(), text.end());
	record.push_back(0);
	SendToPlayerMask(targets, record);
}

void InstallAutomapNetworkGameInfo()
{
	SetAutomapGameInfoSource([] {
		AutomapGameInfo info;
		info.multiplayer = MultiplayerFlag;
		info.offline = MultiplayerFlag && net::IsLoopbackGame();
		info.isPublic = IsPublicNetworkGame();
		info.name = NetworkGameName();
		info.password = NetworkGamePassword();
		info.host = MyPlayerId == 0;
		return info;
	});
}

void SendLocalPlayerInfo()
{
	SendLocalPlayerInfoTo(net::BroadcastPlayerId, CmdSendPlayerInfo);
}

PlayerPacketGame &GamePlayerPacketSide()
{
	return gamePackets;
}

void HandlePlayerLeft(uint8_t slot, uint32_t reason, bool showMessage)
{
	if (slot >= PlayerTable.size())
		return;
	Player &player = PlayerTable[slot];
	if (IsLocal(player) || !player._pActive)
		return;
	if (OnLocalLevel(player))
		RemovePlayerFromMap(player);
	// Nothing of it lingers: its town portal closes on every machine, and its summons and curses end.
	DeactivatePortalCommand(player);
	ClearMonsterTargetsOn(player);
	if (OnLocalLevel(player))
		RemovePlayerMissiles(player);
	if (showMessage) {
		if (reason == LeaveReasonDefeated)
			NetGame.somebodyWon = true;
		const std::string_view name = NameOf(player);
		if (!net::IsLoopbackGame()) {
			const int others = NetGame.activePlayers > 0 ? NetGame.activePlayers - 1 : 0;
			if (name.empty())
				LogInfo("Player left the {} game ({}, {}/{} players)", ProviderDisplayName(SelectedProvider), LeaveReasonText(reason), others, MaxPlrs);
			else
				LogInfo("Player '{}' left the {} game ({}, {}/{} players)", name, ProviderDisplayName(SelectedProvider), LeaveReasonText(reason), others,
				    MaxPlrs);
		}
		AddPlayerMessageTimed(FormatTranslated(PlayerLeftMessage(reason), name), UiFlags::ColorWhitegold);
	}
	player._pActive = false;
	player._pName[0] = '\0';
	if (NetGame.activePlayers > 0)
		--NetGame.activePlayers;
}

namespace {

/// The wait of a player who joined a running game for the level data, on this game's network services:
/// the front end's progress dialog while the turns and the messages go on, and its error dialog.
struct GameLevelDataWait final : LevelDataWait {
	uint32_t NowMs() override { return static_cast<uint32_t>(MultiplayerServices::CurrentTimeMs()); }
	void SendTurns() override { (void)GetMultiplayerServices().turns.SendTurns(0, 0); }
	uint32_t OwnerTurnsWaiting() override
	{
		uint32_t turns = 0;
		return GetOwnerTurnsWaiting(&turns) ? turns : 0;
	}
	uint32_t TurnsInTransit() override { return GetMultiplayerServices().turns.pacing.turnsInTransit; }
	void ProcessNetworkPackets() override { GetMultiplayerServices().ProcessGameMessagePackets(); }
	bool IsGameTickDue() override
	{
		bool drawFrame = false;
		return GetMultiplayerServices().IsGameTickDue(drawFrame);
	}
	void ReceiveTurns() override
	{
		bool sendAsync = false;
		(void)GetMultiplayerServices().turns.ReceiveTurns(sendAsync);
	}
	bool IsGameDestroyed() override { return NetGame.gameDestroyed; }
	uint8_t PlayerSlots() override { return static_cast<uint8_t>(NetSlots.size()); }
	uint8_t LocalSlot() override { return GetMultiplayerServices().packetReceiver.ownSlot; }
	void MarkNextTurnAsNew() override { GetMultiplayerServices().turns.MarkNextTurnAsNew(); }
	bool UiProgressDialog(const std::function<int()> &progress) override { return RunProgressDialog(progress); }
	void ShowError(std::string_view caption, std::string_view text) override { UiErrorOkDialog(caption, text, 0); }
} gameLevelDataWait;

} // namespace

void InstallRemoteCommands()
{
	(void)GetMultiplayerServices().SetPlayerPacketGame(&gamePackets);
	GetMultiplayerServices().SetLevelDataWait(&gameLevelDataWait);
	SetPlayerDepartureHooks({ HandlePlayerLeft, [](std::string_view text) { AddPlayerMessageTimed(text, UiFlags::ColorWhite); },
	    [] { return static_cast<uint8_t>(PlayerTable.size()); } });
	(void)SetPlayerDepartureHandler(ProcessPlayerDepartures);
}

} // namespace morvellian
