/*
 * Builds readers that turn a path from the sound maps into the bytes of a whole sound file.
 * CreateSoundReader picks the source by variant and opens it once; after that, callers go through
 * ReadSound and need not know which source is behind it. The archives are asked for the path +
 * ".wav", the storage for the name that CascSoundName makes. A setup that fails gives a status
 * number, a single sound that fails just an empty result.
 */
#include "soundpacks/sound_readers.hpp"

#include <algorithm>
#include <vector>

#include <StormLib.h>

#include "sequel_storage/storage.hpp"
#include "archives/mpq_archive.hpp"
#include "archives/sector_codec.hpp"
#include "soundpacks/import_log.hpp"
#include "soundpacks/sequel_install.hpp"

namespace morvellian {

namespace {

/// Larger files are refused as damaged (256 MiB).
constexpr uint64_t MaxSoundSize = 0x10000000;

/// The sequel stores its sounds with the Huffman and IMA ADPCM methods, which the core's archive reader leaves
/// to an installed codec: StormLib's compression module undoes them (and any other methods of the sector).
bool StormSectorCodec(const uint8_t *in, size_t inLength, uint8_t *out, size_t *outLength)
{
	std::vector<uint8_t> input(in, in + inLength); // StormLib's decoder may write into its input
	// `outLength` holds the room in the output buffer on entry and the number of bytes produced on
	// return.
	int produced = static_cast<int>(*outLength);
	if (SCompDecompress(out, &produced, input.data(), static_cast<int>(input.size())) == 0 || produced < 0)
		return false;
	*outLength = static_cast<size_t>(produced);
	return true;
}

class MpqSoundReader final : public V2SoundReader {
public:
	// Searched from front to back, so the order in which CreateSoundReader appends them decides
	// which copy of a sound wins.
	std::vector<MpqArchive> archives;

	std::optional<std::vector<uint8_t>> ReadSound(std::string_view path) override
	{
		const std::string name = std::string(path) + ".wav";
		for (const MpqArchive &archive : archives) {
			// The first archive that holds the file settles the result: if that copy fails to
			// decompress, later archives are not tried.
			if (!MpqArchiveHasFile(archive, name))
				continue;
			size_t size = 0;
			int32_t error = 0;
			auto data = MpqArchiveReadFile(archive, name, size, error);
			if (data == nullptr) {
				ImportLog(2, "Failed to decompress " + name);
				return std::nullopt;
			}
			const auto *bytes = reinterpret_cast<const uint8_t *>(data.get());
			return std::vector<uint8_t>(bytes, bytes + size);
		}
		return std::nullopt;
	}
};

class CascSoundReader final : public V2SoundReader {
public:
	explicit CascSoundReader(casc::Storage storage)
	    : storage_(std::move(storage))
	{
	}

	std::optional<std::vector<uint8_t>> ReadSound(std::string_view path) override
	{
		const std::string name = CascSoundName(path);
		auto file = storage_.open_file(name);
		if (!file)
			return std::nullopt;
		const uint64_t size = file->size();
		// Checked before the buffer is allocated, so that a damaged size cannot ask for a huge
		// block; a size of exactly 256 MiB is refused too.
		if (size >= MaxSoundSize) {
			ImportLog(2, "Failed to read " + name);
			return std::nullopt;
		}
		std::vector<uint8_t> bytes(static_cast<size_t>(size));
		size_t done = 0;
		// A read may return fewer bytes than asked for, so each one goes on from `done`. A read of
		// 0 bytes before the end is a failure, which also keeps the loop from running forever.
		while (done < bytes.size()) {
			auto n = file->read(std::span<uint8_t>(bytes.data() + done, bytes.size() - done));
			if (!n || *n == 0) {
				ImportLog(2, "Failed to read " + name);
				return std::nullopt;
			}
			done += *n;
		}
		return bytes;
	}

private:
	casc::Storage storage_;
};

} // namespace

std::string CascSoundName(std::string_view path)
{
	std::string name = "data:" + std::string(path) + ".flac";
	// Changes only A to Z, whatever the locale: "Cursor\Drop" becomes "data:cursor\drop.flac", its
	// backslash kept.
	std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
	return name;
}

SoundReaderSetup CreateSoundReader(int variant, const std::string &installFolder)
{
	if (variant == 1) {
		const std::string path = ResolveCascStoragePath(installFolder);
		auto storage = casc::Storage::open(path);
		if (!storage) {
			ImportLog(3, "CascOpenStorage failed for " + path + ": error " + std::to_string(storage.error().code));
			return std::unexpected(4);
		}
		return std::make_unique<CascSoundReader>(std::move(*storage));
	}
	MpqSetSectorCodec(StormSectorCodec);
	auto reader = std::make_unique<MpqSoundReader>();
	for (std::string_view archiveName : SequelArchiveNames) {
		const std::string path = FindFileIgnoreCase(installFolder, archiveName);
		if (path.empty())
			continue;
		auto archive = OpenSequelMpq(path.c_str());
		// An archive that is absent or does not open is skipped; the setup fails only when none is
		// left.
		if (!archive) {
			ImportLog(2, "Failed to open " + path);
			continue;
		}
		if (HasImportLogCallback())
			ImportLog(0, "Opened " + path);
		reader->archives.push_back(std::move(*archive));
	}
	if (reader->archives.empty())
		return std::unexpected(3);
	return reader;
}

} // namespace morvellian
