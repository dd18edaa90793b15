/*
 * Decides what using an object does, carries out the book, fountain and quest operations, and
 * rebuilds used objects from a level's stored changes. A hero's use enters at `OperateObject`,
 * which handles doors itself and passes the rest to `RouteObjectOperation`; a peer's report uses
 * the same router with the other arrival value. The router works out which peer may change quests,
 * drop items and send commands, and the operations rely on that choice. Stored changes take a
 * separate path through `ApplyStoredObjectChange`, which sets the finished state without sounds,
 * new items or commands. Quest records and the set piece's position are shared by both paths.
 */
#include "object_actions/object_actions.hpp"

#include "engine/lifecycle.hpp"
#include "engine/random.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "levels/transparency.hpp"
#include "menus/menu_services.hpp"
#include "messages/game_messages.hpp"
#include "missiles/missile.hpp"
#include "missiles/missile_services.hpp"
#include "missiles/player_item_services.hpp"
#include "monsters/level_layout_services.hpp"
#include "object_actions/action_support.hpp"
#include "object_actions/player_belongings.hpp"
#include "objects/door_operations.hpp"
#include "objects/doors.hpp"
#include "objects/map_changes.hpp"
#include "objects/object_state.hpp"
#include "objects/quest_objects.hpp"
#include "objects/set_piece_objects.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_attributes.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "world/item_creation_services.hpp"
#include "world/quest_data.hpp"
#include "world/text_ids.hpp"

