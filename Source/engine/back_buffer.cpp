#include "engine/back_buffer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "engine/fatal_error.hpp"
#include "engine/hd_capture.hpp"
#include "utils/display.hpp"
#include "utils/sdl_wrap.hpp"

namespace morvellian {

namespace {

SdlPaletteUniquePtr paletteObject;
SdlSurfaceUniquePtr ownedFrameSurface;
SDL_Surface *backBuffer = nullptr;
FramePresenter framePresenter = nullptr;
DisplayReleaseHook displayReleaseHook = nullptr;

/// The pixels of the back buffer that may have been written since the touches were last cleared: per row a
/// range of columns, and the range of rows that hold any. Recording the whole buffer needs no row update.
class TouchedArea {
public:
	void Reset(int width, int height)
	{
		width_ = width;
		columns_.assign(static_cast<size_t>(std::max(height, 0)), { width, 0 });
		first_ = height;
		last_ = 0;
		whole_ = false;
	}

	void MarkWhole() { whole_ = true; }

	/// The part of `rect` inside the buffer, none when it is empty.
	struct Area {
		int left, right, top, bottom;
	};
	[[nodiscard]] std::optional<Area> Clip(const SDL_Rect &rect) const
	{
		const auto height = static_cast<int64_t>(columns_.size());
		const Area area {
			static_cast<int>(std::max<int64_t>(rect.x, 0)),
			static_cast<int>(std::min<int64_t>(int64_t { rect.x } + rect.w, width_)),
			static_cast<int>(std::max<int64_t>(rect.y, 0)),
			static_cast<int>(std::min<int64_t>(int64_t { rect.y } + rect.h, height)),
		};
		if (area.left >= area.right || area.top >= area.bottom)
			return std::nullopt;
		return area;
	}

	void Mark(const SDL_Rect &rect)
	{
		if (whole_)
			return;
		const std::optional<Area> area = Clip(rect);
		if (!area)
			return;
		const auto [left, right, top, bottom] = *area;
		for (int y = top; y < bottom; ++y) {
			std::pair<int, int> &row = columns_[static_cast<size_t>(y)];
			row.first = std::min(row.first, left);
			row.second = std::max(row.second, right);
		}
		first_ = std::min(first_, top);
		last_ = std::max(last_, bottom);
	}

	/// Marks the rectangle here and in `other` in one pass over its rows where both record a buffer of
	/// the same size row by row (as the two records of the back buffer do).
	void MarkWith(TouchedArea &other, const SDL_Rect &rect)
	{
		if (whole_ || other.whole_ || width_ != other.width_ || columns_.size() != other.columns_.size()) {
			Mark(rect);
			other.Mark(rect);
			return;
		}
		const std::optional<Area> area = Clip(rect);
		if (!area)
			return;
		const auto [left, right, top, bottom] = *area;
		std::pair<int, int> *mine = columns_.data();
		std::pair<int, int> *theirs = other.columns_.data();
		for (int y = top; y < bottom; ++y) {
			std::pair<int, int> &a = mine[y];
			std::pair<int, int> &b = theirs[y];
			a.first = std::min(a.first, left);
			a.second = std::max(a.second, right);
			b.first = std::min(b.first, left);
			b.second = std::max(b.second, right);
		}
		first_ = std::min(first_, top);
		last_ = std::max(last_, bottom);
		other.first_ = std::min(other.first_, top);
		other.last_ = std::max(other.last_, bottom);
	}

	[[nodiscard]] std::pair<int, int> Rows() const
	{
		if (whole_)
			return { 0, static_cast<int>(columns_.size()) };
		return first_ < last_ ? std::pair { first_, last_ } : std::pair { 0, 0 };
	}

	[[nodiscard]] std::pair<int, int> Columns(int row) const
	{
		if (row < 0 || static_cast<size_t>(row) >= columns_.size())
			return { 0, 0 };
		if (whole_)
			return { 0, width_ };
		const std::pair<int, int> &columns = columns_[static_cast<size_t>(row)];
		return columns.first < columns.second ? columns : std::pair { 0, 0 };
	}

	void Clear()
	{
		for (int y = first_; y < last_; ++y)
			columns_[static_cast<size_t>(y)] = { width_, 0 };
		first_ = static_cast<int>(columns_.size());
		last_ = 0;
		whole_ = false;
	}

