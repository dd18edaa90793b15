// First-person control: the look record's sanitising and when host look is in force, walking from the
// movement axes (dead zone, both styles, the target search and its neighbour fallback, the step rules,
// the resend timing on an injected clock, stopping), the primary action aimed along the view, the camera
// mode actions and the melee swing timing.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "engine/lifecycle.hpp"
#include "first_person/first_person.hpp"
#include "first_person/first_person_services.hpp"
#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "monsters/monster.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "players/player_map.hpp"

namespace morvellian {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float Pi = 3.14159265F;
constexpr uint16_t Wall = 7;

class TestServices : public FirstPersonServices {
public:
	bool IsHost3DView() override { return view3d; }
	bool IsGameRunning() override { return running; }
	bool IsUiBlockingWorldInput() override { return blocking; }
	bool IsAltHeld() override { return alt; }
	uint32_t GetTicksMs() override { return now; }
	bool HostPointerOnWorld() override { return onWorld; }
	FirstPersonHover Hover() override { return hover; }
	void SetLastMouseAction(int32_t action) override { lastAction = action; }
	bool view3d = true, running = true, blocking = false, alt = false, onWorld = true;
	uint32_t now = 1000;
	FirstPersonHover hover;
	int32_t lastAction = 0;
};

class FirstPersonTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		SetFirstPersonServices(&services);
		SetMultiplayerServices(&net);
		PlayerTable.clear();
		PlayerTable.resize(1);
		hero().position.tile = hero().position.future = { 50, 50 };
		hero()._pActive = true;
		hero()._pHitPoints = hero()._pMaxHP = 640;
		hero()._pDestAction = -1;
		hero().plrlevel = 1;
		ClearPlayerWalkPath(hero());
		SetLocalPlayer(&hero());
		std::memset(PieceMap, 0, sizeof(PieceMap));
		std::memset(PieceFlags, 0, sizeof(PieceFlags));
		PieceFlags[Wall] = PieceSolid;
		std::memset(PlayerMap, 0, sizeof(PlayerMap));
		std::memset(MonsterMap, 0, sizeof(MonsterMap));
		ActiveMonsterCount = 0;
		CurrentLevelType = DTYPE_CATHEDRAL;
		OptionsInstance().Graphics.cameraMode.SetValue(CameraMode::FirstPerson);
		OptionsInstance().Gameplay.viewMovement3D.SetValue(ViewMovement::Smooth);
		ResetFirstPersonState();
	}
	void TearDown() override
	{
		SetFirstPersonServices(nullptr);
		SetMultiplayerServices(nullptr);
		SetLocalPlayer(nullptr);
		PlayerTable.clear();
	}
	static Player &hero() { return PlayerTable[0]; }
	static void Solid(int x, int y) { PieceMap[x][y] = Wall; }
	void Look(uint32_t flags, float moveYaw, float forward, float right)
	{
		ApplyLookInput({ flags, 0, 0, moveYaw, forward, right });
	}
	std::vector<NetCommand> Take() { return std::exchange(net.queuedCommands, {}); }
	static std::pair<int, int> At(const NetCommand &c) { return { c.x, c.y }; }

	TestServices services;
	MultiplayerServices net;
};

