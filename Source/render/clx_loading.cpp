/*
 * Turns sprite files into owned CLX sets along two routes. CLX files are read, validated and taken
 * over as they are, while CEL and CL2 data is converted into a new buffer. Sheets of several CL2
 * files are first joined in memory and then converted as one. The loaders that return an expected
 * value pass the error text up, and most of the others are thin wrappers that hand that text to
 * FatalError.
 */
#include "render/clx_loading.hpp"

#include <cstring>

#include <SDL.h>
#include <fmt/format.h>

#include "engine/assets.hpp"
#include "engine/fatal_error.hpp"
#include "render/clx_encoding.hpp"
#include "render/sprite_data_release.hpp"
#include "utils/log.hpp"

namespace morvellian {

namespace {

constexpr unsigned MaxSheetFiles = 16;

} // namespace

// The list count and the validation use the raw pointer, so both must come before the buffer is
// moved into the set. Refused data is still owned by the parameter and is freed on return.
std::expected<OwnedClxSpriteSet, std::string> OwnClxSpriteData(std::string_view path, std::unique_ptr<uint8_t[]> data,
    size_t size, std::optional<uint16_t> numLists)
{
	const uint16_t lists = numLists ? *numLists : CountClxSheetLists(data.get(), size);
	std::string error = ValidateClxSpriteSet(data.get(), size, lists);
	if (!error.empty())
		return std::unexpected(fmt::format("Invalid sprite data in {}: {}", path, error));
	OwnedClxSpriteSet set(std::move(data), lists);
	// A string_view need not end in a null character, so the name is copied before its C string
	// goes to the hook.
	const std::string name(path);
	NotifySpriteDataLoaded(name.c_str(), set.data(), set.dataSize(), lists);
	return set;
}

namespace {

enum class ClassicFile : uint8_t {
	Cel,
	Cl2,
};

// The source bytes are only read and the result gets its own buffer, so the caller may free the
// file data afterwards.
std::expected<OwnedClxSpriteSet, std::string> ConvertClassicSprite(ClassicFile kind, std::string_view name, const uint8_t *data, size_t size,
    ClxFrameWidths widths)
{
	std::vector<uint8_t> clx;
	const std::expected<uint16_t, std::string> lists = kind == ClassicFile::Cel ? ConvertCelToClx(data, size, widths, clx)
	                                                                            : ConvertCl2ToClx(data, size, widths, clx);
	if (!lists)
		return std::unexpected(fmt::format("Invalid sprite data in {}: {}", name, lists.error()));
	return OwnedClxSpriteSet(CopyClxBytes(clx), *lists);
}

// Makes no announcement itself; that is left to the callers, of which the CEL loader announces and
// the CL2 loader does not. Error texts carry the path with its extension.
std::expected<OwnedClxSpriteSet, std::string> TryLoadClassicSprite(ClassicFile kind, std::string_view baseName, ClxFrameWidths widths)
{
	const std::string path = fmt::format("{}{}", baseName, kind == ClassicFile::Cel ? ".cel" : ".cl2");
	size_t size = 0;
	std::expected<std::unique_ptr<uint8_t[]>, std::string> file = ReadWholeFile<uint8_t>(path, &size);
	if (!file)
		return std::unexpected(std::move(file.error()));
	return ConvertClassicSprite(kind, path, file->get(), size, widths);
}

} // namespace

std::expected<OwnedClxSpriteSet, std::string> TryLoadCelSprite(std::string_view baseName, ClxFrameWidths widths)
{
	std::expected<OwnedClxSpriteSet, std::string> sprite = TryLoadClassicSprite(ClassicFile::Cel, baseName, widths);
	if (sprite) {
		const std::string name(baseName);
		NotifySpriteDataLoaded(name.c_str(), sprite->data(), sprite->dataSize(), sprite->numLists());
	}
	return sprite;
}

// The dereference after the check relies on FatalError not returning; the other wrappers here
// share this rule.
OwnedClxSpriteSet LoadCelSprite(std::string_view baseName, ClxFrameWidths widths)
{
	std::expected<OwnedClxSpriteSet, std::string> sprite = TryLoadCelSprite(baseName, widths);
	if (!sprite)
		FatalError(sprite.error());
	return std::move(*sprite);
}

std::expected<OwnedClxSpriteSet, std::string> TryLoadCl2Sprite(std::string_view baseName, ClxFrameWidths widths)
{
	return TryLoadClassicSprite(ClassicFile::Cl2, baseName, widths);
}

OwnedClxSpriteSet LoadCl2Sprite(std::string_view baseName, ClxFrameWidths widths)
{
	std::expected<OwnedClxSpriteSet, std::string> sprite = TryLoadCl2Sprite(baseName, widths);
	if (!sprite)
		FatalError(sprite.error());
	return std::move(*sprite);
}

// A file that is not found and one that fails to read both give an empty set; only data that was
// read and then refused is fatal.
OwnedClxSpriteSet LoadOptionalClxList(std::string_view path)
{
	if (!OpenAssetFile(path).found())
		return {};
	size_t size = 0;
	std::expected<std::unique_ptr<uint8_t[]>, std::string> file = ReadWholeFile<uint8_t>(path, &size);
	if (!file)
		return {};
	std::expected<OwnedClxSpriteSet, std::string> list = OwnClxSpriteData(path, std::move(*file), size);
	if (!list)
		FatalError(list.error());
	return std::move(*list);
}

std::expected<OwnedClxSpriteSet, std::string> LoadClxWithStatus(std::string_view path)
{
	size_t size = 0;
	std::expected<std::unique_ptr<uint8_t[]>, std::string> file = ReadWholeFile<uint8_t>(path, &size);
	if (!file)
		return std::unexpected(std::move(file.error()));
	return OwnClxSpriteData(path, std::move(*file), size);
}

OwnedClxSpriteSet LoadClxSheetOrFail(std::string_view path)
{
	std::expected<OwnedClxSpriteSet, std::string> sheet = LoadClxWithStatus(path);
	if (!sheet)
		FatalError(sheet.error());
	return std::move(*sheet);
}

// The returned function owns its copies of both strings, so it can outlive the arguments. Numbers
// are not padded: prefix "walk", base 1 and suffix ".cl2" give "walk1.cl2" for i = 0.
SpriteFileNameSource NumberedFileNames(std::string prefix, unsigned base, std::string suffix)
{
	return [prefix = std::move(prefix), base, suffix = std::move(suffix)](unsigned i) {
		return fmt::format("{}{}{}", prefix, base + i, suffix);
	};
}

// Works in two passes: the first finds each file and adds up the sizes, the second fills the
// buffer. Names, locators and sizes are kept in parallel vectors under the same index. Files of
// 100 and 50 bytes give a buffer of 158 bytes, with offsets 8 and 108 in the table.
std::expected<std::vector<uint8_t>, std::string> ReadNumberedSpriteFiles(const SpriteFileNameSource &names, unsigned count)
{
	if (count > MaxSheetFiles)
		return std::unexpected(fmt::format("A sprite sheet joins at most {} files, not {}", MaxSheetFiles, count));

	// Locate every file first, so that one buffer of the exact size is allocated.
	std::vector<std::string> fileNames;
	std::vector<AssetLocator> locators;
	std::vector<size_t> sizes;
	size_t total = 4 * size_t { count };
	for (unsigned i = 0; i < count; ++i)
		fileNames.push_back(names(i));
	for (unsigned i = 0; i < count; ++i) {
		AssetLocator locator = OpenAssetFile(fileNames[i]);
		if (!locator.found())
			return std::unexpected(FormatFailedToOpenFileMessage(fileNames[i], SDL_GetError()));
		const std::expected<size_t, std::string> size = LocatedAssetSize(locator);
		if (!size)
			return std::unexpected(FormatFailedToOpenFileMessage(fileNames[i], size.error()));
		sizes.push_back(*size);
		total += *size;
		locators.push_back(std::move(locator));
	}

	std::vector<uint8_t> buffer(total);
	size_t at = 4 * size_t { count };
	for (unsigned i = 0; i < count; ++i) {
		const auto offset = static_cast<uint32_t>(at);
		// Writing the offset byte by byte, lowest first, keeps the table little-endian on every
		// host.
		for (int b = 0; b < 4; ++b)
			buffer[4 * i + b] = static_cast<uint8_t>(offset >> (8 * b));
		SdlRwopsUniquePtr stream(AssetLocatorToRwops(locators[i], false));
		// The file is read as one object of its full size, so a short read returns 0 and counts as
		// a failure. Empty files skip the read, because SDL_RWread would return 0 for them as
		// well.
		if (stream == nullptr
		    || (sizes[i] != 0 && SDL_RWread(stream.get(), buffer.data() + at, sizes[i], 1) != 1))
			return std::unexpected(FormatFailedToOpenFileMessage(fileNames[i], SDL_GetError()));
		at += sizes[i];
	}
	return buffer;
}

// The first file's name stands for the whole sheet, both in conversion errors and in the hook
// report, so an error may name it although another file is malformed. That name is asked for a
// second time here, so the source should give the same answer for the same index.
std::expected<OwnedClxSpriteSet, std::string> TryLoadSpriteSheetFromFiles(const SpriteFileNameSource &names,
    unsigned count, uint16_t frameWidth)
{
	std::expected<std::vector<uint8_t>, std::string> joined = ReadNumberedSpriteFiles(names, count);
	if (!joined)
		return std::unexpected(std::move(joined.error()));
	const std::string name = count > 0 ? names(0) : std::string();
	// The converted set does not point into the joined buffer, which is released when this
	// function returns.
	std::expected<OwnedClxSpriteSet, std::string> sheet = ConvertClassicSprite(ClassicFile::Cl2, name, joined->data(), joined->size(), frameWidth);
	if (sheet)
		NotifySpriteDataLoaded(name.c_str(), sheet->data(), sheet->dataSize(), sheet->numLists());
	return sheet;
}

OwnedClxSpriteSet LoadSpriteSheetFromFiles(const SpriteFileNameSource &names, unsigned count, uint16_t frameWidth)
{
	std::expected<OwnedClxSpriteSet, std::string> sheet = TryLoadSpriteSheetFromFiles(names, count, frameWidth);
	if (!sheet)
		FatalError(sheet.error());
	return std::move(*sheet);
}

} // namespace morvellian
