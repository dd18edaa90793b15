#pragma once
// The party panel of a multiplayer game: at the top left, a framed portrait of every other player in
// friendly mode with its life and mana bars, its name and its tag; a click on a portrait inspects that
// player. The text box art that the stores and menus share is loaded here too.
#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "engine/surface.hpp"
#include "render/clx_sprite.hpp"
#include "utils/rectangle.hpp"

namespace morvellian {

/// The top-left of the first portrait.
inline constexpr Point PartyPanelPosition { 8, 8 };
/// The player index of the portrait under the pointer, -1 for none.
extern int32_t PortraitUnderCursor;
/// The player index of a clicked portrait not yet acted on, -1 for none.
extern int32_t ClickedPortrait;
/// Where each player's portrait was last drawn (player indices 0..3).
extern std::array<Rectangle, 4> PortraitHitRects;
/// The 48 x 62 portrait frame with the bars' backgrounds above and below it.
extern OwnedClxSpriteList PartyPortraitFrame;

/// "data\textslid" (the frame's pieces) and "data\monstertags.clx" (the players' tags); builds the frame.
std::expected<void, std::string> LoadPartyPanelArt();
void FreePartyPanelArt();

/// The 48 x 48 frame at the origin: colour 190 inside the slider's 12 x 12 corner and edge pieces.
void DrawPortraitFrame(const Surface &out, ClxSpriteList slider, Point origin);
/// The portraits, then a pending click's inspection.
void DrawPartyPanel(const Surface &out);
/// A click at the pointer on a stored portrait rectangle: marks it clicked; true when one was hit.
bool HandlePartyPortraitClick();

/// The text box ("data\textbox2", 271 wide), the wide text box ("data\textbox", 591 wide) and the slider
/// ("data\textslid", 12 wide); missing is fatal.
void LoadTextBoxArt();
void FreeTextBoxArt();
extern OwnedClxSpriteSet TextBoxArt;
extern OwnedClxSpriteSet WideTextBoxArt;
extern OwnedClxSpriteSet TextSliderArt;

} // namespace morvellian
