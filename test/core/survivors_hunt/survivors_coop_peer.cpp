// A headless peer of a cooperative Survivors hunt over TCP for the end-to-end tests. It starts the game
// through the multiplayer start (`NetInit`): hosting (--host PORT) makes it the authority, joining (--join
// ADDRESS) a client; --pref DIR is its per-user folder (the hero's gear identity and, on a client, its
// copy of the stored ledger). Both peers hold the sample monster level with two heroes and play the hunt
// in Survivors mode, as a Survivors game (mode bit 0, so every input travels behind its sector context):
// the authority runs the hunt and the level and broadcasts them, the client applies
// what the authority sends and forwards its draft choices. The level is the hunt's rolling window (its
// sector map, built from the level as on entering an act's level), with the heroes in its middle. The
// co-op storage is the shared folder of SKARVENDE_SURVIVORS_SHARED_DIR. Every line it prints is one event:
//   joined ID | join failed: TEXT | admitted SLOT | state SEQ act A wave W kills K souls S level L |
//   requested LEVEL | ledger SLOT SEQUENCE | gear status S ledger L | gear SEED | action 0 ANIMATION |
//   walk X Y | stale walk X Y | tile 1 X Y | window X Y ID | soul VALUE X Y map ID | stowed 1 PLACES |
//   did equip RESULT | fired 0 ANIMATION | travel SEQUENCE | arrived SEQUENCE | travelling SEQUENCE |
//   travelled SEQUENCE | acked 1 TOKEN | copy TOKEN | holding acknowledgements | released acknowledgements |
//   lost travel state | left SLOT | lost TEXT | log TEXT | done
// where a state line gives the broadcast just sent (authority) or applied (client) with hunter 1's souls
// and level. The authority kills the hunt monster nearest its hero every five ticks, keeps both heroes
// alive and takes its own drafts; the client takes offer 0 of each draft the authority opens for it.
// "give" on the authority's standard input gives hunter 1's first equipped item the seed 12648430; the
// client says "gear 12648430" once its hero holds an item of that seed, and "action 0" with the animation
// of the first weapon animation of the host's hero that the authority's action messages started; the
// authority says "fired 0" with the animation whenever its hero starts one. "strike" on the authority's
// standard input makes its hero strike east as its melee weapon does (at its first tick that lets it). Once its
// hunter has a gear token the client walks two tiles east ("walk" with the target), and again once its
// window moved; the authority says where hunter 1 stands whenever it moved ("tile 1"). Both say the
// window's origin and map id whenever the id changed ("window"). "west" on the authority's standard input
// walks its hero west until the window shifts; "soul" drops a soul of value 4097 twenty tiles north or
// south of hunter 1, beyond the hunters' pickup reach, and says where ("soul" with the map id); the client
// says the same line once it holds that soul from the authority's souls messages. "stale" on the client's
// standard input sends a walk to two tiles east of its last walk's target, named in the window before the
// last shift and behind that window's sector context, as an input sent just before the client learnt of
// the shift would be; it says "stale walk X Y" with that tile in the current window. "stow" on the
// authority's standard input takes hunter 1's first worn item off into its inventory with the seed
// 3149642683; "equip" on the client's right-clicks that inventory entry in the open inventory, as the
// player does to wear it, and answers "did equip queued" when the click went to the authority as an input
// and left the hero's items as they were ("did equip RESULT" otherwise). Both say where hunter 1's copies
// of that item are whenever that changed, the authority on its side and the client on its mirrored hero:
// "stowed 1 PLACES" with "inventory" or "body SLOT" for each copy ("none" for no copy). A hunter that leaves the
// authority's game gets its starting gear back, as a hero that joins again anew. "travel" on the authority's
// standard input stands the heroes at the level's west edge and requests a sector travel at every tick until
// one starts ("travel" with the new level sequence; with SKARVENDEL_LEGACY_SURVIVORS_SECTORS=1 the level is
// no window and the party travels from its edges). A travel's level change ends at once on each peer, which
// holds one level ("arrived" with the level sequence in place); both say when their travel starts and ends
// ("travelling", "travelled" with the sequence in place). "hold" on the authority's standard input drops the
// client's acknowledgements of its ledger copies as they arrive, "release" lets them pass; the authority
// says the token the client last acknowledged ("acked 1"), the client the token of each copy of its ledger
// that starts to arrive ("copy"). "lossy" on the client's standard input loses every run state the authority
// sends it as a datagram while a travel is pending ("lost travel state" for each). The authority exits after
// --ticks ticks, a client when its authority is lost (exit status 0); either after 300 s at the latest.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <SDL.h>

