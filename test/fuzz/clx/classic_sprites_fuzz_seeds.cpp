// Writes the seeds of the classic sprite fuzz target: CEL lists with and without row tables, a CL2 list
// and a CL2 sheet made by the fixture encoders, each behind the two bytes the target reads (format and
// width).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/gamedata/classic_art.hpp"

int main(int argc, char **argv)
{
	if (argc != 2)
		return 2;
	namespace fs = std::filesystem;
	fs::create_directories(argv[1]);
	using morvellian::test::gamedata::Picture;
	int n = 0;
	auto seed = [&](bool cl2, uint8_t width, const std::string &bytes) {
		std::string out { static_cast<char>((cl2 ? 0x80 : 0) | width), 0 };
		out += bytes;
		std::ofstream(fs::path(argv[1]) / ("seed-" + std::to_string(n++)), std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
	};
	seed(false, 9, morvellian::test::gamedata::CelSprite(9, 5, 2, 40, false));
	seed(false, 9, morvellian::test::gamedata::CelSprite(9, 40, 1, 40, true));
	seed(true, 7, morvellian::test::gamedata::Cl2Sheet(7, 6, 1, 2, 60));
	seed(true, 7, morvellian::test::gamedata::Cl2Sheet(7, 6, 8, 1, 60));
	return 0;
}
