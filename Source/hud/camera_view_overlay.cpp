/*
 * Draws the overlay of the first-person and third-person views: swing arc, crosshair, hit marker,
 * target name with life bar, use prompt, hints and messages. DrawCameraViewOverlay is the entry
 * point; it reads the attack timers and the overlay state, decides which parts are due and calls
 * the other functions in back-to-front order. Nothing here changes that state, so expiry is worked
 * out anew on each call from the current tick count.
 */
#include "hud/camera_view_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "first_person/first_person.hpp"
#include "first_person/first_person_services.hpp"
#include "floor/floor_items.hpp"
#include "hud/first_person_services.hpp"
#include "fonts/fonts.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "objects/object.hpp"
#include "objects/object_names.hpp"
#include "options/options.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/player.hpp"
#include "render/ui_canvas.hpp"
#include "text/number_format.hpp"
#include "text/translate.hpp"
#include "towners/towners.hpp"
#include "utils/display.hpp"

namespace morvellian {

namespace {

constexpr uint8_t ShadowColour = 255;
constexpr uint8_t CrosshairColour = 241;
constexpr uint8_t CrosshairOnEnemyColour = 226;
constexpr uint8_t HealthFillColour = 228;
constexpr UiFlags PromptFlags = UiFlags::ColorWhitegold;
constexpr UiFlags HintFlags = UiFlags::ColorWhite;
constexpr UiFlags MessageFlags = UiFlags::AlignCenter | UiFlags::ColorGold | UiFlags::FontSize30;

int ScaleOf(const Surface &out)
{
	return CameraViewOverlayScale(out.h());
}

bool IsMonsterKind(ViewTargetKind kind)
{
	return kind == ViewTargetKind::Monster;
}

// Null for another kind of target or an index outside the table, so callers need no check of their
// own.
const Monster *TargetMonster(const ViewTarget &target)
{
	if (!IsMonsterKind(target.kind) || target.index < 0 || target.index >= static_cast<int32_t>(Monsters.size()))
		return nullptr;
	return &Monsters[static_cast<size_t>(target.index)];
}

std::string_view ControlsHint()
{
	if (IsThirdPersonCameraView()) {
		if (*OptionsInstance().Graphics.thirdPersonStyle == ThirdPersonStyle::OrbitChase)
			return TranslateText("WASD move   LMB walk/attack   Shift+LMB attack   Wheel zoom   E use   Alt cursor   T view");
		return TranslateText("WASD move   LMB attack   RMB spell   Wheel zoom   MMB shoulder   E use   Alt cursor   T view");
	}
	return TranslateText("WASD move   Mouse look   LMB attack   RMB spell   E use   Alt cursor   G/T view");
}

void DrawMonsterBar(const Surface &out, const Monster &monster)
{
	const int w = 120 * ScaleOf(out);
	const int x = (out.w() - w) / 2;
	// The dark backing is one pixel larger on each side than the fill and is drawn even when the
	// maximum life is unusable.
	FillSurfaceRectRows(out, x - 1, 23, w + 2, 5, ShadowColour);
	if (monster.maxLife <= 0)
		return;
	// The product is taken in 64 bits so that large life values cannot overflow. With a width of
	// 120, a life of 300 out of 400 fills 90 pixels; the clamp handles negative life and life
	// above the maximum.
	const int64_t fill = std::clamp<int64_t>(int64_t { w } * monster.life / monster.maxLife, 0, w);
	FillSurfaceRectRows(out, x, 24, static_cast<int>(fill), 3, HealthFillColour);
}

} // namespace

// Whole steps only, and never below 1: a height of 400 gives 1, 960 gives 2 and 1080 still gives
// 2.
int CameraViewOverlayScale(int surfaceHeight)
{
	return std::max(1, surfaceHeight / 480);
}

void FillClippedSquare(const Surface &out, int x, int y, int size, uint8_t colour)
{
	FillSurfaceRectRows(out, x, y, size, size, colour);
}

// Draws four arms around a centre square. The right and lower arms start one thickness later
// because the square extends that way: at scale 1 and x = 100 the left arm covers 94 to 97 and the
// right one 103 to 106, leaving two free pixels on both sides.
void DrawCrosshair(const Surface &out, Point centre, uint8_t colour)
{
	const int s = ScaleOf(out);
	const int gap = 2 * s;
	const int length = 4 * s;
	const int cx = centre.x;
	const int cy = centre.y;
	FillSurfaceRectRows(out, cx - gap - length, cy, length, s, colour);
	FillSurfaceRectRows(out, cx + gap + s, cy, length, s, colour);
	FillSurfaceRectRows(out, cx, cy - gap - length, s, length, colour);
	FillSurfaceRectRows(out, cx, cy + gap + s, s, length, colour);
	FillSurfaceRectRows(out, cx, cy, s, s, colour);
}

void DrawHitMarker(const Surface &out, Point centre)
{
	const int e = ScaleOf(out);
	for (const int a : { -1, 1 }) {
		for (const int b : { -1, 1 }) {
			// The +1 makes up for the bright square being drawn one unit up and left of (x, y): at
			// scale 1 the first bright squares sit at offsets -5 and 5 from the centre.
			int x = centre.x + e * (5 * a + 1);
			int y = centre.y + e * (5 * b + 1);
			for (int step = 0; step < 5; ++step) {
				FillClippedSquare(out, x - e, y - e, e, CrosshairColour);
				FillClippedSquare(out, x, y, e, ShadowColour);
				x += e * a;
				y += e * b;
			}
		}
	}
}

// Paints a crescent from square blocks. Angles are in degrees with y pointing down, so the sweep
// from 15 to 165 runs from the right through the bottom to the left. The head runs ahead and the
// tail follows, and only blocks between the two are drawn. Sizes scale with reference: 480 gives
// blocks of 4 and a radius of 201.6.
void DrawSwingArc(const Surface &out, Point centre, int reference, uint32_t elapsedMs, bool mirrored)
{
	const double t = static_cast<double>(elapsedMs) / SwingArcDurationMs;
	if (t >= 1.0)
		return;
	const int block = std::max(2, reference / 110);
	const double radius = 0.42 * reference;
	const double band = 0.11 * reference;
	const double arcX = centre.x + 0.06 * out.w();
	const double arcY = centre.y - 0.18 * reference;
	// The tail rests at 15 until t = 0.3 and reaches 165 just before the end.
	const double tail = 15.0 + 150.0 * std::clamp((t - 0.3) * 1.45, 0.0, 1.0);
	const double grown = 1.0 - std::min(1.6 * t, 1.0);
	// The head starts fast and slows down, arriving at t = 0.625. At t = 0.25, grown is 0.6, so
	// the head is at 15 + 150 * 0.64 = 111 while the tail is still at 15.
	const double head = 15.0 + 150.0 * (1.0 - grown * grown);
	const double ditherEnd = tail + 0.25 * (head - tail);
	const double inner = std::max(0.0, radius - band / 2);
	const double innerSquared = inner * inner;
	const double outerSquared = (radius + band / 2) * (radius + band / 2);
	// Floor rather than truncation keeps blocks left of or above the origin on the same grid: with
	// blocks of 4, -1 belongs to block -1, not 0.
	const auto firstIndex = [block](double v) { return static_cast<int>(std::floor(v / block)); };
	// The angles drawn all lie below the arc's centre, so rows above it need no scan.
	const int rowFirst = firstIndex(arcY);
	const int rowLast = firstIndex(arcY + radius + band);
	const int columnFirst = firstIndex(arcX - radius - band);
	const int columnLast = firstIndex(arcX + radius + band);
	for (int row = rowFirst; row <= rowLast; ++row) {
		for (int column = columnFirst; column <= columnLast; ++column) {
			const double dx = column * block + block / 2.0 - arcX;
			const double dy = row * block + block / 2.0 - arcY;
			// The band is never thicker than k: blocks farther from the arc are out whatever their angle.
			const double squared = dx * dx + dy * dy;
			if (squared < innerSquared || squared > outerSquared)
				continue;
			const double distance = std::sqrt(squared);
			const double angle = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
			if (angle < tail || angle > head)
				continue;
			// Full band width at 90 degrees, tapering to a fifth of it at 15 and 165.
			const double thickness = band * (0.8 * std::sin((angle - 15.0) / 150.0 * std::numbers::pi) + 0.2);
			if (std::abs(distance - radius) > thickness / 2)
				continue;
			// Leaves out every other block in a checkerboard: in the rear quarter of the arc at
			// first, and everywhere after t = 0.65, as a fade without blending.
			if ((t > 0.65 || angle < ditherEnd) && ((column + row) & 1) != 0)
				continue;
			// The brightest line lies slightly inside the radius. A block exactly on the radius
			// gets 0.15 / 0.5 = 0.3 and so colour 241; one at the outer edge gets 1.3 and so 249.
			const double shade = std::abs(distance - radius + 0.15 * thickness) / (thickness / 2);
			const uint8_t colour = shade < 0.35 ? 241 : shade < 0.7 ? 245
			                                                        : 249;
			// Reflects the block about the centre column. The extra block width is needed because
			// x is a left edge: with centre 320 and blocks of 4, the one at 360 moves to 276.
			const int x = mirrored ? 2 * centre.x - column * block - block : column * block;
			FillClippedSquare(out, x, row * block, block, colour);
		}
	}
}

void DrawCenteredLabel(const Surface &out, std::string_view text, int y, UiFlags flags, bool withBox)
{
	if (withBox) {
		const int width = MeasureTextWidth(text, FontSizeIndex(flags));
		// The box leaves 4 pixels on both sides of the text and is centred the same way, so the
		// two stay aligned.
		FillSurfaceRect(out, (out.w() - width - 8) / 2, y - 2, width + 8, 16);
	}
	DrawString(out, text, { 0, y, out.w(), 0 }, { flags | UiFlags::AlignCenter });
}

// Turns a target into a name and a colour. An index outside its table gives an empty label, so a
// target that outlived its table entry does no harm here.
ViewTargetLabel BuildViewTargetLabel(const ViewTarget &target)
{
	// The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
	const auto in = [](int32_t index, size_t size) { return index >= 0 && static_cast<size_t>(index) < size; };
	switch (target.kind) {
	case ViewTargetKind::Monster: {
		const Monster *monster = TargetMonster(target);
		if (monster == nullptr)
			return {};
		if (monster->isUnique() && monster->uniqueRecord() != nullptr)
			return { monster->uniqueRecord()->name, UiFlags::ColorWhitegold };
		return { std::string(TranslateWithContext("monster", monster->data().name)), UiFlags::ColorWhite };
	}
	case ViewTargetKind::Hero:
		if (!in(target.index, PlayerTable.size()))
			return {};
		return { PlayerTable[static_cast<size_t>(target.index)]._pName, UiFlags::ColorWhite };
	case ViewTargetKind::FloorItem: {
		if (!in(target.index, FloorItems.FloorItemSlots.size()))
			return {};
		const Item &item = FloorItems.FloorItemSlots[static_cast<size_t>(target.index)];
		if (item.isGold())
			return { FormatIntegerGrouped(item.value) + " " + std::string(TranslateText("gold")), UiFlags::ColorWhite };
		const UiFlags flags = item.magical == item_quality::Unique ? UiFlags::ColorWhitegold
		    : item.magical == item_quality::Magic                  ? UiFlags::ColorBlue
		                                                           : UiFlags::ColorWhite;
		return { std::string(item.getName().str()), flags };
	}
	case ViewTargetKind::Object:
	case ViewTargetKind::ObjectOther:
		if (!in(target.index, Objects.size()))
			return {};
		return { std::string(GetObjectName(Objects[static_cast<size_t>(target.index)]).str()), UiFlags::ColorWhite };
	case ViewTargetKind::Info: return { HoverInfoText.text, UiFlags::ColorWhite };
	case ViewTargetKind::Towner:
		if (!in(target.index, Towners.size()))
			return {};
		return { std::string(Towners[static_cast<size_t>(target.index)].name), UiFlags::ColorWhite };
	case ViewTargetKind::None: break;
	}
	return {};
}

void DrawCameraViewOverlay(const Surface &out)
{
	if (!IsCameraViewActive())
		return;
	FirstPersonServices &services = GetFirstPersonServices();
	const uint32_t now = services.GetTicksMs();
	const int s = ScaleOf(out);
	// Positions are worked out in window pixels and converted, so they stay centred when the
	// interface canvas has another size than the window.
	const Point centre = WindowToUiCoordinates({ GetScreenWidth() / 2, GetScreenHeight() / 2 });
	const int bottom = WindowToUiCoordinates({ 0, GetScreenHeight() }).y;
	// Prompts stand above the main panel or the screen's bottom edge, whichever is higher up.
	const int promptBase = std::min(bottom, MainPanelRect().y);
	const FirstPersonAttackState &timers = GetFirstPersonTimers();
	const CameraViewOverlayState &state = CameraViewOverlay;
	const ViewTarget &target = state.target;

	if (timers.swingActive && CameraViewShowsSwingArc())
		DrawSwingArc(out, centre, bottom, now - timers.swingStartMs, timers.swingToggle);

	if (!state.crosshairHidden) {
		// The shadow goes first, one unit down and right, so that the coloured crosshair covers it
		// where they overlap.
		DrawCrosshair(out, { centre.x + s, centre.y + s }, ShadowColour);
		const bool enemy = (target.kind == ViewTargetKind::Monster || target.kind == ViewTargetKind::Hero) && target.inReach;
		DrawCrosshair(out, centre, enemy ? CrosshairOnEnemyColour : CrosshairColour);
	}

	// The signed difference stays right when the 32-bit tick count wraps: now 1000 and until 1200
	// give -200, so the marker is shown. The hint and message timers below work the same way.
	if (static_cast<int32_t>(now - timers.hitFeedbackUntilMs) < 0)
		DrawHitMarker(out, centre);

	// A monster's name and bar are left out when the enemy health bar option is on, which avoids
	// showing them twice.
	const bool labelled = target.kind != ViewTargetKind::None && target.kind != ViewTargetKind::Info
	    && (target.kind != ViewTargetKind::Monster || !*OptionsInstance().Gameplay.enemyHealthBar);
	if (labelled) {
		const ViewTargetLabel label = BuildViewTargetLabel(target);
		DrawCenteredLabel(out, label.text, 6, label.flags, false);
		if (const Monster *monster = TargetMonster(target); monster != nullptr)
			DrawMonsterBar(out, *monster);
	}

	// This relies on the order of the enum: every kind from FloorItem onwards counts as usable, so
	// the place of a new kind decides whether it gets the prompt. Monsters qualify only while
	// talking.
	const bool usable = target.kind >= ViewTargetKind::FloorItem
	    || (target.kind == ViewTargetKind::Monster && services.IsMonsterTalking(target.index));
	if (target.inReach && usable) {
		const ViewTargetLabel label = BuildViewTargetLabel(target);
		DrawCenteredLabel(out, "E: " + label.text, promptBase - 36, PromptFlags, true);
	}

	// The request to click takes the place of the controls hint, so the two never appear together.
	if (state.pointerNotCaptured)
		DrawCenteredLabel(out, TranslateText("Click to look around"), centre.y + 18, PromptFlags, true);
	else if (static_cast<int32_t>(now - state.hintUntilMs) < 0)
		DrawCenteredLabel(out, ControlsHint(), promptBase - 58, HintFlags, true);

	if (static_cast<int32_t>(now - state.messageUntilMs) < 0 && !state.message.empty())
		DrawString(out, state.message, { 0, bottom / 4, out.w(), 40 }, { MessageFlags });
}

} // namespace morvellian
