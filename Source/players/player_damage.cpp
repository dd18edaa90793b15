#include "players/player_damage.hpp"

#include "levels/level_grids.hpp"
#include "menus/menu_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "players/player_graphics.hpp"
#include "players/player_item_bonuses.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {

namespace {

constexpr uint8_t DeadPlayerTile = 0x04;

void RedrawLifeOf(const Player &player)
{
	if (&player == LocalPlayer())
		GetMenuServices().RedrawComponent(LifeDisplay);
}

} // namespace

void ApplyPlayerDamage(uint8_t damageType, Player &player, int damage, int minimumLife, int fraction, DeathReason reason)
{
	(void)damageType;
	MultiplayerServices &net = GetMultiplayerServices();
	if (net.IsAsyncNetActive() && !net.IsWorldAuthority())
		return;
	const int total = damage * 64 + fraction;
	if (total == 0)
		return;
	SurvivorsServices &survivors = GetSurvivorsServices();
	if (total > 0 && IsSurvivorsMode() && !survivors.DamageGate(PlayerIndexOf(player)))
		return;
	RedrawLifeOf(player);
	player._pHPBase -= total;
	player._pHitPoints -= total;
	if (player._pHitPoints > player._pMaxHP) {
		player._pHitPoints = player._pMaxHP;
		player._pHPBase = player._pMaxHPBase;
	}
	if (player._pHitPoints < minimumLife * 64)
		SetPlayerHitPoints(player, minimumLife * 64);
	if (player.IsDead())
		KillPlayerSync(player, reason);
	else if (total > 0 && IsSurvivorsMode())
		survivors.OnPlayerHurt(PlayerIndexOf(player));
}

void KillPlayerSync(Player &player, DeathReason reason)
{
	player._pHPBase = player._pMaxHPBase - player._pMaxHP;
	player._pHitPoints = 0;
	RedrawLifeOf(player);
	StartDeath(player, reason);
}

void StartDeath(Player &player, DeathReason reason)
{
	(void)reason;
	if (player.IsDead() && ModeOf(player) == PlayerMode::Death)
		return;
	PlayerSpeak(player, HeroSpeech::AuughUh);
	if (player._pGfxNum != 0) {
		// Nothing drops yet, so the hero keeps its armour and loses only the weapon in its graphic.
		player._pGfxNum &= ~0xF;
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
	if (IsPlayerOnActiveLevel(player)) {
		SettlePlayerOnTile(player, facing);
		RemovePlayerFromMap(player);
		const WorldTilePosition tile = player.position.tile;
		if (tile.x < MapSize && tile.y < MapSize)
			DungeonFlagMap[tile.x][tile.y] |= DeadPlayerTile;
		player.position.old = tile;
	}
	SetPlayerHitPoints(player, 0);
}

} // namespace morvellian
