#pragma once
// Which classic panels and dialogs are open, and the text of the info box.
//
// The panels' own code (their drawing, keys and buttons) is not in the tree yet: until it is, these flags
// are the whole state, set by whatever opens or closes a panel (tests set them directly), and read by the
// host interface's status records and the host-drawn panels. The in-game menu and the pause belong to the
// game, the store screens to the stores.
#include <cstdint>
#include <string>

#include "text/ui_flags.hpp"

namespace morvellian {

struct OpenPanelFlags {
	bool InventoryOpen = false;
	bool CharacterPanelOpen = false;
	bool SpellBookOpen = false;
	bool questLog = false;
	bool StashOpen = false;
	bool automap = false;
	bool help = false;
	bool chatOpen = false;
	bool ChatHistoryOpen = false;
	bool SpellListOpen = false;
	bool goldDrop = false;
	bool goldWithdraw = false;
	/// The scrolling quest text of a towner or book.
	bool questText = false;
};
extern OpenPanelFlags OpenPanels;

/// The party panel is wanted (it shows in a multiplayer game); starts on, "Y" flips it.
extern bool PartyPanelOpen;

/// A panel of the left side (character sheet, quest log, stash) or of the right side (inventory, spell
/// book) is open. The visual store, a left-side panel too, keeps its own open state
/// (stores/visual_store.hpp, asked through the item services) and is not counted here.
inline bool AnyLeftPanelOpen()
{
	return OpenPanels.CharacterPanelOpen || OpenPanels.questLog || OpenPanels.StashOpen;
}
inline bool AnyRightPanelOpen()
{
	return OpenPanels.InventoryOpen || OpenPanels.SpellBookOpen;
}

/// True while the scrolling quest text is shown.
inline bool QuestTextActive()
{
	return OpenPanels.questText;
}

/// Set when a click hit a party portrait, so that closing the character panel for the new inspection does
/// not tell that the inspection stopped.
extern bool PortraitClickTaken;

/// The text id of the scrolling quest text last started (-1 none); the game draws the box and plays its
/// speech (game/quest_text.hpp).
extern int16_t QuestTextId;
/// Opens the scrolling quest text with the text id.
void StartQuestTextBox(int16_t text);
using QuestTextStarter = void (*)(int16_t text);
/// Installs what `StartQuestTextBox` also runs once the box is open (the game plays the text's speech);
/// returns the previous one.
QuestTextStarter SetQuestTextStarter(QuestTextStarter starter);

/// The info box: the text about what lies under the pointer and its colour, and the lines shown in the
/// floating box beside the pointer (the gameplay option "Floating Item Info Box").
struct InfoBoxText {
	std::string text;
	UiFlags colour = UiFlags::ColorWhite;
	std::string floating;
};
extern InfoBoxText HoverInfoText;

/// Refreshes the info box for what lies under the pointer through the installed updater (the game's hover
/// descriptions live above the panels); without one the text stays as it was set.
void UpdateInfoBoxText();
using InfoBoxUpdater = void (*)();
/// Installs the updater `UpdateInfoBoxText` calls; returns the previous one.
InfoBoxUpdater SetInfoBoxUpdater(InfoBoxUpdater updater);

} // namespace morvellian
