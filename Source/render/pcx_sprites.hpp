#pragma once
// Sprite lists from 8-bit PCX pictures (the front end's art): the picture is decoded, cut into equally tall
// frames, top frame first, and encoded as CLX.
//
// Only 8-bit, single-plane, run-length encoded pictures are read; the 256-colour palette at the end of the
// file is optional.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

#include "render/clx_sprite.hpp"

namespace morvellian {

struct PcxImage {
	int32_t width = 0;
	int32_t height = 0;
	/// Top row first, `width` bytes per row.
	std::vector<uint8_t> pixels;
	/// The palette the file ends with, when it has one.
	std::optional<std::array<SDL_Color, 256>> palette;
};

/// Decodes a PCX file; the text says why it cannot be read.
[[nodiscard]] std::expected<PcxImage, std::string> DecodePcx(std::span<const uint8_t> bytes);

/// The asset `baseName` + ".pcx" as a list of `frameCount` frames. Pixels of `transparent` are left out;
/// `palette`, when given, receives the file's palette. The list is announced to the host render hooks under
/// the base name. A missing file gives an empty list and, with `logMissing`, the error "Missing file: {}";
/// a file that cannot be decoded or cut into that many frames gives an empty list.
OwnedClxSpriteList LoadPcxSprites(std::string_view baseName, unsigned frameCount, std::optional<uint8_t> transparent = std::nullopt,
    std::array<SDL_Color, 256> *palette = nullptr, bool logMissing = true);

} // namespace morvellian