namespace morvellian {

namespace {

constexpr int MaxFloorItems = 127;
constexpr int ItemBloodStone = 21;
constexpr int ItemBanner = 12;
constexpr int ItemMushroom = 17;
constexpr int ItemStaffOfSummoning = 33;
constexpr int UniqueArmourOfValor = 7;
constexpr int UniqueOptic = 3;

ItemCreationServices &Items()
{
	return GetItemCreationServices();
}

// Quest operations ask this before they change anything, so with 127 items on the floor the object
// stays usable and its item is not lost.
bool FloorIsFull()
{
	return Items().FloorItemCount() >= MaxFloorItems;
}

void SendQuest(QuestId quest)
{
	GetLevelServices().SendQuestCommand(true, quest);
}

// The set piece's corner is doubled to get from its coarse grid to tiles, then the offset is
// added. With the corner at (10, 12), offset (25, 33) gives tile (45, 57).
Point SetPieceTile(int dx, int dy)
{
	return { 2 * SetPieceRect.x + dx, 2 * SetPieceRect.y + dy };
}

/// Where a quest item drops next to the object: the nearest tile that takes an item, else the object's.
Point DropTileNear(const DungeonObject &object)
{
	return Items().FindItemDropTileNear(object.position).value_or(object.position);
}

void ChangeRegionOf(const DungeonObject &object)
{
	ChangeMapRegion(object.param1, object.param2, object.param3, object.param4);
}

// Gives the book's region the fixed id 9 by lending that value to the global counter during the
// call. The old counter must be put back, or later regions would be numbered on from 9.
void MarkRegionNine(const DungeonObject &book)
{
	const uint8_t counter = NextTransparencyId;
	NextTransparencyId = 9;
	// The call takes a corner and a size, while the book stores two corners: 4, 6, 9, 11 becomes
	// corner (4, 6) with width 5 and height 5.
	AssignRegionRectFromMegaTiles({ static_cast<uint8_t>(book.param1), static_cast<uint8_t>(book.param2),
	    static_cast<uint8_t>(book.param3 - book.param1), static_cast<uint8_t>(book.param4 - book.param2) });
	NextTransparencyId = counter;
}

// A name that does not parse gives `TextNone` and not an error.
int16_t TextIdOf(std::string_view name)
{
	return ParseTextId(name).value_or(TextNone);
}

int16_t BoneChamberText()
{
	const Player *local = LocalPlayer();
	// Chosen by this machine's hero, not by whoever opened the book; without a local player class
	// 0 is assumed, which takes the default text.
	switch (local != nullptr ? local->_pClass : 0) {
	case 1:
	case 4: return TextIdOf("TEXT_RBONER");
	case 2: return TextIdOf("TEXT_MBONER");
	case 3: return TextIdOf("TEXT_HBONER");
	default: return TextIdOf("TEXT_BONER");
	}
}

void OperateBoneChamberBook(DungeonObject &book, bool local)
{
	if (book.selectionRegion == 0 || QuestTextActive())
		return;
	// `param6` is the opened frame, so the map changes on the first reading only. The test has to
	// come before the frame is set below. The region is not cleared, and the book can be read
	// again.
	if (static_cast<uint32_t>(book.param6) != book.frame) {
		ChangeMapRegionQuietly(book.param1, book.param2, book.param3, book.param4);
		ReapplyAllObjectStates();
	}
	book.frame = static_cast<uint32_t>(book.param6);
	Quest &chamber = Quests[Q_SCHAMB];
	if (chamber.state == QuestInit) {
		chamber.state = QuestActive;
		chamber.logged = true;
	}
	const int16_t text = BoneChamberText();
	// Everything above runs for another hero's operation too; the text box, the quest message and
	// the sending belong to the reader's own machine.
	if (!local)
		return;
	chamber.message = text;
	SendQuest(Q_SCHAMB);
	SendObjectCommand(CmdOperateObject, book);
	StartQuestTextBox(text);
}

void OperateBetrayerStand(DungeonObject &stand)
{
	// The checks come before any change, so a full floor or an open text leaves the stand ready
	// for another try.
	if (FloorIsFull() || stand.selectionRegion == 0 || QuestTextActive())
		return;
	stand.frame += 1;
	stand.selectionRegion = 0;
	Items().SpawnQuestItemAt(ItemStaffOfSummoning, DropTileNear(stand), 0, true);
	SendObjectCommand(CmdOperateObject, stand);
}

/// Life or mana one point up to its maximum; false (with the sound alone) when it is full.
bool Refill(int32_t &current, int32_t &base, int32_t maximum, int32_t baseMaximum)
{
	// At the maximum nothing changes, the base value included, and the caller learns that the
	// fountain had no effect.
	if (current >= maximum)
		return false;
	// 64 units make one point. From 1000 with a maximum of 1040 the result is 1040, not 1064; the
	// base value is capped by its own maximum.
	current = std::min(current + 64, maximum);
	base = std::min(base + 64, baseMaximum);
	return true;
}

} // namespace

void RouteObjectOperation(Player &player, DungeonObject &object, OperationArrival arrival)
{
	const bool local = IsLocalPlayer(player);
	const bool fromReport = arrival == OperationArrival::PeersReport;
	// Only the hero's own peer reports what it did; a report applied here is never sent on.
	const bool send = local && !fromReport;
	// What changes only one peer's world: the hero's own on the hero's operation, every other on its report.
	const bool actingPeer = local != fromReport;
	// `actingPeer` keeps one-time changes from happening twice. When another hero's operation runs
	// here in lockstep it is false and those cases are skipped; when that hero's report arrives it
	// is true and they run.
	switch (object.type) {
	case OBJ_LEVER:
	case OBJ_SWITCHSKL:
	case OBJ_L5LEVER: OperateLever(object, local); break;
	case OBJ_BOOK2L:
		if (actingPeer)
			OperateAncientBook(player, object, send);
		break;
	case OBJ_BOOK2R:
		if (!fromReport)
			OperateBoneChamberBook(object, local);
		break;
	case OBJ_CHEST1:
	case OBJ_CHEST2:
	case OBJ_CHEST3:
	case OBJ_TCHEST1:
	case OBJ_TCHEST2:
	case OBJ_TCHEST3: OperateChest(player, object, send); break;
	case OBJ_SARC:
	case OBJ_L5SARC: OperateSarcophagus(object, local, send); break;
	case OBJ_FLAMELVR:
		if (!fromReport)
			OperateFlameLever(object);
		break;
	case OBJ_BLINDBOOK:
	case OBJ_BLOODBOOK:
	case OBJ_STEELTOME:
		if (!actingPeer)
			break;
		// A report only brings the frame and the map up to date. The quest step, the items and the
		// text came from the reader's machine through `OperateBookLever`.
		if (fromReport) {
			object.frame = static_cast<uint32_t>(object.param6);
			ApplyBookMapChange(object);
		} else {
			OperateBookLever(object);
		}
		break;
	case OBJ_SHRINEL:
	case OBJ_SHRINER: OperateShrine(player, object, 51); break;
	case OBJ_SKELBOOK:
	case OBJ_BOOKSTAND: OperateSkeletonBook(object, local, send); break;
	case OBJ_BOOKCASEL:
	case OBJ_BOOKCASER: OperateBookcase(object, local, send); break;
	case OBJ_DECAP: OperateDecapitatedBody(object, local, send); break;
	case OBJ_ARMORSTAND:
	case OBJ_WARARMOR: OperateArmorStand(object, local, send); break;
	case OBJ_GOATSHRINE: OperateGoatShrine(player, object); break;
	case OBJ_CAULDRON: OperateCauldron(player, object); break;
	case OBJ_BLOODFTN:
	case OBJ_PURIFYINGFTN:
		// These fountains change nothing but the drinker's life or mana and are never used up, so
		// a report has nothing to apply. The next two are used up, and their report must run.
		if (!fromReport)
			OperateFountain(player, object);
		break;
	case OBJ_MURKYFTN:
	case OBJ_TEARFTN: OperateFountain(player, object); break;
	case OBJ_STORYBOOK:
	case OBJ_L5BOOKS:
		if (local)
			OperateStoryBook(object);
		break;
	case OBJ_PEDESTAL:
		if (actingPeer)
			OperatePedestal(player, object, send);
		break;
	case OBJ_WARWEAP:
	case OBJ_WEAPONRACK: OperateWeaponRack(object, local, send); break;
	case OBJ_MUSHPATCH: OperateMushroomPatch(player, object); break;
	case OBJ_LAZSTAND:
		if (!actingPeer)
			break;
		// The staff is dropped by the hero's peer alone; on a report the stand is just put into
		// its emptied state, and only if it was still full.
		if (!fromReport) {
			OperateBetrayerStand(object);
		} else if (object.selectionRegion != 0) {
			object.frame += 1;
			object.selectionRegion = 0;
			object.animated = false;
		}
		break;
	case OBJ_SLAINHERO: OperateSlainHero(player, object, local); break;
	case OBJ_SIGNCHEST: OperateSignChest(player, object, local); break;
	default: break;
	}
}

void OperateObject(Player &player, DungeonObject &object)
{
	const bool local = IsLocalPlayer(player);
	if (object.isDoor) {
		// In a lockstep game every peer that runs the hero's operation moves the door on this tick; only the
		// hero's own peer reports it (for the level's delta, and to the peers elsewhere).
		if (local || IsLockstepNetGame())
			OperateDoor(object, local);
		return;
	}
	RouteObjectOperation(player, object, OperationArrival::HerosOperation);
}

void OperateAncientBook(Player &player, DungeonObject &book, bool send)
{
	if (book.selectionRegion == 0)
		return;
	const bool betrayerLevel = OnSetLevel && SetLevelId == SL_VILEBETRAYER;
	if (betrayerLevel) {
		Point target;
		// Only books at these two positions work on this level, each with its own landing tile.
		// Another position leaves before the book is marked used.
		if (book.position == Point { 26, 45 })
			target = { 27, 29 };
		else if (book.position == Point { 45, 46 })
			target = { 43, 29 };
		else
			return;
		// The magic circle in front of the book: without it the book does nothing more.
		DungeonObject *circle = FindObjectAtTile({ book.position.x, book.position.y + 1 }, true);
		if (circle == nullptr)
			return;
		// The hero must stand on the circle, but only the reporting peer tests it. A report is
		// accepted as it is, without comparing where this machine has the hero.
		if (send && circle->position != TileOf(player))
			return;
		circle->param6 = 4;
		// The circle at (35, 36) counts the books read in `param5`, one step for each.
		if (DungeonObject *centre = FindObjectAtTile({ 35, 36 }, true); centre != nullptr)
			++centre->param5;
		SpawnMissile(TileOf(player), target, 0, MissileID::Phasing, TargetKind::Both, PlayerIndexOf(player), 0, 0);
	}
	book.frame += 1;
	book.selectionRegion = 0;
	if (send)
		SendObjectCommand(CmdOperateObject, book);
	if (OnSetLevel && SetLevelId == SL_BONECHAMB) {
		if (send) {
			constexpr int Guardian = static_cast<int>(SpellID::Guardian);
			// The spell level stops at 15: 14 becomes 15 and is sent, 15 stays and nothing is
			// sent.
			if (player._pSpellLevels[Guardian] + 1 <= 15) {
				++player._pSpellLevels[Guardian];
				GetMultiplayerServices().SendParam2Command(false, CmdSpellLevel, Guardian, player._pSpellLevels[Guardian]);
			}
			// Runs after the rise, so that requirements in the pack are worked out with the new
			// spell level.
			for (Item *item : CollectPlayerPackItems(player))
				RefreshItemRequirements(*item, player);
			Quests[Q_SCHAMB].state = QuestDone;
			SendQuest(Q_SCHAMB);
		}
		// Sound, message and missile are outside the `send` block and so happen on a report as
		// well.
		PlayAt(6, book);
		QueueGameMessage(43, GameMessageDuration);
		SpawnMissile(TileOf(player), { book.position.x - 2, book.position.y - 4 }, player._pDir, MissileID::Guardian, TargetKind::Monsters,
		    PlayerIndexOf(player), 0, 0);
	}
	if (betrayerLevel) {
		ChangeRegionOf(book);
		ReapplyAllObjectStates();
	}
}

void OperateBookLever(DungeonObject &book)
{
	if (FloorIsFull() || book.selectionRegion == 0 || QuestTextActive())
		return;
	// Starts a quest once and tells whether this call did it. A second reading finds `progress1`
	// at 1 and returns false, which is what keeps the blood book from dropping another stone.
	const auto activate = [](QuestId quest) {
		Quest &record = Quests[quest];
		if (record.progress1 != 0)
			return false;
		record.state = QuestActive;
		record.logged = true;
		record.progress1 = 1;
		SendQuest(quest);
		return true;
	};
	if (book.type == OBJ_BLINDBOOK)
		activate(Q_BLIND);
	else if (book.type == OBJ_BLOODBOOK && activate(Q_BLOOD))
		Items().SpawnQuestItemAt(ItemBloodStone, SetPieceTile(25, 33), 0, true);
	else if (book.type == OBJ_STEELTOME)
		activate(Q_WARLORD);
	// Later readings find the frame already at `param6` and skip this, so the blind book's unique
	// item drops once. The blood book is left out because its map changes through the pedestal.
	if (static_cast<uint32_t>(book.param6) != book.frame) {
		if (book.type != OBJ_BLOODBOOK)
			ChangeRegionOf(book);
		if (book.type == OBJ_BLINDBOOK) {
			Items().SpawnUniqueItemAt(UniqueOptic, SetPieceTile(21, 21), std::nullopt, true, false);
			MarkRegionNine(book);
		}
	}
	book.frame = static_cast<uint32_t>(book.param6);
	StartQuestTextBox(book.param8);
	SendObjectCommand(CmdOperateObject, book);
}

void OperateStoryBook(DungeonObject &book)
{
	if (book.selectionRegion == 0 || QuestTextActive())
		return;
	book.frame = static_cast<uint32_t>(book.param4);
	PlayAt(45, book);
	Quest &darazo = Quests[Q_DARAZO];
	if (book.param7 != 0 && CurrentLevel == 24 && !OnSetLevel) {
		if (DarazoDoorOpen == 0 && darazo.state != QuestDone) {
			// Books 6, 7 and 8 must be read in that order. 6 then 7 moves the step to 1 and 2, and
			// 8 asks for the room to open. Reading 8 straight after 6 sets the step to 0, and book
			// 6 restarts it at 1 from any point.
			switch (book.param7) {
			case 6: CryptBookStep = 1; break;
			case 7: CryptBookStep = CryptBookStep == 1 ? 2 : 0; break;
			case 8:
				if (CryptBookStep == 2) {
					GetMultiplayerServices().SendNetCommand(true, CmdOpenDarazoRoom);
					// The final book leaves here, after its frame and sound but before its text
					// box and operate command.
					return;
				}
				CryptBookStep = 0;
				break;
			default: break;
			}
		}
	} else if (CurrentLevelType == DTYPE_CRYPT && darazo.state != QuestDone) {
		darazo.state = QuestActive;
		darazo.logged = true;
		darazo.message = static_cast<int16_t>(book.param2);
		SendQuest(Q_DARAZO);
	}
	StartQuestTextBox(static_cast<int16_t>(book.param2));
	SendObjectCommand(CmdOperateObject, book);
}

bool OperateFountain(Player &player, DungeonObject &fountain)
{
	const bool local = IsLocalPlayer(player);
	bool used = false;
	switch (fountain.type) {
	case OBJ_BLOODFTN:
		if (!local)
			return false;
		// The sound comes before the refill, so it plays even when life is already full.
		PlayAt(80, fountain);
		used = Refill(player._pHitPoints, player._pHPBase, player._pMaxHP, player._pMaxHPBase);
		break;
	case OBJ_PURIFYINGFTN:
		if (!local)
			return false;
		PlayAt(80, fountain);
		used = Refill(player._pMana, player._pManaBase, player._pMaxMana, player._pMaxManaBase);
		break;
	case OBJ_MURKYFTN:
		if (fountain.selectionRegion == 0)
			return false;
		PlayAt(80, fountain);
		fountain.selectionRegion = 0;
		// Outside the `local` test on purpose of the flow: each peer that runs this casts the
		// effect for the drinking hero, while only the hero's own peer sends the command.
		SpawnMissile(TileOf(player), TileOf(player), player._pDir, MissileID::Infravision, TargetKind::Monsters, PlayerIndexOf(player), 0,
		    2 * CurrentLevelType);
		if (local)
			SendObjectCommand(CmdOperateObject, fountain);
		used = true;
		break;
	case OBJ_TEARFTN: {
		if (fountain.selectionRegion == 0)
			return false;
		PlayAt(80, fountain);
		fountain.selectionRegion = 0;
		used = true;
		if (!local)
			break;
		// The 12 outcomes are 4 attributes to lower times 3 others to raise. For 7, `lowered` is 2
		// and `d` is 1, so attribute 1 rises; for 8, `d` is 2 and is moved past the lowered one to
		// 3. The two can never be the same. Using the seed directly leaves the game generator
		// untouched.
		const int r = static_cast<int>((fountain.seed >> 16) % 12);
		const int lowered = r / 3;
		const int d = r - 3 * lowered;
		const int raised = d < lowered ? d : d + 1;
		ModifyPlayerAttribute(player, static_cast<CharacterAttribute>(lowered), -1);
		ModifyPlayerAttribute(player, static_cast<CharacterAttribute>(raised), 1);
		// After both attribute changes, so derived values are computed once from the final
		// numbers.
		ComputePlayerItemValues(player, true);
		SendObjectCommand(CmdOperateObject, fountain);
		break;
	}
	default: return false;
	}
	if (local)
		GetMenuServices().RedrawEverything();
	return used;
}

void OperatePedestal(Player &player, DungeonObject &pedestal, bool send)
{
	if (FloorIsFull() || pedestal.param6 == 3)
		return;
	// Taking the stone is both the test and the payment, so it has to follow the checks above;
	// otherwise a full floor would cost the player a stone.
	if (!TakeInventoryItemWithId(player, ItemBloodStone))
		return;
	if (send)
		SendObjectCommand(CmdOperateObject, pedestal);
	if (MultiplayerFlag) {
		// The count of placed stones is kept in the quest, from which `RestoreOperatedObject`
		// rebuilds the pedestal.
		++Quests[Q_BLOOD].progress2;
		SendQuest(Q_BLOOD);
	}
	pedestal.frame += 1;
	pedestal.param6 += 1;
	const int sx = SetPieceRect.x;
	const int sy = SetPieceRect.y;
	// Each stone opens one part, and the first two stages drop the stone for the next. With the
	// set piece at (10, 12), stage 1 changes (10, 15) to (12, 19) and drops a stone on tile (39,
	// 50). Stage 3 opens the pedestal's own region and ends its use.
	switch (pedestal.param6) {
	case 1:
		PlayAt(90, pedestal);
		ChangeMapRegion(sx, sy + 3, sx + 2, sy + 7);
		Items().SpawnQuestItemAt(ItemBloodStone, SetPieceTile(19, 26), 0, true);
		break;
	case 2:
		PlayAt(90, pedestal);
		ChangeMapRegion(sx + 6, sy + 3, sx + SetPieceRect.w, sy + 7);
		Items().SpawnQuestItemAt(ItemBloodStone, SetPieceTile(31, 26), 0, true);
		break;
	case 3:
		PlayAt(67, pedestal);
		ChangeRegionOf(pedestal);
		LoadSetPieceObjects("levels\\l2data\\blood2.dun", { static_cast<uint8_t>(2 * sx + 16), static_cast<uint8_t>(2 * sy + 16) }, {}, 0);
		Items().SpawnUniqueItemAt(UniqueArmourOfValor, SetPieceTile(25, 19), std::nullopt, true, false);
		pedestal.selectionRegion = 0;
		break;
	default: break;
	}
}

void OperateSignChest(Player &player, DungeonObject &chest, bool send)
{
	if (FloorIsFull())
		return;
	// The chest opens only at quest step 2. At other steps it stays shut and the hero who tried it
	// just speaks.
	if (Quests[Q_LTBANNER].progress1 == 2) {
		if (chest.selectionRegion == 0)
			return;
		chest.frame += 2;
		chest.selectionRegion = 0;
		PlayAt(9, chest);
		if (send) {
			Items().SpawnQuestItemAt(ItemBanner, DropTileNear(chest), 0, true);
			SendObjectCommand(CmdOperateObject, chest, true);
		}
	} else if (send) {
		GetMissileServices().PlayerSpeak(player, 23);
	}
}

void OperateMushroomPatch(Player &player, DungeonObject &patch)
{
	if (FloorIsFull())
		return;
	const bool local = IsLocalPlayer(player);
	Quest &mushroom = Quests[Q_MUSHROOM];
	if (mushroom.state == QuestActive) {
		if (patch.selectionRegion == 0)
			return;
		patch.frame += 1;
		patch.selectionRegion = 0;
		PlayAt(9, patch);
		// Other machines stop with the patch emptied; the mushroom and the quest step come from
		// the picker's machine.
		if (!local)
			return;
		Items().SpawnQuestItemAt(ItemMushroom, DropTileNear(patch), 0, true);
		// Set before the quest is sent. The same value 3 later tells `RestoreOperatedObject` that
		// the patch was picked.
		mushroom.progress1 = 3;
		SendQuest(Q_MUSHROOM);
		SendObjectCommand(CmdOperateObject, patch);
	} else if (local) {
		GetMissileServices().PlayerSpeak(player, 12);
	}
}

void ApplyStoredObjectChange(DungeonObject &object, uint8_t command)
{
	switch (command) {
	case CmdOpenDoor:
	case CmdOperateObject: RestoreOperatedObject(object); break;
	// A stored closing touches only the trap mark and leaves the door's frame and pieces alone.
	case CmdCloseDoor: object.trapped = false; break;
	case CmdBreakObject: RestoreBrokenObject(object); break;
	default: break;
	}
}

void RestoreOperatedObject(DungeonObject &object)
{
	if (object.isDoor) {
		object.frame += 2;
		SetDoorOpenPieces(object);
		return;
	}
	// Remembered before any change: the cases below advance the frame only for an object not yet
	// used, so a second restore does not move it again.
	const bool selectable = object.selectionRegion != 0;
	bool settle = false;
	switch (object.type) {
	case OBJ_LEVER:
	case OBJ_BOOK2L:
	case OBJ_SWITCHSKL:
	case OBJ_L5LEVER: PullLever(object); return;
	case OBJ_BOOK2R:
	case OBJ_BLINDBOOK:
	case OBJ_BLOODBOOK:
	case OBJ_STEELTOME:
		object.frame = static_cast<uint32_t>(object.param6);
		ApplyBookMapChange(object);
		return;
	case OBJ_PEDESTAL:
		// The stored stone count is added to both fields. A fresh pedestal with 2 stones comes
		// back with `param6` 2 and stays usable; with 3 it is closed.
		object.frame += Quests[Q_BLOOD].progress2;
		object.param6 += Quests[Q_BLOOD].progress2;
		ApplyPedestalState(object);
		if (object.param6 >= 3)
			object.selectionRegion = 0;
		return;
	case OBJ_STORYBOOK:
	case OBJ_L5BOOKS: object.frame = static_cast<uint32_t>(object.param4); return;
	case OBJ_SARC:
	case OBJ_SHRINEL:
	case OBJ_SHRINER:
	case OBJ_GOATSHRINE:
	case OBJ_L5SARC:
		if (selectable)
			object.frame = object.animLen;
		settle = true;
		break;
	case OBJ_BOOKCASEL:
	case OBJ_BOOKCASER:
		if (selectable)
			object.frame -= 2;
		settle = true;
		break;
	case OBJ_DECAP:
	case OBJ_MURKYFTN:
	case OBJ_TEARFTN:
	case OBJ_SLAINHERO: settle = true; break;
	case OBJ_CAULDRON:
		if (selectable)
			object.frame = 3;
		settle = true;
		break;
	case OBJ_MUSHPATCH:
		// Below step 3 the patch was not picked, so it stays selectable in spite of the stored
		// command.
		if (Quests[Q_MUSHROOM].progress1 < 3)
			return;
		if (selectable)
			object.frame += 1;
		settle = true;
		break;
	case OBJ_ARMORSTAND:
	case OBJ_WARARMOR:
	case OBJ_WARWEAP:
	case OBJ_WEAPONRACK:
	case OBJ_LAZSTAND:
		if (selectable)
			object.frame += 1;
		settle = true;
		break;
	case OBJ_SIGNCHEST:
		// Likewise the chest stays shut until the banner quest has reached step 2.
		if (Quests[Q_LTBANNER].progress1 < 2)
			return;
		if (selectable)
			object.frame += 2;
		settle = true;
		break;
	case OBJ_CHEST1:
	case OBJ_CHEST2:
	case OBJ_CHEST3:
	case OBJ_TCHEST1:
	case OBJ_TCHEST2:
	case OBJ_TCHEST3:
	case OBJ_SKELBOOK:
	case OBJ_BOOKSTAND:
		if (selectable)
			object.frame += 2;
		settle = true;
		break;
	default: return;
	}
	if (settle && selectable) {
		object.animated = false;
		object.selectionRegion = 0;
	}
}

void RestoreBrokenObject(DungeonObject &object)
{
	// Only a whole, selectable object is restored, which makes a repeated call harmless to the
	// frame and the map.
	if (object.breakState != 1 || object.selectionRegion == 0)
		return;
	object.animated = false;
	object.missilesPass = true;
	object.selectionRegion = 0;
	object.breakState = -1;
	object.drawFirst = true;
	// Goes straight to the last frame of the breaking animation, and a barrel's contents or blast
	// are not repeated.
	object.frame = object.animLen;
	switch (object.type) {
	case OBJ_BARREL:
	case OBJ_BARRELEX:
	case OBJ_POD:
	case OBJ_PODEX:
	case OBJ_URN:
	case OBJ_URNEX: object.solid = false; break;
	case OBJ_CRUX1:
	case OBJ_CRUX2:
	case OBJ_CRUX3:
		// `breakState` is already -1 here, so this cross is counted. Whichever cross of the group
		// is restored last opens the region, in any order.
		if (AllCrossesBroken(object.param7))
			ChangeRegionOf(object);
		break;
	default: break;
	}
}

} // namespace morvellian
