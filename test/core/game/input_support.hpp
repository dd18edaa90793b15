#pragma once
// For the tests of the running game's input: a hero of the arena on its dungeon level with every panel
// closed, the key and pad tables registered and bound to their defaults, the interface parts that are not
// in the tree recorded by name, and a game controller of SDL's virtual joysticks that the core's
// controller layer has opened.
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "controls/game_controller.hpp"
#include "fixtures/players/hero_fixtures.hpp"
#include "game/controller_input.hpp"
#include "game/game_events.hpp"
#include "game/game_menu.hpp"
#include "game/game_ticks.hpp"
#include "game/input_services.hpp"
#include "game/key_actions.hpp"
#include "game/local_commands.hpp"
#include "game/mouse_commands.hpp"
#include "game/option_callbacks.hpp"
#include "game/pad_actions.hpp"
#include "game/pad_navigation.hpp"
#include "game/pad_targeting.hpp"
#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "loadsave/save_services.hpp"
#include "multiplayer/multiplayer_services.hpp"
#include "options/options.hpp"
#include "options/settings_file.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player_modes.hpp"
#include "render/ui_canvas.hpp"

namespace morvellian::test {

/// Records the calls of the interface parts that are not in the tree, in order.
struct RecordingInput : InputServices {
	std::vector<std::string> calls;
	void Note(const char *name) { calls.emplace_back(name); }

	void QuestLogUp() override { Note("QuestLogUp"); }
	void QuestLogDown() override { Note("QuestLogDown"); }
	void HelpScrollUp() override { Note("HelpScrollUp"); }
	void HelpScrollDown() override { Note("HelpScrollDown"); }
	void ChatLogScrollUp() override { Note("ChatLogScrollUp"); }
	void ChatLogScrollDown() override { Note("ChatLogScrollDown"); }
	void StashPreviousPage() override { Note("StashPreviousPage"); }
	void StashNextPage() override { Note("StashNextPage"); }
	void StepZoom(int delta) override { Note(delta > 0 ? "StepZoom+1" : "StepZoom-1"); }
	void ToggleZoom() override { Note("ToggleZoom"); }
	void AutomapZoomIn() override { Note("AutomapZoomIn"); }
	void AutomapZoomOut() override { Note("AutomapZoomOut"); }
	void CycleAutomapType() override { Note("CycleAutomapType"); }
	void ScrollAutomapUp() override { Note("ScrollAutomapUp"); }
	void SendQuickMessage(int index) override { calls.push_back("SendQuickMessage" + std::to_string(index)); }
	void SortInventory() override { Note("SortInventory"); }
	void RequestScreenshot() override { Note("RequestScreenshot"); }
	void TryCastSpell(bool shift, int spell, int kind) override
	{
		calls.push_back("TryCastSpell " + std::to_string(spell) + " " + std::to_string(kind) + (shift ? " shift" : ""));
	}
	bool FindItemDropPosition(const Player &player, int direction, Point &tile) override
	{
		(void)player;
		calls.push_back("FindItemDropPosition " + std::to_string(direction));
		if (!dropTile)
			return false;
		tile = *dropTile;
		return true;
	}
	void PressPanelButtons() override { Note("PressPanelButtons"); }
	void PressBeltSlot(bool, bool) override { Note("PressBeltSlot"); }
	void OpenFirstTownEntrance() override { Note("OpenFirstTownEntrance"); }
	void OpenSecondTownEntrance() override { Note("OpenSecondTownEntrance"); }
	std::optional<Point> dropTile;
};

/// The arena's hero on its dungeon level, everything input reads in a fresh state.
class InputWorld {
public:
	InputWorld()
	    : previousInput_(SetInputServices(&input))
	    , previousCommands_(SetLocalCommandHandler(ApplyLocalPlayerCommand))
	{
		InstallOptionCallbacks();
		SetScreenSize(640, 480);
		OpenPanels = {};
		LocalPlayerDeadFlag = false;
		PauseMode = 0;
		MultiplayerFlag = false;
		ActiveInputMode = InputDeviceKind::KeyboardAndMouse;
		LastInputDevice = InputDeviceKind::KeyboardAndMouse;
		MouseButtonHeld = 0;
		LastMouseCommand = 0;
		CloseGameMenu();
		ResetPadDispatch();
		StandGroundToggled = false;
		Focus = {};
		Sticks = {};
		DpadSimulatesMouse = false;
		GetSaveServices().hasLoadableSave = false;
		InitKeymapActions();
		InitPadmapActions();
		BindDefaults();
		GetItemServices().ResetCursorTargets();
		GetMultiplayerServices().queuedCommands.clear();
	}
	~InputWorld()
	{
		CloseGameMenu();
		OpenPanels = {};
		ResetPadDispatch();
		Sticks = {};
		GetItemServices().ResetCursorTargets();
		GetMultiplayerServices().queuedCommands.clear();
		SetLocalCommandHandler(previousCommands_);
		SetInputServices(previousInput_);
	}
	InputWorld(const InputWorld &) = delete;
	InputWorld &operator=(const InputWorld &) = delete;

