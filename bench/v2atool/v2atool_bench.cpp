// Archive tool throughput: BitKnit decoding, and extraction from a storage against a plain file copy
// of the same bytes (with reading the stored file alone for the part that decoding takes).
// The file benchmarks write a new file per iteration, as the tool does, and report elapsed time (Time)
// beside this thread's CPU time (CPU): an extraction flushes what it writes and waits for it, work that
// the plain copy leaves to the kernel's own threads. The yardstick for zlib frames is inflating them
// alone (libdeflate, in memory) plus the plain copy to a new file. The unflushed extraction is the same
// extraction without that wait: its flush and rename run untimed; the flushed plain copy is the plain
// copy with that wait (what this disk takes to store the bytes), the atomic write from memory the
// tool's own writing and flushing without reading or decoding, and the batch the tool's batch command.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "fixtures/casc/casc_writer.hpp"
#include "files/atomic_write.hpp"
#include "fixtures/granny/bitknit_encoder.hpp"
#include "fixtures/timing/timed_step.hpp"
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

// One stored file of 32 MiB in frames of 256 KiB, zlib-compressed or stored, and the same bytes as a
// plain file.
struct Storage {
  fs::path root;
  Bytes content = sample_data(32u << 20);
  std::vector<Bytes> zlib_frames;  // what the zlib storage holds, frame by frame
  std::optional<casc::Storage> storage;