TEST_F(FirstPersonTest, LookRecordsAreSanitisedAndHostLookNeedsItsConditions)
{
	struct Case {
		const char *what;
		FirstPersonLook in;
		FirstPersonLook stored;
	};
	const Case cases[] = {
		{ "NaN yaw", { 1, NaN, 0.5F, 0, 0, 0 }, { 1, 0, 0.5F, 0, 0, 0 } },
		{ "pitch 2.0 clamped", { 1, 0, 2.0F, 0, 0, 0 }, { 1, 0, 1.308997F, 0, 0, 0 } },
		{ "infinite pitch", { 1, 0, -Inf, 0, 0, 0 }, { 1, 0, 0, 0, 0, 0 } },
		{ "axis -3 clamped", { 1, 0, 0, 0, -3, 0.5F }, { 1, 0, 0, 0, -1, 0.5F } },
		{ "NaN axis", { 1, 0, 0, 0, 0.25F, NaN }, { 1, 0, 0, 0, 0.25F, 0 } },
		{ "yaw and move yaw wrapped", { 1, 3 * Pi, 0, -3 * Pi, 0, 0 }, { 1, Pi, 0, Pi, 0, 0 } },
		{ "unknown flags kept as received", { 0xF0F1, 0, 0, 0, 0, 0 }, { 0xF0F1, 0, 0, 0, 0, 0 } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ApplyLookInput(c.in);
		const FirstPersonLook &s = HostLook.look;
		EXPECT_EQ(s.flags, c.stored.flags);
		EXPECT_NEAR(std::abs(s.yaw), std::abs(c.stored.yaw), 1e-5);
		EXPECT_FLOAT_EQ(s.pitch, c.stored.pitch);
		EXPECT_NEAR(std::abs(s.moveYaw), std::abs(c.stored.moveYaw), 1e-5);
		EXPECT_FLOAT_EQ(s.forward, c.stored.forward);
		EXPECT_FLOAT_EQ(s.right, c.stored.right);
	}

	// Isometric: flags 1 are stored but host look stays off; flags 9 turn it on.
	OptionsInstance().Graphics.cameraMode.SetValue(CameraMode::Isometric);
	ApplyLookInput({ LookOn, 0.7F, 0.1F, 0, 0, 0 });
	EXPECT_FALSE(IsHostLookActive());
	EXPECT_FLOAT_EQ(FirstPersonControl.aimYaw, 0);
	ApplyLookInput({ LookOn | LookInIsometric, 0.7F, 0.1F, 0, 0, 0 });
	EXPECT_TRUE(IsHostLookActive());
	EXPECT_FLOAT_EQ(FirstPersonControl.aimYaw, 0.7F);
	EXPECT_EQ(GetAimFacing(), 0) << "0.7 rad is nearest the facing of pi/4";
	services.view3d = false;
	EXPECT_FALSE(IsHostLookActive());
	EXPECT_EQ(GetAimFacing(), std::nullopt);
	services.view3d = true;

	// Bit 1 clear: aim, but no walking and no primary action.
	EXPECT_FALSE(HostControlsMovement());
	EXPECT_FALSE(TryFirstPersonPrimaryAction(false));
	ApplyLookInput({ LookOn | LookInIsometric | LookWalksHero, 0, 0, 0, 0, 0 });
	EXPECT_TRUE(HostControlsMovement());
	services.alt = true;
	EXPECT_FALSE(HostControlsMovement());
	services.alt = false;

	// A new game: off until the next record.
	ResetFirstPersonState();
	EXPECT_FALSE(IsHostLookActive());
	EXPECT_EQ(FirstPersonControl.lastAxisTarget, (Point { -1, -1 }));
}

TEST_F(FirstPersonTest, AxesWalkWithADeadZoneAndResendOnlyAfterTheirInterval)
{
	const uint32_t walk = LookOn | LookWalksHero;
	// Forward along yaw 0 is +y; the smooth target is six tiles ahead.
	Look(walk, 0, 1, 0);
	UpdateFirstPersonControl();
	auto sent = Take();
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].id, 1);
	EXPECT_EQ(At(sent[0]), (std::pair { 50, 56 }));
	EXPECT_TRUE(FirstPersonControl.axisWalking);
	// The same target within 250 ms is not sent again; after more than 250 ms it is.
	services.now += 250;
	GetMultiplayerServices().ResetLastSentCommand(); // ticks have passed: the game loop clears the repeat memory
	UpdateFirstPersonControl();
	EXPECT_TRUE(Take().empty());
	services.now += 1;
	GetMultiplayerServices().ResetLastSentCommand(); // ticks have passed: the game loop clears the repeat memory
	UpdateFirstPersonControl();
	EXPECT_EQ(Take().size(), 1u);
	// Right 1 moves toward -x.
	Look(walk, 0, 0, 1);
	UpdateFirstPersonControl();
	sent = Take();
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(At(sent[0]), (std::pair { 44, 50 }));

	// The dead zone: (0.1, 0.1) stops the walk (the hero halts on the tile it enters); (0.2, 0.1) walks.
	hero()._pWalkPath[0] = 1;
	hero().position.future = { 49, 50 };
	Look(walk, 0, 0.1F, 0.1F);
	UpdateFirstPersonControl();
	sent = Take();
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(At(sent[0]), (std::pair { 49, 50 }));
	EXPECT_FALSE(FirstPersonControl.axisWalking);
	EXPECT_EQ(FirstPersonControl.lastAxisTarget, (Point { -1, -1 }));
	ClearPlayerWalkPath(hero());
	hero().position.future = { 50, 50 };
	Look(walk, 0, 0.2F, 0.1F);
	UpdateFirstPersonControl();
	EXPECT_EQ(Take().size(), 1u);

	// While attacking or casting (modes 4..9) nothing is sent and nothing stops.
	hero()._pMode = 4;
	services.now += 1000;
	GetMultiplayerServices().ResetLastSentCommand(); // ticks have passed: the game loop clears the repeat memory
	UpdateFirstPersonControl();
	EXPECT_TRUE(Take().empty());
	EXPECT_TRUE(FirstPersonControl.axisWalking);
	hero()._pMode = PlayerModeStand;

	// Tile steps: one tile in the nearest facing, re-sent only after 300 ms.
	OptionsInstance().Gameplay.viewMovement3D.SetValue(ViewMovement::TileSteps);
	Look(walk, Pi / 2, 1, 0);
	UpdateFirstPersonControl();
	sent = Take();
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(At(sent[0]), (std::pair { 51, 50 }));
	services.now += 300;
	GetMultiplayerServices().ResetLastSentCommand(); // ticks have passed: the game loop clears the repeat memory
	UpdateFirstPersonControl();
	EXPECT_TRUE(Take().empty());
	services.now += 1;
	GetMultiplayerServices().ResetLastSentCommand(); // ticks have passed: the game loop clears the repeat memory
	UpdateFirstPersonControl();
	EXPECT_EQ(Take().size(), 1u);
	Solid(51, 50);
	UpdateFirstPersonControl();
	EXPECT_TRUE(Take().empty());
	EXPECT_FALSE(FirstPersonControl.axisWalking) << "nowhere to step";

	// Host look ends: the axis walk is stopped once.
	OptionsInstance().Gameplay.viewMovement3D.SetValue(ViewMovement::Smooth);
	PieceMap[51][50] = 0;
	Look(walk, 0, 1, 0);
	UpdateFirstPersonControl();
	Take();
	hero()._pWalkPath[0] = 1;
	Look(0, 0, 1, 0);
	UpdateFirstPersonControl();
	EXPECT_EQ(Take().size(), 1u);
	UpdateFirstPersonControl();
	EXPECT_TRUE(Take().empty());
}