	/// Forgets the rows [0, rows) and keeps the rest (a whole record becomes whole rows below them).
	void ClearRowsAbove(int rows)
	{
		const int height = static_cast<int>(columns_.size());
		const int n = std::clamp(rows, 0, height);
		if (whole_) {
			whole_ = false;
			for (int y = 0; y < height; ++y)
				columns_[static_cast<size_t>(y)] = y < n ? std::pair { width_, 0 } : std::pair { 0, width_ };
			first_ = n < height ? n : height;
			last_ = n < height ? height : 0;
			return;
		}
		for (int y = first_; y < std::min(last_, n); ++y)
			columns_[static_cast<size_t>(y)] = { width_, 0 };
		if (last_ <= n) {
			first_ = height;
			last_ = 0;
		} else {
			first_ = std::max(first_, n);
		}
	}

private:
	std::vector<std::pair<int, int>> columns_;
	int width_ = 0;
	int first_ = 0;
	int last_ = 0;
	bool whole_ = false;
};

/// `touched`: written since the host's interface layer last read the buffer. `drawn`: written since the
/// 3D view's rows were last cleared (`ClearDrawnBackBufferRows`), so that the clear needs to reach no more.
TouchedArea touched;
TouchedArea drawn;
/// The rectangle the last clear of the view's rows left as it was (empty: none).
Rectangle keptByClear;

/// A watched rectangle: whether anything was written into it since the watch was last taken.
struct Watch {
	Rectangle rect {};
	bool active = false;
	bool paused = false;
	bool hit = false;
};
std::array<Watch, BackBufferWatchCount> watches;

/// The watch of that number; an out-of-range number names the last (callers pass constants).
Watch &WatchOf(int watch)
{
	return watches[static_cast<size_t>(std::clamp(watch, 0, BackBufferWatchCount - 1))];
}

void NoteWatched(const SDL_Rect &rect)
{
	for (Watch &watch : watches) {
		if (!watch.active || watch.paused || watch.hit)
			continue;
		const Rectangle &w = watch.rect;
		watch.hit = rect.x < w.x + w.width && w.x < rect.x + rect.w && rect.y < w.y + w.height && w.y < rect.y + rect.h;
	}
}

void MarkWritten(const SDL_Rect &rect)
{
	touched.MarkWith(drawn, rect);
	NoteWatched(rect);
}

void MarkWholeWritten()
{
	touched.MarkWhole();
	drawn.MarkWhole();
	for (Watch &watch : watches) {
		if (watch.active && !watch.paused)
			watch.hit = true;
	}
}

} // namespace

void InitPaletteAndBackBuffer()
{
	paletteObject = SDLWrap::AllocPalette(256);
	CreateBackBuffer();
}

void CreateBackBuffer()
{
	SdlSurfaceUniquePtr frame = SDLWrap::CreateSurface(0, GetScreenWidth(), GetScreenHeight(), 8, SDL_PIXELFORMAT_INDEX8);
	backBuffer = nullptr;
	ownedFrameSurface = std::move(frame);
	backBuffer = ownedFrameSurface.get();

	if (SDL_SetSurfacePalette(backBuffer, paletteObject.get()) < 0)
		ErrSdl();

	SetCaptureFrame(static_cast<uint8_t *>(backBuffer->pixels), static_cast<uint16_t>(backBuffer->pitch),
	    GetScreenWidth(), GetScreenHeight());
	touched.Reset(backBuffer->w, backBuffer->h);
	drawn.Reset(backBuffer->w, backBuffer->h);
	keptByClear = {};
	MarkWholeWritten();
}

Surface GetBackBufferSurface()
{
	MarkWholeWritten();
	return GetBackBufferForMarkedDrawing();
}

Surface GetBackBufferForMarkedDrawing()
{
	return Surface(backBuffer, SDL_Rect { 0, 0, GetScreenWidth(), GetScreenHeight() });
}

void MarkBackBufferTouched(const SDL_Rect &rect)
{
	MarkWritten(rect);
}

void NoteSurfaceWritten(const Surface &out, Rectangle rect)
{
	if (out.surface != backBuffer || backBuffer == nullptr)
		return;
	const int64_t left = std::max(rect.x, 0);
	const int64_t top = std::max(rect.y, 0);
	const int64_t right = std::min<int64_t>(int64_t { rect.x } + rect.width, out.w());
	const int64_t bottom = std::min<int64_t>(int64_t { rect.y } + rect.height, out.h());
	if (left >= right || top >= bottom)
		return;
	MarkWritten({ static_cast<int>(out.region.x + left), static_cast<int>(out.region.y + top), static_cast<int>(right - left),
	    static_cast<int>(bottom - top) });
}

void ClearDrawnBackBufferRows(int rows, const Rectangle &kept)
{
	if (backBuffer == nullptr || backBuffer->pixels == nullptr)
		return;
	const int n = std::clamp(rows, 0, backBuffer->h);
	auto *pixels = static_cast<uint8_t *>(backBuffer->pixels);
	const auto clear = [&](int y, int begin, int end) {
		if (begin >= end)
			return;
		std::memset(pixels + static_cast<size_t>(y) * backBuffer->pitch + begin, 0, static_cast<size_t>(end - begin));
		touched.Mark({ begin, y, end - begin, 1 });
	};
	// The kept rectangle's pixels stay as they are. What was drawn there is forgotten like the rest, and the
	// whole rectangle counts as drawn again once it is no longer kept (its pixels not drawn since their last
	// clear are 0, so clearing all of it clears what was drawn).
	if (keptByClear.width > 0 && !(kept == keptByClear))
		drawn.Mark({ keptByClear.x, keptByClear.y, keptByClear.width, keptByClear.height });
	const bool keeps = kept.width > 0 && kept.height > 0;
	const auto [first, last] = drawn.Rows();
	for (int y = first; y < std::min(last, n); ++y) {
		const auto [begin, end] = drawn.Columns(y);
		if (begin >= end)
			continue;
		if (!keeps || y < kept.y || y >= kept.y + kept.height) {
			clear(y, begin, end);
			continue;
		}
		clear(y, begin, std::min(end, kept.x));
		clear(y, std::max(begin, kept.x + kept.width), end);
	}
	drawn.ClearRowsAbove(n);
	keptByClear = keeps ? kept : Rectangle {};
}

void WatchBackBufferRect(const Rectangle &rect, int watch)
{
	WatchOf(watch) = { rect, rect.width > 0 && rect.height > 0, false, false };
}

void PauseBackBufferWatch(bool paused, int watch)
{
	WatchOf(watch).paused = paused;
}

bool TakeBackBufferWatchHit(int watch)
{
	return std::exchange(WatchOf(watch).hit, false);
}

SDL_Surface *GetBackBufferSdlSurface()
{
	MarkWholeWritten();
	return backBuffer;
}

const SDL_Surface *GetBackBufferForReading()
{
	return backBuffer;
}

std::pair<int, int> TouchedBackBufferRows()
{
	return touched.Rows();
}

std::pair<int, int> TouchedBackBufferColumns(int row)
{
	return touched.Columns(row);
}

void ClearBackBufferTouches()
{
	touched.Clear();
}

namespace {

std::vector<BackBufferShade> shades;

} // namespace

void ShadeBackBufferRect(const Rectangle &rect, uint8_t alpha)
{
	if (rect.width > 0 && rect.height > 0)
		shades.push_back({ rect, alpha });
}

void ClearBackBufferShades()
{
	shades.clear();
}

const std::vector<BackBufferShade> &BackBufferShades()
{
	return shades;
}

SDL_Palette *GetPaletteObject()
{
	return paletteObject.get();
}

void PresentFrame()
{
	if (framePresenter != nullptr)
		framePresenter();
}

FramePresenter SetFramePresenter(FramePresenter presenter)
{
	return std::exchange(framePresenter, presenter);
}

void ShutdownDisplay()
{
	ReleaseCaptureFrame();
	touched.Reset(0, 0);
	drawn.Reset(0, 0);
	keptByClear = {};
	backBuffer = nullptr;
	ownedFrameSurface = nullptr;
	paletteObject = nullptr;
	if (displayReleaseHook != nullptr)
		displayReleaseHook();
}

DisplayReleaseHook SetDisplayReleaseHook(DisplayReleaseHook hook)
{
	return std::exchange(displayReleaseHook, hook);
}

} // namespace morvellian
