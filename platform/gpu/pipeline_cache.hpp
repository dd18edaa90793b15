#pragma once
// Keeping compiled pipelines between runs, and compiling them off the frame.
//   The pipeline cache file holds the renderer's SPIR-V (ShaderCache::serialize) and the driver's
//   pipeline cache data, behind a magic and a version; read_pipeline_cache_file() refuses a file that
//   is not whole (the caller starts empty and says why), write_pipeline_cache_file() replaces the file
//   atomically. The driver checks its own data against the device.
//   CompileQueue runs jobs on one worker thread in the order given; wait_idle() returns once every
//   job given so far has run. Its destructor drops the jobs not yet started and joins the thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gpu {

struct PipelineCacheFile {
  std::vector<std::uint8_t> driver;   // vkGetPipelineCacheData's output
  std::vector<std::uint8_t> shaders;  // ShaderCache::serialize's output
};

// None when there is no file; an error text when there is one that cannot be used.
std::expected<std::optional<PipelineCacheFile>, std::string> read_pipeline_cache_file(
    const std::filesystem::path& path);
std::expected<void, std::string> write_pipeline_cache_file(const std::filesystem::path& path,
                                                           const PipelineCacheFile& file);

class CompileQueue {
 public:
  CompileQueue();
  ~CompileQueue();
  CompileQueue(const CompileQueue&) = delete;
  CompileQueue& operator=(const CompileQueue&) = delete;
  void push(std::function<void()> job);
  void wait_idle();

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> jobs_;
  bool running_job_ = false, stop_ = false;
  std::thread thread_;
};

}  // namespace gpu
