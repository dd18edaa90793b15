// Saving and loading a full dungeon game: a level-3 game with its monsters, 130 missiles, objects, floor
// items and lights written into its save archive (staged, flushed and renamed into place) and read back.
//
// Beside them, the reference rows take the same member bytes (the encoded files the save hands to its
// archive): the save reference compresses each with zlib at level 6 and writes them to a new file, flushed
// to storage as the save's file is; the load reference reads that file and inflates each member. The
// side-by-side rows run a save (or load) and its reference in turn in each iteration and report the two
// times and their ratio, so that both see the same machine load; the parts row splits the load.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "fixtures/saves/save_fixtures.hpp"
#include "fixtures/saves/saved_world.hpp"
#include "fixtures/timing/timed_step.hpp"
#include "loadsave/save_services.hpp"
#include "archives/mpq_archive.hpp"
#include "archives/save_codec.hpp"
#include "saves/save_archives.hpp"
#include "utils/file_util.hpp"

using namespace morvellian;

namespace {

using Clock = std::chrono::steady_clock;

/// The files of the current slot's archive as stored before compression: what the save hands to the writer.
std::vector<std::vector<uint8_t>> MemberBytes() {
  std::vector<std::vector<uint8_t>> members;
  const std::string path = PlatformPath(GetSaveFilePrefix(CurrentSaveNumber, ""));
  auto archive = MpqArchiveOpen(path.c_str());
  if (!archive) return members;
  for (const std::string& name : test::SavedFileNames(CurrentSaveNumber)) {
    std::size_t size = 0;
    int32_t error = 0;
    const auto data = MpqArchiveReadFile(*archive, name, size, error);
    if (!data) return {};
    const auto* p = reinterpret_cast<const uint8_t*>(data.get());
    members.emplace_back(p, p + size);
  }
  return members;
}

/// The reference files: each member deflated at level 6, stored as its packed length, plain length and bytes.
class ZlibReference {
 public:
  explicit ZlibReference(std::filesystem::path path) : path_(std::move(path)) {}

  /// Compresses the members and writes them to a new file, flushed to storage; false on any failure.
  bool Save(const std::vector<std::vector<uint8_t>>& members) {
    std::filesystem::remove(path_);
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = true;
    for (const std::vector<uint8_t>& member : members) {
      uLongf packed = compressBound(member.size());
      packed_.resize(packed);
      ok = ok && compress2(packed_.data(), &packed, member.data(), member.size(), 6) == Z_OK;
      const uint32_t lengths[2] = {static_cast<uint32_t>(packed), static_cast<uint32_t>(member.size())};
      ok = ok && std::fwrite(lengths, sizeof(lengths), 1, file) == 1 &&
           std::fwrite(packed_.data(), 1, packed, file) == packed;
    }
    ok = ok && std::fflush(file) == 0 && ::fsync(fileno(file)) == 0;
    return std::fclose(file) == 0 && ok;
  }