#include "engine/lifecycle.hpp"
#include "fixtures/missiles/game_missile_tables.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "game/async_net_world.hpp"
#include "game/authority_commands.hpp"
#include "game/mouse_commands.hpp"
#include "game/survivors_inputs.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/authority_engine.hpp"
#include "multiplayer/authority_inputs.hpp"
#include "multiplayer/connection_choice.hpp"
#include "multiplayer/game_data.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "network/network.hpp"
#include "options/options.hpp"
#include "items/item_services.hpp"
#include "panels/panel_state.hpp"
#include "player_actions/hero_creation.hpp"
#include "players/player_inventory.hpp"
#include "players/player_item_bonuses.hpp"
#include "coop/coop_storage.hpp"
#include "player_actions/level_changes.hpp"
#include "player_actions/melee.hpp"
#include "player_actions/walk_paths.hpp"
#include "players/player.hpp"
#include "players/player_map.hpp"
#include "players/player_modes.hpp"
#include "survivors/survivors_profile.hpp"
#include "survivors/survivors_services.hpp"
#include "survivors_hunt/coop_channel.hpp"
#include "survivors_hunt/coop_protocol.hpp"
#include "survivors_hunt/survivors_run.hpp"
#include "survivors_hunt/survivors_sectors.hpp"
#include "utils/paths.hpp"
#include "view/view_geometry.hpp"
#include "world_snapshot/world_apply.hpp"
#include "world_snapshot/world_capture.hpp"

namespace {

using namespace morvellian;

constexpr uint32_t MarkerSeed = 12648430;
constexpr uint32_t StowSeed = 3149642683;
constexpr int32_t MarkerSoul = 4097;
constexpr int Players = 2;
// The level seed of the window's tiling, the same in both processes.
constexpr uint32_t WindowSeed = 90210;
// The heroes' row and hero 0's column: the window's middle, a little west of it.
constexpr int SeatX = 44;
constexpr int SeatY = 56;
constexpr int64_t LastTile = 111;

void Say(const std::string &line)
{
	std::fputs((line + "\n").c_str(), stdout);
	std::fflush(stdout);
}

uint8_t ownSlot = 0;
bool lost = false;
/// Authority: the client's acknowledgements of its ledger copies are dropped on arrival ("hold").
bool holdAcks = false;
/// Client: the run states that the authority sends as datagrams during a travel are lost ("lossy").
bool loseTravelDatagrams = false;
std::array<Item, NumBodySlots> startingGear {};

void OnPlayerLeft(net::NetEvent *event)
{
	if (event->playerId < Players && event->playerId != ownSlot) {
		Player &hero = PlayerTable[event->playerId];
		hero._pActive = false;
		std::copy(startingGear.begin(), startingGear.end(), std::begin(hero._pEquipment));
		test::ClearBelongings(hero);
	}
	Say("left " + std::to_string(event->playerId));
}

/// Client: the window whose sector context the next input is sent behind instead of the current one.
std::optional<SectorFrame> staleFrame;

/// The local player's sector context in front of the input, with the stale window's frame while one is set.
std::optional<std::vector<uint8_t>> WrapInput(std::span<const uint8_t> input)
{
	std::optional<std::vector<uint8_t>> wrapped = WrapSurvivorsInput(input);
	if (!wrapped || !staleFrame)
		return wrapped;
	std::optional<SectorContext> context = ReadSectorContext(*wrapped);
	if (!context)
		return std::nullopt;
	context->frame = *staleFrame;
	return BuildSectorContextPrefix(std::span<const uint8_t>(*wrapped).subspan(SectorContextSize), *context);
}

void InstallWorld()
{
	AsyncNetWorld world;
	world.playerActive = [](int slot) { return slot >= 0 && slot < Players && PlayerTable[static_cast<std::size_t>(slot)]._pActive; };
	// The mode asks for every slot; the table holds only this game's players.
	world.playerTile = TileOfSlot;
	world.playerLife = LifeOfSlot;
	world.encodeWorld = EncodeWorldSnapshot;
	world.applyWorld = ApplyAuthoritativeWorld;
	world.applyCommand = AuthorityApplyPlayerCommand;
	world.survivorsGate = [] { return GetSurvivorsServices().SurvivorsAuthorityGate(); };
	world.authorityLost = [](std::string_view text) {
		Say("lost " + std::string(text));
		lost = true;
	};
	world.releaseCoopLock = ReleaseCoopAuthorityLock;
	world.wrapSurvivorsInput = WrapInput;
	SetAsyncNetWorld(world);
}

/// The hunt monster nearest the hero within six tiles, where its souls are picked up.
Monster *NearestPrey(Point hero)
{
	Monster *best = nullptr;
	int bestDistance = 7;
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
		if (monster.finished != 0 || monster.life <= 0 || monster.hasFlag(MFLAG_GOLEM))
			continue;
		const int distance = std::max(std::abs(monster.tile().x - hero.x), std::abs(monster.tile().y - hero.y));
		if (distance < bestDistance) {
			best = &monster;
			bestDistance = distance;
		}
	}
	return best;
}

