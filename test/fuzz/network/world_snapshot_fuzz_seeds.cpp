// Writes seed inputs for the world snapshot fuzz target: an empty snapshot and one with an entry of every
// list, each raw and in its compressed envelope (the first byte selects which the target decodes).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "world_snapshot/world_snapshot.hpp"

namespace {

void Write(const std::filesystem::path& path, uint8_t mode, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.put(static_cast<char>(mode));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  using namespace morvellian;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  WorldSnapshot empty;
  WorldSnapshot full;
  full.level = 5;
  full.levelType = 2;
  full.players[0].active = true;
  full.players[0].packed[4] = 'U';
  full.players[0].packed[41] = 1;
  full.stocks[4].push_back({PackedItem{}, 10});
  full.buyback[0].push_back({PackedItem{}, 10});
  full.monsters.push_back({});
  full.missiles.push_back({});
  full.missiles.back().graphic = MissileGraphicNone;
  full.objects.push_back({});
  full.groundItems.push_back({});
  full.hirelings.push_back({.id = 1, .bytes = {0, 255, 0, 0}, .values = {}, .tail = {}});
  full.levelMaps.assign(6 * 112 * 112 * 4, 0);
  int n = 0;
  for (const WorldSnapshot* snapshot : {&empty, &full}) {
    const std::vector<uint8_t> raw = SerializeWorldSnapshot(*snapshot);
    Write(dir / ("raw-" + std::to_string(n) + ".bin"), 0, raw);
    Write(dir / ("compressed-" + std::to_string(n) + ".bin"), 1, CompressWorldSnapshot(raw));
    ++n;
  }
  return 0;
}
