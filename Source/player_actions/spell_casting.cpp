/*
 * Splits casting into a request and an execution. TryCastSpell casts nothing itself: it tests the
 * pointer, the level and the spell's source in turn, then sends one command whose kind depends on
 * what lies under the cursor. CastSpell takes the spell and tiles from its caller, but reads the
 * paying source from `_pExecutedSpell` and the direction from the player, so both must be set
 * before it runs.
 */
#include "player_actions/spell_casting.hpp"

#include <algorithm>
#include <cstdlib>

#include "engine/movement_geometry.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_services.hpp"
#include "menus/menu_services.hpp"
#include "missiles/missile.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "player_actions/world_services.hpp"
#include "players/player_damage.hpp"
#include "players/player_modes.hpp"
#include "players/player_spells.hpp"
#include "render/ui_canvas.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

namespace {

constexpr uint8_t InputKeyboardAndMouse = 1;
constexpr uint8_t SpellAllowedInTown = 0x08;
constexpr int ChargedBoltMissile = static_cast<int>(MissileID::ChargedBolt);

bool Contains(const Rectangle &rect, Point point)
{
	return point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y && point.y < rect.y + rect.height;
}

/// Spells that may be cast with the pointer over an open side panel.
bool WorksOverPanels(SpellID spell)
{
	switch (spell) {
	case SpellID::Healing:
	case SpellID::Identify:
	case SpellID::Infravision:
	case SpellID::ItemRepair:
	case SpellID::StaffRecharge: return true;
	default: return false;
	}
}

// Writes `result` for skills and spells alone; a refused scroll or staff leaves the caller's value
// untouched, so `result` explains a refusal for those two types only.
bool IsCastable(Player &player, SpellID spell, uint8_t spellType, SpellCheckResult &result)
{
	const bool hand = GetItemServices().CurrentCursor() == CursorHand;
	switch (spellType) {
	case SpellTypeSkill:
	case SpellTypeSpell:
		result = CheckSpellCastable(player, spell, spellType, false);
		return result == SpellCheckResult::Castable;
	case SpellTypeScroll: return hand && CanCastSpellHere(player, spell);
	case SpellTypeCharges: return hand && HasStaffCharges(player, spell);
	default: return false;
	}
}

} // namespace

bool SpawnPlayerMissile(const Player &player, Point from, Point to, Direction direction, int missile, int damage, int spellLevel)
{
	return SpawnMissile(from, to, static_cast<int>(direction), static_cast<MissileID>(missile), TargetKind::Monsters, PlayerIndexOf(player),
	           damage, spellLevel)
	    != nullptr;
}

void CastSpell(Player &player, SpellID spell, Point source, Point target, int spellLevel)
{
	const int id = static_cast<int>(spell);
	// The id indexes the spell table below, so one outside it ends the cast before anything is
	// created or paid.
	if (id < 0 || static_cast<size_t>(id) >= SpellTable().size())
		return;
	const SpellData &data = SpellTable()[id];
	// Wall spells run along their own stored direction instead of the hero's facing; the mask
	// keeps the value within 0 to 7.
	const auto direction = static_cast<Direction>((IsWallSpell(spell) ? player._pTempDir : player._pDir) & 7);
	bool failed = false;
	for (const int8_t missile : data.missiles) {
		if (missile < 0)
			break;
		// The spawn call stands before `|| failed` so that it still runs after an earlier failure;
		// swapped, the first failure would skip the remaining missiles.
		failed = !SpawnPlayerMissile(player, source, target, direction, missile, 0, spellLevel) || failed;
	}
	if (spell == SpellID::ChargedBolt) {
		// These bolts come on top of the missiles in the spell's table entry: level 1 adds 0 + 3 =
		// 3, level 5 adds 2 + 3 = 5.
		for (int i = 0; i < spellLevel / 2 + 3; ++i)
			failed = !SpawnPlayerMissile(player, source, target, direction, ChargedBoltMissile, 0, spellLevel) || failed;
	}
	// A single failed missile is enough to skip the whole price, the life cost at the end
	// included.
	if (failed)
		return;
	switch (player._pExecutedSpell.spellType) {
	case SpellTypeSpell: {
		const int cost = GetManaCost(player, spell);
		// Current and base mana drop by the same amount, which keeps the difference between them
		// unchanged.
		player._pMana -= cost;
		player._pManaBase -= cost;
		RedrawManaDisplayOf(player);
		break;
	}
	case SpellTypeScroll: ConsumeScroll(player); break;
	case SpellTypeCharges: ConsumeStaffCharge(player); break;
	default: break;
	}
	// The life cost is charged whichever source paid above, so a scroll or staff does not avoid
	// it.
	if (spell == SpellID::BloodStar)
		ApplyPlayerDamage(0, player, 5, 0, 0, DeathReason::MonsterOrTrap);
	else if (spell == SpellID::BoneSpirit)
		ApplyPlayerDamage(0, player, 6, 0, 0, DeathReason::MonsterOrTrap);
}