/// Authority: the hero is to strike east at the next tick that lets it.
bool strikeWanted = false;

/// Authority: the hero's weapon animation toward the tile east of it, as its melee weapon starts it.
void StrikeEast()
{
	Player &hero = PlayerTable[0];
	const uint8_t before = hero._pOverlayCount;
	StartOverlayToward(hero, player_graphic::Attack, { hero.position.tile.x + 1, hero.position.tile.y });
	strikeWanted = hero._pOverlayCount == before;
}

/// Authority: the life hunter 1 is left with after "hurt" (1/64 units), held there instead of the full life
/// the heroes are otherwise kept at.
std::optional<int> hurtLife;

/// The authority's part of a tick after the hunt's: the level, the kill rule, the heroes kept alive.
void AuthorityTick(test::Arena &arena, int run)
{
	arena.Tick();
	if (run % 5 == 0) {
		if (Monster *prey = NearestPrey({ PlayerTable[0].position.tile.x, PlayerTable[0].position.tile.y }))
			prey->life = 0;
	}
	const SurvivorsRun &hunt = GetSurvivorsRun();
	for (size_t i = 0; i < ActiveMonsterCount; ++i) {
		Monster &monster = Monsters[ActiveMonsters[i]];
		if (monster.life <= 0 && monster.finished == 0 && hunt.monsterCounted[ActiveMonsters[i]]) {
			RemoveMonsterFromMap(monster);
			monster.finished = 1;
		}
	}
	DeleteMonsterList();
	for (int slot = 0; slot < Players; ++slot)
		SetPlayerHitPoints(PlayerTable[slot], slot == 1 && hurtLife ? *hurtLife : PlayerTable[slot]._pMaxHP);
}

/// The hero stands still on the tile.
void Seat(Player &hero, Point tile)
{
	RemovePlayerFromMap(hero);
	hero.position = {};
	hero.position.tile = hero.position.future = hero.position.old = { static_cast<uint8_t>(tile.x), static_cast<uint8_t>(tile.y) };
	SetPlayerMapCell(hero, tile, false);
}

/// The level becomes the hunt's rolling window with the heroes side by side in its middle (the sample
/// level puts them near its corner, where the window would move at once). The sample level's floor is
/// piece 0, which no real level has: it is laid with three walkable pieces, the blocks the window is
/// tiled from.
bool BuildWindow()
{
	for (int x = 0; x < MapSize; ++x) {
		for (int y = 0; y < MapSize; ++y) {
			if (PieceMap[x][y] == 0)
				PieceMap[x][y] = static_cast<uint16_t>(10 + (x / 2 + y / 3) % 3);
		}
	}
	for (int slot = 0; slot < Players; ++slot)
		Seat(PlayerTable[static_cast<std::size_t>(slot)], { SeatX + slot, SeatY });
	ViewPosition = { SeatX, SeatY };
	LevelSeeds.seeds[CurrentLevel] = WindowSeed;
	BuildSurvivorsSectorMap();
	// With legacy sectors the level stays as it is: the party travels from one of its edges.
	return GetSurvivorsSectors().built || !IsRollingSectorsEnabled();
}

