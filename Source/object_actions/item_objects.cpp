/*
 * Opens, breaks and springs the objects that hold items or danger, from chests and barrels to wall
 * traps. An operation that uses an object up returns at once when `selectionRegion` is 0 and
 * clears that field on success, so the contents come out a single time. The object's seed goes
 * into the shared game generator before the first item or draw, which makes the order of draws and
 * spawns part of what machines must agree on. `sendItem` is only handed on to the item services;
 * the object's own command is sent separately, for the local player or when `send` is set.
 */
#include "object_actions/object_actions.hpp"

#include <fmt/format.h>

#include "engine/random.hpp"
#include "engine/movement_geometry.hpp"
#include "items/item_data.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "missiles/missile.hpp"
#include "missiles/missile_hits.hpp"
#include "missiles/missile_services.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_ai_services.hpp"
#include "monsters/monster_movement.hpp"
#include "object_actions/action_support.hpp"
#include "objects/map_changes.hpp"
#include "objects/object_names.hpp"
#include "objects/object_state.hpp"
#include "objects/shrines.hpp"
#include "panels/panel_state.hpp"
#include "players/class_data.hpp"
#include "players/player_map.hpp"
#include "text/translate.hpp"
#include "world/item_creation_services.hpp"
#include "world/missile_data.hpp"
#include "world/quest_data.hpp"

