/*
 * Checks how a host's input record reaches the core. HostSubmitInput turns a record into SDL
 * events in a queue, PollHostEvent takes them out, and the pointer's part counts only once
 * ApplyHostPointerEvent has run on its event. Hover and walk targets are then resolved from that
 * state, so the tests submit, take the events and only then ask. Fixture tests play both sides on
 * one thread, against a scripted world or the core's own tables; the last test lets a scripted
 * core take the events frame by frame on the game thread.
 */
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "camera/camera_view.hpp"
#include "first_person/first_person.hpp"
#include "floor/floor_items.hpp"
#include "engine/back_buffer.hpp"
#include "engine/core_events.hpp"
#include "engine/host_events.hpp"
#include "engine/lifecycle.hpp"
#include "fresh_process.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/game_thread_state.hpp"
#include "host_interface/host_api.hpp"
#include "host_interface/host_input.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/world_queries.hpp"
#include "inventory/cursor.hpp"
#include "panels/panel_layout.hpp"
#include "items/item_services.hpp"
#include "monsters/monster.hpp"
#include "levels/level_grids.hpp"
#include "options/options.hpp"
#include "scripted_game.hpp"
#include "view/lighting.hpp"

namespace morvellian {
namespace {

/// The events the game thread takes; the pointer's event of each record is applied, as the game's handlers
/// do, and left out.
std::vector<SDL_Event> TakeEvents()
{
	// Also called for its effect alone: taking the events is what applies a record's pointer
	// position and hover tile. It empties the queue, so a later call sees only what was submitted
	// since.
	std::vector<SDL_Event> events;
	SDL_Event event;
	while (PollHostEvent(&event)) {
		if (IsHostPointerEventType(event.type))
			ApplyHostPointerEvent(event);
		else
			events.push_back(event);
	}
	return events;
}

std::vector<uint32_t> TypesOf(const std::vector<SDL_Event> &events)
{
	std::vector<uint32_t> types;
	for (const SDL_Event &event : events)
		types.push_back(event.type);
	return types;
}

HostKeyEntry Key(int32_t code, bool pressed, uint16_t modifiers = 0)
{
	return { code, modifiers, static_cast<uint8_t>(pressed ? 1 : 0), 0 };
}

/// Embedded with no game thread: the record becomes events in the queue.
class HostInputTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// A type of 0 means none is registered yet; once there is one, later tests in the process
		// skip this.
		if (CoreEventType() == 0)
			RegisterCoreEventType();
		// PollHostEvent gives nothing out unless this is set.
		EmbeddedFlag = true;
		SetHostContractVersion(HostCurrentContractVersion);
		// Forgets the previous pointer position, so that a test's first record reports a motion
		// with no difference.
		ResetHostInput();
	}
	void TearDown() override
	{
		ResetHostInput();
		// The player is often a local of the test body and is gone by now, so the pointer must not
		// stay.
		SetLocalPlayer(nullptr);
		EmbeddedFlag = false;
	}

	static HostInputRecord Record(int32_t x = 10, int32_t y = 20)
	{
		HostInputRecord record {};
		record.pointerX = x;
		record.pointerY = y;
		// -1 gives no hover tile; the zeros of the initialiser would name tile (0, 0).
		record.hoverTileX = -1;
		record.hoverTileY = -1;
		return record;
	}
};

