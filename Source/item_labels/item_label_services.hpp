#pragma once
// What the ground item labels need of the game and the view that this area does not reach itself; the
// game installs its own services at start-up. The least forms answer as a running game with nothing open
// in the classic view.
#include "utils/rectangle.hpp"

namespace morvellian {

class ItemLabelServices {
public:
	virtual ~ItemLabelServices() = default;

	[[nodiscard]] virtual bool IsStoreOpen() { return false; }
	[[nodiscard]] virtual bool IsGameMenuOpen() { return false; }
	[[nodiscard]] virtual bool IsGamePaused() { return false; }
	[[nodiscard]] virtual bool IsLocalPlayerDead() { return false; }
	/// A mouse action (walk, attack, spell, operate) is being held.
	[[nodiscard]] virtual bool IsMouseActionInProgress() { return false; }
	/// The key action "ItemHighlighting" is held (Alt).
	[[nodiscard]] virtual bool IsAltHeld() { return false; }
	/// The world is drawn by the 3D host view (labels are then queued at projected canvas points).
	[[nodiscard]] virtual bool IsHostView() { return false; }
	/// The height of the world view above the main panel on a surface of that height.
	[[nodiscard]] virtual int GameViewHeight(int surfaceHeight) { return surfaceHeight; }
	[[nodiscard]] virtual bool IsCjkLanguage() { return false; }
};

ItemLabelServices &GetItemLabelServices();
/// Installs the services (null: the least ones); returns the previous installed ones.
ItemLabelServices *SetItemLabelServices(ItemLabelServices *services);

} // namespace morvellian