  explicit Storage(fixtures::casc::Frames frames)
      : root(fs::temp_directory_path() / ("v2atool_bench_" + std::to_string(::getpid()) +
                                          (frames == fixtures::casc::Frames::zlib ? "_zlib" : "_stored"))) {
    fs::remove_all(root);
    fixtures::casc::StorageSpec spec;
    spec.files = {{"data:data\\hd\\big.bin", content, frames, 256 * 1024, 0}};
    fixtures::casc::write_storage(root / "game", spec);
    std::ofstream(root / "plain.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    auto opened = casc::Storage::open((root / "game").string());
    if (opened) storage.emplace(std::move(*opened));
    for (std::size_t at = 0; at < content.size(); at += 256 * 1024) {
      const std::size_t n = std::min<std::size_t>(256 * 1024, content.size() - at);
      uLongf size = compressBound(n);
      Bytes frame(size);
      compress2(frame.data(), &size, content.data() + at, n, 6);  // as the storage writer frames it
      frame.resize(size);
      zlib_frames.push_back(std::move(frame));
    }
  }
  ~Storage() { fs::remove_all(root); }
};

Storage& zlib_storage() {
  static Storage s(fixtures::casc::Frames::zlib);
  return s;
}

Storage& stored_storage() {
  static Storage s(fixtures::casc::Frames::plain);
  return s;
}

// A file copied into a new file by the kernel, not flushed, as cp does.
bool copy_as_cp(const fs::path& source, const fs::path& target) {
  const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  const int to = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = from >= 0 && to >= 0;
  for (ssize_t n; ok && (n = ::copy_file_range(from, nullptr, to, nullptr, 1u << 30, 0)) != 0;) ok = n > 0;
  if (from >= 0) ::close(from);
  if (to >= 0 && ::close(to) != 0) ok = false;
  return ok;
}

// A side-by-side step's time per iteration.
double milliseconds_each(const benchmark::State& state, std::chrono::steady_clock::duration total) {
  return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
}

// Each iteration writes a new file, as the tool does: the last one's output is deleted untimed first.
void remove_untimed(benchmark::State& state, const std::string& path) {
  state.PauseTiming();
  std::error_code ec;
  fs::remove(path, ec);
  state.ResumeTiming();
}

void extract(benchmark::State& state, Storage& s) {
  if (!s.storage) return state.SkipWithError("storage did not open");
  const std::string out = (s.root / "extracted.bin").string();
  for (auto _ : state) {
    remove_untimed(state, out);
    if (!v2atool::extract_file(*s.storage, "data:data\\hd\\big.bin", out)) state.SkipWithError("extract failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.content.size()));
}
void BM_ExtractZlibFrames(benchmark::State& state) { extract(state, zlib_storage()); }
void BM_ExtractStoredFrames(benchmark::State& state) { extract(state, stored_storage()); }
BENCHMARK(BM_ExtractZlibFrames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractStoredFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

// The extraction of stored frames beside a copy of the same bytes as cp makes it, in the same iteration.
void BM_ExtractStoredSideBySide(benchmark::State& state) {
  Storage& s = stored_storage();
  if (!s.storage) return state.SkipWithError("storage did not open");
  const fs::path out = s.root / "extracted.bin", copy = s.root / "copied.bin";
  std::chrono::steady_clock::duration extracted{}, copied{};
  for (auto _ : state) {
    fs::remove(out);
    fs::remove(copy);
    const bool done =
        fixtures::timed(extracted,
                        [&] { return v2atool::extract_file(*s.storage, "data:data\\hd\\big.bin", out.string()); }) &&
        fixtures::timed(copied, [&] { return copy_as_cp(s.root / "plain.bin", copy); });
    if (!done) return state.SkipWithError("the extraction or the copy failed");
  }
  state.counters["extract_ms"] = milliseconds_each(state, extracted);
  state.counters["cp_ms"] = milliseconds_each(state, copied);
  state.counters["ratio"] = milliseconds_each(state, extracted) / milliseconds_each(state, copied);
}
BENCHMARK(BM_ExtractStoredSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime();

// The extraction's own reading, decoding and writing without the flush: the file is written whole and
// staged in a batch (closed under its temporary name, not flushed) in the timed part; the batch's flush
// and rename follow untimed, so no iteration starts while the last one's bytes are still being written.
void extract_unflushed(benchmark::State& state, Storage& s) {
  if (!s.storage) return state.SkipWithError("storage did not open");
  const fs::path folder = s.root / "staged";
  fs::create_directories(folder);
  for (auto _ : state) {
    remove_untimed(state, (folder / "big.bin").string());
    files::AtomicBatch batch;
    if (!v2atool::extract_beneath(*s.storage, "data:data\\hd\\big.bin", folder.string(), "big.bin", &batch))
      state.SkipWithError("extract failed");
    state.PauseTiming();
    if (!batch.commit().empty()) state.SkipWithError("commit failed");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.content.size()));
}
void BM_ExtractZlibFramesUnflushed(benchmark::State& state) { extract_unflushed(state, zlib_storage()); }
void BM_ExtractStoredFramesUnflushed(benchmark::State& state) { extract_unflushed(state, stored_storage()); }
BENCHMARK(BM_ExtractZlibFramesUnflushed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractStoredFramesUnflushed)->Unit(benchmark::kMillisecond)->UseRealTime();

// A batch of 128 files of 256 KiB (the same 32 MiB in zlib frames of 64 KiB), extracted by `v2atool
// batch` into a new folder per iteration; the last one's folder is deleted untimed first.
struct BatchStorage {
  fs::path root = fs::temp_directory_path() / ("v2atool_bench_" + std::to_string(::getpid()) + "_batch");
  std::string names;
  BatchStorage() {
    fs::remove_all(root);
    const Bytes content = sample_data(32u << 20);
    fixtures::casc::StorageSpec spec;
    for (std::size_t i = 0; i < 128; ++i) {
      const std::string name = "data:data\\batch\\f" + std::to_string(i) + ".bin";
      const auto from = content.begin() + static_cast<std::ptrdiff_t>(i * (256u << 10));
      spec.files.push_back({name, Bytes(from, from + (256 << 10)), fixtures::casc::Frames::zlib, 64 * 1024, 0});
      names += name + "\n";
    }
    fixtures::casc::write_storage(root / "game", spec);
  }
  ~BatchStorage() { fs::remove_all(root); }
};

void BM_BatchZlibFrames(benchmark::State& state) {
  static BatchStorage s;
  const std::string out = (s.root / "out").string();
  std::FILE* null = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    std::FILE* in = ::fmemopen(s.names.data(), s.names.size(), "r");
    state.ResumeTiming();
    const int code = v2atool::tool_main({"v2atool", (s.root / "game").string(), "batch", out}, {in, null, null});
    std::fclose(in);
    if (code != 0) state.SkipWithError("batch failed");
  }
  std::fclose(null);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (32 << 20)));
}
BENCHMARK(BM_BatchZlibFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

// The batch beside its yardstick in the same iteration: reading the same 128 files from the storage
// without writing them, plus a plain copy of the batch's output into a new folder (each file copied by
// the kernel into a new file, not flushed, as cp does). Both folders are deleted untimed first.
void BM_BatchSideBySide(benchmark::State& state) {
  static BatchStorage s;
  const auto game = casc::Storage::open((s.root / "game").string());
  if (!game) return state.SkipWithError("storage did not open");
  std::vector<std::string> names;
  for (std::size_t at = 0, end; (end = s.names.find('\n', at)) != std::string::npos; at = end + 1)
    names.push_back(s.names.substr(at, end - at));
  const fs::path out = s.root / "out", copy = s.root / "copy";
  std::FILE* null = std::fopen("/dev/null", "w");
  static std::vector<std::uint8_t> buffer(65536);
  std::chrono::steady_clock::duration batch{}, read{}, copied{};
  for (auto _ : state) {
    fs::remove_all(out);
    fs::remove_all(copy);
    std::FILE* in = ::fmemopen(s.names.data(), s.names.size(), "r");
    const bool done =
        fixtures::timed(batch,
                        [&] {
                          return v2atool::tool_main({"v2atool", (s.root / "game").string(), "batch", out.string()},
                                                    {in, null, null}) == 0;
                        }) &&
        fixtures::timed(read,
                        [&] {
                          for (const std::string& name : names) {
                            auto file = game->open_file(name);
                            if (!file) return false;
                            for (std::expected<std::size_t, casc::Error> got; (got = file->read(buffer)) && *got > 0;) {
                            }
                          }
                          return true;
                        }) &&
        fixtures::timed(copied, [&] {
          for (const std::string& name : names) {
            const fs::path relative = v2atool::batch_output_name(name);
            fs::create_directories((copy / relative).parent_path());
            if (!copy_as_cp(out / relative, copy / relative)) return false;
          }
          return true;
        });
    std::fclose(in);
    if (!done) return state.SkipWithError("the batch or its yardstick failed");
  }
  std::fclose(null);
  const double batch_ms = milliseconds_each(state, batch), read_ms = milliseconds_each(state, read),
               copy_ms = milliseconds_each(state, copied);
  state.counters["batch_ms"] = batch_ms;
  state.counters["read_ms"] = read_ms;
  state.counters["copy_ms"] = copy_ms;
  state.counters["ratio"] = batch_ms / (read_ms + copy_ms);
}
BENCHMARK(BM_BatchSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading the stored file without writing it: what decoding alone costs of an extraction.
void BM_ReadFromStorage(benchmark::State& state) {
  Storage& s = zlib_storage();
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

// The floor for zlib frames: the same frames inflated by libdeflate into memory, nothing read or written.
void BM_InflateFramesAlone(benchmark::State& state) {
  Storage& s = zlib_storage();
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  Bytes out(256 * 1024);
  for (auto _ : state) {
    for (const Bytes& frame : s.zlib_frames) {
      std::size_t got = 0;
      if (libdeflate_zlib_decompress(d, frame.data(), frame.size(), out.data(), out.size(), &got) != LIBDEFLATE_SUCCESS)
        state.SkipWithError("inflate failed");
      benchmark::DoNotOptimize(out.data());
    }
  }
  libdeflate_free_decompressor(d);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.content.size()));
}
BENCHMARK(BM_InflateFramesAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// A plain copy of the same bytes to a new file: unflushed (the kernel writes it back later), or flushed
// to disk before it is closed.
void plain_copy(benchmark::State& state, bool flushed) {
  Storage& s = zlib_storage();
  const std::string in_path = (s.root / "plain.bin").string(), out_path = (s.root / "copied.bin").string();
  static std::vector<char> buffer(65536);
  for (auto _ : state) {
    remove_untimed(state, out_path);
    std::FILE* in = std::fopen(in_path.c_str(), "rb");
    std::FILE* out = std::fopen(out_path.c_str(), "wb");
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) std::fwrite(buffer.data(), 1, n, out);
    if (flushed && (std::fflush(out) != 0 || ::fsync(::fileno(out)) != 0)) state.SkipWithError("flush failed");
    std::fclose(in);
    std::fclose(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.content.size()));
}
void BM_PlainCopyToNewFile(benchmark::State& state) { plain_copy(state, false); }
void BM_PlainCopyToNewFileFlushed(benchmark::State& state) { plain_copy(state, true); }
BENCHMARK(BM_PlainCopyToNewFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCopyToNewFileFlushed)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tool's own writing of the same bytes from memory, nothing read or decoded: a new file written in
// 64 KiB pieces (write-back started as it goes), flushed and renamed into place. What this disk needs to
// store the bytes as the tool stores them.
void BM_AtomicWriteFromMemory(benchmark::State& state) {
  Storage& s = zlib_storage();
  const std::string out = (s.root / "written.bin").string();
  for (auto _ : state) {
    remove_untimed(state, out);
    files::AtomicFile file(out);
    bool ok = file.open().has_value();
    for (std::size_t at = 0; ok && at < s.content.size(); at += 65536)
      ok =
          file.write(std::span(s.content).subspan(at, std::min<std::size_t>(65536, s.content.size() - at))).has_value();
    if (!ok || !file.commit()) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.content.size()));
}
BENCHMARK(BM_AtomicWriteFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