/// Authority: while the window has the id it had when "west" came, the standing hero sets off eight tiles
/// west of where it stands.
std::optional<int64_t> westFrom;

void WalkWest()
{
	Player &hero = PlayerTable[0];
	if (!westFrom)
		return;
	if (GetSurvivorsServices().GetSurvivorsSectorMapId() != *westFrom) {
		westFrom.reset();
		return;
	}
	if (ModeOf(hero) == PlayerMode::Stand)
		(void)MakePlayerWalkPath(hero, { std::max(hero.position.tile.x - 8, 1), hero.position.tile.y }, true);
}

/// Authority: a soul twenty tiles north or south of hunter 1, inside the souls messages' range of it and
/// beyond either hunter's pickup reach.
void DropMarkerSoul()
{
	const WorldTilePosition at = PlayerTable[1].position.tile;
	const int y = at.y + 20 < 110 ? at.y + 20 : at.y - 20;
	GetSurvivorsRun().souls.push_back({ at.x, y, MarkerSoul });
	Say("soul " + std::to_string(MarkerSoul) + " " + std::to_string(at.x) + " " + std::to_string(y) + " map " + std::to_string(GetSurvivorsServices().GetSurvivorsSectorMapId()));
}

void GiveMarker()
{
	for (Item &item : PlayerTable[1]._pEquipment) {
		if (!item.isEmpty()) {
			item.seed = MarkerSeed;
			return;
		}
	}
}

/// Authority: the party is to travel to the next sector west ("travel"): until the travel starts, the
/// heroes stand at the level's west edge and the travel is requested at every tick, as the travel key does
/// (it waits for the hunters' drafts and for three seconds after an arrival).
bool travelWanted = false;

/// A travel's level change under way (its level sequence not yet in place): the peer holds one level, so its
/// hero arrives on it again at once, as the game's level load ends with the hunt's level entry.
void ArriveAfterTravel()
{
	const SurvivorsRun &run = GetSurvivorsRun();
	if (!run.travelPending || run.confirmedSequence == run.levelSequence)
		return;
	Player &hero = PlayerTable[ownSlot];
	hero._pChangingLevel = false;
	hero._pInvincible = false;
	StartStand(hero, static_cast<Direction>(hero._pDir));
	OnSurvivorsLevelEntered();
	Say("arrived " + std::to_string(GetSurvivorsRun().confirmedSequence));
}

/// Authority: whether a packet is the client's acknowledgement of a ledger copy (a reliable channel message).
bool IsLedgerAcknowledgement(std::span<const uint8_t> packet)
{
	constexpr std::size_t Payload = AsyncHeaderSize + 8;
	return packet.size() > Payload && packet[5] == static_cast<uint8_t>(AsyncPacketKind::ReliableMessage) && packet[AsyncHeaderSize + 4] == CoopChannel
	    && ParseCoopCheckpointAck(packet.subspan(Payload)).has_value();
}

/// The message of a packet that carries a datagram of the hunt's channel (a message not sent reliably).
std::optional<std::span<const uint8_t>> ChannelDatagram(std::span<const uint8_t> packet)
{
	constexpr std::size_t Payload = AsyncHeaderSize + 4;
	if (packet.size() <= Payload || packet[5] != static_cast<uint8_t>(AsyncPacketKind::Message) || packet[AsyncHeaderSize] != CoopChannel)
		return std::nullopt;
	return packet.subspan(Payload);
}

/// Client: whether a packet is a run state sent as a datagram while a travel is pending.
bool IsTravelStateDatagram(std::span<const uint8_t> packet)
{
	const std::optional<std::span<const uint8_t>> message = ChannelDatagram(packet);
	const std::optional<CoopState> state = message ? ParseCoopState(*message) : std::nullopt;
	return state && (state->flags & 1) != 0;
}

/// Client: the token of a packet that starts a copy of the client's own ledger (its chunk at offset 0).
std::optional<uint64_t> LedgerCopyStart(std::span<const uint8_t> packet)
{
	const std::optional<std::span<const uint8_t>> message = ChannelDatagram(packet);
	const std::optional<CoopChunk> chunk = message ? ParseCoopChunk(*message) : std::nullopt;
	if (!chunk || chunk->player != ownSlot || chunk->offset != 0)
		return std::nullopt;
	return chunk->token;
}