void SpawnResurrectBeam(const Player &caster, const Player &target)
{
	const Point tile = TileOf(target);
	SpawnMissile(tile, tile, 0, MissileID::ResurrectBeam, TargetKind::Monsters, PlayerIndexOf(caster), 0, 0);
}

std::optional<MouseAction> TryCastSpell(bool shiftHeld, SpellID spell, uint8_t spellType)
{
	Player *local = LocalPlayer();
	if (local == nullptr)
		return std::nullopt;
	Player &player = *local;
	// Must precede the town test, which uses the spell as a table index without a check of its
	// own.
	if (!IsValidSpell(static_cast<int>(spell))) {
		PlayerSpeak(player, HeroSpeech::IDontHaveASpellReady);
		return std::nullopt;
	}
	ItemServices &items = GetItemServices();
	// The cursor and panel tests apply to keyboard and mouse only; with another input device the
	// pointer's place does not stop a cast.
	if (GetLevelServices().ActiveInputDevice() == InputKeyboardAndMouse) {
		if (items.CurrentCursor() != CursorHand || Contains(MainPanelRect(), MousePosition))
			return std::nullopt;
		const bool overLeft = AnyLeftPanelOpen() && Contains(LeftPanelRect(), MousePosition);
		const bool overRight = AnyRightPanelOpen() && Contains(RightPanelRect(), MousePosition);
		if ((overLeft || overRight) && !WorksOverPanels(spell))
			return std::nullopt;
	}
	if (CurrentLevelType == DTYPE_TOWN && (SpellTable()[static_cast<int>(spell)].flags & SpellAllowedInTown) == 0) {
		PlayerSpeak(player, HeroSpeech::ICantCastThatHere);
		return std::nullopt;
	}
	if (spellType == SpellTypeInvalid)
		return std::nullopt;
	SpellCheckResult result = SpellCheckResult::Castable;
	if (!IsCastable(player, spell, spellType, result)) {
		// Only a refused spell gets a speech; skills, scrolls and charges fail silently.
		if (spellType != SpellTypeSpell)
			return std::nullopt;
		switch (result) {
		case SpellCheckResult::NotEnoughMana: PlayerSpeak(player, HeroSpeech::NotEnoughMana); break;
		case SpellCheckResult::InvalidSpell: PlayerSpeak(player, HeroSpeech::ICantCastThatYet); break;
		default: PlayerSpeak(player, HeroSpeech::ICantDoThat); break;
		}
		// Unlike the empty returns, this is a real value: the input layer replaces its recorded
		// action with None.
		return MouseAction::None;
	}
	MultiplayerServices &net = GetMultiplayerServices();
	const CursorTargets &targets = items.targets;
	const Point cursorTile { targets.tileX, targets.tileY };
	const int spellId = static_cast<int>(spell);
	// Tested before monsters and players, so a wall is aimed at the tile even with a target under
	// the cursor. The direction from hero to cursor travels with the command.
	if (IsWallSpell(spell)) {
		const Point tile = TileOf(player);
		const int direction = GetDirection(tile.x, tile.y, cursorTile.x, cursorTile.y);
		net.SendLocationParam4Command(true, CmdWallSpell, cursorTile.x, cursorTile.y, spellId, spellType, direction, 0);
		return MouseAction::SpellAtTile;
	}
	if (targets.monster >= 0 && !shiftHeld) {
		net.SendParam4Command(true, CmdSpellAtMonster, targets.monster, spellId, spellType, 0);
		return MouseAction::SpellAtMonster;
	}
	if (targets.player >= 0 && static_cast<size_t>(targets.player) < PlayerTable.size() && !shiftHeld && !player._pFriendlyMode) {
		const Player &target = PlayerTable[targets.player];
		// Off level 0, a target with fewer than 64 hit points is passed over and the spell goes to
		// the tile instead.
		if (target.plrlevel == 0 || target._pHitPoints >= 64) {
			net.SendParam4Command(true, CmdSpellAtPlayer, targets.player, spellId, spellType, 0);
			return MouseAction::SpellAtPlayer;
		}
	}
	Point target = cursorTile;
	const Point temp { player.position.temp.x, player.position.temp.y };
	// With the cursor within one tile of `temp` after a Teleport, the hero-to-cursor offset is
	// applied from `temp`. For a hero at (50, 50), `temp` (60, 60) and cursor (61, 60), the target
	// is (71, 70).
	if (spell == SpellID::Teleport && player._pExecutedSpell.spellId == SpellID::Teleport
	    && std::max(std::abs(target.x - temp.x), std::abs(target.y - temp.y)) <= 1) {
		const Point tile = TileOf(player);
		target = { temp.x + cursorTile.x - tile.x, temp.y + cursorTile.y - tile.y };
	}
	net.SendLocationParam4Command(true, CmdSpellAtTile, target.x, target.y, spellId, spellType, 0, 0);
	return MouseAction::SpellAtTile;
}

} // namespace morvellian