TEST_F(HostInputTest, ARecordBecomesEventsInThePartsOrder)
{
	// The window system maps key codes to scan codes through its keyboard, which its video part sets up.
	SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
	ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
	HostInputRecord record = Record(100, 50);
	record.buttonsPressed = 1;
	record.buttonsReleased = 2;
	record.buttonsHeld = 1;
	record.keyCount = 2;
	record.keys[0] = Key(SDLK_a, true, KMOD_LSHIFT);
	record.keys[1] = Key(SDLK_a, false, KMOD_LCTRL);
	std::strcpy(record.text, "hi");
	record.wheelY = -1;
	HostSubmitInput(record);
	const std::vector<SDL_Event> events = TakeEvents();
	// Button presses come before the keys and the text, releases after them, so a key in the same
	// record is handled while the button is down.
	EXPECT_EQ(TypesOf(events), (std::vector<uint32_t> { SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_KEYDOWN, SDL_KEYUP, SDL_TEXTINPUT, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL }));
	ASSERT_EQ(events.size(), 7u);
	EXPECT_EQ(events[0].motion.x, 100);
	EXPECT_EQ(events[0].motion.xrel, 0) << "the first record has no earlier position";
	EXPECT_EQ(events[1].button.button, SDL_BUTTON_LEFT);
	EXPECT_EQ(events[1].button.clicks, 1);
	EXPECT_EQ(events[1].button.x, 100);
	EXPECT_EQ(events[2].key.keysym.sym, SDLK_a);
	EXPECT_EQ(events[2].key.keysym.scancode, SDL_SCANCODE_A);
	EXPECT_EQ(events[2].key.keysym.mod, KMOD_LSHIFT);
	EXPECT_STREQ(events[4].text.text, "hi");
	EXPECT_EQ(events[5].button.button, SDL_BUTTON_RIGHT);
	EXPECT_EQ(events[6].wheel.y, -1);
	EXPECT_EQ(events[6].wheel.mouseX, 100);
	EXPECT_EQ(SDL_GetModState(), KMOD_LCTRL) << "the modifiers of the last key";
	SDL_QuitSubSystem(SDL_INIT_VIDEO);

	// The same position again: no motion; a move reports the difference.
	HostSubmitInput(Record(100, 50));
	EXPECT_TRUE(TakeEvents().empty());
	HostSubmitInput(Record(90, 57));
	const std::vector<SDL_Event> moved = TakeEvents();
	ASSERT_EQ(moved.size(), 1u);
	EXPECT_EQ(moved[0].motion.xrel, -10);
	EXPECT_EQ(moved[0].motion.yrel, 7);

	// Extreme positions in two records in a row: the difference saturates instead of overflowing.
	constexpr int32_t Most = std::numeric_limits<int32_t>::max();
	constexpr int32_t Least = std::numeric_limits<int32_t>::min();
	HostSubmitInput(Record(Most, Least));
	TakeEvents();
	HostSubmitInput(Record(Least, Most));
	const std::vector<SDL_Event> far = TakeEvents();
	ASSERT_EQ(far.size(), 1u);
	// Least - Most is -4294967295, far below the 32-bit range, so it is held at Least; the y
	// difference is the same with the sign turned and is held at Most.
	EXPECT_EQ(far[0].motion.xrel, Least);
	EXPECT_EQ(far[0].motion.yrel, Most);
}

TEST_F(HostInputTest, OutsideValuesAreHandedOnOrIgnoredNeverIndexed)
{
	HostInputRecord record = Record(-500, 100000);
	// The record has room for 16 keys, so the count has to be cut to that before the entries are
	// read.
	record.keyCount = 1000;
	for (HostKeyEntry &key : record.keys)
		key = Key(0x7ABCDEF0, true);
	record.buttonsPressed = 0xFFFFFFF8;
	HostSubmitInput(record);
	const std::vector<SDL_Event> events = TakeEvents();
	ASSERT_EQ(events.size(), 17u) << "one motion and 16 keys; unknown button bits push nothing";
	EXPECT_EQ(events[0].motion.x, -500);
	EXPECT_EQ(events[1].key.keysym.sym, 0x7ABCDEF0);
	EXPECT_EQ(events[1].key.keysym.scancode, SDL_SCANCODE_UNKNOWN);
}

TEST_F(HostInputTest, TextIsCutIntoEventsOnCharacterBoundaries)
{
	// 40 bytes: "ab" and 19 two-byte characters; byte 31 is the second byte of one, so the cut moves to 30.
	std::string text = "ab";
	for (int i = 0; i < 19; ++i)
		text += "\xC3\xA9";
	HostInputRecord record = Record();
	std::memcpy(record.text, text.data(), text.size());
	HostSubmitInput(record);
	std::vector<SDL_Event> events = TakeEvents();
	// The first event is the motion of the first record. The texts after it hold 30 bytes, "ab"
	// and 14 characters, and 10 bytes, the other 5 characters.
	ASSERT_EQ(events.size(), 3u);
	EXPECT_EQ(std::string(events[1].text.text), text.substr(0, 30));
	EXPECT_EQ(std::string(events[2].text.text), text.substr(30));

	// A text filling all 64 bytes has no NUL: exactly those bytes arrive.
	std::memset(record.text, 'x', sizeof(record.text));
	HostSubmitInput(record);
	events = TakeEvents();
	ASSERT_EQ(events.size(), 3u);
	EXPECT_EQ(std::strlen(events[0].text.text) + std::strlen(events[1].text.text) + std::strlen(events[2].text.text), 64u);

	// Nothing but continuation bytes after the first 31: no cut point, the rest is dropped.
	const std::string continuations(40, '\x80');
	PushHostText(continuations.data(), continuations.size());
	EXPECT_TRUE(TakeEvents().empty());
	PushHostText("ok\x80", 3);
	events = TakeEvents();
	ASSERT_EQ(events.size(), 1u);
	EXPECT_STREQ(events[0].text.text, "ok\x80");
}

