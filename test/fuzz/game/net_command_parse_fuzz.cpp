// Feeds arbitrary command bytes from any player slot to the game's command dispatch on the sample monster
// level with four heroes, a monster and floor items: each whole command is carried out or refused, its
// record is consumed, and what follows is dispatched as the next command, up to the first bytes that are
// no whole command. No input may crash the game or read past its record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

#include "engine/lifecycle.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "floor/floor_items.hpp"
#include "game/remote_commands.hpp"
#include "item_generation/item_generation.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "network/abstract_net.hpp"
#include "network/network.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"

namespace {

using namespace morvellian;

test::Arena &World()
{
	static std::unique_ptr<test::Arena> arena = [] {
		auto made = std::make_unique<test::Arena>(0, 5, 4);
		MultiplayerFlag = true;
		// Answers to other players (a hero's chunks, a chat line) go out through the offline back end.
		InstallNetworkBackEnd(net::abstract_net::MakeNet(NetProvider::Offline));
		const Player &hero = made->Hero();
		for (int slot = 1; slot < 4; ++slot) {
			Player &player = PlayerTable[slot];
			CreatePlayer(player, static_cast<uint8_t>(slot % 3));
			std::snprintf(player._pName, sizeof(player._pName), "Peer %d", slot);
			player._pActive = true;
			player.plrlevel = hero.plrlevel;
			player.position.tile = player.position.future = player.position.old = {
				static_cast<uint8_t>(hero.position.tile.x + 2 * slot), hero.position.tile.y
			};
			SetPlayerMapCell(player, { player.position.tile.x, player.position.tile.y }, false);
		}
		(void)made->AddMonster({ hero.position.tile.x + 3, hero.position.tile.y + 3 });
		for (int i = 0; i < 4; ++i) {
			Item sword;
			SetItemBaseAttributes(sword, test::HeroItem::Sword);
			sword.seed = static_cast<uint32_t>(100 + i);
			(void)PlaceItemOnGround(sword, { hero.position.tile.x - 2 + i, hero.position.tile.y - 1 });
		}
		return made;
	}();
	return *arena;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	(void)World();
	const uint8_t sender = static_cast<uint8_t>(data[0] % 4);
	std::span<const uint8_t> bytes(data + 1, size - 1);
	while (!bytes.empty()) {
		const std::size_t used = ParseNetCommand(sender, bytes);
		if (used == 0 || used > bytes.size())
			break;
		bytes = bytes.subspan(used);
	}
	// What waits to be sent would fill its buffers over a long run.
	GetMultiplayerServices().highPriorityMessages.Clear();
	GetMultiplayerServices().lowPriorityMessages.Clear();
	return 0;
}
