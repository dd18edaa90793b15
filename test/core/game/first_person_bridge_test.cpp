// First-person control in the running game: the game's services say what blocks world input, hand the
// held-button repeat its last action, and the key actions change the camera mode.
#include <functional>

#include <gtest/gtest.h>

#include "core/game/input_support.hpp"
#include "first_person/first_person_services.hpp"
#include "game/first_person_bridge.hpp"
#include "store_screen/store_screen.hpp"

namespace morvellian {
namespace {

// Each row of the table switches one state on and then off again, so the check after `set(false)`
// shows that this state alone did the blocking and that the next row starts unblocked.
TEST(FirstPersonBridgeTest, TheGamesPanelsDialogsDeathAndPauseBlockWorldInput)
{
	test::InputWorld world;
	InstallGameFirstPersonServices();
	FirstPersonServices &services = GetFirstPersonServices();
	// If something already blocked input here, the rows' `EXPECT_TRUE` would pass without their
	// state having any effect, so the test stops at once.
	ASSERT_FALSE(services.IsUiBlockingWorldInput());
	const struct {
		const char *name;
		std::function<void(bool)> set;
	} states[] = {
		{ "inventory", [](bool on) { OpenPanels.InventoryOpen = on; } },
		{ "character", [](bool on) { OpenPanels.CharacterPanelOpen = on; } },
		{ "spell book", [](bool on) { OpenPanels.SpellBookOpen = on; } },
		{ "quest log", [](bool on) { OpenPanels.questLog = on; } },
		{ "stash", [](bool on) { OpenPanels.StashOpen = on; } },
		{ "chat input", [](bool on) { OpenPanels.chatOpen = on; } },
		{ "spell list", [](bool on) { OpenPanels.SpellListOpen = on; } },
		{ "quest text", [](bool on) { OpenPanels.questText = on; } },
		{ "help", [](bool on) { OpenPanels.help = on; } },
		{ "chat history", [](bool on) { OpenPanels.ChatHistoryOpen = on; } },
		{ "gold split", [](bool on) { OpenPanels.goldDrop = on; } },
		{ "gold withdraw", [](bool on) { OpenPanels.goldWithdraw = on; } },
		{ "a towner's store", [](bool on) { Store.activeScreen = on ? StoreScreen::HealerMenu : StoreScreen::None; } },
		{ "dead", [](bool on) { localPlayerDead = on; } },
		{ "paused", [](bool on) { PauseMode = on ? 1 : 0; } },
		{ "party information in a multiplayer game", [](bool on) {
		     // The three values are set together, so this row covers only their combination and
		     // does not show which of them is needed. Switching off leaves the option false,
		     // whatever it was before.
		     MultiplayerFlag = on;
		     OptionsInstance().Gameplay.showMultiplayerPartyInfo.SetValue(on);
		     PartyPanelOpen = on;
		 } },
	};
	for (const auto &state : states) {
		// All rows share the same two checks; the trace adds the row's name to a failure.
		SCOPED_TRACE(state.name);
		state.set(true);
		EXPECT_TRUE(services.IsUiBlockingWorldInput());
		state.set(false);
		EXPECT_FALSE(services.IsUiBlockingWorldInput());
	}
	OpenPanels = {};

	// Attack comes first and walk second, so an `IsLastMouseActionWalk` with a constant answer
	// would fail one of the two checks.
	services.SetLastMouseAction(MouseCommandAttack);
	EXPECT_EQ(LastMouseCommand, MouseCommandAttack);
	EXPECT_FALSE(IsLastMouseActionWalk());
	services.SetLastMouseAction(MouseCommandWalk);
	EXPECT_TRUE(IsLastMouseActionWalk());
}

TEST(FirstPersonBridgeTest, TheCameraKeyActionsStepTheCameraMode)
{
	test::InputWorld world;
	auto &mode = OptionsInstance().Graphics.cameraMode;
	// The actions step from the current mode, so the start is fixed here and each check depends on
	// the steps before it.
	mode.SetValue(CameraMode::Isometric);
	GetInputServices().CycleCameraView();
	EXPECT_EQ(*mode, CameraMode::FirstPerson);
	GetInputServices().CycleCameraView();
	EXPECT_EQ(*mode, CameraMode::ThirdPerson);
	GetInputServices().ToggleFirstPersonView();
	EXPECT_EQ(*mode, CameraMode::FirstPerson) << "from third person the toggle goes to first person";
	// Isometric is expected although third person came before first person: the toggle does not
	// return to the mode it left.
	GetInputServices().ToggleFirstPersonView();
	EXPECT_EQ(*mode, CameraMode::Isometric);
	EXPECT_EQ(GetInputServices().GetFirstPersonFacing(), -1) << "no host look: no aim facing";
}

} // namespace
} // namespace morvellian