/// Authority: hunter 1's first worn item goes into its inventory with the stow seed.
void StowFirstWornItem()
{
	Player &hero = PlayerTable[1];
	for (Item &worn : hero._pEquipment) {
		if (worn.isEmpty())
			continue;
		Item item = worn;
		item.seed = StowSeed;
		worn.clear();
		(void)PlaceItemInInventory(hero, item, false);
		RecalculatePlayerItems(hero, false);
		return;
	}
}

/// Where the hero's copies of the stowed item are: "inventory" or "body SLOT" for each, "none" for none.
std::string StowedPlaces(const Player &hero)
{
	std::string places;
	for (int entry = 0; entry < hero._pNumInv; ++entry) {
		if (hero._pInventory[entry].seed == StowSeed && !hero._pInventory[entry].isEmpty())
			places += " inventory";
	}
	for (int slot = 0; slot < NumBodySlots; ++slot) {
		if (hero._pEquipment[slot].seed == StowSeed && !hero._pEquipment[slot].isEmpty())
			places += " body " + std::to_string(slot);
	}
	if (!hero._pHeldItem.isEmpty() && hero._pHeldItem.seed == StowSeed)
		places += " hand";
	return places.empty() ? "none" : places.substr(1);
}

/// Client: a right click on the inventory entry holding the stowed item, with the inventory open and the
/// hand cursor, as the player wears it.
void RightClickStowedItem()
{
	Player &hero = PlayerTable[ownSlot];
	int entry = 0;
	while (entry < hero._pNumInv && hero._pInventory[entry].seed != StowSeed)
		++entry;
	if (entry == hero._pNumInv) {
		Say("did equip nothing");
		return;
	}
	const std::string before = StowedPlaces(hero);
	const std::size_t pending = AsyncEngine().PendingCommands().size();
	OpenPanels.InventoryOpen = true;
	ItemServices &items = GetItemServices();
	items.ChangeCursor(CursorHand);
	items.targets.inventorySlot = InvLocInventoryFirst + entry;
	PressRightMouse(false, false);
	OpenPanels.InventoryOpen = false;
	const bool queued = AsyncEngine().PendingCommands().size() > pending;
	Say(std::string("did equip ") + (queued && StowedPlaces(hero) == before ? "queued" : "not queued, " + StowedPlaces(hero)));
}

bool HoldsMarker(const Player &hero)
{
	return std::any_of(std::begin(hero._pEquipment), std::end(hero._pEquipment), [](const Item &item) { return !item.isEmpty() && item.seed == MarkerSeed; });
}

