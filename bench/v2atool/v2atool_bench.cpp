// Archive tool throughput: BitKnit decoding, and extraction from a storage against a plain file copy
// of the same bytes (with reading the stored file alone for the part that decoding takes).
// The file benchmarks report bytes per second of elapsed time: an extraction flushes what it writes and
// starts that write-back itself, work that the plain copy leaves to the kernel's own threads, so their
// CPU times do not compare like for like.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "fixtures/casc/casc_writer.hpp"
#include "fixtures/granny/bitknit_encoder.hpp"
#include "v2atool/bitknit.hpp"
#include "v2atool/commands.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Model-like data: runs of similar records with small variations.
Bytes sample_data(std::size_t size) {
  std::mt19937 rng(1);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    if (out.size() > 4096 && rng() % 3 == 0) {
      const std::size_t from = out.size() - 1 - rng() % 4000, len = 8 + rng() % 120;
      for (std::size_t i = 0; i < len; ++i) out.push_back(out[from + i]);
    } else {
      for (int i = 0; i < 12; ++i) out.push_back(static_cast<std::uint8_t>(rng() % 40));
    }
  }
  out.resize(size);
  return out;
}

void BM_BitknitDecode(benchmark::State& state) {
  const Bytes data = sample_data(8u << 20);
  const Bytes stream = fixtures::bitknit::encode(data);
  Bytes out(data.size());
  std::string messages;
  for (auto _ : state) {
    if (!v2atool::bitknit_decompress(out, stream, messages)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_BitknitDecode)->Unit(benchmark::kMillisecond);

struct Storage {
  fs::path root = fs::temp_directory_path() / ("v2atool_bench_" + std::to_string(::getpid()));
  Bytes content = sample_data(32u << 20);
  std::optional<casc::Storage> storage;

  Storage() {
    fs::remove_all(root);
    fixtures::casc::StorageSpec spec;
    spec.files = {{"data:data\\hd\\big.bin", content, fixtures::casc::Frames::zlib, 256 * 1024, 0}};
    fixtures::casc::write_storage(root / "game", spec);
    std::ofstream(root / "plain.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    auto opened = casc::Storage::open((root / "game").string());
    if (opened) storage.emplace(std::move(*opened));
  }
  ~Storage() { fs::remove_all(root); }
};

Storage& shared_storage() {
  static Storage s;
  return s;
}

void BM_ExtractFromStorage(benchmark::State& state) {
  Storage& s = shared_storage();
  if (!s.storage) return state.SkipWithError("storage did not open");
  const std::string out = (s.root / "extracted.bin").string();
  for (auto _ : state) {
    if (!v2atool::extract_file(*s.storage, "data:data\\hd\\big.bin", out)) state.SkipWithError("extract failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.content.size()));
}
BENCHMARK(BM_ExtractFromStorage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading the stored file without writing it: what decoding alone costs of an extraction.
void BM_ReadFromStorage(benchmark::State& state) {
  Storage& s = shared_storage();
  if (!s.storage) return state.SkipWithError("storage did not open");
  static std::vector<std::uint8_t> buffer(65536);
  for (auto _ : state) {
    auto file = s.storage->open_file("data:data\\hd\\big.bin");
    if (!file) return state.SkipWithError("open failed");
    while (true) {
      auto got = file->read(buffer);
      if (!got) return state.SkipWithError("read failed");
      if (*got == 0) break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.content.size()));
}
BENCHMARK(BM_ReadFromStorage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainCopy(benchmark::State& state) {
  Storage& s = shared_storage();
  const std::string in_path = (s.root / "plain.bin").string(), out_path = (s.root / "copied.bin").string();
  static std::vector<char> buffer(65536);
  for (auto _ : state) {
    std::FILE* in = std::fopen(in_path.c_str(), "rb");
    std::FILE* out = std::fopen(out_path.c_str(), "wb");
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) std::fwrite(buffer.data(), 1, n, out);
    std::fclose(in);
    std::fclose(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.content.size()));
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