  /// Reads the file whole and inflates every member; the total plain bytes, 0 on any failure.
  std::size_t Load() {
    std::FILE* file = std::fopen(path_.c_str(), "rb");
    if (file == nullptr) return 0;
    std::fseek(file, 0, SEEK_END);
    file_.resize(static_cast<std::size_t>(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    const bool read = std::fread(file_.data(), 1, file_.size(), file) == file_.size();
    std::fclose(file);
    if (!read) return 0;
    std::size_t at = 0, total = 0;
    while (at + 8 <= file_.size()) {
      uint32_t lengths[2];
      std::memcpy(lengths, file_.data() + at, sizeof(lengths));
      at += sizeof(lengths);
      if (lengths[0] > file_.size() - at) return 0;
      plain_.resize(lengths[1]);
      uLongf plain = lengths[1];
      if (uncompress(plain_.data(), &plain, file_.data() + at, lengths[0]) != Z_OK || plain != lengths[1]) return 0;
      at += lengths[0];
      total += plain;
    }
    return total;
  }

 private:
  std::filesystem::path path_;
  std::vector<uint8_t> packed_, file_, plain_;
};

/// The saved world, saved once; false (with the bench's error set) when the level could not be populated.
bool Prepare(benchmark::State& state, test::SavedWorld& world) {
  if (!world.Populate(17)) {
    state.SkipWithError("the level could not be populated");
    return false;
  }
  GetSaveServices().SaveHeroToArchive(true);
  return true;
}

std::size_t TotalSize(const std::vector<std::vector<uint8_t>>& members) {
  std::size_t total = 0;
  for (const auto& member : members) total += member.size();
  return total;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

/// What the reference rows share: the saved world, the member bytes of its save and the reference file.
struct ReferenceRun {
  test::SavedWorld world{3};
  std::vector<std::vector<uint8_t>> members;
  ZlibReference reference{world.prefPath.Folder() / "reference.z"};

  /// Saves the world and takes its members; with `written`, also writes the reference file. False (with
  /// the bench's error set) when either fails.
  bool Start(benchmark::State& state, bool written) {
    if (!Prepare(state, world)) return false;
    members = MemberBytes();
    if (written && !reference.Save(members)) {
      state.SkipWithError("the reference file could not be written");
      return false;
    }
    return true;
  }
};

void BM_SaveDungeonGame(benchmark::State& state) {
  test::SavedWorld world(3);
  if (!Prepare(state, world)) return;
  const std::size_t bytes = TotalSize(MemberBytes());
  for (auto _ : state) GetSaveServices().SaveHeroToArchive(true);
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_SaveDungeonGame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveReferenceZlib6(benchmark::State& state) {
  ReferenceRun run;
  if (!run.Start(state, false)) return;
  const auto& members = run.members;
  for (auto _ : state) {
    if (!run.reference.Save(members)) {
      state.SkipWithError("the reference file could not be written");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(TotalSize(members) * state.iterations()));
}
BENCHMARK(BM_SaveReferenceZlib6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveSideBySide(benchmark::State& state) {
  ReferenceRun run;
  if (!run.Start(state, false)) return;
  const auto& members = run.members;
  ZlibReference& reference = run.reference;
  Clock::duration save{}, zlib{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    GetSaveServices().SaveHeroToArchive(true);
    const Clock::time_point middle = Clock::now();
    if (!reference.Save(members)) {
      state.SkipWithError("the reference file could not be written");
      return;
    }
    zlib += Clock::now() - middle;
    save += middle - start;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["save_ms"] = 1000 * Seconds(save) / n;
  state.counters["zlib6_write_ms"] = 1000 * Seconds(zlib) / n;
  state.counters["ratio"] = Seconds(save) / Seconds(zlib);
}
BENCHMARK(BM_SaveSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadDungeonGame(benchmark::State& state) {
  test::SavedWorld world(3);
  if (!Prepare(state, world)) return;
  for (auto _ : state) {
    if (!GetSaveServices().LoadSavedGame(false)) {
      state.SkipWithError("the game did not load");
      return;
    }
  }
}
BENCHMARK(BM_LoadDungeonGame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadReferenceInflate(benchmark::State& state) {
  ReferenceRun run;
  if (!run.Start(state, true)) return;
  const auto& members = run.members;
  for (auto _ : state) {
    if (run.reference.Load() != TotalSize(members)) {
      state.SkipWithError("the reference file did not inflate");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(TotalSize(members) * state.iterations()));
}
BENCHMARK(BM_LoadReferenceInflate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadSideBySide(benchmark::State& state) {
  ReferenceRun run;
  if (!run.Start(state, true)) return;
  const auto& members = run.members;
  ZlibReference& reference = run.reference;
  Clock::duration load{}, inflate{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const bool loaded = GetSaveServices().LoadSavedGame(false).has_value();
    const Clock::time_point middle = Clock::now();
    const bool inflated = reference.Load() == TotalSize(members);
    inflate += Clock::now() - middle;
    load += middle - start;
    if (!loaded || !inflated) {
      state.SkipWithError("the game or the reference did not load");
      return;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["load_ms"] = 1000 * Seconds(load) / n;
  state.counters["read_inflate_ms"] = 1000 * Seconds(inflate) / n;
  state.counters["ratio"] = Seconds(load) / Seconds(inflate);
}
BENCHMARK(BM_LoadSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The load's parts, each run on its own on the same save: opening the archive (its tables read and
/// decrypted), reading the game file's members (their sectors read and exploded), decoding them, and the
/// whole load; the rest is the load less those three, mostly the records' fields. The reference runs in the
/// same iteration.
void BM_LoadParts(benchmark::State& state) {
  ReferenceRun run;
  if (!run.Start(state, true)) return;
  Clock::duration open{}, read{}, decode{}, load{}, inflate{};
  for (auto _ : state) {
    std::optional<MpqArchive> archive;
    std::vector<std::pair<std::unique_ptr<std::byte[]>, std::size_t>> files;
    const bool done = fixtures::timed(open,
                                      [&] {
                                        archive = OpenSaveArchive(CurrentSaveNumber);
                                        return archive.has_value();
                                      }) &&
                      fixtures::timed(read,
                                      [&] {
                                        for (const char* name : {"game", "additionalMissiles", "levelseeds"}) {
                                          std::size_t size = 0;
                                          int32_t error = 0;
                                          files.emplace_back(MpqArchiveReadFile(*archive, name, size, error), size);
                                        }
                                        return std::all_of(files.begin(), files.end(),
                                                           [](const auto& file) { return file.first != nullptr; });
                                      }) &&
                      fixtures::timed(decode,
                                      [&] {
                                        bool decoded = true;
                                        for (auto& [data, size] : files)
                                          decoded = DecodeSaveData(reinterpret_cast<uint8_t*>(data.get()), size,
                                                                   GetSaveArchivePassword()) != 0 &&
                                                    decoded;
                                        return decoded;
                                      }) &&
                      fixtures::timed(load, [] { return GetSaveServices().LoadSavedGame(false).has_value(); }) &&
                      fixtures::timed(inflate, [&] { return run.reference.Load() == TotalSize(run.members); });
    if (!done) {
      state.SkipWithError("the game, its files or the reference did not load");
      return;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["open_ms"] = 1000 * Seconds(open) / n;
  state.counters["read_explode_ms"] = 1000 * Seconds(read) / n;
  state.counters["decode_ms"] = 1000 * Seconds(decode) / n;
  state.counters["rest_ms"] = 1000 * Seconds(load - open - read - decode) / n;
  state.counters["load_ms"] = 1000 * Seconds(load) / n;
  state.counters["read_inflate_ms"] = 1000 * Seconds(inflate) / n;
}
BENCHMARK(BM_LoadParts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
