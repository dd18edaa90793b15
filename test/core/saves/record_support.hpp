#pragma once
// Writing a save record into a scratch archive and reading its plain bytes back.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "saves/save_archives.hpp"
#include "saves/save_stream.hpp"
#include "utils/file_util.hpp"

namespace morvellian::test {

/// The plain bytes that `write` stores through a writer of the capacity.
inline std::vector<uint8_t> Recorded(const std::function<void(SaveFileWriter &)> &write, std::size_t capacity = 1 << 20)
{
	const std::string path = GetSaveFilePrefix(98, "record_");
	{
		MpqArchiveWriter archive(PlatformPath(path).c_str(), false);
		{
			SaveFileWriter file(archive, "record", capacity);
			write(file);
		}
		archive.CloseMpqWriter();
	}
	SaveFileReader reader(OpenArchiveAtPath(path), "record");
	return std::vector<uint8_t>(reader.Data(), reader.Data() + reader.Size());
}

inline uint32_t Le32At(const std::vector<uint8_t> &bytes, std::size_t at)
{
	uint32_t value = 0;
	std::memcpy(&value, bytes.data() + at, 4);
	return value;
}

} // namespace morvellian::test
