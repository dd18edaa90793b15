/*
 * Puts a player into standing, attacking, casting, blocking or hit recovery, and answers questions
 * about facing, speech and level ownership. A start first lets `DiesInsteadOfActing` turn it into
 * a death, then picks animation flags and skipped frames, starts the animation, sets the mode and
 * settles the player on its tile. The order matters: attacks and casts compare the old mode with
 * the new one to detect a repeat, so the mode is replaced only afterwards. Standing and hit
 * recovery also rewrite the player's map cells. Ranged attacks and casts leave their target in
 * `position.temp`.
 */
#include "players/player_modes.hpp"

#include <algorithm>

#include "engine/lifecycle.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/world_services.hpp"
#include "view/lighting.hpp"
#include "view/view_geometry.hpp"
#include "menus/menu_services.hpp"
#include "players/class_data.hpp"
#include "players/player_damage.hpp"
#include "players/player_graphics.hpp"
#include "players/player_map.hpp"
#include "players/player_spells.hpp"
#include "sound/effects.hpp"
#include "survivors/survivors_services.hpp"
#include "options/options.hpp"
#include "world/spell_data.hpp"

namespace morvellian {

int32_t pendingSpeechTicks = 0;
// -1 means that no sound is queued.
int16_t pendingSpeechSound = -1;
std::array<int32_t, MaxPlrs> moveActionCooldown {};
bool localPlayerDead = false;

namespace {

constexpr int16_t BlockSound = 49;

bool Has(const Player &player, ItemSpecialEffect effect)
{
	return HasAnyOf(player._pIFlags, effect);
}

/// Keeps the player's map cells to one standing cell on its tile.
void OccupyTileAlone(Player &player)
{
	// Removal comes first: it clears standing and walking marks alike, so running it after the
	// write would erase the new mark too.
	RemovePlayerFromMap(player);
	SetPlayerMapCell(player, TileOf(player), false);
}

} // namespace

bool DiesInsteadOfActing(Player &player)
{
	// Life is counted in 1/64 points, so below 64 is less than one whole point: 63 dies, 64 still
	// acts. Callers must return at once on true, or their own mode would replace the death.
	if (player._pInvincible && player.plrlevel != 0 && player._pHitPoints < 64 && &player == LocalPlayer()) {
		KillPlayerSync(player, DeathReason::Unspecified);
		return true;
	}
	return false;
}

bool IsLocalPlayerDown()
{
	const Player *player = LocalPlayer();
	// The flag is tested first and needs no player, so the answer holds even while there is no
	// local player.
	return localPlayerDead || (player != nullptr && (player->IsDead() || ModeOf(*player) == PlayerMode::Death));
}

bool IsPlayerWalking(const Player &player)
{
	return player.IsWalking();
}

bool IsSmoothMovementActive()
{
	return *OptionsInstance().Gameplay.smoothMovement && !MultiplayerFlag;
}

Direction PlayerFacing(const Player &player)
{
	return static_cast<Direction>(IsPlayerWalking(player) && IsSmoothMovementActive() ? player._pTempDir : player._pDir);
}

void ClearPlayerActionState(Player &player)
{
	player.position.temp = {};
	player._pTempDir = 0;
	player._pQueuedSpell.spellLevel = 0;
}

void SettlePlayerOnTile(Player &player, Direction direction)
{
	// Drops any step in progress: a future tile left ahead of the tile would still point at where
	// the walk was going.
	player.position.future = player.position.tile;
	player._pDir = static_cast<uint8_t>(direction);
	const Point tile = TileOf(player);
	if (&player == LocalPlayer())
		ViewPosition = tile;
	// A player may carry no light, whereas vision is addressed by the player's table index and
	// moves in every case.
	if (player._pLightId != NoLight)
		ChangeLightPosition(player._pLightId, tile);
	ChangeVisionPosition(PlayerIndexOf(player), tile);
}

void StartStand(Player &player, Direction direction)
{
	if (DiesInsteadOfActing(player))
		return;
	StartPlayerAnimation(player, player_graphic::Stand, direction, AnimationFlags::None, 0, 0);
	SetMode(player, PlayerMode::Stand);
	SettlePlayerOnTile(player, direction);
	// `position.tile` decides which cell is marked, so the marks of an interrupted step into a
	// neighbouring tile go away here.
	OccupyTileAlone(player);
	player.position.old = player.position.tile;
}

void StartAttack(Player &player, Direction direction, bool includesFirstFrame)
{
	if (DiesInsteadOfActing(player))
		return;
	int8_t skipped = 0;
	// The effects are tested from fastest to slowest and only the best one counts; they do not add
	// up. With FasterAttack and QuickAttack together, 3 frames are skipped when the first frame is
	// included, otherwise 2.
	if (Has(player, ItemSpecialEffect::FastestAttack))
		skipped = includesFirstFrame ? 4 : 2;
	else if (Has(player, ItemSpecialEffect::FasterAttack))
		skipped = includesFirstFrame ? 3 : 2;
	else if (Has(player, ItemSpecialEffect::FastAttack))
		skipped = includesFirstFrame ? 2 : 1;
	else if (Has(player, ItemSpecialEffect::QuickAttack))
		skipped = includesFirstFrame ? 1 : 0;
	// Must be read before `SetMode` below, after which every attack would look like a repeated
	// one.
	const AnimationFlags flags = ModeOf(player) == PlayerMode::Attack ? AnimationFlags::TickPending | AnimationFlags::Repeated
	                                                                  : AnimationFlags::TickPending;
	StartPlayerAnimation(player, player_graphic::Attack, direction, flags, skipped, player._pAttackActionFrame);
	SetMode(player, PlayerMode::Attack);
	SettlePlayerOnTile(player, direction);
	player.position.old = player.position.tile;
}

void StartRangedAttack(Player &player, Direction direction, Point target, bool includesFirstFrame)
{
	if (DiesInsteadOfActing(player))
		return;
	int8_t skipped = 0;
	if (!AshmournActive) {
		const bool quick = Has(player, ItemSpecialEffect::QuickAttack);
		const bool fast = Has(player, ItemSpecialEffect::FastAttack);
		// Here the two parts add up: FastAttack skips 2 frames with the first frame included and 1
		// without, QuickAttack 1 and 0. While `AshmournActive` is set, neither effect skips
		// anything.
		if (includesFirstFrame && (quick || fast))
			skipped = 1;
		if (fast)
			++skipped;
	}
	const AnimationFlags flags = ModeOf(player) == PlayerMode::RangedAttack ? AnimationFlags::TickPending | AnimationFlags::Repeated
	                                                                        : AnimationFlags::TickPending;
	StartPlayerAnimation(player, player_graphic::Attack, direction, flags, skipped, player._pAttackActionFrame);
	SetMode(player, PlayerMode::RangedAttack);
	SettlePlayerOnTile(player, direction);
	player.position.old = player.position.tile;
	// The target is kept as bytes, which is enough for map coordinates of 0 to 111.
	player.position.temp = { static_cast<uint8_t>(target.x), static_cast<uint8_t>(target.y) };
}

void StartSpellCast(Player &player, Direction direction, Point target)
{
	if (DiesInsteadOfActing(player))
		return;
	// The queued spell is checked again at the start of the cast; on refusal the mode, animation
	// and tile stay as they were.
	if (!CanStartQueuedSpell(player))
		return;
	const SpellID spell = player._pQueuedSpell.spellId;
	const AnimationFlags flags = ModeOf(player) == PlayerMode::Spell ? AnimationFlags::TickPending | AnimationFlags::Repeated
	                                                                 : AnimationFlags::TickPending;
	StartPlayerAnimation(player, GetSpellGraphic(spell), direction, flags, 0, player._pCastingActionFrame);
	const int id = static_cast<int>(spell);
	if (id >= 0 && static_cast<size_t>(id) < SpellTable().size() && SpellTable()[id].soundId >= 0)
		PlaySfxAtPosition(SpellTable()[id].soundId, TileOf(player), true);
	SetMode(player, PlayerMode::Spell);
	SettlePlayerOnTile(player, direction);
	player.position.old = player.position.tile;
	player.position.temp = { static_cast<uint8_t>(target.x), static_cast<uint8_t>(target.y) };
	// The level is fixed at the start of the cast and never goes below 0: 2 learned levels with a
	// bonus of -3 give 0. Ids outside the level table also get 0.
	player._pQueuedSpell.spellLevel = id >= 0 && id < MaxSpellLevels ? std::max(0, player._pSpellLevelBonus + player._pSpellLevels[id]) : 0;
	// Copied only after the level is set, so the executed spell carries the same level and later
	// changes to the queue leave it alone.
	player._pExecutedSpell = player._pQueuedSpell;
}

void StartBlock(Player &player, Direction direction)
{
	if (DiesInsteadOfActing(player))
		return;
	if (IsSurvivorsMode())
		return;
	PlaySfxAtPosition(BlockSound, TileOf(player), true);
	// FastBlock skips all but two of the blocking frames: with 6 frames, 4 are skipped.
	const auto skipped = static_cast<int8_t>(Has(player, ItemSpecialEffect::FastBlock) ? player._pBlockingFrames - 2 : 0);
	StartPlayerAnimation(player, player_graphic::Block, direction, AnimationFlags::NoLastFrameDelay, skipped, 0);
	SetMode(player, PlayerMode::Block);
	SettlePlayerOnTile(player, direction);
	player.position.old = player.position.tile;
}

void StartGotHit(Player &player, int damage, bool force)
{
	if (DiesInsteadOfActing(player))
		return;
	if (IsSurvivorsMode()) {
		if (&player == LocalPlayer())
			GetMenuServices().RedrawComponent(LifeDisplay);
		return;
	}
	PlayerSpeak(player, HeroSpeech::ArghClang);
	if (&player == LocalPlayer())
		GetMenuServices().RedrawComponent(LifeDisplay);
	const int level = player._pLevel;
	// Integer arithmetic: at level 30, class 5 needs 30 + 7 = 37 whole points. Damage of 2367 is
	// 36 points and ends here, while 2368 starts the recovery. The cry and the life display have
	// already happened by then.
	const int threshold = player._pClass == 5 ? level + level / 4 : level;
	if (!force && damage / 64 < threshold)
		return;
	// Taken before the mode and `_pDir` are overwritten, because a walking player may be drawn in
	// another direction than `_pDir`.
	const Direction facing = PlayerFacing(player);
	int8_t skipped = 0;
	if (Has(player, ItemSpecialEffect::FastestHitRecovery))
		skipped = 3;
	else if (Has(player, ItemSpecialEffect::FasterHitRecovery))
		skipped = 2;
	else if (Has(player, ItemSpecialEffect::FastHitRecovery))
		skipped = 1;
	StartPlayerAnimation(player, player_graphic::Hit, facing, AnimationFlags::None, skipped, 0);
	SetMode(player, PlayerMode::GotHit);
	SettlePlayerOnTile(player, facing);
	// A hit can land in the middle of a step, so marks on other tiles are dropped and the player
	// stands on its current tile.
	OccupyTileAlone(player);
	player.position.old = player.position.tile;
}

int16_t PlayerSpeechSound(const Player &player, HeroSpeech speech)
{
	// Keeps an out-of-range class away from the speech table; the players of speech treat the
	// negative result as silence.
	if (player._pClass >= GetNumPlayerClasses())
		return -1;
	return GetClassSpeechSound(player._pClass, static_cast<int>(speech));
}

void PlayerSpeak(Player &player, HeroSpeech speech)
{
	const int16_t sound = PlayerSpeechSound(player, speech);
	if (sound >= 0)
		PlaySfxAtPosition(sound, TileOf(player), true);
}

void PlayerSpeakIfSilent(Player &player, HeroSpeech speech)
{
	const int16_t sound = PlayerSpeechSound(player, speech);
	if (sound >= 0 && !IsEffectPlaying(sound))
		PlaySfxAtPosition(sound, TileOf(player), false);
}

void QueuePlayerSpeech(Player &player, HeroSpeech speech, int delay)
{
	// There is a single slot: a new speech replaces one still waiting, even when the class has no
	// sound for it and -1 is stored.
	pendingSpeechTicks = delay;
	pendingSpeechSound = PlayerSpeechSound(player, speech);
}

bool IsLocalLevelOwner(const Player &player)
{
	MultiplayerServices &net = GetMultiplayerServices();
	// With this protocol the answer is the same for every level, and `player` is not looked at.
	if (net.IsAsyncNetActive())
		return net.IsWorldAuthority();
	// The first match in table order decides. If slots 0 and 2 share the level and slot 2 is
	// local, the result is false; once slot 0 starts changing level it is skipped and slot 2 takes
	// over.
	for (const Player &candidate : PlayerTable) {
		if (!candidate._pActive || candidate._pChangingLevel || ModeOf(candidate) == PlayerMode::NewLevel)
			continue;
		// Both the number and the set-level flag must match, so a set level is kept apart from an
		// ordinary level of the same number.
		if (candidate.plrlevel != player.plrlevel || candidate._pOnSetLevel != player._pOnSetLevel)
			continue;
		return &candidate == LocalPlayer();
	}
	// Nobody settled is on that level, so it has no local owner.
	return false;
}

} // namespace morvellian