TEST_F(HostInputTest, TheQueueKeepsTheFirst1024Events)
{
	for (int i = 0; i < 1100; ++i) {
		SDL_Event event {};
		event.type = SDL_USEREVENT;
		event.user.code = i;
		PushHostEvent(event);
	}
	const std::vector<SDL_Event> events = TakeEvents();
	// The queue holds 1024 events; when it is full the newest are dropped, here the last 76, and
	// the order of the others stays.
	ASSERT_EQ(events.size(), 1024u);
	for (int i = 0; i < 1024; ++i)
		ASSERT_EQ(events[i].user.code, i);
	// The flag stops the taking, not the pushing: the event pushed while it is off stays in the
	// queue and comes out once it is on again.
	EmbeddedFlag = false;
	SDL_Event event {};
	PushHostEvent(event);
	EXPECT_FALSE(PollHostEvent(&event)) << "only while embedded";
	EmbeddedFlag = true;
	EXPECT_TRUE(PollHostEvent(&event));
}

TEST_F(HostInputTest, OlderContractsIgnoreTheWheelAndTheOptionBits)
{
	Player hero;
	hero.position.tile = { 30, 40 };
	SetLocalPlayer(&hero);
	HostInputRecord record = Record();
	record.wheelX = 2;
	record.options = HostInputOptionOverHostUi;
	// The same record is sent under both contracts, so the contract alone decides about the wheel
	// and the options. The motion differs for another reason: only the first record brings a new
	// position.
	SetHostContractVersion(3);
	HostSubmitInput(record);
	EXPECT_EQ(TypesOf(TakeEvents()), std::vector<uint32_t> { SDL_MOUSEMOTION });
	Point tile;
	EXPECT_TRUE(HostHoverTile(tile)) << "the over-interface bit is ignored before contract 4";
	EXPECT_EQ(tile, (Point { 30, 40 })) << "no hover tile given: the hero's";

	SetHostContractVersion(4);
	HostSubmitInput(record);
	EXPECT_EQ(TypesOf(TakeEvents()), std::vector<uint32_t> { SDL_MOUSEWHEEL });
	EXPECT_FALSE(HostHoverTile(tile));
	EXPECT_FALSE(HostPointerOnWorld());

	record.options = 0;
	record.hoverTileX = 500;
	record.hoverTileY = 7;
	HostSubmitInput(record);
	Point before;
	// Submitting only queues the pointer's part; until TakeEvents applies it, the earlier record's
	// over-interface state still answers.
	EXPECT_FALSE(HostHoverTile(before)) << "the pointer's part waits for the game thread";
	TakeEvents();
	ASSERT_TRUE(HostHoverTile(tile));
	EXPECT_EQ(tile, (Point { 111, 7 })) << "clamped to the map";
	EXPECT_TRUE(HostPointerOnWorld());
}

TEST_F(HostInputTest, TheVirtualGamepadWakesOnRealInputAndDropsSmallAxes)
{
	// Axis values between -6000 and 6000 count as no input, and while there is none, no pad is
	// created and SDL's controller part stays off.
	HostInputRecord record = Record();
	record.padAxes[0] = 5999;
	record.padAxes[3] = -5999;
	HostSubmitInput(record);
	ASSERT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u) << "5999 is no input yet";

	record.padAxes[0] = 6000;
	record.padButtons = 1U << 3;
	HostSubmitInput(record);
	ASSERT_NE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u);
	ASSERT_EQ(SDL_NumJoysticks(), 1);
	EXPECT_EQ(SDL_JoystickIsVirtual(0), SDL_TRUE);
	SDL_Joystick *pad = SDL_JoystickOpen(0);
	ASSERT_NE(pad, nullptr);
	EXPECT_EQ(SDL_JoystickNumAxes(pad), 6);
	EXPECT_EQ(SDL_JoystickNumButtons(pad), 21);
	// SDL takes over the values set on a virtual joystick at its next update, so without this call
	// the reads below could give old ones.
	SDL_JoystickUpdate();
	EXPECT_EQ(SDL_JoystickGetAxis(pad, 0), 6000);
	EXPECT_EQ(SDL_JoystickGetAxis(pad, 3), 0) << "below 6000 is sent as 0";
	EXPECT_EQ(SDL_JoystickGetButton(pad, 3), 1);

	record.padAxes[0] = 5999;
	record.padButtons = 0;
	HostSubmitInput(record);
	SDL_JoystickUpdate();
	EXPECT_EQ(SDL_JoystickGetAxis(pad, 0), 0);
	EXPECT_EQ(SDL_JoystickGetButton(pad, 3), 0);
	SDL_JoystickClose(pad);

	ResetHostInput();
	EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0u) << "the shutdown removes it";
}

