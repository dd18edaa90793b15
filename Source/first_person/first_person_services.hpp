#pragma once
// What first-person control needs of the code above it: whether the host draws the 3D world, whether a
// game runs, what blocks world input, the level change, the clock, the hero's walking offset, the
// pointer on the world and the cursor's hover. The game installs the real services; the defaults are
// the least (no 3D view, no game, nothing blocking, a clock at 0).
#include <cstdint>

#include "players/player.hpp"

namespace morvellian {

/// What the cursor hovers (-1: nothing of that kind) and the cursor tile.
struct FirstPersonHover {
	int32_t item = -1;
	int32_t object = -1;
	int32_t monster = -1;
	int32_t player = -1;
	Point tile {};
};

class FirstPersonServices {
public:
	virtual ~FirstPersonServices() = default;
	virtual bool IsHost3DView() { return false; }
	virtual bool IsGameRunning() { return false; }
	/// An interface panel, store, dialog, menu or text box that takes the world's input is open, the
	/// hero is dead or the game is paused (the game's bridge, game/first_person_bridge.cpp, holds the list).
	virtual bool IsUiBlockingWorldInput() { return false; }
	virtual bool IsAltHeld() { return false; }
	virtual bool IsInventoryOpen() { return false; }
	virtual bool IsGameMenuOpen() { return false; }
	virtual bool IsTownerDialogActive() { return false; }
	virtual bool QuestTextActive() { return false; }
	virtual bool IsChangingLevel() { return false; }
	virtual int PauseState() { return 0; }
	/// The millisecond clock.
	virtual uint32_t GetTicksMs() { return 0; }
	/// The game's own clock, which a demo records and replays (the demo clock while one plays or records):
	/// what the game's timing reads, as the axis walk's repeated steps.
	virtual uint32_t GameClockMs() { return GetTicksMs(); }
	/// The hero's walking offset from its tile, in 1/256 of a tile.
	virtual Point WalkOffset(const Player &player)
	{
		(void)player;
		return {};
	}
	virtual bool HostPointerOnWorld() { return false; }
	/// What the cursor hovers; least: the cursor targets of the item services.
	virtual FirstPersonHover Hover();
	/// A stairs or portal trigger lies under the cursor.
	virtual bool IsTriggerUnderCursor() { return false; }
	/// The object under the cursor is a crippling shrine that the options block.
	virtual bool IsBlockedCripplingShrine(int32_t object)
	{
		(void)object;
		return false;
	}
	/// The monster talks (a quest monster waiting to speak).
	virtual bool IsMonsterTalking(int32_t monster)
	{
		(void)monster;
		return false;
	}
	/// Applies the current cursor action to its target (a targeted belt item used without a click).
	virtual void UseCursorActionOnTarget() { }
	/// Sets the last mouse action of the held-button repeat.
	virtual void SetLastMouseAction(int32_t action) { (void)action; }
};

FirstPersonServices &GetFirstPersonServices();
/// Installs the services (null: the least defaults); returns the previous ones.
FirstPersonServices *SetFirstPersonServices(FirstPersonServices *services);

} // namespace morvellian
