#pragma once
// The settings menu behind the main menu's "Settings": list screens (menus/list_screen.hpp), published to
// the host as list screens. The first lists the option categories in the settings' order, each one that
// has an entry to show; a category lists its entries in their display order, without those their flags
// hide (never listed, or listed only while the other game is active), each as its name and its value. On
// an entry: a boolean toggles, a list, an enumeration or an integer opens its items with the current one
// selected (Left and Right step through them in place), a key or pad binding waits for the key or button
// to bind (Escape keeps the old one), an action runs. Every change goes through the entry's setter, so
// its change callback runs; an entry that asks for it reloads the front end's art. While the menu runs the
// actions that the callbacks hand to `RunSettingsAction` wait and run when it closes. "Previous Menu" or
// Escape goes back a level and out; leaving writes the settings file.
#include <string>

namespace morvellian {

class OptionEntryBase;

/// Runs the menu until the player leaves it.
void ShowSettingsMenu();

/// Whether the settings menu lists the entry: its flags hold neither `Invisible` nor the flag of the game
/// that is not active.
[[nodiscard]] bool IsSettingsEntryListed(const OptionEntryBase &entry);

/// An entry's row: "Name: value" ("Name" alone for an action; an unbound key shows "none").
[[nodiscard]] std::string SettingsEntryLabel(const OptionEntryBase &entry);

} // namespace morvellian