TEST_F(HostInputTest, APadButtonPressedAndReleasedReachesTheCoreAsAPressThenARelease)
{
	HostInputRecord record = Record();
	HostSubmitInput(record);
	TakeEvents(); // the pointer's first position
	record.padButtons = 1U << 5;
	HostSubmitInput(record);
	const std::vector<SDL_Event> pressed = TakeEvents();
	ASSERT_EQ(TypesOf(pressed), (std::vector<uint32_t> { SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERBUTTONDOWN }));
	EXPECT_EQ(pressed[1].cbutton.button, 5);
	EXPECT_EQ(pressed[1].cbutton.state, SDL_PRESSED);

	HostSubmitInput(record);
	EXPECT_TRUE(TakeEvents().empty()) << "a button still held sends nothing more";

	record.padButtons = 0;
	HostSubmitInput(record);
	const std::vector<SDL_Event> released = TakeEvents();
	ASSERT_EQ(TypesOf(released), (std::vector<uint32_t> { SDL_CONTROLLERBUTTONUP }));
	EXPECT_EQ(released[0].cbutton.button, 5);
	EXPECT_EQ(released[0].cbutton.state, SDL_RELEASED);
	EXPECT_EQ(released[0].cbutton.which, pressed[1].cbutton.which);
	ResetHostInput();
}

/// A level with one monster, one towner, objects and floor items, and occupied tiles.
class ScriptedWorld : public HostWorldQueries {
public:
	// The monster, object and item lookups know one index or tile each and answer nothing or -1
	// for the others, so a target in a test can be traced to the one entry behind it.
	std::optional<Point> LivingMonsterTile(int index) override { return index == 3 ? std::optional<Point> { { 7, 8 } } : std::nullopt; }
	int TownerCount() override { return 2; }
	Point TownerTile(int index) override { return { 50 + index, 60 }; }
	int TownerAt(Point tile) override { return tile == Point { 13, 13 } ? 1 : -1; }
	std::optional<Point> SelectableObjectTile(int index) override { return index == 9 ? std::optional<Point> { { 33, 34 } } : std::nullopt; }
	int FindObjectAtTile(Point tile) override { return tile == Point { 13, 12 } ? 4 : -1; }
	std::optional<Point> FloorItemTile(int index) override { return index == 2 ? std::optional<Point> { { 20, 21 } } : std::nullopt; }
	int TargetableMonsterAt(Point tile) override { return tile == Point { 41, 41 } ? 3 : -1; }
	int FloorItemAt(Point tile) override { return tile == Point { 20, 21 } ? 2 : -1; }
	bool IsPositionFreeForPlayer(const Player &, Point tile) override { return tile != Point { 7, 8 }; }
	int FindPathSteps(const Player &, Point, int) override { return 3; }
	Point FindApproachTile(const Player &, Point target, int maxSteps) override
	{
		EXPECT_EQ(maxSteps, 99);
		// The count tells a new search from a kept result, and approachShift lets a test make a
		// new search give another tile.
		++searches;
		return { target.x + approachShift, target.y };
	}
	int searches = 0;
	int approachShift = 1;
};