	/// Every action of both tables to its default binding (the settings file holds none).
	static void BindDefaults()
	{
		for (const char *section : { "Keymapping", "Padmapping" }) {
			for (const std::string &key : GetOptionsIni().GetKeys(section))
				GetOptionsIni().SetValues(section, key, IniValues());
		}
		for (OptionEntryBase *entry : OptionsInstance().Keymapper.GetEntries())
			entry->LoadFromIni("Keymapping");
		for (OptionEntryBase *entry : OptionsInstance().Padmapper.GetEntries())
			entry->LoadFromIni("Padmapping");
	}

	Player &Hero() { return arena.Hero(); }
	std::vector<NetCommand> &Commands() { return GetMultiplayerServices().queuedCommands; }
	CursorTargets &Targets() { return GetItemServices().targets; }

	Arena arena;
	RecordingInput input;

private:
	InputServices *previousInput_;
	LocalCommandHandler previousCommands_;
};

/// A game controller (SDL's virtual joystick of the controller type) opened by the core's controller
/// layer; its buttons and axes reach the game's event handler as the controller's own events would.
class TestPad {
public:
	TestPad()
	{
		SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
		index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
		joystick_ = SDL_JoystickOpen(index_);
		instance_ = SDL_JoystickInstanceID(joystick_);
		opened = AddGameController(index_);
	}
	~TestPad()
	{
		RemoveGameController(instance_);
		SDL_JoystickClose(joystick_);
		SDL_JoystickDetachVirtual(index_);
		SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
		ControllerSticks = {};
	}
	TestPad(const TestPad &) = delete;
	TestPad &operator=(const TestPad &) = delete;

	[[nodiscard]] SDL_Event ButtonEvent(int sdlButton, bool down) const
	{
		SDL_Event event {};
		event.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
		event.cbutton.which = instance_;
		event.cbutton.button = static_cast<uint8_t>(sdlButton);
		event.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
		return event;
	}
	[[nodiscard]] SDL_Event AxisEvent(int axis, int16_t value) const
	{
		SDL_Event event {};
		event.type = SDL_CONTROLLERAXISMOTION;
		event.caxis.which = instance_;
		event.caxis.axis = static_cast<uint8_t>(axis);
		event.caxis.value = value;
		return event;
	}
	/// Through the game's handler, as the event poll hands it over.
	void Send(const SDL_Event &event) const
	{
		ClearControllerInputForEvent(event);
		EndDpadMouseSimulationOnEvent(event);
		GameEventHandler(event, 0);
	}
	void Press(int sdlButton) const { Send(ButtonEvent(sdlButton, true)); }
	void Release(int sdlButton) const { Send(ButtonEvent(sdlButton, false)); }
	void Axis(int axis, int16_t value) const { Send(AxisEvent(axis, value)); }

	bool opened = false;

private:
	int index_ = -1;
	SDL_Joystick *joystick_ = nullptr;
	SDL_JoystickID instance_ = -1;
};

inline SDL_Event KeyEvent(SDL_Keycode key, bool down, uint16_t mod = 0)
{
	SDL_Event event {};
	event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
	event.key.keysym.sym = key;
	event.key.keysym.mod = mod;
	event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
	return event;
}

/// A key pressed and released through the game's handler.
inline void Tap(SDL_Keycode key, uint16_t mod = 0)
{
	GameEventHandler(KeyEvent(key, true, mod), mod);
	GameEventHandler(KeyEvent(key, false, mod), mod);
}

} // namespace morvellian::test
