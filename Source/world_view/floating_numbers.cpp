#include "world_view/floating_numbers.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/lifecycle.hpp"
#include "menus/menu_services.hpp"

namespace morvellian {

namespace {

// The game's clock: in the host its frame clock, so that a number rises and fades with the game's time.
FloatingNumberClock Clock = GameTickCountMs;
std::vector<FloatingNumber> Entries;

/// How far above its tile's drawing position an entry starts: about a hero's height.
constexpr int StartHeight = 64;
/// The width of the rectangle the text is centred in.
constexpr int TextWidth = 200;

void DropExpired(uint32_t now)
{
	std::erase_if(Entries, [now](const FloatingNumber &entry) { return now - entry.startTime >= FloatingNumberLife; });
}

} // namespace

void AddFloatingNumber(Point tile, Point offset, std::string text, UiFlags style, int32_t id, bool reverseDirection, std::string_view owner)
{
	const uint32_t now = Clock();
	DropExpired(now);
	if (id != 0) {
		for (FloatingNumber &entry : Entries) {
			if (entry.id == id && now - entry.lastUpdate < FloatingNumberMergeWindow) {
				entry.text = std::move(text);
				entry.tile = tile;
				entry.style = style;
				entry.lastUpdate = now;
				return;
			}
		}
	}
	Entries.push_back({ tile, offset, std::move(text), style, id, reverseDirection, now, now, std::string(owner) });
}

std::size_t CountFloatingNumbersOf(std::string_view owner)
{
	const std::span<const FloatingNumber> live = LiveFloatingNumbers();
	return static_cast<std::size_t>(std::count_if(live.begin(), live.end(), [&](const FloatingNumber &entry) { return entry.owner == owner; }));
}

void ClearFloatingNumbers()
{
	Entries.clear();
}

std::span<const FloatingNumber> LiveFloatingNumbers()
{
	DropExpired(Clock());
	return Entries;
}

int FloatingNumberRise(const FloatingNumber &entry)
{
	const uint32_t age = std::min(Clock() - entry.startTime, FloatingNumberLife);
	const int travel = static_cast<int>(static_cast<int64_t>(FloatingNumberTravel) * age / FloatingNumberLife);
	return entry.reverseDirection ? travel : -travel;
}

namespace {

/// Draws the entry centred on x, its top at y before it rose.
void DrawEntry(const Surface &out, const FloatingNumber &entry, int x, int y)
{
	GetMenuServices().DrawString(out, entry.text, { x + entry.offset.x - TextWidth / 2, y + entry.offset.y + FloatingNumberRise(entry), TextWidth, 0 },
	    entry.style | UiFlags::Outlined | UiFlags::AlignCenter, 1, -1);
}

} // namespace

void DrawFloatingNumbers(const Surface &out, Point firstTile, Point offset)
{
	for (const FloatingNumber &entry : LiveFloatingNumbers()) {
		const int dx = entry.tile.x - firstTile.x;
		const int dy = entry.tile.y - firstTile.y;
		// The tile's drawing position is the left corner of its diamond's bottom row; the text is centred
		// over the diamond.
		DrawEntry(out, entry, offset.x + 32 * (dx - dy) + 32, offset.y + 16 * (dx + dy) - StartHeight);
	}
}

void DrawFloatingNumbersAt(const Surface &out, std::optional<Point> (*place)(Point tile))
{
	for (const FloatingNumber &entry : LiveFloatingNumbers()) {
		if (const std::optional<Point> point = place(entry.tile))
			DrawEntry(out, entry, point->x, point->y);
	}
}

FloatingNumberClock SetFloatingNumberClock(FloatingNumberClock clock)
{
	const FloatingNumberClock previous = Clock;
	Clock = clock != nullptr ? clock : GameTickCountMs;
	return previous;
}

} // namespace morvellian