TEST(HostWorldQueriesTest, ALivingActiveMonsterIsTargetedAtItsTile)
{
	// The core's own tables are used, so they are copied here and put back at the end. The checks
	// between are EXPECT, which go on after a failure, so the restoring is reached.
	const auto monsters = Monsters;
	const auto active = ActiveMonsters;
	const size_t count = ActiveMonsterCount;
	Monsters[5].position.tile = { 7, 8 };
	// Life is counted in units of 64 to the point, so this is the lowest value that still counts
	// as living.
	Monsters[5].life = 64;
	Monsters[6].position.tile = { 9, 9 };
	Monsters[6].life = 63;
	ActiveMonsters[0] = 5;
	ActiveMonsters[1] = 6;
	// Slot 2 lies beyond the count of 2, so monster 4 is not live although the table names it.
	ActiveMonsters[2] = 4;
	ActiveMonsterCount = 2;
	HostWorldQueries queries;
	EXPECT_EQ(queries.LivingMonsterTile(5), std::optional<Point>(Point { 7, 8 })) << "one point of life";
	EXPECT_EQ(queries.LivingMonsterTile(6), std::nullopt) << "less than one point";
	EXPECT_EQ(queries.LivingMonsterTile(4), std::nullopt) << "not among the live indices";
	EXPECT_EQ(queries.LivingMonsterTile(-1), std::nullopt);
	EXPECT_EQ(queries.LivingMonsterTile(MaxMonsters), std::nullopt);
	Monsters = monsters;
	ActiveMonsters = active;
	ActiveMonsterCount = count;
}

uint32_t EntityId(uint32_t kind, uint32_t index)
{
	// The kind is in the top byte and the index plus one below it, so that 0 is left for no
	// target: kind 1 with index 3 is 0x01000004.
	return (kind << 24) | (index + 1);
}