TEST_F(FirstPersonTest, TargetSearchFallsBackToTheBestAlignedNeighbour)
{
	// Pushed diagonally (+x +y) with the diagonal tile (51, 51) solid: the line makes no progress and the
	// fallback takes the best aligned facing whose cosine is at least 0.35. Facing 0 (1, 1) is blocked;
	// facings 1 (0, 1) and 7 (1, 0) tie at 0.707 and the lower number wins, two tiles out when the second
	// step is free as well.
	const float d = std::sqrt(0.5F);
	Solid(51, 51);
	auto target = FindAxisWalkTarget(hero(), d, d);
	ASSERT_TRUE(target.has_value());
	EXPECT_EQ(*target, (Point { 50, 52 }));
	Solid(50, 52);
	EXPECT_EQ(FindAxisWalkTarget(hero(), d, d), (Point { 50, 51 })) << "one tile when the second is solid";
	Solid(50, 51);
	EXPECT_EQ(FindAxisWalkTarget(hero(), d, d), (Point { 52, 50 })) << "then facing 7";
	// With (51, 50) solid too, only facings 90 degrees off are left (cosine 0), never taken.
	Solid(51, 50);
	EXPECT_EQ(FindAxisWalkTarget(hero(), d, d), std::nullopt);
	std::memset(PieceMap, 0, sizeof(PieceMap));

	// The step rules: a diagonal past a solid corner is refused by both; a straight step into a solid
	// tile passes the path rule (the destination is not its test) but not the axis rule.
	std::memset(PieceMap, 0, sizeof(PieceMap));
	Solid(51, 50);
	EXPECT_FALSE(CanTakeStep(hero(), { 50, 50 }, { 51, 51 }));
	EXPECT_FALSE(CanStepForHostPath({ 50, 50 }, { 51, 51 }));
	EXPECT_TRUE(CanStepForHostPath({ 50, 50 }, { 51, 50 }));
	EXPECT_FALSE(CanTakeStep(hero(), { 50, 50 }, { 51, 50 }));
	EXPECT_FALSE(CanStepForHostPath({ 0, 0 }, { -1, 1 })) << "a corner outside the map";
	EXPECT_FALSE(CanTakeStep(hero(), { 111, 50 }, { 112, 50 }));
	EXPECT_EQ(LinePoint({ 0, 0 }, { 5, 2 }, 1, 5), (Point { 1, 0 }));
	EXPECT_EQ(LinePoint({ 0, 0 }, { 5, 2 }, 2, 4), (Point { 3, 1 })) << "2.5 and 1 rounded half away from zero";
}

