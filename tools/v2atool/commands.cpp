#include "v2atool/commands.hpp"

#include <fmt/format.h>

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "files/atomic_write.hpp"
#include "files/beneath.hpp"
#include "files/utf8.hpp"
#include "v2atool/files.hpp"
#include "v2atool/granny_flatten.hpp"

namespace v2atool {
namespace {

// The one copy buffer of every extraction.
std::array<std::uint8_t, 65536> copy_buffer;

// Opens `out`, writes the pieces `next` gives until it gives an empty one, and commits it or stages it in
// the batch; when `next` gives none (the stored file is damaged) no partial copy is left behind.
template <class Next>
bool write_out(files::AtomicFile& out, std::uint64_t size, Next next, files::AtomicBatch* batch,
               std::string_view label) {
  if (!out.open()) return false;
  out.expect_size(size);
  while (true) {
    const std::optional<std::span<const std::uint8_t>> piece = next();
    if (!piece) return false;
    if (piece->empty()) break;
    if (!out.write(*piece)) return false;
  }
  if (batch != nullptr) return batch->stage(out, std::string(label)).has_value();
  return out.commit().has_value();
}

// Copies the stored file into `out` and commits it, or stages it in the batch.
bool copy_out(casc::File& file, files::AtomicFile& out, files::AtomicBatch* batch = nullptr,
              std::string_view label = {}) {
  return write_out(
      out, file.size(),
      [&]() -> std::optional<std::span<const std::uint8_t>> {
        auto got = file.read(copy_buffer);
        if (!got) return std::nullopt;
        return std::span<const std::uint8_t>(copy_buffer.data(), *got);
      },
      batch, label);
}

// The file `relative` beneath `out_dir`, its folders created and opened one by one on the way; none for
// a name that is no plain file name or a folder that cannot be made.
std::unique_ptr<files::AtomicFile> output_beneath(const std::string& out_dir, std::string_view relative) {
  const auto slash = relative.rfind('/');
  const std::string_view folder_name = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  const std::string_view file_name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  if (file_name.empty() || file_name == "." || file_name == ".." || files::has_control_character(relative))
    return nullptr;
  auto folder = files::open_folder_beneath(out_dir, folder_name, /*create=*/true);
  if (!folder) return nullptr;
  return std::make_unique<files::AtomicFile>(std::move(*folder), std::string(file_name));
}

// Copies the open stored file as the file `relative` beneath `out_dir`.
bool extract_open_beneath(casc::File& file, const std::string& out_dir, std::string_view relative,
                          files::AtomicBatch* batch, std::string_view label) {
  const auto out = output_beneath(out_dir, relative);
  return out && copy_out(file, *out, batch, label);
}

// Writes `bytes` as the file `relative` beneath `out_dir`, staged in the batch.
bool write_beneath(std::span<const std::uint8_t> bytes, const std::string& out_dir, std::string_view relative,
                   files::AtomicBatch* batch, std::string_view label) {
  const auto out = output_beneath(out_dir, relative);
  return out && write_out(
                    *out, bytes.size(),
                    [&, done = false]() mutable -> std::optional<std::span<const std::uint8_t>> {
                      return std::exchange(done, true) ? std::span<const std::uint8_t>() : bytes;
                    },
                    batch, label);
}

// Reads the whole stored file into `bytes`, decoded straight into it; false when it is damaged.
bool read_whole(casc::File& file, std::vector<std::uint8_t>& bytes) {
  bytes.resize(static_cast<std::size_t>(file.size()));
  std::size_t done = 0;
  while (true) {
    // Bytes past the stated size come through the copy buffer and are appended.
    const bool past = done == bytes.size();
    auto got = file.read(past ? std::span<std::uint8_t>(copy_buffer) : std::span(bytes).subspan(done));
    if (!got) return false;
    if (*got == 0) break;
    if (past) bytes.insert(bytes.end(), copy_buffer.begin(), copy_buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    done += *got;
  }
  bytes.resize(done);
  return true;
}

// The batch's writer: a thread that writes and stages the files read whole, in the order they are handed
// over, so that the kernel's work for each new file (creating it, writing it, starting its write-back)
// overlaps the reading and inflating of the next ones. Up to `depth` files wait or are being written; the
// outcome of every name handed over, written or not, comes back in the same order.
class AsideWriter {
 public:
  static constexpr std::size_t depth = 4;
  struct Outcome {
    std::string name;
    bool ok;
  };

  AsideWriter(const std::string& out_dir, files::AtomicBatch& batch) : out_dir_(out_dir), batch_(batch) {}
  ~AsideWriter() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  AsideWriter(const AsideWriter&) = delete;
  AsideWriter& operator=(const AsideWriter&) = delete;

  // A buffer to read the next file into, once fewer than `depth` files wait; it keeps the room it had.
  std::vector<std::uint8_t> buffer() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_.size() < depth; });
    if (spare_.empty()) return {};
    std::vector<std::uint8_t> bytes = std::move(spare_.back());
    spare_.pop_back();
    return bytes;
  }

