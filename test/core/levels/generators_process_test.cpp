// A generated level of every dungeon type is the same in a fresh process as in one that generated
// other levels first: nothing but the seed and the entry kind decides it.
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/levels/fake_level_services.hpp"
#include "core/levels/level_test_support.hpp"
#include "fixtures/levels/level_fixtures.hpp"
#include "levels/level_grids.hpp"

namespace morvellian {
namespace {

struct Generated {
	int level;
	int8_t type;
	uint32_t seed;
};
constexpr Generated Levels[] = {
	{ 6, DTYPE_CATACOMBS, 1234 },
	{ 10, DTYPE_CAVES, 1234 },
	{ 14, DTYPE_HELL, 1234 },
	{ 18, DTYPE_HIVE, 1234 },
	{ 22, DTYPE_CRYPT, 1234 },
};

/// The layouts, saved layouts and pieces of every level of the list, in order.
std::vector<uint8_t> GenerateAll()
{
	std::vector<uint8_t> bytes;
	for (const Generated &g : Levels) {
		LayoutAttemptSeeds[g.level] = {};
		GenerateTestLevel(g.level, g.type, g.seed, EntryFromAbove);
		const LevelSnapshot s = TakeLevelSnapshot();
		bytes.insert(bytes.end(), s.layout.begin(), s.layout.end());
		bytes.insert(bytes.end(), s.saved.begin(), s.saved.end());
		const auto *pieces = reinterpret_cast<const uint8_t *>(s.pieces.data());
		bytes.insert(bytes.end(), pieces, pieces + s.pieces.size() * sizeof(uint16_t));
	}
	return bytes;
}

TEST(GeneratorsProcessTest, TheSameSeedGivesTheSameLevelInAFreshProcess)
{
	FakeLevelServices services;
	InstallSequentialMegaTiles(220);
	int pipeFds[2];
	ASSERT_EQ(pipe(pipeFds), 0);
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		close(pipeFds[0]);
		const std::vector<uint8_t> bytes = GenerateAll();
		size_t written = 0;
		while (written < bytes.size()) {
			const ssize_t n = write(pipeFds[1], bytes.data() + written, bytes.size() - written);
			if (n <= 0)
				_exit(1);
			written += static_cast<size_t>(n);
		}
		_exit(0);
	}
	close(pipeFds[1]);
	std::vector<uint8_t> fresh;
	uint8_t buffer[65536];
	for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;)
		fresh.insert(fresh.end(), buffer, buffer + n);
	close(pipeFds[0]);
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

	// This process generates other levels first, with other seeds and entries.
	for (const Generated &g : Levels) {
		LayoutAttemptSeeds[g.level] = {};
		GenerateTestLevel(g.level, g.type, g.seed + 1, EntryFromBelow);
	}
	EXPECT_EQ(GenerateAll(), fresh);
	ResetGeneratedLevel();
}

} // namespace
} // namespace morvellian
