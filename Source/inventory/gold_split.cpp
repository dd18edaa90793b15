/*
 * Runs the small dialog that takes part of a gold pile into the hand. OpenGoldSplit sets up one
 * shared field state, text events edit the number in it, and Enter splits the pile while Escape
 * gives up. The `goldDrop` panel flag and the optional number input are set and cleared together,
 * and both must be present before a text event is taken.
 */
#include "inventory/gold_split.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "chat/text_input.hpp"
#include "fonts/fonts.hpp"
#include "inventory/stash_panel.hpp"
#include "items/item_services.hpp"
#include "multiplayer/async_net.hpp"
#include "multiplayer/game_data.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "render/clx_draw.hpp"
#include "sound/effects.hpp"
#include "text/number_format.hpp"
#include "text/translate.hpp"

namespace morvellian {

namespace {

constexpr int16_t SfxItemGold = 30;
constexpr std::size_t SplitTextBytes = 20;

struct SplitField {
	// One byte more than the input may fill, for the terminator.
	std::array<char, SplitTextBytes + 1> text {};
	TextInputCursor cursor;
	std::optional<NumberInputState> number;
	int location = -1;
	int32_t maximum = 0;
};
SplitField Split;

} // namespace

// The other gold input is stopped first, since both take SDL text input. Text and cursor are reset
// before the number input is built on them, and it is limited to 0 up to `maximum`.
void OpenGoldSplit(int location, int32_t maximum)
{
	StopGoldWithdrawInput();
	Split.text.fill('\0');
	Split.cursor = {};
	Split.location = location;
	Split.maximum = maximum;
	Split.number.emplace(NumberInputState { TextInputState(Split.text.data(), SplitTextBytes, Split.cursor), 0, maximum });
	OpenPanels.goldDrop = true;
	const Rectangle panel = RightPanelRect();
	SDL_Rect rect { panel.x + 67, panel.y + 128, 180, 20 };
	SDL_SetTextInputRect(&rect);
	SDL_StartTextInput();
}

void CloseGoldSplit()
{
	// Returning early when nothing is open keeps a stray call from stopping the text input of
	// another field.
	if (!OpenPanels.goldDrop && !Split.number)
		return;
	OpenPanels.goldDrop = false;
	Split.number.reset();
	Split.location = -1;
	SDL_StopTextInput();
}

bool HandleGoldSplitTextEvent(const SDL_Event &event)
{
	return OpenPanels.goldDrop && Split.number && HandleNumberInputEvent(event, *Split.number);
}

void GoldSplitKeyPress(SDL_Keycode key)
{
	if (!OpenPanels.goldDrop)
		return;
	Player *player = LocalPlayer();
	// Outside town, a player with less than 64 in `_pHitPoints` loses the dialog on any key,
	// without a split.
	if (player == nullptr || (player->plrlevel != 0 && player->_pHitPoints < 64)) {
		CloseGoldSplit();
		return;
	}
	if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
		const int32_t amount = Split.number ? GetNumberInputValue(*Split.number, 0) : 0;
		// Turns the inventory location into an index into the inventory list, counted from 0.
		const int entry = Split.location - InvLocInventoryFirst;
		// A client of the host-authoritative mode hands the split to the authority as one input and makes it
		// on its own copy unannounced: the pile's change alone would leave the authority without the coins.
		const AuthorityInputRoute route = amount > 0 && player->_pHeldItem.isEmpty() ? QueueGoldSplitInput(Split.location, amount) : AuthorityInputRoute::Refused;
		if (route != AuthorityInputRoute::Refused) {
			// Set only around the split, and only when the input was sent; it must be cleared
			// again at once so that later changes are announced as usual.
			AsyncMode.applyingCommand = route == AuthorityInputRoute::Sent;
			const Item coins = SplitGoldPile(*player, entry, amount);
			AsyncMode.applyingCommand = false;
			// An empty result means no coins were taken, so hand and cursor stay as they are. The
			// dialog closes either way.
			if (!coins.isEmpty()) {
				player->_pHeldItem = coins;
				GetItemServices().SetCursorForItem(coins);
				PlaySfx(SfxItemGold);
			}
		}
		CloseGoldSplit();
	} else if (key == SDLK_ESCAPE) {
		CloseGoldSplit();
	}
}

std::string_view GoldSplitText()
{
	return Split.number ? Split.number->field.text() : std::string_view {};
}

int GoldSplitLocation()
{
	return Split.location;
}

// Keeps its last value after closing, unlike the location, which goes back to -1.
int32_t GoldSplitMaximum()
{
	return Split.maximum;
}

void DrawGoldSplit(const Surface &out)
{
	if (!OpenPanels.goldDrop)
		return;
	const Rectangle panel = RightPanelRect();
	DrawGoldBox(out, { panel.x, panel.y },
	    fmt::format(fmt::runtime(TranslateText("You have {:s} gold pieces. How many do you want to remove?")), FormatIntegerGrouped(Split.maximum)));
	// The text starts at the same offset, 67 and 128, that OpenGoldSplit gives SDL as the input
	// area; change both together.
	DrawEditText(out, GoldSplitText(), { panel.x + 67, panel.y + 128, out.w() - panel.x - 67, 0 }, { .flags = UiFlags::ColorWhite, .spacing = 1 },
	    { .cursor = Split.cursor.position, .selectionStart = Split.cursor.selectionStart, .selectionEnd = Split.cursor.selectionEnd, .highlight = 142 });
}

} // namespace morvellian