TEST_F(FirstPersonTest, PrimaryActionAttacksAlongTheViewOrWalks)
{
	ApplyLookInput({ LookOn | LookWalksHero, 0, 0, 0, 0, 0 });
	services.hover.tile = { 60, 60 };
	// Melee: the tile one step in the aim's facing (yaw 0 is facing 1, +y).
	ASSERT_TRUE(TryFirstPersonPrimaryAction(false));
	auto sent = Take();
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].id, 54);
	EXPECT_EQ(At(sent[0]), (std::pair { 50, 51 }));
	EXPECT_EQ(services.lastAction, 5);
	// At the map's edge the cursor tile is used.
	hero().position.tile = { 50, 111 };
	TryFirstPersonPrimaryAction(false);
	EXPECT_EQ(At(Take()[0]), (std::pair { 60, 60 }));
	hero().position.tile = { 50, 50 };
	// A bow shoots at the cursor tile.
	hero()._pGfxNum = 0x24;
	TryFirstPersonPrimaryAction(false);
	sent = Take();
	EXPECT_EQ(sent[0].id, 11);
	EXPECT_EQ(At(sent[0]), (std::pair { 60, 60 }));
	hero()._pGfxNum = 0;
	// Third person with bit 2: walks unless forced.
	OptionsInstance().Graphics.cameraMode.SetValue(CameraMode::ThirdPerson);
	ApplyLookInput({ LookOn | LookWalksHero | LookThirdPersonWalks, 0, 0, 0, 0, 0 });
	TryFirstPersonPrimaryAction(false);
	sent = Take();
	EXPECT_EQ(sent[0].id, 1);
	EXPECT_EQ(services.lastAction, 1);
	TryFirstPersonPrimaryAction(true);
	EXPECT_EQ(Take()[0].id, 54);
	// Off the world the walk is consumed but nothing is sent; a hovered monster falls to the classic code.
	services.onWorld = false;
	EXPECT_TRUE(TryFirstPersonPrimaryAction(false));
	EXPECT_TRUE(Take().empty());
	services.hover.monster = 3;
	EXPECT_FALSE(TryFirstPersonPrimaryAction(false));
}

TEST_F(FirstPersonTest, CameraModeActionsAndMeleeSwingTiming)
{
	OptionsInstance().Graphics.cameraMode.SetValue(CameraMode::ThirdPerson);
	CycleCameraMode();
	EXPECT_EQ(*OptionsInstance().Graphics.cameraMode, CameraMode::Isometric);
	CycleCameraMode();
	EXPECT_EQ(*OptionsInstance().Graphics.cameraMode, CameraMode::FirstPerson);
	OptionsInstance().Graphics.cameraMode.SetValue(CameraMode::ThirdPerson);
	ToggleFirstPerson();
	EXPECT_EQ(*OptionsInstance().Graphics.cameraMode, CameraMode::FirstPerson);
	ToggleFirstPerson();
	EXPECT_EQ(*OptionsInstance().Graphics.cameraMode, CameraMode::Isometric);

	// A swing next to two monsters: both hits move the feedback deadline.
	OptionsInstance().Graphics.cameraMode.SetValue(CameraMode::FirstPerson);
	OptionsInstance().Gameplay.tickRate.SetValue(20);
	ApplyLookInput({ LookOn, 0, 0, 0, 0, 0 });
	ActiveMonsterCount = 3;
	for (uint32_t i = 0; i < 3; ++i) {
		ActiveMonsters[i] = i;
		Monsters[i].life = 1000;
	}
	Monsters[0].position.tile = { 51, 51 };
	Monsters[1].position.tile = { 48, 52 };
	Monsters[2].position.tile = { 53, 50 };
	hero()._pMode = 4;
	UpdateFirstPersonControl();
	EXPECT_TRUE(GetFirstPersonTimers().swingActive);
	EXPECT_TRUE(GetFirstPersonTimers().swingToggle);
	EXPECT_EQ(GetFirstPersonTimers().swingStartMs, 1000u);
	EXPECT_EQ(FirstPersonControl.trackedMonsters.size(), 2u) << "within two tiles";
	Monsters[0].life = 900;
	services.now = 1100;
	UpdateFirstPersonControl();
	EXPECT_EQ(GetFirstPersonTimers().hitFeedbackUntilMs, 1300u) << "4000 / 20 ms";
	Monsters[1].life = 800;
	services.now = 1150;
	UpdateFirstPersonControl();
	EXPECT_EQ(GetFirstPersonTimers().hitFeedbackUntilMs, 1350u);
	EXPECT_EQ(GetFirstPersonTimers().swingStartMs, 1000u) << "the same swing";
	// A bow swing neither starts nor flips.
	hero()._pMode = PlayerModeStand;
	UpdateFirstPersonControl();
	hero()._pGfxNum = 4;
	hero()._pMode = 4;
	services.now = 2000;
	UpdateFirstPersonControl();
	EXPECT_TRUE(GetFirstPersonTimers().swingToggle);
	EXPECT_EQ(GetFirstPersonTimers().swingStartMs, 1000u);
}

