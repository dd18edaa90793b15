/*
 * Adds a sector context to the local player's inputs and takes it off again on the authority. Both
 * directions describe the window by CurrentSectorFrame and look targets up through
 * LiveSectorWorld, so sender and authority speak of the same things in the same terms. Nothing is
 * cached here: epoch, identity and frame are read from the live game for each input.
 */
#include "game/survivors_inputs.hpp"

#include "floor/floor_items.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/game_data.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {

namespace {

SectorFrame CurrentSectorFrame()
{
	return { static_cast<uint64_t>(GetSurvivorsServices().GetSurvivorsSectorMapId()), SurvivorsSectorOffsetX(), SurvivorsSectorOffsetY() };
}

/// The list index of the floor item in the slot; none when the slot is not on the floor.
std::optional<int> ActiveIndexOfSlot(int slot)
{
	// FloorItems lists the occupied slots, and ActiveFloorItem takes a position in that list
	// rather than a slot, hence this search.
	for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
		if (FloorItems.ActiveFloorItems[static_cast<std::size_t>(i)] == slot)
			return i;
	}
	return std::nullopt;
}

} // namespace

// The lookups capture nothing and read the world's globals when they are called, so a result
// reflects the world at that moment and not at the time of this call.
SectorWorldLookup LiveSectorWorld()
{
	SectorWorldLookup world;
	world.liveMonsterSeed = [](int slot) -> std::optional<uint32_t> {
		// The range is tested before the array is read, since the slot may come from another
		// machine. A finished monster counts as absent, and the drop seed tells which monster
		// holds the slot.
		if (slot < 0 || slot >= MaxMonsters || Monsters[static_cast<std::size_t>(slot)].finished)
			return std::nullopt;
		return Monsters[static_cast<std::size_t>(slot)].dropSeed;
	};
	world.floorItemSeed = [](int slot) -> std::optional<uint32_t> {
		if (const std::optional<int> index = ActiveIndexOfSlot(slot))
			return ActiveFloorItem(*index).seed;
		return std::nullopt;
	};
	// Seed and tile must both match. The result is the slot, not the list position: an item in
	// slot 9 that stands third in the list gives 9.
	world.floorItemAt = [](uint32_t seed, int x, int y) -> std::optional<int> {
		for (int i = 0; i < FloorItems.ActiveFloorItemCount; ++i) {
			const Item &item = ActiveFloorItem(i);
			if (item.seed == seed && item.position.x == x && item.position.y == y)
				return FloorItems.ActiveFloorItems[static_cast<std::size_t>(i)];
		}
		return std::nullopt;
	};
	return world;
}

uint32_t GetEnteredTravelEpoch()
{
	SurvivorsServices &survivors = GetSurvivorsServices();
	return IsWorldAuthority() ? survivors.GetSurvivorsLevelSequence() : survivors.GetSurvivorsConfirmedSequence();
}

std::optional<std::vector<uint8_t>> WrapSurvivorsInput(std::span<const uint8_t> input)
{
	SurvivorsServices &survivors = GetSurvivorsServices();
	const uint64_t identity = survivors.GetCoopIdentityValue(LocalPlayerSlot());
	if (identity == 0)
		return std::nullopt;
	// Epoch, frame and target are taken together, before the input leaves, so that they describe
	// the world the player acted in.
	SectorContext context;
	context.enteredEpoch = GetEnteredTravelEpoch();
	context.identity = identity;
	context.frame = CurrentSectorFrame();
	context.target = SectorTargetOf(input, LiveSectorWorld());
	return BuildSectorContextPrefix(input, context);
}

std::optional<std::vector<uint8_t>> UnwrapAuthorityInput(uint8_t slot, std::span<const uint8_t> bytes)
{
	// The lowest bit of the mode byte marks a game whose inputs carry a context: 3 has it and is
	// unwrapped, 2 has not and passes unchanged.
	if ((CurrentGameData.modeByte & 1) == 0)
		return std::vector<uint8_t>(bytes.begin(), bytes.end());
	SurvivorsServices &survivors = GetSurvivorsServices();
	if (survivors.IsSurvivorsTravelPending())
		return std::nullopt;
	// The expected identity is looked up by the sender's slot on the authority, along with the
	// authority's own sequence and window. An empty inner input is possible, so the test below
	// checks for it before reading the first byte.
	std::optional<std::vector<uint8_t>> inner
	    = RebaseSectorCommand(bytes, survivors.GetSurvivorsLevelSequence(), survivors.GetCoopIdentityValue(slot), CurrentSectorFrame(), LiveSectorWorld());
	// A Survivors hunt has no hirelings: their requests are refused where they are made and dropped here.
	if (inner && !inner->empty() && (*inner)[0] == InputHirelingCommand)
		return std::nullopt;
	return inner;
}

} // namespace morvellian
