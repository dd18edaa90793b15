/*
 * Stores two byte blobs in one checked file and runs jobs on a single background thread. The file
 * is a 28-byte header followed by the driver blob and the shader blob, and the reader refuses it
 * unless the lengths account for every byte. The queue's state is shared under one mutex: push
 * wakes the worker, and the worker signals idle_ after each job.
 */
#include "gpu/pipeline_cache.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "files/atomic_write.hpp"

namespace gpu {

namespace {

constexpr char kMagic[8] = {'S', 'K', 'P', 'I', 'P', 'E', 'C', 'A'};
// Raise this whenever the layout below changes, so that older files are refused rather than
// misread.
constexpr std::uint32_t kVersion = 1;

// Lowest byte first, whatever the machine's order: 0x0102 is stored as 02 01 and six zeros.
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint64_t get_u64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
}

}  // namespace

std::expected<std::optional<PipelineCacheFile>, std::string> read_pipeline_cache_file(
    const std::filesystem::path& path) {
  std::error_code ec;
  // A missing file is not an error: the result holds an empty optional.
  if (!std::filesystem::exists(path, ec)) return std::optional<PipelineCacheFile>{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path.string());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // magic, version, two lengths
  if (bytes.size() < 8 + 4 + 16 || std::memcmp(bytes.data(), kMagic, 8) != 0)
    return std::unexpected(path.string() + " is not a pipeline cache file");
  std::uint32_t version = 0;
  std::memcpy(&version, bytes.data() + 8, 4);
  if (version != kVersion) return std::unexpected(path.string() + " is of another version");
  const std::uint64_t driver = get_u64(bytes.data() + 12), shaders = get_u64(bytes.data() + 20);
  const std::size_t body = bytes.size() - 28;
  // Testing driver first keeps the subtraction from wrapping, and no sum of two untrusted lengths
  // is formed. With a body of 100 and driver 60, only shaders 40 is accepted.
  if (driver > body || shaders != body - driver) return std::unexpected(path.string() + " is cut short or damaged");
  PipelineCacheFile f;
  f.driver.assign(bytes.begin() + 28, bytes.begin() + 28 + static_cast<std::ptrdiff_t>(driver));
  f.shaders.assign(bytes.begin() + 28 + static_cast<std::ptrdiff_t>(driver), bytes.end());
  return std::optional<PipelineCacheFile>{std::move(f)};
}

std::expected<void, std::string> write_pipeline_cache_file(const std::filesystem::path& path,
                                                           const PipelineCacheFile& file) {
  std::vector<std::uint8_t> out(kMagic, kMagic + 8);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(kVersion >> (8 * i)));
  put_u64(out, file.driver.size());
  put_u64(out, file.shaders.size());
  out.insert(out.end(), file.driver.begin(), file.driver.end());
  out.insert(out.end(), file.shaders.begin(), file.shaders.end());
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  return files::write_file_atomic(path, out);
}

// The worker may enter run() before this constructor returns, so the members it uses must be
// initialised before thread_.
CompileQueue::CompileQueue() : thread_([this] { run(); }) {}

// Jobs not yet started are dropped, but one already running is waited for by the join.
CompileQueue::~CompileQueue() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

void CompileQueue::push(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

// Must not be called from a job: running_job_ stays true until that job returns, so the wait would
// never end.
void CompileQueue::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return jobs_.empty() && !running_job_; });
}

void CompileQueue::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      if (stop_) {
        running_job_ = false;
        idle_.notify_all();
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
      // Set under the same lock as the pop, so wait_idle cannot see an empty queue while a job is
      // in hand.
      running_job_ = true;
    }
    // Run without the lock, so that a job or another thread can push meanwhile. An exception
    // leaving a job would end the program.
    job();
    {
      std::lock_guard lock(mutex_);
      running_job_ = false;
    }
    idle_.notify_all();
  }
}

}  // namespace gpu