/// The events of the run record that changed since the last call.
class RunReport {
public:
	void Say()
	{
		const SurvivorsRun &run = GetSurvivorsRun();
		const SurvivorsHunter &hunter = run.hunters[1];
		const uint32_t sequence = ownSlot == 0 ? run.broadcastSequence : run.lastAppliedBroadcast;
		if (sequence != sequence_) {
			sequence_ = sequence;
			::Say("state " + std::to_string(sequence) + " act " + std::to_string(run.act) + " wave " + std::to_string(run.wave) + " kills " + std::to_string(run.kills)
			    + " souls " + std::to_string(hunter.soulExperience) + " level " + std::to_string(hunter.level));
		}
		if (hunter.inRun && !admitted_)
			::Say("admitted 1");
		admitted_ = hunter.inRun;
		// The travel as this peer sees it: pending or not, with the level sequence it has in place.
		if (run.travelPending != travelling_) {
			travelling_ = run.travelPending;
			::Say(std::string(travelling_ ? "travelling " : "travelled ") + std::to_string(run.confirmedSequence));
		}
		if (ownSlot == 0 && hunter.ackedCheckpointToken != acked_) {
			acked_ = hunter.ackedCheckpointToken;
			::Say("acked 1 " + std::to_string(acked_));
		}
		if (ownSlot == 0 && hunter.ledgerSequence != ledger_) {
			ledger_ = hunter.ledgerSequence;
			::Say("ledger 1 " + std::to_string(ledger_));
		}
		const int32_t status = GetSurvivorsServices().CoopSyncState();
		if (ownSlot != 0 && (status != status_ || hunter.ledgerSequence != ledger_)) {
			status_ = status;
			ledger_ = hunter.ledgerSequence;
			::Say("gear status " + std::to_string(status) + " ledger " + std::to_string(ledger_));
		}
		if (ownSlot == 0 && PlayerTable[0]._pOverlayCount != overlays_) {
			overlays_ = PlayerTable[0]._pOverlayCount;
			::Say("fired 0 " + std::to_string(PlayerTable[0]._pOverlayGraphic));
		}
		// The host's hero is not simulated on a client: its weapon animations come in action messages.
		if (ownSlot != 0 && !actionSaid_ && PlayerTable[0]._pOverlayCount != 0) {
			actionSaid_ = true;
			::Say("action 0 " + std::to_string(PlayerTable[0]._pOverlayGraphic));
		}
		SurvivorsServices &survivors = GetSurvivorsServices();
		const int64_t mapId = survivors.GetSurvivorsSectorMapId();
		if (mapId != mapId_) {
			mapId_ = mapId;
			const SurvivorsSectorMap window = survivors.SectorMap();
			::Say("window " + std::to_string(window.x) + " " + std::to_string(window.y) + " " + std::to_string(mapId));
			walkSent_ = false;
			previousFrame_ = frame_;
		}
		frame_ = { static_cast<uint64_t>(mapId), SurvivorsSectorOffsetX(), SurvivorsSectorOffsetY() };
		// The client's walk goes to the authority behind its sector context once its hunter has a token, and
		// again in each new window.
		if (ownSlot != 0 && !walkSent_ && hunter.inRun && survivors.GetCoopIdentityValue(ownSlot) != 0) {
			const WorldTilePosition tile = PlayerTable[ownSlot].position.tile;
			const std::vector<uint8_t> walk { CmdWalk, static_cast<uint8_t>(tile.x + 2), tile.y };
			if (RouteCommandToAuthority(walk)) {
				walkSent_ = true;
				walkTo_ = { walk[1], walk[2] };
				::Say("walk " + std::to_string(walk[1]) + " " + std::to_string(walk[2]));
			}
		}
		if (ownSlot != 0 && !soulSaid_) {
			for (const SoulDrop &soul : run.souls) {
				if (soul.value != MarkerSoul)
					continue;
				soulSaid_ = true;
				::Say("soul " + std::to_string(soul.value) + " " + std::to_string(soul.x) + " " + std::to_string(soul.y) + " map " + std::to_string(mapId));
				break;
			}
		}
		if (ownSlot == 0 && PlayerTable[1]._pActive && PlayerTable[1].position.tile != tile_) {
			tile_ = PlayerTable[1].position.tile;
			::Say("tile 1 " + std::to_string(tile_.x) + " " + std::to_string(tile_.y));
		}
		if (const std::string stowed = StowedPlaces(PlayerTable[1]); stowed != stowed_ && (ownSlot == 0 || ownSlot == 1)) {
			stowed_ = stowed;
			::Say("stowed 1 " + stowed);
		}
		if (ownSlot != 0 && !markerSaid_ && HoldsMarker(PlayerTable[ownSlot])) {
			markerSaid_ = true;
			::Say("gear " + std::to_string(MarkerSeed));
		}
	}

	/// Client: a walk two tiles east of the last walk's target, named in the window before the last shift and
	/// sent behind that window's context. Taken literally it would lead the other way, 30 tiles west.
	void SendStaleWalk()
	{
		if (!previousFrame_ || !walkTo_)
			return;
		const Point target { walkTo_->x + 2, walkTo_->y };
		const int64_t x = target.x + frame_.x - previousFrame_->x;
		const int64_t y = target.y + frame_.y - previousFrame_->y;
		if (x < 0 || x > LastTile || y < 0 || y > LastTile)
			return;
		const std::vector<uint8_t> walk { CmdWalk, static_cast<uint8_t>(x), static_cast<uint8_t>(y) };
		staleFrame = previousFrame_;
		const bool sent = RouteCommandToAuthority(walk);
		staleFrame.reset();
		if (sent)
			::Say("stale walk " + std::to_string(target.x) + " " + std::to_string(target.y));
	}

private:
	uint32_t sequence_ = 0;
	bool admitted_ = false;
	bool travelling_ = false;
	uint64_t acked_ = 0;
	uint64_t ledger_ = 0;
	int32_t status_ = -1;
	bool markerSaid_ = false;
	bool actionSaid_ = false;
	uint8_t overlays_ = 0;
	bool walkSent_ = false;
	bool soulSaid_ = false;
	int64_t mapId_ = 0;
	SectorFrame frame_ {};
	std::optional<SectorFrame> previousFrame_;
	std::optional<Point> walkTo_;
	WorldTilePosition tile_ {};
	std::string stowed_ = "none";
};

} // namespace