TEST_F(FirstPersonTest, TheOverlayCrosshairGivesWayToTheHostReticleUnderMouseLook)
{
	struct Case {
		const char *name;
		uint32_t flags;
		bool hidden;
	};
	const Case cases[] {
		{ "mouse look with the pointer captured", LookOn | LookWalksHero, true },
		{ "mouse look in the orbit view", LookOn | LookWalksHero | LookThirdPersonWalks, true },
		{ "a look record without the captured pointer", LookOn, false },
		{ "XR head look (the host draws no reticle)", LookOn | LookWalksHero | LookInIsometric, false },
		{ "no look", 0, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ApplyLookInput({ c.flags, 0, 0, 0, 0, 0 });
		EXPECT_EQ(CameraViewOverlay.crosshairHidden, c.hidden);
	}
}

TEST_F(FirstPersonTest, TheViewTargetFollowsTheHoverWhileTheCameraViewIsActive)
{
	struct Case {
		const char *name;
		FirstPersonHover hover;
		bool inTown;
		ViewTargetKind kind;
		int32_t index;
		bool inReach;
	};
	const Case cases[] {
		{ "nothing", { -1, -1, -1, -1, { 51, 50 } }, false, ViewTargetKind::None, -1, false },
		{ "a monster beside the hero", { 3, 4, 5, -1, { 51, 51 } }, false, ViewTargetKind::Monster, 5, true },
		{ "a towner two tiles away", { -1, -1, 2, -1, { 52, 50 } }, true, ViewTargetKind::Towner, 2, false },
		{ "a hero", { -1, -1, -1, 1, { 50, 49 } }, false, ViewTargetKind::Hero, 1, true },
		{ "an item before an object", { 7, 4, -1, -1, { 50, 50 } }, false, ViewTargetKind::FloorItem, 7, true },
		{ "an object out of reach", { -1, 4, -1, -1, { 48, 50 } }, false, ViewTargetKind::Object, 4, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const ViewTarget target = ViewTargetFromHover(c.hover, { 50, 50 }, c.inTown);
		EXPECT_EQ(target.kind, c.kind);
		EXPECT_EQ(target.index, c.kind == ViewTargetKind::None ? -1 : c.index);
		EXPECT_EQ(target.inReach, c.inReach);
	}

	services.hover = { -1, -1, 5, -1, { 51, 50 } };
	ApplyLookInput({ LookOn, 0, 0, 0, 0, 0 });
	UpdateFirstPersonControl();
	EXPECT_TRUE(IsCameraViewActive());
	EXPECT_EQ(CameraViewOverlay.target.kind, ViewTargetKind::Monster);
	EXPECT_TRUE(CameraViewOverlay.target.inReach);
	OptionsInstance().Graphics.cameraMode.SetValue(CameraMode::Isometric);
	ApplyLookInput({ LookOn | LookInIsometric, 0, 0, 0, 0, 0 });
	UpdateFirstPersonControl();
	EXPECT_TRUE(IsHostLookActive());
	EXPECT_FALSE(IsCameraViewActive()) << "host look in the isometric view is no camera view";
	EXPECT_EQ(CameraViewOverlay.target.kind, ViewTargetKind::None);
}

} // namespace
} // namespace morvellian