TEST_F(HostInputTest, HoverTargetsAndTheWalkApproach)
{
	ScriptedWorld world;
	SetHostWorldQueries(&world);
	Player hero;
	hero.position.tile = { 5, 5 };
	SetLocalPlayer(&hero);
	CursorTargets &targets = GetItemServices().targets;
	// Sends one hover and resolves it. The targets are cleared just before resolving, so whatever
	// they hold afterwards was set by it. The default tile (12, 12) has a towner at (13, 13) and
	// an object at (13, 12) beside it.
	const auto hover = [&](uint32_t target, Point tile = { 12, 12 }) {
		HostInputRecord record = Record();
		record.hoverTileX = tile.x;
		record.hoverTileY = tile.y;
		record.hoverTarget = target;
		HostSubmitInput(record);
		TakeEvents();
		targets = {};
		return ResolveHostHoverTarget();
	};

	CurrentLevelType = DTYPE_TOWN;
	// The refusal is final here: the towner beside the hover tile is not taken instead.
	EXPECT_FALSE(hover(EntityId(1, 3))) << "monsters are not targets in the town";
	EXPECT_EQ(targets.monster, -1);
	EXPECT_TRUE(hover(EntityId(2, 1)));
	EXPECT_EQ(targets.monster, 1);
	EXPECT_EQ(targets.tileX, 51);
	EXPECT_FALSE(hover(EntityId(2, 2))) << "beyond the towners";
	EXPECT_TRUE(hover(0)) << "no target: a towner beside the hover tile";
	EXPECT_EQ(targets.monster, 1);
	EXPECT_EQ(targets.tileX, 13);

	CurrentLevelType = DTYPE_CAVES;
	EXPECT_TRUE(hover(EntityId(1, 3)));
	EXPECT_EQ(targets.monster, 3);
	EXPECT_EQ((Point { targets.tileX, targets.tileY }), (Point { 7, 8 }));
	EXPECT_FALSE(hover(EntityId(1, 250)));
	EXPECT_FALSE(hover(EntityId(2, 0))) << "towners only in the town";
	EXPECT_TRUE(hover(EntityId(3, 9)));
	EXPECT_EQ(targets.object, 9);
	EXPECT_TRUE(hover(EntityId(3, 5))) << "an object that cannot be selected: the object beside the tile";
	EXPECT_EQ(targets.object, 4);
	EXPECT_FALSE(hover(EntityId(4, 2))) << "an item on a tile the hero has not seen";
	DungeonFlagMap[20][21] = 0x40;
	EXPECT_TRUE(hover(EntityId(4, 2)));
	EXPECT_EQ(targets.floorItem, 2);
	DungeonFlagMap[20][21] = 0;
	// This id is 3, not 0, so it names an entity of kind 0 and is not the case of no target.
	EXPECT_FALSE(hover(EntityId(0, 2))) << "no such player";
	EXPECT_FALSE(hover(EntityId(9, 1), { 90, 90 })) << "an unknown kind searches near the tile";

	// Where the host's ray met no entity, the floor item and the monster on and beside the hover tile.
	EXPECT_FALSE(hover(0, { 20, 21 })) << "an item on a tile the hero has not seen";
	DungeonFlagMap[20][21] = 0x40;
	EXPECT_TRUE(hover(0, { 20, 21 }));
	EXPECT_EQ(targets.floorItem, 2);
	EXPECT_TRUE(hover(0, { 19, 20 })) << "the item one tile nearer the camera";
	EXPECT_EQ(targets.floorItem, 2);
	EXPECT_EQ((Point { targets.tileX, targets.tileY }), (Point { 20, 21 }));
	EXPECT_FALSE(hover(0, { 18, 19 })) << "two tiles off: the small picture does not reach there";
	DungeonFlagMap[20][21] = 0;
	EXPECT_FALSE(hover(0, { 40, 40 })) << "a monster in the dark";
	DungeonFlagMap[41][41] = 0x40;
	EXPECT_TRUE(hover(0, { 40, 40 }));
	EXPECT_EQ(targets.monster, 3);
	EXPECT_EQ((Point { targets.tileX, targets.tileY }), (Point { 41, 41 }));
	DungeonFlagMap[41][41] = 0;

	// Holding the left button on the monster keeps walking to the same approach tile.
	HostInputRecord held = Record(300, 200);
	held.hoverTileX = 7;
	held.hoverTileY = 8;
	// A press on a taken tile starts a search, and its result is kept while the button is held,
	// the pointer rests and the target is still taken.
	held.buttonsPressed = 1;
	held.buttonsHeld = 1;
	HostSubmitInput(held);
	TakeEvents();
	Point walk;
	ResolveHostWalkTarget(walk, { 7, 8 });
	EXPECT_EQ(walk, (Point { 8, 8 }));
	held.buttonsPressed = 0;
	// A new search would now give (9, 8), so (8, 8) below can only be the kept tile.
	world.approachShift = 2;
	for (int frame = 0; frame < 3; ++frame) {
		HostSubmitInput(held);
		TakeEvents();
		ResolveHostWalkTarget(walk, { 7, 8 });
		EXPECT_EQ(walk, (Point { 8, 8 })) << frame;
	}
	EXPECT_EQ(world.searches, 1);
	held.pointerX = 301;
	HostSubmitInput(held);
	TakeEvents();
	ResolveHostWalkTarget(walk, { 7, 8 });
	EXPECT_EQ(walk, (Point { 9, 8 })) << "the pointer moved: a new search";
	ResolveHostWalkTarget(walk, { 30, 30 });
	EXPECT_EQ(walk, (Point { 32, 30 })) << "a free target is not kept";

	// walk still holds (32, 30), so (7, 8) after the call shows that the target is written through
	// as given.
	SetLocalPlayer(nullptr);
	ResolveHostWalkTarget(walk, { 7, 8 });
	EXPECT_EQ(walk, (Point { 7, 8 })) << "no hover tile: unchanged";
	// world is a local, so the pointer to it must be dropped before the test ends.
	SetHostWorldQueries(nullptr);
	CurrentLevelType = DTYPE_TOWN;
}

/// The core's own floor items, monsters and tile flags, kept and restored around a test.
struct SavedWorld {
	SavedWorld()
	    : floor(std::make_unique<FloorItemTable>(FloorItems))
	    , monsters(std::make_unique<decltype(Monsters)>(Monsters))
	{
		// Plain arrays cannot be assigned, so their bytes are copied; the members have to keep the
		// dimensions and element types of the core's maps.
		std::memcpy(monsterMap, MonsterMap, sizeof(MonsterMap));
		std::memcpy(flags, DungeonFlagMap, sizeof(DungeonFlagMap));
	}
	// Runs however the test is left, also after a failed ASSERT. It writes into the core's own
	// tables instead of replacing them, so references to them stay valid.
	~SavedWorld()
	{
		FloorItems = *floor;
		Monsters = *monsters;
		std::memcpy(MonsterMap, monsterMap, sizeof(MonsterMap));
		std::memcpy(DungeonFlagMap, flags, sizeof(DungeonFlagMap));
	}
	std::unique_ptr<FloorItemTable> floor;
	std::unique_ptr<decltype(Monsters)> monsters;
	int16_t monsterMap[MonsterMapSize][MonsterMapSize];
	uint8_t flags[MapSize][MapSize];
};

