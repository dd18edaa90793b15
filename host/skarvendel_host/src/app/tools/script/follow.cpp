#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>

#include "app/frame/manifest/text_file.hpp"
#include "app/tools/script/runner_internal.hpp"
#include "files/utf8.hpp"
#include "app/frame/log.hpp"

namespace skarvendel_host::app::script {

namespace {

// How many bytes at the end of `bytes` begin a UTF-8 character whose rest has not been read yet.
std::size_t incomplete_tail(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto b = static_cast<unsigned char>(bytes[n - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

// Appended steps never become due before the steps already queued, and count from a wait still ahead.
void place(ScriptRunner& runner, ScriptStep& step) {
  bool wait_ahead = false;
  for (std::size_t i = runner.cursor; i < runner.steps.size() && !wait_ahead; ++i)
    wait_ahead = is_wait(runner.steps[i].command);
  if (wait_ahead) return;
  step.time += runner.clock;
  if (runner.cursor < runner.steps.size()) {
    const float last = runner.steps.back().time;
    if (!std::isnan(last) && last > step.time) step.time = last;
  }
}

// At most kFollowReadStep bytes of the file from `offset`; none when it cannot be read (the next frame
// tries again from the same offset).
std::string read_appended(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t available) {
  std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(available, kFollowReadStep)), '\0');
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file || ::fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return {};
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
  if (std::ferror(file.get())) return {};
  return bytes;
}

void write_acks(const std::filesystem::path& script, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  const std::filesystem::path path = ack_path(script);
  std::FILE* file = std::fopen(path.c_str(), "ab");
  const auto warn = [&](int error) {
    module_logger(kModule)->warn("script: cannot write {}: {}", path.string(),
                                 std::error_code(error, std::generic_category()).message());
  };
  if (!file) {
    warn(errno);
    return;
  }
  for (const std::string& line : lines) {
    if (std::fwrite(line.data(), 1, line.size(), file) != line.size() || std::fputc('\n', file) == EOF) {
      warn(errno);
      break;
    }
  }
  if (std::fclose(file) != 0) warn(errno);
}

}  // namespace

ScriptFollow start_following(const std::filesystem::path& path) {
  ScriptFollow follow;
  follow.path = path;
  // What the file holds already was run from the start; a file that cannot be read counts as empty.
  const std::string bytes = manifest::read_text_file(path, manifest::kScriptCap).value_or(std::string());
  follow.offset = bytes.size();
  follow.line = static_cast<std::uint32_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  if (ec) std::ofstream create(path, std::ios::binary | std::ios::app);  // a failure here is ignored
  return follow;
}

void follow_script_frame(ScriptRunner& runner) {
  ScriptFollow& follow = *runner.follow;
  std::vector<std::string> out;
  while (!follow.acks.empty() && follow.acks.front().first < runner.cursor) {
    out.push_back(fmt::format("done {}", follow.acks.front().second));
    follow.acks.pop_front();
  }

  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(follow.path, ec);
  if (!ec && size > follow.offset) {
    const std::string bytes = read_appended(follow.path, follow.offset, size - follow.offset);
    // A character cut by the other side's write (or by the read step) waits for its remaining bytes.
    const std::string_view whole = std::string_view(bytes).substr(0, bytes.size() - incomplete_tail(bytes));
    follow.offset += whole.size();
    follow.pending += files::lossy_utf8(whole);
  }

  const auto reject = [&](std::string_view message) {
    module_logger(kModule)->error("script line {}: {}", follow.line, message);
    out.push_back(fmt::format("rejected {} {}", follow.line, message));
  };
  const std::string too_long = fmt::format("line longer than {} bytes", kFollowLineCap);
  for (;;) {
    const std::size_t lf = follow.pending.find('\n');
    if (follow.dropping) {
      // The rest of a rejected line, up to its line feed.
      follow.pending.erase(0, lf == std::string::npos ? std::string::npos : lf + 1);
      if (lf == std::string::npos) break;
      follow.dropping = false;
      continue;
    }
    if (lf == std::string::npos ? follow.pending.size() > kFollowLineCap : lf > kFollowLineCap) {
      ++follow.line;
      reject(too_long);
      follow.dropping = true;
      continue;
    }
    if (lf == std::string::npos) break;
    const std::string line(trim_space(std::string_view(follow.pending).substr(0, lf + 1)));
    follow.pending.erase(0, lf + 1);
    ++follow.line;
    auto parsed = parse_script(line);
    if (!parsed) {
      std::string message = parsed.error();
      if (const std::string prefix = "script line 1: "; message.starts_with(prefix)) message.erase(0, prefix.size());
      reject(message);
      continue;
    }
    if (parsed->empty()) continue;
    if (runner.observe && sends_input(parsed->front().command)) {
      reject(kObserveRefusal);
      continue;
    }
    ScriptStep step = std::move(parsed->front());
    place(runner, step);
    runner.steps.push_back(std::move(step));
    follow.acks.emplace_back(runner.steps.size() - 1, follow.line);
    out.push_back(fmt::format("accepted {} {}", follow.line, line));
  }
  write_acks(follow.path, out);
}

}  // namespace skarvendel_host::app::script
