/*
 * Checks companion orders, stores them in order records and turns Ctrl+clicks into them. A click
 * passes from IssueCompanionOrderAtCursor to SetCompanionOrder; in a solo game that calls
 * ApplyCompanionOrder on the slot's record, while in multiplayer it sends a request to the
 * hireling services, and ApplyHirelingOrder does the applying on a record kept by hireling id. The
 * installed hooks answer for the clock, pause state and keys, with a built-in answer for each
 * empty hook. ClickAddressee, OrderFlash and the order records are shared with the companion
 * panel, so changes here show up there.
 */
#include "companions/companion_orders.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <SDL.h>
#include <fmt/format.h>

#include "companions/companion_behaviour.hpp"
#include "companions/companion_hiring.hpp"
#include "companions/companion_searches.hpp"
#include "companions/hireling_services.hpp"
#include "engine/lifecycle.hpp"
#include "engine/gameplay_services.hpp"
#include "store_screen/store_screen.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_ai_services.hpp"
#include "monsters/monster_data.hpp"
#include "options/options.hpp"
#include "players/player_modes.hpp"
#include "text/translate.hpp"
#include "view/view_geometry.hpp"

namespace morvellian {

namespace {

// Highest tile coordinate a move order may name, inclusive: 111 is accepted and 112 refused.
constexpr int MapLimit = 111;
constexpr uint32_t ListeningIndicationMs = 950;
/// The store screens of the two companions' orders dialogs.

CompanionHooks hooks;
bool orderOverlayShown = false;
// Without this flag a listeningTime of 0 would read as a fresh indication during the clock's first
// 950 ms.
bool listeningRaised = false;
uint32_t listeningTime = 0;

// The size test also makes it valid to index slots 1 and 2, which ResetCompanionOrders relies on.
bool IsSoloPartyOfThree()
{
	return !MultiplayerFlag && PlayerTable.size() == 3;
}

bool IsPlayerIndex(int index)
{
	return index >= 0 && static_cast<size_t>(index) < PlayerTable.size();
}

std::string_view NameOf(const Player &player)
{
	return CompanionName(player);
}

void Say(std::string_view text)
{
	GetGameplayServices().AddPlayerMessageTimed(text, TextFlagColorWhitegold);
}

void ClearCastError(CompanionOrder &record)
{
	record.lastCastError = 0;
	record.castErrorShown = false;
	record.castErrorTime = 0;
}

// There is one flash for the whole party, so a new order replaces the flash of the one before. The
// tile is kept even when a monster is named, because the panel falls back to it once the monster
// can no longer be targeted.
void StartFlash(Point tile, int monster, CompanionOrderKind kind)
{
	OrderFlash.tileX = tile.x;
	OrderFlash.tileY = tile.y;
	OrderFlash.monster = monster;
	OrderFlash.kind = kind;
	OrderFlash.startTime = CompanionClock();
	OrderFlash.active = true;
}

// Modes that a new order cuts short. A companion in another mode keeps it, with the new order
// already waiting in its record.
bool StopsForNewOrder(PlayerMode mode)
{
	return mode == PlayerMode::WalkNorth || mode == PlayerMode::WalkSouth || mode == PlayerMode::WalkSideways || mode == PlayerMode::RangedAttack
	    || mode == PlayerMode::Spell;
}

/// The slot that receives a click's order.
int ClickReceiver()
{
	if (!MultiplayerFlag) {
		if (IsPlayerIndex(ClickAddressee) && PlayerTable[static_cast<size_t>(ClickAddressee)]._pActive)
			return ClickAddressee;
		// With no usable addressee, slot 1 gets the order unless it is out of play and slot 2 is
		// not. With both out of play the answer is still 1, and ApplyCompanionOrder then refuses
		// the order.
		return PlayerTable[1]._pActive || !PlayerTable[2]._pActive ? 1 : 2;
	}
	if (IsOwnHireling(ClickAddressee) && PlayerTable[static_cast<size_t>(ClickAddressee)]._pActive)
		return ClickAddressee;
	return OwnHirelingIndex();
}

} // namespace

CompanionHooks SetCompanionHooks(CompanionHooks installed)
{
	return std::exchange(hooks, std::move(installed));
}

// Life is counted in 64ths of a point, so 64 is one point and 63 already counts as down. In town
// the life value does not matter.
bool IsInTownOrAlive(const Player &player)
{
	return CurrentLevelType == DTYPE_TOWN || player._pHitPoints >= 64;
}

uint32_t CompanionClock()
{
	return hooks.clock ? hooks.clock() : SDL_GetTicks();
}

bool IsCompanionGameRunning()
{
	return hooks.gameRunning ? hooks.gameRunning() : LocalPlayer() != nullptr;
}

bool IsCompanionGamePaused()
{
	return hooks.gamePaused && hooks.gamePaused();
}

uint32_t CompanionGameTick()
{
	return hooks.gameTick ? hooks.gameTick() : 0;
}

int CompanionTickRate()
{
	const int rate = *OptionsInstance().Gameplay.tickRate;
	return rate > 0 ? rate : 20;
}

std::string GetMonsterDisplayName(const Monster &monster)
{
	if (const UniqueMonsterRecord *unique = monster.uniqueRecord(); unique != nullptr)
		return std::string(TranslateWithContext("monster", unique->name));
	if (const MonsterTypeRecord *type = monster.typeRecord(); type != nullptr)
		return std::string(TranslateWithContext("monster", type->name));
	return {};
}

// The length is bounded by the array, so a name that fills it without a terminator is still read
// correctly. The view points into the player record and must not outlive it.
std::string_view CompanionName(const Player &player)
{
	return { player._pName, strnlen(player._pName, sizeof(player._pName)) };
}

// Gives an empty string for a slot other than 1 or 2, or when the player table is too short.
std::string CompanionNameLower(int slot)
{
	if ((slot != 1 && slot != 2) || PlayerTable.size() <= static_cast<size_t>(slot))
		return {};
	std::string name(CompanionName(PlayerTable[static_cast<size_t>(slot)]));
	// Only A to Z are changed, independent of the locale; the bytes of accented UTF-8 letters pass
	// through untouched.
	std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
	return name;
}

bool IsCtrlHeldForCompanions()
{
	return hooks.ctrlHeld ? hooks.ctrlHeld() : (SDL_GetModState() & KMOD_CTRL) != 0;
}

std::optional<Point> CompanionMarkerAnchor(Point tile)
{
	if (hooks.projectTile)
		return hooks.projectTile(tile);
	const Point screen = GetScreenPositionOfTile(tile);
	return Point { screen.x + 32, screen.y - 16 };
}

bool AreCorePanelsDrawn()
{
	return !hooks.corePanelsDrawn || hooks.corePanelsDrawn();
}

// Callers such as CompanionOrderText pass a stored focus unchecked, so the in-play test has to
// come before the index is used on Monsters.
bool IsUsableOrderMonster(int monster)
{
	if (!IsMonsterInPlay(monster))
		return false;
	const Monster &target = Monsters[static_cast<size_t>(monster)];
	return target.life >= 64 && !IsMonsterTalking(target);
}

// All the refusals come before the first write, which is what keeps the record unchanged on
// failure. The low-life latch and any active reflex are left alone, so a new order does not make a
// badly hurt companion forget its state.
bool ApplyCompanionOrder(Player &player, CompanionOrder &record, CompanionOrderKind kind, int monster, std::optional<Point> tile)
{
	// A named monster must be usable whatever the kind of order, not just for an attack.
	if (monster >= 0 && !IsUsableOrderMonster(monster))
		return false;
	if (kind == CompanionOrderKind::AttackOrder && monster < 0)
		return false;
	if (kind == CompanionOrderKind::MoveOrder && (!tile || tile->x < 0 || tile->y < 0 || tile->x > MapLimit || tile->y > MapLimit))
		return false;
	if (!player._pActive || !IsInTownOrAlive(player))
		return false;

	record.kind = kind;
	// Without a new monster, follow, move and guard drop the old focus, while the other kinds keep
	// it: a hold given after an attack still remembers that monster.
	if (monster >= 0) {
		record.focus = monster;
		record.focusSeed = Monsters[static_cast<size_t>(monster)].dropSeed;
	} else if (kind == CompanionOrderKind::FollowOrder || kind == CompanionOrderKind::MoveOrder || kind == CompanionOrderKind::GuardOrder) {
		record.focus = -1;
	}
	if (kind == CompanionOrderKind::MoveOrder) {
		record.tileX = tile->x;
		record.tileY = tile->y;
		record.hasTile = true;
	} else {
		record.tileX = 0;
		record.tileY = 0;
		record.hasTile = false;
	}

	// The old path and pending action go first; otherwise the companion could carry on with its
	// previous errand after standing still.
	ClearPlayerWalkPath(player);
	SetDestAction(player, DestAction::None);
	if (StopsForNewOrder(ModeOf(player)))
		StartStand(player, static_cast<Direction>(player._pDir));

	// The serial rises for each accepted order, even a repeat of the same one, so the number tells
	// two orders apart where kind and target cannot.
	++record.serial;
	// Target and step were chosen under the previous order, so both are dropped.
	record.target = -1;
	record.step = CompanionStep {};
	record.action = kind == CompanionOrderKind::HoldOrder ? "holding" : "reassessing";
	return true;
}

bool SetCompanionOrder(int slot, CompanionOrderKind kind, int monster, std::optional<Point> tile, bool announce)
{
	if (!IsCompanionGameRunning() || IsCompanionGamePaused())
		return false;
	// In multiplayer the record is not touched here: only the request is sent, and a true result
	// means the services took it. An attack without a monster is refused at this point because
	// ApplyCompanionOrder has not seen the order yet.
	if (MultiplayerFlag) {
		if (!IsOwnHireling(slot) || (kind == CompanionOrderKind::AttackOrder && monster < 0))
			return false;
		if (!GetHirelingServices().HirelingOrderRequest(slot, kind, monster, tile.value_or(Point { 0, 0 })))
			return false;
	} else {
		if (!IsCompanionPartyActive() || (slot != 1 && slot != 2))
			return false;
		CompanionOrder &record = CompanionOrders[static_cast<size_t>(slot)];
		if (!ApplyCompanionOrder(PlayerTable[static_cast<size_t>(slot)], record, kind, monster, tile))
			return false;
		// Unannounced orders leave the last cast error in place.
		if (announce)
			ClearCastError(record);
	}

	const Player &companion = PlayerTable[static_cast<size_t>(slot)];
	Point flashTile;
	// The flash goes to the most specific place known: the monster, then the ordered tile, then
	// the local player for follow and guard, and the companion itself when none of these applies.
	if (monster >= 0)
		flashTile = Monsters[static_cast<size_t>(monster)].tile();
	else if (tile)
		flashTile = *tile;
	else if ((kind == CompanionOrderKind::FollowOrder || kind == CompanionOrderKind::GuardOrder) && LocalPlayer() != nullptr)
		flashTile = TileOf(*LocalPlayer());
	else
		flashTile = TileOf(companion);
	StartFlash(flashTile, monster, kind);

	if (announce) {
		const std::string_view name = NameOf(companion);
		switch (kind) {
		case CompanionOrderKind::FollowOrder: Say(fmt::format(fmt::runtime(TranslateText("{}: following you.")), name)); break;
		// The monster index is at least 0 here, since both branches above refuse an attack that
		// names none.
		case CompanionOrderKind::AttackOrder:
			Say(fmt::format(fmt::runtime(TranslateText("{}: attacking {}.")), name, GetMonsterDisplayName(Monsters[static_cast<size_t>(monster)])));
			break;
		case CompanionOrderKind::MoveOrder: Say(fmt::format(fmt::runtime(TranslateText("{}: moving there and holding.")), name)); break;
		case CompanionOrderKind::GuardOrder: Say(fmt::format(fmt::runtime(TranslateText("{}: guarding you.")), name)); break;
		case CompanionOrderKind::HoldOrder: Say(fmt::format(fmt::runtime(TranslateText("{}: {}")), name, TranslateText("holding"))); break;
		default: Say(fmt::format(fmt::runtime(TranslateText("{}: {}")), name, TranslateText("reassessing"))); break;
		}
	}
	return true;
}

// A refused order still returns true after its message, so the click does not also act on the
// world. False is returned only when no order could be meant: no running game, a downed hero, or
// no companion to command.
bool IssueCompanionOrderAtCursor(bool follow)
{
	const Player *hero = LocalPlayer();
	if (!IsCompanionGameRunning() || hero == nullptr || !IsInTownOrAlive(*hero))
		return false;
	if (MultiplayerFlag ? OwnHirelingIndex() == 0 : !IsCompanionPartyActive())
		return false;
	const int receiver = ClickReceiver();
	const CursorTargets &targets = GetItemServices().targets;

	// Selecting comes before ordering, so a left click on a living companion never sends anyone to
	// its tile.
	if (!follow && IsPlayerIndex(targets.player)) {
		const Player &hovered = PlayerTable[static_cast<size_t>(targets.player)];
		const bool companion = MultiplayerFlag ? IsOwnHireling(targets.player) : IsCompanionPlayer(hovered);
		if (IsInTownOrAlive(hovered) && companion) {
			ClickAddressee = targets.player;
			// Hirelings keep their orders by id and not in CompanionOrders, so in multiplayer
			// there is no slot record to take the flash's kind from.
			if (!MultiplayerFlag)
				StartFlash(TileOf(hovered), -1, CompanionOrders[static_cast<size_t>(targets.player)].kind);
			Say(fmt::format(fmt::runtime(TranslateText("Orders go to the {}.")), NameOf(hovered)));
			return true;
		}
	}

	CompanionOrderKind kind = CompanionOrderKind::FollowOrder;
	int monster = -1;
	std::optional<Point> tile;
	if (!follow) {
		const Point cursorTile { targets.tileX, targets.tileY };
		const Point heroTile = TileOf(*hero);
		// A diagonal step counts as one. With the hero at (40, 40), a click on (41, 39) has
		// distance 1 and means guard, while (42, 40) has distance 2 and means move.
		const int distance = std::max(std::abs(cursorTile.x - heroTile.x), std::abs(cursorTile.y - heroTile.y));
		// The monster test comes first, so a monster standing right beside the hero is attacked
		// and not read as a guard click.
		if (IsUsableOrderMonster(targets.monster)) {
			kind = CompanionOrderKind::AttackOrder;
			monster = targets.monster;
		} else if ((IsPlayerIndex(targets.player) && &PlayerTable[static_cast<size_t>(targets.player)] == hero) || distance <= 1) {
			kind = CompanionOrderKind::GuardOrder;
		} else {
			kind = CompanionOrderKind::MoveOrder;
			tile = hooks.walkTarget ? hooks.walkTarget(cursorTile) : cursorTile;
		}
	}
	if (!SetCompanionOrder(receiver, kind, monster, tile, true) && IsPlayerIndex(receiver))
		Say(fmt::format(fmt::runtime(TranslateText("{} cannot take that order now.")), NameOf(PlayerTable[static_cast<size_t>(receiver)])));
	return true;
}

std::string CompanionOrderText(const CompanionOrder &record)
{
	switch (record.kind) {
	case CompanionOrderKind::FollowOrder: return std::string(TranslateText("Follow"));
	case CompanionOrderKind::AimOrder: return std::string(TranslateText("Get a clear shot"));
	case CompanionOrderKind::HoldOrder: return std::string(TranslateText("Hold"));
	case CompanionOrderKind::FireOrder: return std::string(TranslateText("Take the shot"));
	case CompanionOrderKind::AttackOrder:
		if (IsUsableOrderMonster(record.focus))
			return fmt::format(fmt::runtime(TranslateText("Attack {}")), GetMonsterDisplayName(Monsters[static_cast<size_t>(record.focus)]));
		return std::string(TranslateText("Attack"));
	// Only the action "walk" reads as moving. Just after a move order the action is "reassessing",
	// so the text is "Hold there" until walking begins.
	case CompanionOrderKind::MoveOrder: return std::string(TranslateText(record.action == "walk" ? "Move there" : "Hold there"));
	case CompanionOrderKind::GuardOrder: return std::string(TranslateText(record.action == "block" ? "Guard you (blocking)" : "Guard you"));
	default: return {};
	}
}

bool TalkToCompanion(const Player &player)
{
	// The index is worked out from the reference's address, so the argument must be an element of
	// PlayerTable and not a copy.
	const int index = static_cast<int>(&player - PlayerTable.data());
	if (!IsPlayerIndex(index))
		return false;
	const bool companion = MultiplayerFlag ? IsOwnHireling(index) : IsCompanionPlayer(player);
	const bool onLevel = player._pActive && player.plrlevel == CurrentLevel && player._pOnSetLevel == OnSetLevel;
	if (!companion || !IsInTownOrAlive(player) || !onLevel)
		return false;
	CompanionAddressee = index;
	// The hero's own walk and pending action are dropped so that they do not run on behind the
	// dialog.
	if (Player *hero = LocalPlayer(); hero != nullptr) {
		ClearPlayerWalkPath(*hero);
		SetDestAction(*hero, DestAction::None);
	}
	OpenStore(index == 2 ? StoreScreen::Companion2Orders : StoreScreen::Companion1Orders);
	return true;
}

void ResetCompanionOrders()
{
	CompanionOrders[1] = InitialCompanionOrder();
	CompanionOrders[2] = InitialCompanionOrder();
	OrderFlash.active = false;
	if (IsSoloPartyOfThree()) {
		PlayerTable[1]._pActive = false;
		PlayerTable[2]._pActive = false;
	}
}

void ResetCompanionAddressee()
{
	CompanionAddressee = 0;
	ClickAddressee = 1;
	orderOverlayShown = false;
	listeningRaised = false;
}

bool IsCompanionOrderOverlayShown()
{
	if (!IsCompanionPartyActive())
		return false;
	// Unsigned subtraction stays right when the clock wraps: raised at 4294967000 and read at 200,
	// the age is 496 ms and the overlay still shows.
	return orderOverlayShown || (listeningRaised && CompanionClock() - listeningTime < ListeningIndicationMs);
}

void SetCompanionOrderOverlay(bool shown)
{
	orderOverlayShown = shown;
}

void RaiseCompanionListening()
{
	listeningRaised = true;
	listeningTime = CompanionClock();
}

bool ApplyHirelingOrder(Player &player, CompanionOrderKind kind, int monster, Point tile)
{
	const int32_t id = HirelingIdOf(player);
	if (id == 0)
		return false;
	// try_emplace keeps an existing record and creates the initial one only for a new id. The
	// record stays even when the order is then refused.
	auto [entry, added] = HirelingOrders.try_emplace(id, InitialCompanionOrder());
	(void)added;
	if (!ApplyCompanionOrder(player, entry->second, kind, monster, tile))
		return false;
	ClearCastError(entry->second);
	return true;
}

void HirelingThink(Player &player, int32_t hirelingId)
{
	auto [entry, added] = HirelingOrders.try_emplace(hirelingId, InitialCompanionOrder());
	(void)added;
	CompanionThink(player, entry->second);
}

} // namespace morvellian
