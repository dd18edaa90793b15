/*
 * Keeps two byte planes, laid out with the back buffer's pitch, and one shared state that steps
 * them through a capture in each frame. BeginSurfaceFrame decides whether the frame may capture,
 * StartSurfaceCapture clears the codes and opens the capture, and FinishSurfaceCapture closes it.
 * Shading works while the capture is open; storing and loading codes need just the active flag,
 * which FinishSurfaceCapture leaves set.
 */
#include "view/surface_planes.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace morvellian {

namespace {

// Its plane pointers point into the two storages below, so all three are set and reset together.
SurfacePlanesState State;
std::unique_ptr<uint8_t[]> CodeStorage;
std::unique_ptr<uint8_t[]> FootStorage;

uint8_t *AlignedTo64(uint8_t *storage)
{
	const auto address = reinterpret_cast<std::uintptr_t>(storage);
	// An address 10 past a multiple of 64 moves on by 54; the outer remainder turns 64 into 0 for
	// an aligned one. At most 63 bytes are skipped, which the 64 spare bytes of each allocation
	// cover.
	return storage + ((64 - address % 64) % 64);
}

/// The rectangle clipped to the planes; empty when nothing is left.
Rectangle Clipped(Rectangle r)
{
	const int x0 = std::max(r.x, 0);
	const int y0 = std::max(r.y, 0);
	const int x1 = std::min(r.x + r.width, static_cast<int>(State.width));
	const int y1 = std::min(r.y + r.height, static_cast<int>(State.height));
	if (x1 <= x0 || y1 <= y0)
		return {};
	return { x0, y0, x1 - x0, y1 - y0 };
}

bool HasPlanes()
{
	return State.codePlane != nullptr && State.footPlane != nullptr;
}

} // namespace

const SurfacePlanesState &SurfacePlanes()
{
	return State;
}

void FreeSurfacePlanes()
{
	CodeStorage.reset();
	FootStorage.reset();
	State = {};
}

void AllocateSurfacePlanes(const uint8_t *backBuffer, uint16_t pitch, uint16_t width, uint16_t height)
{
	FreeSurfacePlanes();
	// Widened before multiplying, since 65535 x 65535 overflows a 32-bit int.
	const std::size_t size = static_cast<std::size_t>(pitch) * height;
	if (backBuffer == nullptr || size == 0 || pitch < width)
		return;
	CodeStorage = std::make_unique<uint8_t[]>(size + 64);
	FootStorage = std::make_unique<uint8_t[]>(size + 64);
	State.codePlane = AlignedTo64(CodeStorage.get());
	State.footPlane = AlignedTo64(FootStorage.get());
	std::memset(State.codePlane, 0, size);
	std::memset(State.footPlane, 0, size);
	State.backBuffer = backBuffer;
	State.pitch = pitch;
	State.width = width;
	State.height = height;
	// Rounded up so that a row's first byte counts to its own row: for pitch 640 this is
	// 1717986919 and offset 640 gives row 1, while the value rounded down would give 0.
	State.rowReciprocal = ((uint64_t { 1 } << 40) + pitch - 1) / pitch;
}

void BeginSurfaceFrame(const SurfaceFrameSettings &settings)
{
	State.captureState = 0;
	State.framePalette = settings.palette;
	const auto &f = settings.flags;
	State.captureEnabled = f[0] && f[1] && !f[2] && f[3] && f[4] && HasPlanes();
	++State.frameCount;
}

const uint8_t (*SurfaceFramePalette())[4]
{
	return State.framePalette;
}

bool IsSurfaceCaptureEnabled()
{
	return State.captureEnabled;
}

void StartSurfaceCapture(int rows)
{
	State.captureActive = State.captureEnabled;
	if (!State.captureEnabled)
		return;
	const int cleared = std::clamp(rows, 0, static_cast<int>(State.height));
	// Needs no plane check: captureEnabled is set only when planes exist, and freeing them resets
	// it. The foot plane keeps its old values.
	std::memset(State.codePlane, 0, static_cast<std::size_t>(cleared) * State.pitch);
	State.captureState = 1;
}

