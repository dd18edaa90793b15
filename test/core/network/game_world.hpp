#pragma once
// The shared game of the lockstep peer on the game's own levels: the core's services set up on a data
// folder (the synthetic archive the tests write), the town built from it and the dungeon levels from the
// game's level seeds, every tick the game's own world update. One hero per player walks, attacks the
// nearest monster, strikes tiles and picks the nearest floor item up by the game's own commands, carried
// out on every peer on the tick the script names (core/network/lockstep_script.hpp). The heroes go from the
// town down to the first level and the second, back up to the first and to the town, together: each peer
// leaves the level by the game's own transition load (the level's delta recorded, the next one built or
// brought back from its delta) and tells the others with the game's level change command; a remote hero
// leaves the level once its own peer's command came and this peer left too, so that every record it sent
// before counts for the level it was on. Once the host names the level's first tick, every peer seats the
// heroes in a row from the level's start. After the common script, on the first level the hero nearest to a
// closed door opens it and the second hero picks the nearest floor item into its hand and puts it down
// (every peer filling the tile its command names with a pile of gold before the put's tick), which the
// third takes; on the second the last hero summons its golem; on the first again every peer
// makes a shrine of another kind beside each hero, which it uses, and the first hero opens its town portal
// and every hero steps into it, arriving in the town. A game of more rounds then goes down from the town
// again, each round the same route with its closing steps.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/network/peer_world.hpp"

namespace morvellian::test {

class GameWorld final : public PeerWorld {
public:
	/// `players` heroes (slots 0..players-1), the local one `ownSlot`, the script of `seed`; the game's data
	/// archives in `gameFolder`, this peer's saves and settings below `home`; the route's dungeon part
	/// `rounds` times, each round with its closing steps.
	GameWorld(uint32_t seed, int players, int ownSlot, const std::string &gameFolder, const std::string &home, int rounds = 1);
	~GameWorld() override;
	GameWorld(const GameWorld &) = delete;
	GameWorld &operator=(const GameWorld &) = delete;

	void Receive(uint8_t sender, std::span<const uint8_t> record) override;
	void Start(uint32_t counter, int roster = 0) override;
	[[nodiscard]] bool Started() const override { return start_ != 0; }
	[[nodiscard]] uint32_t StartCounter() const override { return start_; }
	bool Tick(uint32_t counter) override;
	[[nodiscard]] uint32_t MissingCommands(uint32_t counter) const override;
	/// The level's number, its piece, object, monster, player and corpse maps, its monsters (place, mode,
	/// target, life), its objects (kind, place, door state, selectability, solidity, frame), its floor items,
	/// the heroes (level; on this level their place, mode, life, mana, experience, level, life and mana
	/// maxima, base attributes, spell levels and belongings) and the missiles.
	[[nodiscard]] uint64_t Hash() const override;
	/// What the hash covers, by part, and besides the heroes' life and attribute bases and item bonuses, the
	/// records that came before the tick and the game generator's state as the tick began and after it.
	[[nodiscard]] std::vector<std::string> Details() const override;
	[[nodiscard]] bool Done(uint32_t counter) const override;
	[[nodiscard]] bool LevelChangeDue(uint32_t counter) const override;
	[[nodiscard]] bool SyncsHeld() const override;
	void EnterNextLevel() override;
	[[nodiscard]] uint8_t Level() const override;
	/// What a player joining the game gets of the level: its number, its live monsters (index, tile, life),
	/// its objects (kind, tile, door state, selectability, solidity) and its floor items (identity and tile).
	[[nodiscard]] uint64_t LevelHash() const override;
	/// A player joining the game once its script has ended makes the level from the game's seed and the
	/// level deltas the host sent, its hero at the level's start.
	void EnterRunningLevel(uint8_t level) override;
	[[nodiscard]] bool JoinedRunning() const override { return joinedRunning_; }
	/// "route LEVELS" (the levels entered), "killed COUNTS" (the monsters that died on each visit left),
	/// "doors opened COUNT" (the first level's doors open when it was left), "floor items COUNT" (on the
	/// level the heroes ended on), "level type TYPE" (its dungeon type), "put item carried by SLOTS" (who had
	/// the item put down when the first level was left; "put item none" when no put was made), "golem
	/// lived" or "golem none" (the caster's golem when the second level was left), "town by portal SLOTS"
	/// (the heroes who stepped into the portal), "shrines used KINDS" (the kinds of the heroes' shrines used,
	/// in slot order) and "shrine experience level LEVEL experience POINTS" (the second hero's, who used the
	/// shrine of experience, when the first level was left the last time) and "put tile filled yes" or "no"
	/// (whether the tile the put named was filled with a pile of gold before the put's tick).
	[[nodiscard]] std::vector<std::string> Report() const override;

private:
	struct State;
	std::unique_ptr<State> state_;
	uint32_t start_ = 0;
	bool joinedRunning_ = false;
	/// The step after the common script on the first level, planned a lead ahead by every peer.
	void PlanClosingStep(uint32_t due);
	bool ApplyDueCommand(int player);
	/// Seats the heroes in a row from the level's start, in slot order on every peer.
	void SeatHeroes();
};

} // namespace morvellian::test
