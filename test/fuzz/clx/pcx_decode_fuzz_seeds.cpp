// Writes the seeds of the PCX fuzz target: pictures made by the fixture encoder with and without a palette,
// of an odd width and of several frames.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/pcx/pcx_writer.hpp"

int main(int argc, char **argv)
{
	if (argc != 2)
		return 2;
	namespace fs = std::filesystem;
	fs::create_directories(argv[1]);
	std::vector<uint8_t> pixels;
	for (unsigned i = 0; i < 7 * 3; ++i)
		pixels.push_back(static_cast<uint8_t>(i < 10 ? 4 : 0xC0 + i));
	pcx_fixture::Palette palette {};
	palette[5] = 9;
	const std::vector<std::vector<uint8_t>> seeds { pcx_fixture::EncodePcx(7, 3, pixels), pcx_fixture::EncodePcx(7, 3, pixels, palette),
		pcx_fixture::StripPcx(12, 10, 4, 30) };
	for (size_t i = 0; i < seeds.size(); ++i)
		std::ofstream(fs::path(argv[1]) / ("seed-" + std::to_string(i)), std::ios::binary)
		    .write(reinterpret_cast<const char *>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
	return 0;
}
