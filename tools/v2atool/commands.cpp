/*
 * Turns the argument list into one command and an exit code, and carries out the archive commands.
 * tool_main answers version, help and gr2flat first, since these need no storage, then opens the
 * storage for list, extract and batch. Batch names pass through batch_output_name and
 * is_contained_path before extract_into_folder, which opens the target folder and hands the stored
 * file to copy_out. Both extraction routes end in copy_out and share one static copy buffer, so
 * two extractions must not run at the same time.
 */
#include "v2atool/commands.hpp"

#include <fcntl.h>
#include <fmt/format.h>

#include <array>
#include <cstdlib>

#include "files/atomic_write.hpp"
#include "files/beneath.hpp"
#include "files/utf8.hpp"
#include "v2atool/files.hpp"
#include "v2atool/granny_flatten.hpp"

namespace v2atool {
namespace {

// The one copy buffer of every extraction.
std::array<std::uint8_t, 65536> copy_buffer;

// The output folder opened last in a batch, kept for the next names in the same folder: a batch lists
// many files of one folder one after the other.
struct OpenFolder {
  // Relative to the output folder; empty for the output folder itself.
  std::string name;
  files::Descriptor folder;
};

bool extract_into_folder(const casc::Storage& storage, std::string_view name, const std::string& out_dir,
                         std::string_view relative, files::AtomicBatch* batch, OpenFolder* last);

// The files of a batch are flushed together (files::AtomicBatch): one flush for many files, each renamed
// into place only once its bytes are on disk.
int run_batch(const casc::Storage& storage, const std::string& out_dir, const ToolIo& io) {
  int extracted = 0, failed = 0;
  files::AtomicBatch batch;
  OpenFolder last;
  // A staged file was already counted as extracted, so a failure at commit moves it to the other
  // count: 5 and 0 with one failure become 4 and 1.
  auto report = [&](const std::vector<files::AtomicBatch::Failure>& failures) {
    for (const files::AtomicBatch::Failure& f : failures) {
      fmt::print(io.err, "missing: {}\n", f.label);
      --extracted;
      ++failed;
    }
  };
  // getline allocates this buffer, grows it as needed and reuses it for each line, so it is freed
  // once, after the loop.
  char* line = nullptr;
  std::size_t capacity = 0;
  ssize_t length;
  while ((length = ::getline(&line, &capacity, io.in)) >= 0) {
    // Built from the length, so a zero byte stays part of the name. Only the newline is cut, and
    // the last line may lack one.
    std::string name(line, static_cast<std::size_t>(length));
    if (!name.empty() && name.back() == '\n') name.pop_back();
    if (name.empty()) continue;
    // Converted before it is checked, so that backslashes already count as separators: "a:..\b"
    // becomes "../b" and is refused.
    const std::string relative = batch_output_name(name);
    const bool ok = files::is_valid_utf8(name) && is_contained_path(relative) &&
                    extract_into_folder(storage, name, out_dir, relative, &batch, &last);
    if (ok) {
      ++extracted;
    } else {
      fmt::print(io.err, "missing: {}\n", name);
      ++failed;
    }
  }
  std::free(line);
  // Must come before the totals are printed, since the commit can still turn staged files into
  // failures.
  report(batch.commit());
  fmt::print(io.err, "extracted {}, failed {}\n", extracted, failed);
  return failed != 0 ? 3 : 0;
}

void run_list(const casc::Storage& storage, std::string_view filter, const ToolIo& io) {
  for (const casc::FileEntry& entry : storage.files()) {
    // An empty filter is found in every name, so a plain list filters nothing out here.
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
  // Only the first colon splits: "a:b\c:d" gives "b/c:d". Without a colon the whole name is kept.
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
  // The bound includes size() itself: after the slash in "a/" start equals the size, and one last
  // empty part is looked at.
  while (start <= relative.size()) {
    const auto slash = relative.find('/', start);
    const std::string_view part =
        relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Whole parts are compared, so "a/../b" is refused while "a..b" passes.
    if (part == "..") return false;
    if (first && part.size() >= 2 && part.back() == ':') return false;  // a drive such as "C:"
    first = false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

namespace {

// Copies the stored file into `out` and commits it, or stages it in the batch; a damaged file leaves no
// partial copy behind.
bool copy_out(casc::File& file, files::AtomicFile& out, files::AtomicBatch* batch = nullptr,
              std::string_view label = {}) {
  if (!out.open()) return false;
  out.expect_size(file.size());
  while (true) {
    auto got = file.read(copy_buffer);
    if (!got) return false;
    if (*got == 0) break;
    if (!out.write(std::span(copy_buffer.data(), *got))) return false;
  }
  if (batch != nullptr) return batch->stage(out, std::string(label)).has_value();
  return out.commit().has_value();
}

}  // namespace

bool extract_file(const casc::Storage& storage, std::string_view name, const std::string& output_path) {
  // Opened before any folder is created, so a name that cannot be opened leaves no new folders.
  auto file = storage.open_file(name);
  if (!file) return false;
  if (!create_parent_dirs(output_path)) return false;
  files::AtomicFile out(output_path);
  return copy_out(*file, out);
}

namespace {

bool extract_into_folder(const casc::Storage& storage, std::string_view name, const std::string& out_dir,
                         std::string_view relative, files::AtomicBatch* batch, OpenFolder* last) {
  auto file = storage.open_file(name);
  if (!file) return false;
  const auto slash = relative.rfind('/');
  const std::string_view folder_name = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  const std::string_view file_name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  // "a/" and "a/." pass is_contained_path but name no file, so they are refused here, before a
  // folder is created.
  if (file_name.empty() || file_name == "." || file_name == ".." || files::has_control_character(relative))
    return false;
  files::Descriptor folder;
  // The descriptor is tested as well as the name: at the start the kept name is empty and would
  // match a file placed directly in the output folder.
  if (last != nullptr && last->folder && last->name == folder_name) {
    // A second descriptor of the folder opened beneath the output folder for the last name.
    folder = files::Descriptor(::fcntl(last->folder.get(), F_DUPFD_CLOEXEC, 0));
  }
  if (!folder) {
    auto opened = files::open_folder_beneath(out_dir, folder_name, /*create=*/true);
    if (!opened) return false;
    folder = std::move(*opened);
    // The AtomicFile below takes over `folder`, so the kept entry needs a duplicate of its own.
    if (last != nullptr)
      *last = {std::string(folder_name), files::Descriptor(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0))};
  }
  files::AtomicFile out(std::move(folder), std::string(file_name));
  return copy_out(*file, out, batch, name);
}

}  // namespace

bool extract_beneath(const casc::Storage& storage, std::string_view name, const std::string& out_dir,
                     std::string_view relative, files::AtomicBatch* batch) {
  return extract_into_folder(storage, name, out_dir, relative, batch, nullptr);
}

int tool_main(const std::vector<std::string>& args, const ToolIo& io) {
  for (const std::string& arg : args) {
    if (!files::is_valid_utf8(arg)) return 2;
  }
  // Counts the arguments after the program name, so arg(i) needs i <= n.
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
  // The first argument is not looked at here; the usage line shows "-" in its place.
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
  // With too few arguments, extract and batch fall through to "bad command" and code 64.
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