namespace morvellian {

namespace {

// Bit tested in a class's `classFlags`; the info text names a trap only to a local hero whose
// class carries it.
constexpr uint8_t TrapSenseFlag = 0x10;

ItemCreationServices &Items()
{
	return GetItemCreationServices();
}

/// Unusable from now on, with the object's seed installed for the items it creates.
void CommonStart(DungeonObject &object)
{
	// Clearing the region is what makes a second operation return early. Callers must run this
	// before their first draw or spawn, or the items would come from whatever state the generator
	// had.
	object.selectionRegion = 0;
	SetGameRandomSeed(object.seed);
}

bool IsTrappedChestKind(int type)
{
	return type == OBJ_TCHEST1 || type == OBJ_TCHEST2 || type == OBJ_TCHEST3;
}

// Maps a chest's `param4` to its trap; 0 and values outside 1 to 5 fall back to the plain arrow.
MissileID ChestTrapMissile(int kind)
{
	switch (kind) {
	case 1: return MissileID::FireArrow;
	case 2: return MissileID::Nova;
	case 3: return MissileID::RingOfFire;
	case 4: return MissileID::StealPotions;
	case 5: return MissileID::StealMana;
	default: return MissileID::Arrow;
	}
}

bool IsPlainBarrel(int type)
{
	return type == OBJ_BARREL || type == OBJ_POD || type == OBJ_URN;
}

bool IsExplodingBarrel(int type)
{
	return type == OBJ_BARRELEX || type == OBJ_PODEX || type == OBJ_URNEX;
}

bool IsCross(int type)
{
	return type == OBJ_CRUX1 || type == OBJ_CRUX2 || type == OBJ_CRUX3;
}

// Stored monster numbers outside 0 to `MaxMonsters` - 1 are ignored here, so the array is not
// indexed with them.
void RaiseHiddenSkeleton(int monster, Point tile)
{
	if (monster >= 0 && monster < MaxMonsters)
		SpawnMonsterBeside(Monsters[static_cast<std::size_t>(monster)], tile);
}

} // namespace

void OperateChest(Player &player, DungeonObject &chest, bool sendItem)
{
	if (chest.selectionRegion == 0)
		return;
	PlayAt(9, chest);
	chest.frame += 2;
	CommonStart(chest);
	// `param1` is the number of items. On a set level they are all random items; elsewhere a
	// nonzero `param2` gives random items and 0 gives useful ones. With `param1` 2 and `param2` 0
	// on an ordinary level, two useful items drop.
	for (int i = 0; i < chest.param1; ++i) {
		if (OnSetLevel)
			Items().SpawnRandomItemAt(chest.position, true, sendItem);
		else if (chest.param2 != 0)
			Items().SpawnRandomItemAt(chest.position, false, sendItem);
		else
			Items().SpawnUsefulItemAt(chest.position, sendItem);
	}
	// Both the kind and the `trapped` mark are needed: a trap chest whose mark was cleared opens
	// quietly. The missile aims at the tile where the opening hero stands.
	if (IsTrappedChestKind(chest.type) && chest.trapped) {
		const Point target = TileOf(player);
		const int direction = GetDirection(chest.position.x, chest.position.y, target.x, target.y);
		SpawnMissile(chest.position, target, direction, ChestTrapMissile(chest.param4), TargetKind::Players, -1, 0, 0);
		PlayAt(57, chest);
		// Also takes the "Trapped" label off the chest, since the info text reads the same mark.
		chest.trapped = false;
	}
	if (IsLocalPlayer(player))
		SendObjectCommand(CmdOperateObject, chest);
}

void OperateSarcophagus(DungeonObject &sarcophagus, bool send, bool sendItem)
{
	if (sarcophagus.selectionRegion == 0)
		return;
	PlayAt(54, sarcophagus);
	CommonStart(sarcophagus);
	sarcophagus.animated = true;
	sarcophagus.animDelay = 3;
	// `param1` decides the content: 0 to 2 gives an item, 3 to 7 nothing, and 8 or more raises the
	// monster numbered in `param2`, unless that is negative. So 5 opens an empty sarcophagus,
	// while 9 with `param2` 4 raises monster 4.
	if (sarcophagus.param1 <= 2)
		Items().SpawnRandomItemAt(sarcophagus.position, false, sendItem);
	if (sarcophagus.param1 >= 8 && sarcophagus.param2 >= 0)
		RaiseHiddenSkeleton(sarcophagus.param2, sarcophagus.position);
	if (send)
		SendObjectCommand(CmdOperateObject, sarcophagus);
}

void BreakBarrel(Player &player, DungeonObject &barrel, bool forced, bool sendItem)
{
	// Every lockstep peer runs the striker's blow and breaks the barrel on its tick; elsewhere another
	// player's blow breaks it here only through the report of the striker's machine (forced).
	if (barrel.selectionRegion == 0 || (!forced && !IsLocalPlayer(player) && !IsLockstepNetGame()))
		return;
	// The broken state is complete before anything explodes. The blast below covers the barrel's
	// own tile and can recurse into neighbours that look back at this one, and `breakState` -1
	// with region 0 ends that.
	barrel.animated = true;
	barrel.frame = 1;
	barrel.animDelay = 1;
	barrel.solid = false;
	barrel.missilesPass = true;
	barrel.selectionRegion = 0;
	barrel.drawFirst = true;
	barrel.breakState = -1;
	if (IsPlainBarrel(barrel.type)) {
		PlayAt(barrel.type == OBJ_URN ? 809 : barrel.type == OBJ_POD ? 807
		                                                             : 8,
		    barrel);
		// The seed is installed directly, as the region was already cleared above.
		SetGameRandomSeed(barrel.seed);
		// `param2` works like a die: 0 and 1 drop an item, whose sort `param3` picks, 2 to 7 leave
		// nothing, and 8 or more raises the monster in `param4` when it is not negative.
		if (barrel.param2 <= 1) {
			if (barrel.param3 == 0)
				Items().SpawnUsefulItemAt(barrel.position, sendItem);
			else
				Items().SpawnRandomItemAt(barrel.position, false, sendItem);
		}
		if (barrel.param2 >= 8 && barrel.param4 >= 0)
			RaiseHiddenSkeleton(barrel.param4, barrel.position);
	} else {
		PlayAt(barrel.type == OBJ_URNEX ? 808 : barrel.type == OBJ_PODEX ? 806
		                                                                 : 7,
		    barrel);
		const DamageType type = GetMissileData(MissileID::Firebolt).damageType();
		// The blast covers the 3 by 3 tiles around the barrel. For a barrel at (40, 50) that is x
		// 39 to 41 and y 49 to 51, with monster, player and object looked up separately on each
		// tile.
		for (int y = barrel.position.y - 1; y <= barrel.position.y + 1; ++y) {
			for (int x = barrel.position.x - 1; x <= barrel.position.x + 1; ++x) {
				if (Monster *monster = FindMonsterAtTile({ x, y }); monster != nullptr)
					OtherMissileHitMonster(*monster, 1, 4, 0, MissileID::Firebolt, type, false);
				if (Player *hit = FindPlayerAtTile({ x, y }); hit != nullptr) {
					bool blocked = false;
					MissileHitPlayer(*hit, nullptr, 0, 8, 16, MissileID::Firebolt, type, false, false, blocked);
				}
				DungeonObject *next = FindObjectAtTile({ x, y }, false);
				// Chained barrels break with `forced`, since the player did not strike them and
				// the guard at the top would otherwise turn down another player's chain. Each
				// barrel marks itself broken before its own search, so the chain ends even in a
				// closed ring.
				if (next != nullptr && IsExplodingBarrel(next->type) && next->breakState != -1)
					BreakBarrel(player, *next, true, sendItem);
			}
		}
	}
	if (IsLocalPlayer(player))
		SendObjectCommand(CmdBreakObject, barrel);
}

// Barrels go in unforced, which leaves `BreakBarrel` to decide whether this peer may act on the
// striker's blow.
void BreakObject(Player &player, DungeonObject &object)
{
	if (IsCross(object.type))
		BreakCross(object);
	else if (IsPlainBarrel(object.type) || IsExplodingBarrel(object.type))
		BreakBarrel(player, object, false, IsLocalPlayer(player));
}

void BreakCross(DungeonObject &cross, bool send)
{
	if (!IsCross(cross.type) || cross.selectionRegion == 0)
		return;
	cross.animated = true;
	cross.frame = 1;
	cross.animDelay = 1;
	// Unlike a barrel, a broken cross still blocks walking and only lets missiles through.
	cross.solid = true;
	cross.missilesPass = true;
	cross.breakState = -1;
	cross.selectionRegion = 0;
	if (send)
		SendObjectCommand(CmdBreakObject, cross);
	// Must follow the change of `breakState`, so that this cross counts as broken too. Of three
	// crosses sharing a `param7`, the first two only fall and the third opens the region in
	// `param1` to `param4`.
	if (AllCrossesBroken(cross.param7)) {
		PlayAt(50, cross);
		ChangeMapRegion(cross.param1, cross.param2, cross.param3, cross.param4);
	}
}

void FireWallTrap(DungeonObject &trap)
{
	if (!RefreshTrapState(trap))
		return;
	const Point guardedTile { trap.param1, trap.param2 };
	Point target = guardedTile;
	constexpr Point Offsets[] = { { 1, 1 }, { 0, 1 }, { -1, 1 }, { 1, 0 }, { 0, 0 }, { -1, 0 }, { 1, -1 }, { 0, -1 }, { -1, -1 } };
	// The first occupied tile in this order wins, and the guarded tile itself comes fifth. With it
	// at (20, 30) and heroes on (20, 30) and (21, 30), the trap aims at (21, 30). With nobody
	// near, the missile flies at the guarded tile.
	for (const Point offset : Offsets) {
		const Point tile { guardedTile.x + offset.x, guardedTile.y + offset.y };
		// The bounds test must stay first: a guarded tile at the map's edge gives neighbours
		// outside `PlayerMap`.
		if (InWorldGrid(tile.x, tile.y) && PlayerMap[tile.x][tile.y] != 0) {
			target = tile;
			break;
		}
	}
	const int direction = GetDirection(trap.position.x, trap.position.y, target.x, target.y);
	SpawnMissile(trap.position, target, direction, static_cast<MissileID>(trap.param3), TargetKind::Players, -1, 0, 0);
	PlaySfxAtPosition(57, guardedTile, true);
}

void UpdateObjectInfoText(const DungeonObject &object)
{
	HoverInfoText.text = std::string(GetObjectName(object).str());
	HoverInfoText.colour = UiFlags::ColorWhite;
	const Player *local = LocalPlayer();
	// The class number is checked against the class count before its attributes are fetched.
	if (local != nullptr && object.trapped && local->_pClass < GetNumPlayerClasses() && (GetClassAttributes(local->_pClass).classFlags & TrapSenseFlag) != 0) {
		HoverInfoText.text = fmt::format(fmt::runtime(TranslateText("Trapped {:s}")), HoverInfoText.text);
		HoverInfoText.colour = UiFlags::ColorRed;
	}
	// Wraps the text as it now stands, so an object that meets both conditions reads "Trapped",
	// its name, then "(disabled)".
	if (IsBlockedCripplingShrine(object)) {
		HoverInfoText.text = fmt::format(fmt::runtime(TranslateText("{:s} (disabled)")), HoverInfoText.text);
		HoverInfoText.colour = UiFlags::ColorRed;
	}
}

void OperateDecapitatedBody(DungeonObject &body, bool send, bool sendItem)
{
	if (body.selectionRegion == 0)
		return;
	CommonStart(body);
	Items().SpawnRandomItemAt(body.position, false, sendItem);
	if (send)
		SendObjectCommand(CmdOperateObject, body);
}

void OperateArmorStand(DungeonObject &stand, bool send, bool sendItem)
{
	if (stand.selectionRegion == 0)
		return;
	stand.frame += 1;
	CommonStart(stand);
	// Drawn at every level though only levels 6 to 9 use it. Moving it into that branch would
	// shift the generator, and the same seed would make other items elsewhere.
	const bool g = GameRandomOneIn(2);
	const int level = CurrentLevel;
	constexpr int LightArmor = 6;
	constexpr int MediumArmor = 8;
	constexpr int HeavyArmor = 9;
	// The level picks the armour: up to 5 light, 6 to 9 medium, 10 to 12 heavy, and deeper heavy
	// with the flag set. On level 7 a true draw passes false for the flag.
	if (level <= 5)
		Items().SpawnRandomItemOfType(stand.position, true, LightArmor, 0, sendItem);
	else if (level <= 9)
		Items().SpawnRandomItemOfType(stand.position, !g, MediumArmor, 0, sendItem);
	else if (level <= 12)
		Items().SpawnRandomItemOfType(stand.position, false, HeavyArmor, 0, sendItem);
	else
		Items().SpawnRandomItemOfType(stand.position, true, HeavyArmor, 0, sendItem);
	if (send)
		SendObjectCommand(CmdOperateObject, stand);
}

void OperateSkeletonBook(DungeonObject &book, bool send, bool sendItem)
{
	if (book.selectionRegion == 0)
		return;
	PlayAt(45, book);
	book.frame += 2;
	CommonStart(book);
	constexpr int Misc = 0;
	constexpr int Scroll = 21;
	constexpr int Book = 24;
	// One time in five a book, otherwise a scroll. The draw comes after the seed is installed, so
	// every machine picks the same.
	Items().SpawnRandomItemOfType(book.position, false, Misc, GameRandomOneIn(5) ? Book : Scroll, sendItem);
	if (send)
		SendObjectCommand(CmdOperateObject, book);
}

void OperateBookcase(DungeonObject &bookcase, bool send, bool sendItem)
{
	if (bookcase.selectionRegion == 0)
		return;
	PlayAt(45, bookcase);
	// The used picture lies two frames back here, not forward; `RestoreOperatedObject` takes the
	// same step.
	bookcase.frame -= 2;
	CommonStart(bookcase);
	Items().SpawnRandomItemOfType(bookcase.position, false, 0, 24, sendItem);
	if (QuestAvailableHere(Q_DUVE)) {
		Monster &mad = Monsters[4];
		// The monster in slot 4 reacts only while it still stands waiting, alive and with its
		// identity matching; one that has already moved on is left alone.
		if (mad.mode == MonsterMode::Stand && mad.uniqueId == 2 && mad.alertTicks == 255 && mad.life > 0) {
			mad.talkText = 149;
			StartMonsterStand(mad, mad.facing);
			mad.goal = MonsterGoal::Attack;
			// The goal is set on each machine that runs this, the talk mode only with `send`. It
			// comes after `StartMonsterStand`, so that talking is the mode that remains.
			if (send)
				mad.mode = MonsterMode::Talk;
		}
	}
	if (send)
		SendObjectCommand(CmdOperateObject, bookcase);
}

void OperateSlainHero(Player &player, DungeonObject &hero, bool send)
{
	if (hero.selectionRegion == 0)
		return;
	CommonStart(hero);
	ItemCreationServices &items = Items();
	// The reward follows the class of the hero who operates the body, not the body itself. An
	// unlisted class gets nothing, yet the body is used up.
	switch (player._pClass) {
	case 0: items.SpawnMagicItemOfType(hero.position, 9, 153, send); break;
	case 1: items.SpawnMagicItemOfType(hero.position, 3, 119, send); break;
	case 2: items.SpawnSpellBookAt(hero.position, 3, send); break;
	case 3: items.SpawnMagicItemOfType(hero.position, 10, 124, send); break;
	case 4: items.SpawnMagicItemOfType(hero.position, 1, 57, send); break;
	case 5: items.SpawnMagicItemOfType(hero.position, 2, 101, send); break;
	default: break;
	}
	if (Player *local = LocalPlayer(); local != nullptr)
		GetMissileServices().PlayerSpeak(*local, 8);
	if (send)
		SendObjectCommand(CmdOperateObject, hero);
}

} // namespace morvellian
