#pragma once
// The shared game a lockstep peer plays tick by tick: what the peer program asks of it, whichever world
// it is (the sample rooms of core/network/lockstep_world.hpp or the game's own levels of
// core/network/game_world.hpp).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace morvellian::test {

class PeerWorld {
public:
	virtual ~PeerWorld() = default;
	/// A command record of a remote player: a scripted command is kept for the tick its script names, any
	/// other is carried out now.
	virtual void Receive(uint8_t sender, std::span<const uint8_t> record) = 0;
	/// The world starts, or goes on on the level it entered, on the tick of this game loop counter; a
	/// `roster` past the script's players takes in the heroes of players who joined.
	virtual void Start(uint32_t counter, int roster = 0) = 0;
	[[nodiscard]] virtual bool Started() const = 0;
	[[nodiscard]] virtual uint32_t StartCounter() const = 0;
	/// One game tick at the counter; false when a remote command due now had not arrived.
	virtual bool Tick(uint32_t counter) = 0;
	/// The remote players whose scripted commands due on the tick at the counter have not come yet (bit
	/// `1 << slot` each): the peer holds that tick until they are in.
	[[nodiscard]] virtual uint32_t MissingCommands(uint32_t) const { return 0; }
	/// A hash of the world after the tick.
	[[nodiscard]] virtual uint64_t Hash() const = 0;
	/// The world after the tick as lines of "PART FIELD=VALUE ...", one part (the maps, a monster, an object,
	/// a floor item, a hero, a missile) a line, so that two peers' lines name what differs between them.
	[[nodiscard]] virtual std::vector<std::string> Details() const { return {}; }
	/// Whether the script has ended at the counter.
	[[nodiscard]] virtual bool Done(uint32_t counter) const = 0;
	/// Whether the script of this level has ended at the counter and the heroes go on to the next one.
	[[nodiscard]] virtual bool LevelChangeDue(uint32_t counter) const = 0;
	/// Whether the world has stopped the monster syncs of the level it is about to leave (from a lead before
	/// the level's end until the next level's start).
	[[nodiscard]] virtual bool SyncsHeld() const { return false; }
	/// Leaves the level and enters the next one of the script; the world then waits for its Start.
	virtual void EnterNextLevel() = 0;
	/// The level the heroes are on.
	[[nodiscard]] virtual uint8_t Level() const = 0;
	/// What the script left, as "NAME VALUE" lines printed once it has ended.
	[[nodiscard]] virtual std::vector<std::string> Report() const = 0;

	// A player joining the running game (worlds that take none keep these defaults).
	/// A hash of what a player joining the running game gets of the level.
	[[nodiscard]] virtual uint64_t LevelHash() const { return 0; }
	/// A hash of the level's live monsters (index, tile, life).
	[[nodiscard]] virtual uint64_t LiveMonstersHash() const { return 0; }
	/// The joiner of a game whose script has ended makes the level the others are on.
	virtual void EnterRunningLevel(uint8_t) { }
	/// The joiner of a game in play makes the level the others have just entered.
	virtual void EnterJoinedLevel(uint8_t) { }
	/// The game takes a joiner in on this level.
	virtual void TakeInJoinerOn(uint8_t) { }
	[[nodiscard]] virtual bool JoinedRunning() const { return false; }
	/// Whether every script hero is active.
	[[nodiscard]] virtual bool HeroesArrived() const { return true; }
};

} // namespace morvellian::test
