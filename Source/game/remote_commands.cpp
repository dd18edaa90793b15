#include "game/remote_commands.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "chat/chat_log.hpp"
#include "game/local_commands.hpp"
#include "levels/level_grids.hpp"
#include "monsters/tile_tests.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "mvlnet/network.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "player_actions/walk_paths.hpp"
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

/// While the player casts a spell that moves it (phasing, teleport, warp), the header reports no walk target.
bool MovesBySpell(const Player &player)
{
	if (ModeOf(player) != PlayerMode::Spell)
		return false;
	const SpellID spell = player._pExecutedSpell.spellId;
	return spell == SpellID::Phasing || spell == SpellID::Teleport || spell == SpellID::Warp;
}

class GamePlayerPackets final : public PlayerPacketGame {
public:
	NetPacketHeader LocalHeader() override
	{
		const Player *player = LocalPlayer();
		return player != nullptr ? MakePlayerPacketHeader(*player) : NetPacketHeader {};
	}
	bool IsPlayerValid(uint8_t slot) override
	{
		if (slot >= PlayerTable.size())
			return false;
		const Player &player = PlayerTable[slot];
		const auto tile = player.position.tile;
		return player._pName[0] != '\0' && player.plrlevel <= 24 && tile.x <= MaxTile && tile.y <= MaxTile;
	}
	void ApplyHeader(uint8_t slot, const NetPacketHeader &header) override
	{
		if (slot < PlayerTable.size())
			ApplyPlayerPacketHeader(PlayerTable[slot], header);
	}
	void ApplyCommand(uint8_t sender, std::span<const uint8_t> record) override { ApplyRemoteCommand(sender, record); }
	void DropPlayer(uint8_t sender, uint32_t reason) override { SNetDropPlayer(sender, reason); }
};

GamePlayerPackets gamePackets;

} // namespace

NetPacketHeader MakePlayerPacketHeader(const Player &player)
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

void ApplyRemoteCommand(uint8_t sender, std::span<const uint8_t> record)
{
	if (sender >= PlayerTable.size() || record.empty())
		return;
	Player &player = PlayerTable[sender];
	const uint8_t id = record[0];
	if (id == CmdChatMessage) {
		const auto text = record.subspan(1);
		const auto end = std::find(text.begin(), text.end(), uint8_t { 0 });
		AddToChatLog(std::string_view(reinterpret_cast<const char *>(text.data()), static_cast<std::size_t>(end - text.begin())), &player, UiFlags::ColorWhite);
		return;
	}
	if (id == CmdQuest) {
		if (record.size() >= 3)
			GetWorldServices().SetQuestState(record[1], record[2]);
		return;
	}
	const std::optional<NetCommandFields> fields = DecodeCommandRecord(record);
	if (!fields)
		return;
	if (IsSpellCommand(id)) {
		const auto [spell, type, source] = SpellOf(*fields);
		if (!ValidateSpellCommand(NameOf(player), InTown(), static_cast<uint16_t>(spell), static_cast<uint16_t>(type), static_cast<uint16_t>(source)))
			return;
	}
	const NetCommand command { id, false, fields->x, fields->y, { fields->params[0], fields->params[1], fields->params[2], fields->params[3] } };
	ApplyPlayerCommand(player, command);
}

PlayerPacketGame &GamePlayerPacketSide()
{
	return gamePackets;
}

void InstallRemoteCommands()
{
	(void)GetMultiplayerServices().SetPlayerPacketGame(&gamePackets);
}

} // namespace morvellian
