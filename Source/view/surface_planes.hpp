#pragma once
// Two per-pixel byte planes beside the 8-bit back buffer (a surface code and a foot row per pixel) that the
// tile and sprite drawing would fill while capturing a frame. The capture is never switched on in this
// system (the frame settings' second flag always answers false), so the planes are made, sized and
// cleared with the back buffer, and every query reports "off": the drawing takes its ordinary lit path.
#include <array>
#include <cstdint>
#include <span>

#include "utils/rectangle.hpp"

namespace morvellian {

/// The five frame flags `BeginSurfaceFrame` reads and the frame's palette (four bytes per colour).
struct SurfaceFrameSettings {
	std::array<bool, 5> flags {};
	const uint8_t (*palette)[4] = nullptr;
};

struct SurfacePlanesState {
	uint8_t *codePlane = nullptr;
	uint8_t *footPlane = nullptr;
	const uint8_t *backBuffer = nullptr;
	uint16_t pitch = 0;
	uint16_t width = 0;
	uint16_t height = 0;
	/// ceil(2^40 / pitch): the row of byte offset o is (o x reciprocal) >> 40.
	uint64_t rowReciprocal = 0;
	/// 0 off, 1 capturing, 2 captured.
	uint8_t captureState = 0;
	bool captureEnabled = false;
	bool captureActive = false;
	uint32_t frameCount = 0;
	const uint8_t (*framePalette)[4] = nullptr;
	uint8_t currentCode = 0;
	uint8_t alternateCode = 0;
	int16_t leftColumn = 0;
	std::array<uint8_t, 32> footGradient {};
};

/// The planes' state, read-only (tests and the drawing code look at it).
[[nodiscard]] const SurfacePlanesState &SurfacePlanes();

/// Releases any planes and resets every field, then makes both planes zeroed and 64-byte aligned for the
/// back buffer; none for a null base, an empty buffer or a pitch below the width.
void AllocateSurfacePlanes(const uint8_t *backBuffer, uint16_t pitch, uint16_t width, uint16_t height);
void FreeSurfacePlanes();
void BeginSurfaceFrame(const SurfaceFrameSettings &settings);
[[nodiscard]] const uint8_t (*SurfaceFramePalette())[4];
[[nodiscard]] bool IsSurfaceCaptureEnabled();
void StartSurfaceCapture(int rows);
void FinishSurfaceCapture();
void ResetSurfaceCaptureState();
void DeactivateSurfaceCapture();
/// The current code (kind << 5 | sub-kind & 31), the alternate code, the left column and the foot gradient
/// (kind 1 rising to `baseValue`, kind 2 falling from it, else flat).
void SetSurfaceMaterial(int kind, int subKind, int baseValue, int leftColumn, int gradientKind);
/// While capturing: lowers the foot value of the rectangle's pixels that hold the code and the value.
void ShadeSurfaceRect(Rectangle rectangle, uint8_t code, uint8_t footValue, int startColumn, int shadeKind);
/// While the capture is active: the rectangle's codes from (store) or into (load) a packed block.
void StoreSurfaceCodeRect(Rectangle rectangle, std::span<const uint8_t> block);
void LoadSurfaceCodeRect(Rectangle rectangle, std::span<uint8_t> block);

} // namespace morvellian
