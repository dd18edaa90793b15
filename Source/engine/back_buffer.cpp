#include "engine/back_buffer.hpp"

#include <algorithm>
#include <cstdint>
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

	void Mark(const SDL_Rect &rect)
	{
		if (whole_)
			return;
		const auto height = static_cast<int64_t>(columns_.size());
		const auto left = static_cast<int>(std::max<int64_t>(rect.x, 0));
		const auto right = static_cast<int>(std::min<int64_t>(int64_t { rect.x } + rect.w, width_));
		const auto top = static_cast<int>(std::max<int64_t>(rect.y, 0));
		const auto bottom = static_cast<int>(std::min<int64_t>(int64_t { rect.y } + rect.h, height));
		if (left >= right || top >= bottom)
			return;
		for (int y = top; y < bottom; ++y) {
			std::pair<int, int> &row = columns_[static_cast<size_t>(y)];
			row.first = std::min(row.first, left);
			row.second = std::max(row.second, right);
		}
		first_ = std::min(first_, top);
		last_ = std::max(last_, bottom);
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

private:
	std::vector<std::pair<int, int>> columns_;
	int width_ = 0;
	int first_ = 0;
	int last_ = 0;
	bool whole_ = false;
} touched;

} // namespace

void InitPaletteAndBackBuffer()
{
	paletteObject = SDLWrap::AllocPalette(256);
	CreateBackBuffer();
}

void CreateBackBuffer()
{
	SdlSurfaceUniquePtr frame = SDLWrap::CreateRGBSurfaceWithFormat(0, GetScreenWidth(), GetScreenHeight(), 8, SDL_PIXELFORMAT_INDEX8);
	backBuffer = nullptr;
	ownedFrameSurface = std::move(frame);
	backBuffer = ownedFrameSurface.get();

	if (SDL_SetSurfacePalette(backBuffer, paletteObject.get()) < 0)
		ErrSdl();

	SetCaptureFrame(static_cast<uint8_t *>(backBuffer->pixels), static_cast<uint16_t>(backBuffer->pitch),
	    GetScreenWidth(), GetScreenHeight());
	touched.Reset(backBuffer->w, backBuffer->h);
	touched.MarkWhole();
}

Surface GetBackBufferSurface()
{
	touched.MarkWhole();
	return GetBackBufferForMarkedDrawing();
}

Surface GetBackBufferForMarkedDrawing()
{
	return Surface(backBuffer, SDL_Rect { 0, 0, GetScreenWidth(), GetScreenHeight() });
}

void MarkBackBufferTouched(const SDL_Rect &rect)
{
	touched.Mark(rect);
}

SDL_Surface *GetBackBufferSdlSurface()
{
	touched.MarkWhole();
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
