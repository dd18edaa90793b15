// Writes the seeds of the caller-counted CLX fuzz target: a list and sheets of one to three lists made by
// the fixture encoder, each behind the two count bytes the target reads, with the right count and a
// wrong one.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/clx/clx_writer.hpp"

int main(int argc, char **argv)
{
	if (argc != 2)
		return 2;
	namespace fs = std::filesystem;
	fs::create_directories(argv[1]);
	clx_fixture::Image image { 5, 4, {} };
	for (unsigned i = 0; i < 20; ++i)
		image.pixels.push_back(static_cast<uint8_t>(i % 3 == 0 ? 0 : i));
	const std::vector<std::vector<uint8_t>> frames { clx_fixture::EncodeFrame(image, 0), clx_fixture::EncodeFrame(image, std::nullopt) };
	const std::vector<uint8_t> list = clx_fixture::MakeList(frames);
	int n = 0;
	auto seed = [&](uint8_t count, const std::vector<uint8_t> &bytes) {
		std::vector<uint8_t> out { count, 0 };
		out.insert(out.end(), bytes.begin(), bytes.end());
		std::ofstream(fs::path(argv[1]) / ("seed-" + std::to_string(n++)), std::ios::binary)
		    .write(reinterpret_cast<const char *>(out.data()), static_cast<std::streamsize>(out.size()));
	};
	seed(0, list);
	seed(1, list);
	for (uint8_t lists = 1; lists <= 3; ++lists) {
		const std::vector<std::vector<uint8_t>> parts(lists, list);
		const std::vector<uint8_t> sheet = clx_fixture::MakeSheet(parts);
		seed(lists, sheet);
		seed(static_cast<uint8_t>(lists + 1), sheet);
	}
	return 0;
}