TEST_F(HostInputTest, APointerBesideWhatTheHostsRayMissedTargetsTheItemOrMonsterThere)
{
	const SavedWorld saved;
	// Emptying the hooks hands back the ones set before, which are put back at the end; the host's
	// hooks are installed in between.
	const CursorHostHooks previousHooks = SetCursorHostHooks({});
	InstallHostCursorHooks();
	// The core's panels are laid out at the bottom of the 640 x 480 canvas, as in a game, so that the pointer
	// above them is over the world.
	SetScreenSize(640, 480);
	Player hero;
	hero.position.tile = { 5, 5 };
	SetLocalPlayer(&hero);
	// A potion lying on (20, 21), a living monster on (30, 30) and a hidden one on (34, 34).
	constexpr int Slot = 7;
	FloorItems.FloorItemSlots[Slot].position = { 20, 21 };
	// Both maps store the index plus one: slot 7 is entered as 8 and, below, monster 4 as 5.
	FloorItems.FloorItemMap[20][21] = Slot + 1;
	Monsters[4].life = 10 * 64;
	Monsters[4].position.tile = { 30, 30 };
	MonsterMap[30][30] = 5;
	Monsters[5].life = 10 * 64;
	// Its tile is lit below like the others, so a refusal comes from this flag and not from the
	// dark.
	Monsters[5].flags = MFLAG_HIDDEN;
	MonsterMap[34][34] = 6;
	for (const Point tile : { Point { 20, 21 }, Point { 30, 30 }, Point { 34, 34 } })
		DungeonFlagMap[tile.x][tile.y] |= TileLit;
	CursorTargets &targets = GetItemServices().targets;

	// The hover tile goes in; the item, the monster and the tile are expected, with -1 for none.
	// Where neither is found the tile is the hover tile itself, so that a click there is a walk.
	struct Row {
		const char *name;
		int8_t level;
		Point hover;
		int item;
		int monster;
		Point tile;
	};
	// An item is found from one tile away but not from two, as (18, 19) shows, while the monster
	// on (30, 30) is still found from (28, 28).
	const Row rows[] = {
		{ "the item's own tile", DTYPE_CATHEDRAL, { 20, 21 }, Slot, -1, { 20, 21 } },
		{ "the tile behind the item", DTYPE_CATHEDRAL, { 19, 20 }, Slot, -1, { 20, 21 } },
		{ "beside the item", DTYPE_CATHEDRAL, { 19, 21 }, Slot, -1, { 20, 21 } },
		{ "too far from the item: a walk", DTYPE_CATHEDRAL, { 18, 19 }, -1, -1, { 18, 19 } },
		{ "the monster's tile", DTYPE_CATHEDRAL, { 30, 30 }, -1, 4, { 30, 30 } },
		{ "two tiles behind the monster", DTYPE_CATHEDRAL, { 28, 28 }, -1, 4, { 30, 30 } },
		{ "a hidden monster: a walk", DTYPE_CATHEDRAL, { 34, 34 }, -1, -1, { 34, 34 } },
		{ "in the town every item is in sight", DTYPE_TOWN, { 19, 20 }, Slot, -1, { 20, 21 } },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		CurrentLevelType = row.level;
		HostInputRecord record = Record(320, 200);
		record.hoverTileX = row.hover.x;
		record.hoverTileY = row.hover.y;
		HostSubmitInput(record);
		TakeEvents();
		UpdateCursorTarget();
		EXPECT_EQ(targets.floorItem, row.item);
		EXPECT_EQ(targets.monster, row.monster);
		EXPECT_EQ((Point { targets.tileX, targets.tileY }), row.tile);
	}
	// The same item in the dark of the dungeon is out of reach.
	CurrentLevelType = DTYPE_CATHEDRAL;
	// Clears the one bit and leaves the tile's others. The pointer is on the item's own tile now,
	// so distance cannot be the reason for the miss.
	DungeonFlagMap[20][21] &= ~TileLit;
	HostInputRecord record = Record(321, 200);
	record.hoverTileX = 20;
	record.hoverTileY = 21;
	HostSubmitInput(record);
	TakeEvents();
	UpdateCursorTarget();
	EXPECT_EQ(targets.floorItem, -1);

	SetCursorHostHooks(previousHooks);
	CurrentLevelType = DTYPE_TOWN;
}

