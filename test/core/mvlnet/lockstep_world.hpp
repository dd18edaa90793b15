#pragma once
// The shared game of the lockstep peer: the sample monster level with one hero per player and a row of
// swords on the floor, played from a script that every peer derives from one seed. Each player's hero
// walks, attacks monsters, strikes tiles and picks the nearest sword up by the game's own commands: the
// local player sends each command through the game's senders a lead of ticks ahead, and every peer (the
// sender too) carries it out on the tick the script names, so the world of every peer is the same after
// every tick. With two levels, the heroes go down to the next level once the commands of the first are
// done: each peer records the level it leaves in its delta, makes the next one and applies that one's
// delta, and the script goes on there from the tick the next Start names.
#include <cstdint>
#include <memory>
#include <span>

namespace morvellian::test {

class LockstepWorld {
public:
	/// `players` heroes (slots 0..players-1), the local one `ownSlot`; the script of `seed` on `levels`
	/// levels (1 or 2).
	LockstepWorld(uint32_t seed, int players, int ownSlot, int levels = 1);
	~LockstepWorld();
	LockstepWorld(const LockstepWorld &) = delete;
	LockstepWorld &operator=(const LockstepWorld &) = delete;

	/// A command record of a remote player: a scripted command is kept for the tick its script names, any
	/// other (the sender's reports of what its hero did) is carried out now.
	void Receive(uint8_t sender, std::span<const uint8_t> record);
	/// The world starts, or goes on on the level it entered, on the tick of this game loop counter: the
	/// script's ticks of the level count from it.
	void Start(uint32_t counter) { start_ = counter; }
	[[nodiscard]] bool Started() const { return start_ != 0; }
	[[nodiscard]] uint32_t StartCounter() const { return start_; }
	/// One game tick at the counter: sends the local commands due a lead ahead, carries out every
	/// player's commands due now and runs the players and monsters. False when a remote command due
	/// now had not arrived (the script is then broken for this peer).
	bool Tick(uint32_t counter);
	/// A hash of the level's maps, the monsters, the floor items and the players.
	[[nodiscard]] uint64_t Hash() const;
	/// The items lying on the floor (the script's players take some of the swords it starts with).
	[[nodiscard]] int FloorItemCount() const;
	/// How many of the swords the floor started with exist exactly once, on the floor or with a hero
	/// (all of them when no pick-up duplicated or lost one).
	[[nodiscard]] int SwordsHeldOnce() const;
	/// Whether the script has ended at the counter.
	[[nodiscard]] bool Done(uint32_t counter) const;
	/// Whether the script of this level has ended at the counter and the heroes go on to the next one.
	[[nodiscard]] bool LevelChangeDue(uint32_t counter) const;
	/// Leaves the level (its delta takes the live monsters and the explored map), makes the next one with
	/// the heroes at its start, its monsters and its swords, and applies its delta. The world then waits
	/// for the Start of the tick it goes on from.
	void EnterNextLevel();
	/// The level the heroes are on.
	[[nodiscard]] uint8_t Level() const;

private:
	struct State;
	std::unique_ptr<State> state_;
	uint32_t start_ = 0;
};

} // namespace morvellian::test