void FinishSurfaceCapture()
{
	if (State.captureEnabled || (State.captureActive && HasPlanes()))
		State.captureState = 2;
}

void ResetSurfaceCaptureState()
{
	State.captureState = 0;
}

void DeactivateSurfaceCapture()
{
	State.captureActive = false;
}

void SetSurfaceMaterial(int kind, int subKind, int baseValue, int leftColumn, int gradientKind)
{
	State.currentCode = static_cast<uint8_t>((kind << 5) | (subKind & 31));
	// Kinds 2 and 3 share an alternate: kind 2 with sub-kind 5 has code 69 and alternate 197.
	State.alternateCode = kind == 2 || kind == 3 ? static_cast<uint8_t>(subKind | 0xC0) : State.currentCode;
	State.leftColumn = static_cast<int16_t>(leftColumn);
	for (int x = 0; x < 32; ++x) {
		int value = baseValue;
		// With a base of 100, kind 1 runs from 85 at x = 0 to 100 at x = 31, and kind 2 the other
		// way.
		if (gradientKind == 1)
			value = baseValue - (31 - x) / 2;
		else if (gradientKind == 2)
			value = baseValue - x / 2;
		State.footGradient[static_cast<std::size_t>(x)] = static_cast<uint8_t>(value);
	}
}

void ShadeSurfaceRect(Rectangle rectangle, uint8_t code, uint8_t footValue, int startColumn, int shadeKind)
{
	if (State.captureState != 1 || !HasPlanes() || shadeKind == 0)
		return;
	const Rectangle r = Clipped(rectangle);
	for (int y = r.y; y < r.y + r.height; ++y) {
		for (int x = r.x; x < r.x + r.width; ++x) {
			const std::size_t at = static_cast<std::size_t>(y) * State.pitch + static_cast<std::size_t>(x);
			// A pixel that was lowered no longer holds footValue, so repeating the call does not
			// lower it again.
			if (State.codePlane[at] != code || State.footPlane[at] != footValue)
				continue;
			const int c = std::clamp(x - startColumn, 0, 63);
			const int lowered = shadeKind == 1 ? (63 - c) / 2 : c / 2;
			State.footPlane[at] = static_cast<uint8_t>(State.footPlane[at] - lowered);
		}
	}
}

void StoreSurfaceCodeRect(Rectangle rectangle, std::span<const uint8_t> block)
{
	if (!State.captureActive || !HasPlanes() || rectangle.width <= 0)
		return;
	const Rectangle r = Clipped(rectangle);
	const auto rowBytes = static_cast<std::size_t>(rectangle.width);
	for (int row = 0; row < r.height; ++row) {
		// The block is packed by the unclipped width, so the clipped part is skipped: at x = -3, y
		// = 0 and width 10, row 2 starts at 23.
		const std::size_t from = static_cast<std::size_t>(r.y - rectangle.y + row) * rowBytes + static_cast<std::size_t>(r.x - rectangle.x);
		if (from + static_cast<std::size_t>(r.width) > block.size())
			return;
		std::memcpy(State.codePlane + static_cast<std::size_t>(r.y + row) * State.pitch + r.x, block.data() + from, static_cast<std::size_t>(r.width));
	}
}

void LoadSurfaceCodeRect(Rectangle rectangle, std::span<uint8_t> block)
{
	if (!State.captureActive || !HasPlanes() || rectangle.width <= 0)
		return;
	const Rectangle r = Clipped(rectangle);
	const auto rowBytes = static_cast<std::size_t>(rectangle.width);
	for (int row = 0; row < r.height; ++row) {
		const std::size_t to = static_cast<std::size_t>(r.y - rectangle.y + row) * rowBytes + static_cast<std::size_t>(r.x - rectangle.x);
		// Stops at the first row the block cannot hold; rows already copied stay.
		if (to + static_cast<std::size_t>(r.width) > block.size())
			return;
		std::memcpy(block.data() + to, State.codePlane + static_cast<std::size_t>(r.y + row) * State.pitch + r.x, static_cast<std::size_t>(r.width));
	}
}

} // namespace morvellian