int main(int argc, char **argv)
{
	std::string host;
	std::string join;
	std::string pref;
	int ticks = 0;
	for (int i = 1; i + 1 < argc; i += 2) {
		const std::string_view name = argv[i];
		if (name == "--host")
			host = argv[i + 1];
		else if (name == "--join")
			join = argv[i + 1];
		else if (name == "--ticks")
			ticks = std::stoi(argv[i + 1]);
		else if (name == "--pref")
			pref = argv[i + 1];
	}
	SDL_LogSetAllPriority(SDL_LOG_PRIORITY_INFO);
	SDL_LogSetOutputFunction([](void *, int, SDL_LogPriority, const char *message) { Say(std::string("log ") + message); }, nullptr);
	SetPrefPath(pref);
	// The first act is played on dungeon level 1.
	test::Arena arena(0, 1, Players);
	test::InstallGameMissileTables();
	arena.AddHeroes(Players);
	std::copy(std::begin(PlayerTable[1]._pEquipment), std::end(PlayerTable[1]._pEquipment), startingGear.begin());
	NetworkOptions &network = OptionsInstance().Network;
	std::strcpy(network.szBindAddress, "127.0.0.1");
	if (!host.empty())
		network.port.SetValue(static_cast<unsigned short>(std::stoul(host)));
	std::string error;
	if (!ChooseConnection({ NetProvider::Tcp, host.empty() ? GameChoice::Join : GameChoice::Create, join, "", {} }, error)) {
		Say("join failed: " + error);
		return 1;
	}
	MultiplayerServices &services = GetMultiplayerServices();
	InstallWorld();
	(void)SetLocalSlotQuery([] { return ownSlot; });
	// As the game's start does: a joiner's slot is its player's before the mode starts, so that its engine
	// never starts as the authority's.
	NetTurnHooks hooks = GetNetTurnHooks();
	hooks.setLocalSlot = [](uint8_t slot) { ownSlot = slot; };
	SetNetTurnHooks(hooks);
	if (!services.NetInit(false)) {
		Say("join failed: " + services.connectionError);
		return 1;
	}
	ownSlot = services.packetReceiver.ownSlot;
	// A Survivors game: every input travels behind its sector context.
	CurrentGameData.modeByte |= 1;
	MyPlayerId = ownSlot;
	SetLocalPlayer(&PlayerTable[ownSlot]);
	// The authority sees a hunter from its first packet on.
	if (ownSlot == 0)
		PlayerTable[1]._pActive = false;
	(void)SNetRegisterEventHandler(net::NetEventPlayerLeft, OnPlayerLeft);
	// A wider soul pickup, so that the kills' souls reach the hunters.
	SurvivorsProfile profile;
	profile.giftRank[3] = 4;
	if (!WriteSurvivorsProfileFile(SurvivorsProfilePath(), profile)) {
		Say("join failed: the profile could not be written");
		return 1;
	}
	InstallSurvivorsRun();
	SetSurvivorsMode(true);
	if (!BuildWindow()) {
		Say("join failed: the level has no sector map");
		return 1;
	}
	SurvivorsRunServices *hunt = GetSurvivorsRunServices();
	Say("joined " + std::to_string(ownSlot));

	RunReport report;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
	auto next = std::chrono::steady_clock::now();
	int run = 0;
	while (std::chrono::steady_clock::now() < deadline && !lost && (ownSlot != 0 || run < ticks)) {
		uint8_t sender = 0;
		void *data = nullptr;
		std::size_t size = 0;
		while (ReceiveNetworkMessage(&sender, &data, &size)) {
			const std::span<const uint8_t> packet { static_cast<const uint8_t *>(data), size };
			if (ownSlot == 0 && sender > 0 && sender < Players)
				PlayerTable[sender]._pActive = true;
			if (ownSlot == 0 && holdAcks && IsLedgerAcknowledgement(packet))
				continue;
			if (ownSlot != 0 && loseTravelDatagrams && IsTravelStateDatagram(packet)) {
				Say("lost travel state");
				continue;
			}
			if (const std::optional<uint64_t> copy = ownSlot != 0 ? LedgerCopyStart(packet) : std::nullopt)
				Say("copy " + std::to_string(*copy));
			(void)AsyncNetHandlePacket(sender, packet);
		}
		AsyncNetBeforeTick();
		if (ownSlot == 0) {
			if (RunsWorldSimulation()) {
				if (IsSurvivorsDraftPending())
					(void)hunt->SurvivorsDraftPick(0);
				if (strikeWanted)
					StrikeEast();
				if (travelWanted) {
					for (int slot = 0; slot < Players; ++slot)
						Seat(PlayerTable[static_cast<std::size_t>(slot)], { 40 + slot, SeatY });
					GetSurvivorsRun().travelRequested = true;
				}
				hunt->SurvivorsTick();
				if (travelWanted && GetSurvivorsRun().travelPending) {
					travelWanted = false;
					Say("travel " + std::to_string(GetSurvivorsRun().levelSequence));
				}
				report.Say();
				WalkWest();
				AuthorityTick(arena, run);
				AuthorityWorldStep();
				++run;
			}
		} else {
			const SurvivorsHunter &own = GetSurvivorsRun().hunters[ownSlot];
			if (own.draftOpen && !IsSurvivorsRequestPending() && hunt->SurvivorsDraftPick(0))
				Say("requested " + std::to_string(own.level));
			hunt->SurvivorsTick();
		}
		ArriveAfterTravel();
		report.Say();
		// Each hero says its own life (whole points) when it changed: the client's must follow the authority's.
		static int lifeSaid = -1;
		if (PlayerTable[ownSlot]._pActive && (PlayerTable[ownSlot]._pHitPoints >> 6) != lifeSaid) {
			lifeSaid = PlayerTable[ownSlot]._pHitPoints >> 6;
			Say("life " + std::to_string(lifeSaid));
		}
		pollfd in { STDIN_FILENO, POLLIN, 0 };
		if (poll(&in, 1, 0) > 0) {
			char text[64] = {};
			if (read(STDIN_FILENO, text, sizeof(text) - 1) > 0) {
				std::string_view lines = text;
				for (std::size_t end = lines.find('\n'); !lines.empty(); end = lines.find('\n')) {
					const std::string_view line = lines.substr(0, end);
					lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
					if (ownSlot != 0) {
						if (line == "lossy")
							loseTravelDatagrams = true;
						else if (line == "equip")
							RightClickStowedItem();
						else if (line == "stale")
							report.SendStaleWalk();
					} else if (line == "hold" || line == "release") {
						holdAcks = line == "hold";
						Say(line == "hold" ? "holding acknowledgements" : "released acknowledgements");
					} else if (line == "travel") {
						travelWanted = true;
					} else if (line == "give") {
						GiveMarker();
					} else if (line == "west") {
						westFrom = GetSurvivorsServices().GetSurvivorsSectorMapId();
					} else if (line == "strike") {
						strikeWanted = true;
					} else if (line == "soul") {
						DropMarkerSoul();
					} else if (line == "stow") {
						StowFirstWornItem();
					} else if (line == "hurt") {
						hurtLife = PlayerTable[1]._pMaxHP / 2 / 64 * 64;
						Say("hurt 1 " + std::to_string(*hurtLife >> 6));
					} else if (line == "fell") {
						hurtLife = 0;
						Say("hurt 1 0");
					}
				}
			}
		}
		next += std::chrono::milliseconds(50);
		std::this_thread::sleep_until(next);
	}
	if (ownSlot == 0)
		Say("done");
	SetSurvivorsMode(false);
	services.NetClose();
	return 0;
}
