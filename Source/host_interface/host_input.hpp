#pragma once
// Host input: the host hands over its keyboard, mouse, text, wheel and gamepad input once per frame in one
// `HostInputRecord`. `HostSubmitInput` turns it into the window events the core's input handling reads
// (into the engine's host event queue, engine/host_events.hpp), drives a virtual gamepad, and hands over the
// host's view of the pointer as an event of its own: the world tile it hovers and the entity the host
// picked there in the 3D view, which the core's cursor and walking code then resolve into their own targets.
//
// Submitting runs on the host's thread while the game thread waits; the queue is the only state both
// threads touch.
#include <cstddef>
#include <cstdint>

#include <SDL.h>

#include "host_interface/host_api.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// The pointer part of one host input record: the tile and entity the host's pointer is over in its 3D
/// view, the pointer, its buttons and the record's option toggles. `HostSubmitInput` queues it as the
/// record's first event, so that the game thread takes it in its place among the record's other events (and
/// a demo records and replays it there); `ApplyHostPointerEvent` sets the host pointer state from it.
struct HostPointerRecord {
	Point hoverTile { -1, -1 };
	uint32_t hoverTarget = 0;
	Point pointer { 0, 0 };
	uint16_t flags = 0;
	bool operator==(const HostPointerRecord &) const = default;
};
enum HostPointerFlags : uint16_t {
	HostPointerButtonsHeld = 0x7, ///< bits of the left, right and middle buttons
	HostPointerButtonsPressedShift = 3,
	HostPointerOverHostUi = 1 << 6,
	HostPointerMoved = 1 << 7,
	HostPointerToggleRun = 1 << 8,
	HostPointerToggleFirstPerson = 1 << 9,
	HostPointerCycleCamera = 1 << 10,
};
[[nodiscard]] SDL_Event MakeHostPointerEvent(const HostPointerRecord &record);
[[nodiscard]] HostPointerRecord ReadHostPointerEvent(const SDL_Event &event);
/// Sets the hover tile, target and buttons, applies the option toggles, and lets the core's cursor follow
/// the pointer over the world (see `HostSubmitInput`).
void ApplyHostPointerEvent(const SDL_Event &event);

/// One frame of host input.
void HostSubmitInput(const HostInputRecord &input);
/// Splits the text into text-input events of at most 31 bytes each, cut on UTF-8 character boundaries.
void PushHostText(const char *text, std::size_t length);
/// Clears all input state and the queue, removes the virtual gamepad and the look input (`HostShutdown`).
void ResetHostInput();
/// While a demo records or plays in the classic view, the core's cursor and cursor target follow only the
/// events it takes, so that a replay of the recorded events sets them the same way; the host's record does
/// not move them.
void SetHostCursorFromEventsOnly(bool on);
/// Installs the host's part of the core's event poll: pending requests first, tracing of taken events.
void InstallHostInputPoll();

/// The world tile the host's pointer hovers: while embedded, after a record, with a local player, in the
/// host's 3D view and off the host's own interface; the record's tile clamped to the map, else the local
/// player's tile.
bool HostHoverTile(Point &tile);
/// A hover tile is available and the record gave a tile or a target.
bool HostPointerOnWorld();
/// Takes the host's hover target as the cursor's target (and its tile as the cursor's tile); else
/// searches near the hover tile. True when a target was found.
bool ResolveHostHoverTarget();
/// Hands the cursor's hover update the host's tile and target selection while its 3D view is shown.
void InstallHostCursorHooks();
/// Looks on and beside the hover tile, nearest first, for a towner (in the town) or a monster on a seen
/// tile (in the dungeon), a selectable object, and a floor item (on a seen tile in the dungeon; on the
/// hover tile and its three neighbours only, as small pictures reach no further).
bool FindHostTargetNearTile();
/// The tile to walk to for a click on `target`: with a hover tile, a tile from which an occupied target
/// can be reached, kept while the left button stays held on the same spot.
void ResolveHostWalkTarget(Point &tile, Point target);

/// While embedded, after a record: the SDL tick count at which the host submitted its latest record. The
/// input is known as of that moment, so the time a button has been held counts up to it, however many game
/// passes the core runs (or how long they take) before the next record.
bool HostInputTicks(uint32_t &ticks);

/// The `SKARVENDEL_TRACE_INPUT` switch ("1"), read once.
bool IsInputTraceOn();

} // namespace morvellian
