#pragma once
// The shared game of the lockstep peer: the sample monster level with one hero per player and a row of
// swords on the floor, played from a script that every peer derives from one seed. Each player's hero
// walks, attacks monsters, strikes tiles and picks the nearest sword up by the game's own commands: the
// local player sends each command through the game's senders a lead of ticks ahead, and every peer (the
// sender too) carries it out on the tick the script names, so the world of every peer is the same after
// every tick. With more levels, the heroes go down to the next level once the commands of one are
// done: each peer records the level it leaves in its delta, makes the next one and applies that one's
// delta, and the script goes on there from the tick the next Start names. A player who joined while the
// others played is taken in at the start of a level: every peer makes that level from the same draws and
// places its hero beside theirs, and from then on it plays its part of the script.
// With `together`, the heroes of the last level then play its closing steps: two of them ask for one cap at
// once, the one who got it puts it down and the other picks it up and wears it, the last hero summons its
// golem, they all attack the level's quest monster until it dies and then each the live monster nearest
// to it, and the first hero casts its town portal, which the others still standing take: on
// every peer they are then in the town (their own peers leave the level's map, but make no town).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/network/peer_world.hpp"

namespace morvellian::test {

/// A live monster as the hashes of its place take it.
struct MonsterPlace {
	uint32_t index = 0;
	uint32_t x = 0;
	uint32_t y = 0;
	int32_t life = 0;
};
/// A hash of live monsters in index order.
[[nodiscard]] uint64_t LiveMonstersHash(std::span<const MonsterPlace> monsters);
/// The level's live monsters in index order.
[[nodiscard]] std::vector<MonsterPlace> LiveMonsterPlaces();

class LockstepWorld final : public PeerWorld {
public:
	/// `players` heroes (slots 0..players-1), the local one `ownSlot`; the script of `seed` on `levels`
	/// levels (1 to 3). An `ownSlot` past the script's players joins the running game: its own hero is
	/// new, and the script's heroes are empty until their players send them.
	LockstepWorld(uint32_t seed, int players, int ownSlot, int levels = 1, bool together = false);
	~LockstepWorld();
	LockstepWorld(const LockstepWorld &) = delete;
	LockstepWorld &operator=(const LockstepWorld &) = delete;

	/// A command record of a remote player: a scripted command is kept for the tick its script names, any
	/// other (the sender's reports of what its hero did) is carried out now.
	void Receive(uint8_t sender, std::span<const uint8_t> record) override;
	/// The world starts, or goes on on the level it entered, on the tick of this game loop counter: the
	/// script's ticks of the level count from it.
	/// Until then the local hero counts as changing level (so its packets carry no monster sync of the
	/// level it has not started on). A `roster` past the script's players takes in the heroes of players
	/// who joined (active, from their packed heroes) at the level's start, in slot order; from then on
	/// their commands belong to the script, and the game generator is seeded from the counter.
	void Start(uint32_t counter, int roster = 0) override;
	[[nodiscard]] bool Started() const override { return start_ != 0; }
	[[nodiscard]] uint32_t StartCounter() const override { return start_; }
	/// One game tick at the counter: sends the local commands due a lead ahead, carries out every
	/// player's commands due now and runs the players and monsters. False when a remote command due
	/// now had not arrived (the script is then broken for this peer).
	bool Tick(uint32_t counter) override;
	[[nodiscard]] uint32_t MissingCommands(uint32_t counter) const override;
	/// A hash of the level's maps, the monsters, the floor items, the players and the missiles.
	[[nodiscard]] uint64_t Hash() const override;
	/// The items lying on the floor (the script's players take some of the swords it starts with).
	[[nodiscard]] int FloorItemCount() const;
	/// How many of the swords the floor started with exist exactly once, on the floor or with a hero
	/// (all of them when no pick-up duplicated or lost one).
	[[nodiscard]] int SwordsHeldOnce() const;
	/// What the closing steps of `together` left, as "NAME VALUE" lines: whose golems live ("golems of",
	/// the casters' slots), which heroes fell ("fallen", their slots), which heroes held the cap once
	/// both had asked for it ("cap holders", their slots), who wears it at the end ("cap worn by", -1 for
	/// nobody), how many copies of it exist ("cap copies", on the floor, in the heroes' hands, inventories,
	/// belts and bodies), the state of the quest monster's quest ("quest state"), the first hero's town portal
	/// ("portal open to level LEVEL" or "portal closed") and the heroes in the town ("in town", their slots).
	[[nodiscard]] std::vector<std::string> TogetherReport() const;
	/// "floor items COUNT" (the items left on the floor), "swords once COUNT" (`SwordsHeldOnce`) and, with
	/// `together`, the lines of `TogetherReport`.
	[[nodiscard]] std::vector<std::string> Report() const override;
	/// Whether the script has ended at the counter.
	[[nodiscard]] bool Done(uint32_t counter) const override;
	/// Whether the script of this level has ended at the counter and the heroes go on to the next one.
	[[nodiscard]] bool LevelChangeDue(uint32_t counter) const override;
	/// Leaves the level (its delta takes the live monsters and the explored map), makes the next one with
	/// the heroes at its start, its monsters and its swords, and applies its delta. The world then waits
	/// for the Start of the tick it goes on from.
	void EnterNextLevel() override;
	/// A hash of the level's live monsters (index, tile, life), as a joiner can know them from the deltas.
	[[nodiscard]] uint64_t LiveMonstersHash() const override;
	/// A hash of what a player joining the running game gets of the level: its number, its live monsters
	/// (index, tile, life), its floor items (identity and tile) and the script's heroes (level, tile, gold
	/// and inventory).
	[[nodiscard]] uint64_t LevelHash() const override;
	/// A player joining the running game, whose script has ended, makes the level the others are on and
	/// applies its delta (the deltas came from the host); the world then stands as the others' does.
	void EnterRunningLevel(uint8_t level) override;
	/// A player who joined the running game makes the level the others have just entered and wait on, with
	/// every hero at its start: once the world starts, it plays its part of the script with them.
	void EnterJoinedLevel(uint8_t level) override;
	/// The game takes a joiner in on this level: every peer makes it from the same draws.
	void TakeInJoinerOn(uint8_t level) override { joinerLevel_ = level; }
	[[nodiscard]] bool JoinedRunning() const override { return joinedRunning_; }
	/// Whether every script hero is active: a joiner's have all come from their players.
	[[nodiscard]] bool HeroesArrived() const override;
	/// The level the heroes are on.
	[[nodiscard]] uint8_t Level() const override;

private:
	/// Makes level `level` (counted from the first) with the heroes at its start, its monsters and its
	/// swords, and applies its delta.
	void EnterLevel(int level);
	/// Carries out the player's next command of the script: false when it has not arrived.
	bool ApplyDueCommand(int player);
	/// The closing step due at the tick (from the level's start), planned a lead ahead by every peer.
	void PlanClosingStep(uint32_t due);
	struct State;
	std::unique_ptr<State> state_;
	uint32_t start_ = 0;
	bool joinedRunning_ = false;
	uint8_t joinerLevel_ = 0;
};

} // namespace morvellian::test
