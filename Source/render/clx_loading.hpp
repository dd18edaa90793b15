#pragma once
// Sprite data from files: checked ownership of a loaded CLX buffer, the classic CEL and CL2 files by base
// name, and sprite sheets joined from a group of numbered CL2 files (one file per facing direction).
//
// Every buffer is validated before it is handed out (every frame's runs cover exactly its width x height
// and none crosses its row), so the blitters never see a malformed frame from a file; the load is
// reported to the host render hooks.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/classic_sprites.hpp"
#include "render/clx_sprite.hpp"

namespace morvellian {

/// Takes ownership of `size` bytes of CLX data loaded from `path`: a sheet of `numLists` lists, or, when
/// no count is given, a list or a sheet as the data shows; validates every frame and reports the load.
/// A buffer that is neither, or holds a malformed frame, is refused with a text naming the path.
std::expected<OwnedClxSpriteSet, std::string> OwnClxSpriteData(std::string_view path, std::unique_ptr<uint8_t[]> data,
    size_t size, std::optional<uint16_t> numLists = std::nullopt);

/// The CEL file `baseName` + ".cel" converted to CLX (one list, or a sheet of lists), announced to the
/// host render hooks under the base name; the text names the file when it is missing, cannot be read or
/// is malformed.
std::expected<OwnedClxSpriteSet, std::string> TryLoadCelSprite(std::string_view baseName, ClxFrameWidths widths);
/// As `TryLoadCelSprite`; every failure is fatal.
OwnedClxSpriteSet LoadCelSprite(std::string_view baseName, ClxFrameWidths widths);
/// The CL2 file `baseName` + ".cl2" converted to CLX. Not announced to the host render hooks.
std::expected<OwnedClxSpriteSet, std::string> TryLoadCl2Sprite(std::string_view baseName, ClxFrameWidths widths);
/// As `TryLoadCl2Sprite`; every failure is fatal.
OwnedClxSpriteSet LoadCl2Sprite(std::string_view baseName, ClxFrameWidths widths);
/// A CLX file; empty when the file is missing. Malformed data is fatal.
OwnedClxSpriteSet LoadOptionalClxList(std::string_view path);
/// A CLX file (a list or a sheet) checked like every loaded buffer; the text says why it could not be had.
std::expected<OwnedClxSpriteSet, std::string> LoadClxWithStatus(std::string_view path);
/// As `LoadClxWithStatus`; a missing or malformed file is fatal.
OwnedClxSpriteSet LoadClxSheetOrFail(std::string_view path);

/// Writes the name of file i (0 ... count - 1).
using SpriteFileNameSource = std::function<std::string(unsigned i)>;

/// The names prefix + decimal (base + i) + suffix.
SpriteFileNameSource NumberedFileNames(std::string prefix, unsigned base, std::string suffix);

/// Joins up to 16 files into one buffer: a table of count u32 offsets, then each file's bytes. A file
/// that is missing or cannot be read whole gives the failed-to-open text naming it, before anything
/// else is read.
std::expected<std::vector<uint8_t>, std::string> ReadNumberedSpriteFiles(const SpriteFileNameSource &names, unsigned count);

/// As `LoadSpriteSheetFromFiles`, with the error text returned.
std::expected<OwnedClxSpriteSet, std::string> TryLoadSpriteSheetFromFiles(const SpriteFileNameSource &names,
    unsigned count, uint16_t frameWidth);

/// A sheet of `count` CL2 files, one list per file, converted to CLX. Every failure is fatal.
OwnedClxSpriteSet LoadSpriteSheetFromFiles(const SpriteFileNameSource &names, unsigned count, uint16_t frameWidth);

} // namespace morvellian