  // Hands over the file `relative` read whole into `bytes`, or, without bytes, a name that failed.
  void hand(std::string name, std::string relative, std::optional<std::vector<std::uint8_t>> bytes) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back({std::move(name), std::move(relative), std::move(bytes)});
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    changed_.notify_all();
  }

  // The outcomes that came back since the last call, in order; with `all`, once every file is written.
  std::vector<Outcome> outcomes(bool all) {
    std::unique_lock lock(mutex_);
    if (all) changed_.wait(lock, [&] { return waiting_.empty(); });
    return std::exchange(outcomes_, {});
  }

 private:
  struct Job {
    std::string name, relative;
    std::optional<std::vector<std::uint8_t>> bytes;
  };

  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return !waiting_.empty() || stop_; });
      if (waiting_.empty()) return;
      // The job stays first in line while it is written, so that `buffer` counts it.
      Job& job = waiting_.front();
      lock.unlock();
      const bool ok = job.bytes && write_beneath(*job.bytes, out_dir_, job.relative, &batch_, job.name);
      lock.lock();
      outcomes_.push_back({std::move(job.name), ok});
      if (job.bytes) spare_.push_back(std::move(*job.bytes));
      waiting_.pop_front();
      changed_.notify_all();
    }
  }

  const std::string& out_dir_;
  files::AtomicBatch& batch_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::deque<Job> waiting_;
  std::vector<std::vector<std::uint8_t>> spare_;
  std::vector<Outcome> outcomes_;
  std::thread thread_;
};

// Files up to this size are read whole and written by the batch's writer thread; a larger one is copied
// piece by piece on this thread once the writer is done, so that the batch holds at most `depth` of them.
constexpr std::uint64_t written_aside_limit = 4u << 20;

// The files of a batch are flushed together (files::AtomicBatch): one flush for many files, each renamed
// into place only once its bytes are on disk. The names are reported in the order they were given.
int run_batch(const casc::Storage& storage, const std::string& out_dir, const ToolIo& io) {
  int extracted = 0, failed = 0;
  files::AtomicBatch batch;
  auto count = [&](std::string_view name, bool ok) {
    if (ok) {
      ++extracted;
    } else {
      fmt::print(io.err, "missing: {}\n", name);
      ++failed;
    }
  };
  auto report = [&](const std::vector<files::AtomicBatch::Failure>& failures) {
    for (const files::AtomicBatch::Failure& f : failures) {
      fmt::print(io.err, "missing: {}\n", f.label);
      --extracted;
      ++failed;
    }
  };
  {
    AsideWriter writer(out_dir, batch);
    auto take = [&](bool all) {
      for (const AsideWriter::Outcome& outcome : writer.outcomes(all)) count(outcome.name, outcome.ok);
    };
    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t length;
    while ((length = ::getline(&line, &capacity, io.in)) >= 0) {
      std::string name(line, static_cast<std::size_t>(length));
      if (!name.empty() && name.back() == '\n') name.pop_back();
      if (name.empty()) continue;
      std::string relative = batch_output_name(name);
      std::expected<casc::File, casc::Error> file = std::unexpected(casc::Error{casc::file_not_found, name});
      if (files::is_valid_utf8(name) && is_contained_path(relative)) file = storage.open_file(name);
      if (!file || file->size() <= written_aside_limit) {
        std::optional<std::vector<std::uint8_t>> bytes;
        if (file) {
          bytes = writer.buffer();
          if (!read_whole(*file, *bytes)) bytes.reset();
        }
        writer.hand(std::move(name), std::move(relative), std::move(bytes));
        take(false);
        continue;
      }
      take(true);
      count(name, extract_open_beneath(*file, out_dir, relative, &batch, name));
    }
    std::free(line);
    take(true);
  }
  report(batch.commit());
  fmt::print(io.err, "extracted {}, failed {}\n", extracted, failed);
  return failed != 0 ? 3 : 0;
}

