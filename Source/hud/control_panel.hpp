#pragma once
// The main control panel at the bottom of the screen.
//
// The set-up prepares its art once: `MainPanelBuffer` holds the panel art (twice when chat is available,
// the second copy with the talk panel, and in multiplayer its buttons), with the six buttons' faces and labels stamped in,
// and the two 88 x 88 empty flasks; `PressedPanelButtons` is the strip of the buttons' pressed looks and
// `TalkButtonStates` the three looks of a talk button. Every frame the panel is copied to the screen and
// the flasks are filled from the local player: the buffer shows them full, and rows of the empty flask
// images are copied over them as life and mana drain (fills 0-68 move the body, 69-81 the dome).
//
// The set-up also builds the character panel's background (hud/character_panel.hpp).
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "engine/surface.hpp"
#include "render/clx_sprite.hpp"
#include "utils/rectangle.hpp"
#include "utils/sdl_wrap.hpp"

namespace morvellian {

/// One of the six buttons of the panel art: its label, its top-left in the art (71 x 20) and the face
/// variant it wears.
struct PanelButton {
	const char *label;
	int x;
	int y;
	int faceFrame;
};
extern const std::array<PanelButton, 6> MainPanelButtonRects;

extern SdlSurfaceUniquePtr MainPanelBuffer;
extern SdlSurfaceUniquePtr EmptyLifeFlask;
extern SdlSurfaceUniquePtr EmptyManaFlask;
extern OwnedClxSpriteList PressedPanelButtons;
extern OwnedClxSpriteList TalkButtonStates;

/// Where each part of a flask lies in the empty flask images and (from the flask's column) in the panel
/// buffer.
inline constexpr Rectangle FlaskBodyRect { 0, 16, 88, 69 };
inline constexpr Rectangle FlaskDomeRect { 11, 3, 62, 13 };

/// The panel is set up with the chat box's art: wherever chat is available (multiplayer, a solo companion
/// party, a plain single-player game); the talk buttons only in multiplayer.
[[nodiscard]] bool HasTalkPanel();
/// The panel buffer holds the second copy with the chat box's art.
[[nodiscard]] bool MainPanelHasTalkCopy();

/// Prepares the panel: the buffer with the panel art ("ctrlpan\panel8", and "ctrlpan\talkpanl" in the
/// second copy when chat is available), the empty flasks ("ctrlpan\p8bulbs" frames 0 and 1), then the
/// character panel background, the button art, the spell icons, the spell book, the inventory panel's
/// background, the party panel and the pad's hint boxes, stopping at the first that fails. The text says what could not be loaded.
std::expected<void, std::string> InitControlPanel();
/// Releases everything the set-up made.
void FreeControlPanel();

/// Stamps the buttons' faces and labels into the buffer and makes the pressed and talk strips; fails with
/// the loader's text when "data\panel8bucp.clx" is missing.
std::expected<void, std::string> BuildPanelButtonArt();
void FreePanelButtonArt();

/// Copies the panel art to its place on the screen (the talk panel's copy while the chat line is open).
/// Copies a rectangle of `MainPanelBuffer` (rows counted from the buffer's top) to the surface; nothing
/// before the panel is set up.
void PanelArtCopy(const Surface &out, Rectangle source, Point destination);
void DrawMainPanel(const Surface &out);

/// Recomputes the local player's flask fills (0-81) from life and mana.
void UpdateFlaskFills();
void DrawLifeFlaskBody(const Surface &out, bool drawFilledRows);
void DrawManaFlaskBody(const Surface &out, bool drawFilledRows);
void DrawLifeFlaskDome(const Surface &out);
void DrawManaFlaskDome(const Surface &out);
/// The rectangle around both domes above the panel.
[[nodiscard]] Rectangle FlaskDomesArea();
/// What the two domes would show if drawn now: the fills `UpdateFlaskFills` gives from the local player's
/// life and mana, and the set-up of the art they are made from. None without a local player.
[[nodiscard]] std::optional<uint64_t> FlaskDomesState();
/// "current/maximum" with the slash at the point: red below 1, gold when full, else white.
void DrawFlaskValues(const Surface &out, Point position, int current, int maximum);

} // namespace morvellian