/// A core that records, frame by frame, the host events its event loop takes.
struct FrameEvents {
	// Guards events, which the game thread adds to and the test's thread reads and clears.
	std::mutex mutex;
	std::vector<std::pair<int, SDL_Event>> events;
};
FrameEvents &Seen()
{
	static FrameEvents seen;
	return seen;
}

int RecordingCore(int, char **)
{
	InitEmbeddedDisplay();
	// Static, because the player pointer set below is still in place after this function returns.
	static Player hero;
	hero._pActive = true;
	hero.position.tile = { 10, 20 };
	SetLocalPlayer(&hero);
	GameLoop.runGame = true;
	// The start takes frame 0, the ticks with keys frames 1 to 3 and those with options 4 and 5.
	// The four idle ticks then run past frame 7, so the core has ended when the test asks for it.
	for (int frame = 0; frame < 8; ++frame) {
		SDL_Event event;
		while (PollHostEvent(&event)) {
			if (IsHostPointerEventType(event.type))
				ApplyHostPointerEvent(event);
			// Taken for one event at a time and released before PresentFrame, where this thread
			// waits for the next tick; held over it, the lock would leave the test waiting.
			std::lock_guard lock(Seen().mutex);
			Seen().events.emplace_back(frame, event);
		}
		CountGameFrame();
		PresentFrame();
	}
	GameLoop.runGame = false;
	return 0;
}

TEST(HostInputGame, InputSentForAFrameIsSeenInItsTick)
{
	// The body changes the camera option, the player and the aim without restoring them, hence a
	// process of its own. The null record at its end has to be ignored.
	IN_FRESH_PROCESS({
		test_host::SetCoreScript(RecordingCore);
		test_host::TestHost host;
		ASSERT_TRUE(host.Start({ "prog" }));
		for (int frame = 1; frame <= 3; ++frame) {
			HostInputRecord record {};
			record.keyCount = 1;
			// A code of its own for each frame, so a key that arrives late or twice shows up.
			record.keys[0] = Key(1000 + frame, true);
			record.hoverTileX = -1;
			record.hoverTileY = -1;
			// Submitted before the tick, so that the core's next frame finds it when it empties
			// the queue.
			HostSubmitInputChecked(&record);
			host.Tick();
			std::lock_guard lock(Seen().mutex);
			std::vector<int32_t> keys;
			for (const auto &[seenIn, event] : Seen().events) {
				if (event.type == SDL_KEYDOWN) {
					EXPECT_EQ(seenIn, frame) << "key " << event.key.keysym.sym;
					keys.push_back(event.key.keysym.sym);
				}
			}
			Seen().events.clear();
			EXPECT_EQ(keys, std::vector<int32_t> { 1000 + frame });
		}

		// Option bits of the current contract act in the frame they are sent for: the run toggle and the
		// camera modes.
		HostInputRecord record {};
		record.pointerX = 5;
		record.options = HostInputOptionToggleRun | HostInputOptionCycleCamera;
		HostSubmitInputChecked(&record);
		host.Tick();
		EXPECT_TRUE(LocalPlayer()->_pRunning);
		EXPECT_EQ(*OptionsInstance().Graphics.cameraMode, CameraMode::FirstPerson);
		EXPECT_EQ(CameraView.mode, 1) << "the camera view follows at once";
		record.options = HostInputOptionToggleFirstPerson;
		HostSubmitInputChecked(&record);
		host.Tick();
		EXPECT_EQ(*OptionsInstance().Graphics.cameraMode, CameraMode::Isometric);

		// Look angles reach the aim in a running level, in the isometric mode only when asked.
		LookInput look { LookInputFlagAngles, 0.5F, -0.25F, 0, 0, 0 };
		HostSubmitLook(&look);
		EXPECT_FLOAT_EQ(FirstPersonControl.aimYaw, 0) << "isometric";
		look.flags |= LookInputFlagInIsometric;
		HostSubmitLook(&look);
		EXPECT_FLOAT_EQ(FirstPersonControl.aimYaw, 0.5F);
		EXPECT_FLOAT_EQ(FirstPersonControl.aimPitch, -0.25F);

		// Once the game has ended nothing more is queued.
		for (int i = 0; i < 4; ++i)
			host.Tick();
		ASSERT_EQ(host.Tick().ended, 1);
		HostSubmitInputChecked(&record);
		SDL_Event event;
		EXPECT_FALSE(PollHostEvent(&event));
		HostSubmitInputChecked(nullptr);
	});
}

} // namespace
} // namespace morvellian