void run_list(const casc::Storage& storage, std::string_view filter, const ToolIo& io) {
  for (const casc::FileEntry& entry : storage.files()) {
    if (entry.name.find(filter) == std::string::npos) continue;
    // One line a name: a name with a newline or another control character would read as other names.
    if (files::has_control_character(entry.name)) {
      fmt::print(io.err, "left out (control character): {}\n", files::escape_control_characters(entry.name));
      continue;
    }
    fmt::print(io.out, "{}\t{}\n", entry.size, entry.name);
  }
}

}  // namespace

std::string batch_output_name(std::string_view name) {
  const auto colon = name.find(':');
  std::string out(colon == std::string_view::npos ? name : name.substr(colon + 1));
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

bool is_contained_path(std::string_view relative) {
  if (relative.empty() || relative.front() == '/' || files::has_control_character(relative)) return false;
  std::size_t start = 0;
  bool first = true;
  while (start <= relative.size()) {
    const auto slash = relative.find('/', start);
    const std::string_view part =
        relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "..") return false;
    if (first && part.size() >= 2 && part.back() == ':') return false;  // a drive such as "C:"
    first = false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

bool extract_file(const casc::Storage& storage, std::string_view name, const std::string& output_path) {
  auto file = storage.open_file(name);
  if (!file) return false;
  if (!create_parent_dirs(output_path)) return false;
  files::AtomicFile out(output_path);
  return copy_out(*file, out);
}

bool extract_beneath(const casc::Storage& storage, std::string_view name, const std::string& out_dir,
                     std::string_view relative, files::AtomicBatch* batch) {
  auto file = storage.open_file(name);
  return file && extract_open_beneath(*file, out_dir, relative, batch, name);
}

int tool_main(const std::vector<std::string>& args, const ToolIo& io) {
  for (const std::string& arg : args) {
    if (!files::is_valid_utf8(arg)) return 2;
  }
  const std::size_t n = args.empty() ? 0 : args.size() - 1;
  auto arg = [&](std::size_t i) -> const std::string& { return args[i]; };

  if (n == 1 && arg(1) == "--version") {
    fmt::print(io.out, "v2atool 1 (CascLib {})\n", casc::version_text);
    return 0;
  }
  if (n == 1 && arg(1) == "--help") {
    std::fputs(usage_line, io.out);
    return 0;
  }
  if (n >= 4 && arg(2) == "gr2flat") {
    std::string messages;
    const int code = run_gr2flat(arg(3), arg(4), messages);
    std::fputs(messages.c_str(), io.err);
    return code;
  }
  if (n <= 1) {
    std::fputs(usage_line, io.err);
    return 64;
  }

  auto storage = casc::Storage::open(arg(1));
  if (!storage) {
    fmt::print(io.err, "open failed {}\n", storage.error().code);
    return 1;
  }
  if (arg(2) == "extract" && n >= 4) return extract_file(*storage, arg(3), arg(4)) ? 0 : 2;
  if (arg(2) == "batch" && n >= 3) return run_batch(*storage, arg(3), io);
  if (arg(2) == "list") {
    run_list(*storage, n >= 3 ? std::string_view(arg(3)) : std::string_view(), io);
    return 0;
  }
  std::fputs("bad command\n", io.err);
  return 64;
}

}  // namespace v2atool
