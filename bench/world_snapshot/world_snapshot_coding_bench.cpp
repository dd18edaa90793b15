// Coding the monsters and missiles of a full level for the world snapshot: 200 monsters and 500 missiles
// written, then read back, each pass.
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "world_snapshot/snapshot_fields.hpp"

namespace {

using namespace morvellian;

constexpr int LevelMonsters = 200;
constexpr int LevelMissiles = 500;

// The generator has a fixed seed, so every instance holds the same values and runs stay
// comparable. Fields not set here keep what the vectors' construction gave them.
struct FullLevel {
  FullLevel() : monsters(LevelMonsters), missiles(LevelMissiles) {
    std::mt19937 random(65);
    for (Monster& monster : monsters) {
      monster.life = static_cast<int32_t>(random());
      monster.dropSeed = random();
      monster.typeSlot = static_cast<uint8_t>(random());
    }
    for (Missile& missile : missiles) {
      // The remainder keeps the range within 0 to 255, while aux1 below takes all 32 bits.
      missile.range = static_cast<int32_t>(random() % 256);
      missile.aux1 = static_cast<int32_t>(random());
    }
  }
  std::vector<Monster> monsters;
  std::vector<Missile> missiles;
};

// Serves both directions: the archive's mode decides whether the fields are written or read. No
// counts are coded here, so both sides need equally sized levels, visited monsters first, then
// missiles.
void CodeLevel(FullLevel& level, WorldSnapshotArchive& archive) {
  for (Monster& monster : level.monsters) CodeMonsterSnapshotFields(archive, monster);
  for (Missile& missile : level.missiles) {
    // Passed as a local, so a change to this argument is not stored back into the missile here.
    int32_t direction = missile.direction;
    CodeMissileSnapshotFields(archive, missile, direction);
  }
}

void BM_WriteMonstersAndMissiles(benchmark::State& state) {
  FullLevel level;
  for (auto _ : state) {
    WorldSnapshotArchive archive = WorldSnapshotArchive::ForWriting();
    CodeLevel(level, archive);
    benchmark::DoNotOptimize(archive.written().data());
  }
  // Computed from constants, not from the archive: (200 * 44 + 500 * 34) * 4 = 103,200 bytes a
  // pass.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (LevelMonsters * 44 + LevelMissiles * 34) * 4);
}

void BM_ReadMonstersAndMissiles(benchmark::State& state) {
  FullLevel level;
  WorldSnapshotArchive writer = WorldSnapshotArchive::ForWriting();
  CodeLevel(level, writer);
  FullLevel received;
  for (auto _ : state) {
    // A new reader each pass starts again at the first monster.
    WorldSnapshotArchive reader = WorldSnapshotArchive::ForReading(writer.written());
    CodeLevel(received, reader);
    benchmark::DoNotOptimize(reader.valid());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(writer.written().size()));
}

BENCHMARK(BM_WriteMonstersAndMissiles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadMonstersAndMissiles)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
