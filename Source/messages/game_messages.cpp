/*
 * Queues timed messages and draws the front one as a bordered box centred on the surface. The
 * layout of the front message is worked out once, when it reaches the front, and kept for the
 * draws that follow. Drawing also moves the queue on: after painting, it dismisses a message whose
 * time is up, so messages expire only while they are being drawn. Queue, layout and clock are
 * shared file-level state.
 */
#include "messages/game_messages.hpp"

#include <algorithm>
#include <deque>
#include <vector>

#include <SDL.h>

#include "messages/engine_services.hpp"
#include "render/clx_draw.hpp"
#include "menus/menu_services.hpp"
#include "text/translate.hpp"

namespace morvellian {

// A message's id is its index here, so entries must keep their places: id 1 is "Game saved", id 11
// "Saving...". The empty texts at 0 and 4 hold positions for the entries after them.
const std::array<const char *, 55> GameMessageTexts = {
	"",
	"Game saved",
	"No multiplayer functions in demo",
	"Direct Sound Creation Failed",
	"",
	"Not enough space to save",
	"No Pause in town",
	"Copying to a hard disk is recommended",
	"Multiplayer sync problem",
	"No pause in multiplayer",
	"Loading...",
	"Saving...",
	"Some are weakened as one grows strong",
	"New strength is forged through destruction",
	"Those who defend seldom attack",
	"The sword of justice is swift and sharp",
	"While the spirit is vigilant the body thrives",
	"The powers of mana refocused renews",
	"Time cannot diminish the power of steel",
	"Magic is not always what it seems to be",
	"What once was opened now is closed",
	"Intensity comes at the cost of wisdom",
	"Arcane power brings destruction",
	"That which cannot be held cannot be harmed",
	"Crimson and Azure become as the sun",
	"Knowledge and wisdom at the cost of self",
	"Drink and be refreshed",
	"Wherever you go, there you are",
	"Energy comes at the cost of wisdom",
	"Riches abound when least expected",
	"Where avarice fails, patience gains reward",
	"Blessed by a benevolent companion!",
	"The hands of men may be guided by fate",
	"Strength is bolstered by heavenly faith",
	"The essence of life flows from within",
	"The way is made clear when viewed from above",
	"Salvation comes at the cost of wisdom",
	"Mysteries are revealed in the light of reason",
	"Those who are last may yet be first",
	"Generosity brings its own rewards",
	"You must be at least level 8 to use this.",
	"You must be at least level 13 to use this.",
	"You must be at least level 17 to use this.",
	"Arcane knowledge gained!",
	"That which does not kill you...",
	"Knowledge is power.",
	"Give and you shall receive.",
	"Some experience is gained by touch.",
	"There's no place like home.",
	"Spiritual energy is restored.",
	"You feel more agile.",
	"You feel stronger.",
	"You feel wiser.",
	"You feel refreshed.",
	"That which can break will.",
};

namespace {

constexpr int FontSize = 12;
constexpr int LetterSpacing = 1;
// Also the wrapping width; the box grows beyond it when a wrapped line still measures wider.
constexpr int MinimumContentWidth = 418;
// Both the size of a corner piece and the step at which the edge pieces are repeated.
constexpr int BorderSize = 12;

// Layout of the queue's front message, meaningful only while the queue has one. Clearing the queue
// leaves old values here, which the next message to arrive overwrites.
struct ShownMessage {
	std::vector<std::string> lines;
	int contentWidth = MinimumContentWidth;
	int boxHeight = 0;
	int lineHeight = 0;
	uint32_t startTick = 0;
};

std::deque<GameMessageEntry> Queue;
ShownMessage Shown;

uint32_t SdlTicks()
{
	return SDL_GetTicks();
}

GameMessageClock Clock = SdlTicks;

// Must run whenever a different message reaches the front, since drawing relies on the lines and
// sizes stored here.
void WrapCurrentGameMessage()
{
	Shown.lines.clear();
	if (Queue.empty())
		return;
	MenuServices &text = GetMenuServices();
	Shown.contentWidth = MinimumContentWidth;
	const std::string wrapped = text.WordWrapText(Queue.front().text, MinimumContentWidth, FontSize, LetterSpacing);
	size_t at = 0;
	// Runs at least once, so even an empty text gives one line and the box has a height.
	while (true) {
		const size_t end = wrapped.find('\n', at);
		const std::string piece = wrapped.substr(at, end == std::string::npos ? std::string::npos : end - at);
		Shown.contentWidth = std::max(Shown.contentWidth, text.MeasureTextWidth(piece, FontSize, LetterSpacing));
		Shown.lines.push_back(piece);
		if (end == std::string::npos)
			break;
		at = end + 1;
	}
	// The time counts from reaching the front, not from being queued, so a message that waited
	// still gets its full duration.
	Shown.startTick = Clock();
	Shown.lineHeight = text.GetTextLineHeight(wrapped, FontSize);
	// Three lines of 15 pixels give 3 * 15 + 42 = 87.
	Shown.boxHeight = Shown.lineHeight * static_cast<int>(Shown.lines.size()) + 42;
}

/// Draws frame `frame` of the border at (x, y) (its top-left corner), clipped to the box's edge
/// columns or rows.
void DrawBorderPiece(const Surface &out, const OwnedClxSpriteSet &border, uint32_t frame, int x, int y, int clipRight, int clipBottom)
{
	const ClxSpriteList list = border.list();
	if (frame >= list.numSprites())
		return;
	const ClxSprite sprite = list[frame];
	// The subregion starts at the origin, so coordinates stay the same and only the right and
	// bottom limits move in.
	const Surface clipped = out.subregion(0, 0, std::min(out.w(), clipRight), std::min(out.h(), clipBottom));
	RenderClxSprite(clipped, { x, y + sprite.height() - 1 }, sprite);
}

} // namespace

void QueueGameMessageText(std::string_view text, uint32_t duration)
{
	// A text already waiting or on display is dropped; the earlier entry keeps its place and its
	// duration.
	const bool queued = std::any_of(Queue.begin(), Queue.end(), [&](const GameMessageEntry &e) { return e.text == text; });
	if (queued)
		return;
	const bool wasEmpty = Queue.empty();
	Queue.push_back({ std::string(text), duration });
	// Wrapping again while another message is showing would restart that message's time.
	if (wasEmpty)
		WrapCurrentGameMessage();
}

void QueueGameMessage(int id, uint32_t duration)
{
	if (id < 0 || id >= static_cast<int>(GameMessageTexts.size()))
		return;
	QueueGameMessageText(TranslateText(GameMessageTexts[static_cast<size_t>(id)]), duration);
}

bool HasGameMessages()
{
	return !Queue.empty();
}

void DismissGameMessage()
{
	if (Queue.empty())
		return;
	Queue.pop_front();
	WrapCurrentGameMessage();
}

void ClearGameMessages()
{
	Queue.clear();
}

void DrawGameMessage(const Surface &out)
{
	if (Queue.empty())
		return;
	const int width = out.w();
	const int height = out.h();
	// With the minimum content of 418 the box is 429 wide; on a 640 pixel surface it starts at
	// (640 - 429) / 2 = 105.
	const int boxWidth = std::min(Shown.contentWidth + 11, width);
	const int boxHeight = std::min(Shown.boxHeight, height);
	const int left = (width - boxWidth) / 2;
	const int top = (height - boxHeight) / 2;

	MenuServices &menus = GetMenuServices();
	if (const OwnedClxSpriteSet *border = menus.TextBoxBorder(); border != nullptr && !border->empty()) {
		const int right = left + boxWidth - BorderSize;
		const int bottom = top + boxHeight - BorderSize;
		// Frames 0 to 3 are the corners, counter-clockwise from the top left; 4 to 7 are the top,
		// left, bottom and right edges.
		DrawBorderPiece(out, *border, 0, left, top, width, height);
		DrawBorderPiece(out, *border, 1, left, bottom, width, height);
		DrawBorderPiece(out, *border, 2, right, bottom, width, height);
		DrawBorderPiece(out, *border, 3, right, top, width, height);
		if (boxWidth - BorderSize > BorderSize) {
			// For a box 429 wide the offsets run from 12 to 408. The last piece would reach 420,
			// over the corner that starts at 417, so it is clipped at that corner's left edge.
			for (int offset = BorderSize; offset < boxWidth - BorderSize; offset += BorderSize) {
				DrawBorderPiece(out, *border, 4, left + offset, top, right, height);
				DrawBorderPiece(out, *border, 6, left + offset, bottom, right, height);
			}
		}
		if (boxHeight - BorderSize > BorderSize) {
			for (int offset = BorderSize; offset < boxHeight - BorderSize; offset += BorderSize) {
				DrawBorderPiece(out, *border, 5, left, top + offset, width, bottom);
				DrawBorderPiece(out, *border, 7, right, top + offset, width, bottom);
			}
		}
	}
	// Comes after the border and before the text: the border's inner part is darkened with the
	// box, its outer 3 pixels and the letters are not.
	DarkenSurfaceRect(out, left + 3, top + 3, boxWidth - 6, boxHeight - 6);

	const int lineCount = static_cast<int>(Shown.lines.size());
	// For a box that was not cut to the surface, 42 - 6 = 36 pixels are spare, so the first line
	// starts 36 / 2 + 3 = 21 below the top.
	int y = top + (boxHeight - Shown.lineHeight * lineCount - 6) / 2 + 3;
	for (const std::string &line : Shown.lines) {
		menus.DrawString(out, line, { left + 8, y, boxWidth - 11, Shown.lineHeight }, UiFlags::AlignCenter, LetterSpacing, Shown.lineHeight);
		y += Shown.lineHeight;
	}

	// Checked after painting, so even a duration of 0 is drawn once. The unsigned difference stays
	// right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32 ticks.
	if (!Queue.empty() && Clock() - Shown.startTick >= Queue.front().duration)
		DismissGameMessage();
}

GameMessageLayout CurrentGameMessageLayout()
{
	if (Queue.empty())
		return {};
	// The entry is pointed to, not copied: adding messages leaves the pointer valid, dismissing or
	// clearing this one ends it.
	return { &Queue.front(), static_cast<int>(Shown.lines.size()), Shown.contentWidth, Shown.boxHeight, Shown.lineHeight };
}

// Returns the old clock so that a caller can put it back; null selects SDL's ticks. The start tick
// of a message on display is not converted, so set the clock before queueing.
GameMessageClock SetGameMessageClock(GameMessageClock clock)
{
	const GameMessageClock previous = Clock;
	Clock = clock != nullptr ? clock : SdlTicks;
	return previous;
}

} // namespace morvellian
