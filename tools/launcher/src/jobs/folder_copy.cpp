/*
 * Plans a folder copy completely before the first byte is written, then carries the plan out. Two
 * scanners build the plan: plan_folder_copy walks with an explicit stack and refuses links, while
 * plan_reference recurses and resolves them. Both share the entry and byte limits and the
 * case-folded keys that expose colliding names, and both return files sorted by relative path.
 * copy_planned_files then compares each source with its planned size and streams it through
 * copy_into_target, which holds it to that size. Cancellation is polled between entries, files and
 * blocks.
 */
#include "jobs/folder_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "assets/path_rules.hpp"
#include "files/utf8.hpp"
#include "folders.hpp"

namespace launcher::jobs {
namespace {

namespace fs = std::filesystem;

// Lower case of the scripts whose names users meet in packs: Latin, Greek, Cyrillic, Armenian.
char32_t lower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  // Capitals and small letters alternate in this block, and the parity flips in two stretches:
  // 0x100 becomes 0x101, but 0x139 becomes 0x13A. The excluded code points do not belong to such a
  // neighbouring pair.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x178) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  // The small form of this letter lies back in Latin-1, outside the pairing above.
  if (c == 0x178) return 0xFF;
  // 0x3A2 is an unassigned gap in the Greek capitals.
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  // These capitals lie before the basic Cyrillic alphabet and their small forms after it, hence
  // the larger step: 0x401 becomes 0x451.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x531 && c <= 0x556) return c + 48;
  return c;
}

// Running sums for one whole scan, not for one folder. The keys are built from full relative
// paths, so equal names in different folders do not collide.
struct Totals {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  std::set<std::string> keys;
};

// State shared by every level of the recursion. The staging path must already be resolved, and
// walking holds just the folders on the current path from the root, not all those visited. The
// cancelled pointer borrows the caller's function for the length of the scan.
struct ReferenceScan {
  fs::path staging;
  std::set<fs::path> walking;
  Totals totals;
  CopyPlan plan;
  const std::function<bool()>* cancelled = nullptr;
};

Result<void> plan_reference(ReferenceScan& scan, const fs::path& folder, const fs::path& prefix, std::size_t depth) {
  if ((*scan.cancelled)()) return fail(std::string(kCancelledText));
  // The root is depth 0, so 64 levels below it are accepted and the 65th is refused.
  if (depth > kReferenceDepthLimit) return fail("Existing HD reference exceeds 64 directory levels");
  std::error_code ec;
  // Resolving links gives each folder one spelling, which both the staging test and the cycle test
  // depend on.
  const fs::path resolved = fs::canonical(folder, ec);
  if (ec) return fail(fmt::format("Cannot resolve HD reference {}: {}", folder.string(), os_error_text(ec)));
  if (path_within(resolved, scan.staging)) return fail("Existing HD reference points into its own installation stage");
  // A folder that is already open further up means a link leads back to an ancestor. Two sibling
  // links to one folder are allowed, since the first has been erased again by the time the second
  // is entered, and its files are then planned under both names.
  if (!scan.walking.insert(resolved).second) {
    return fail(fmt::format("Directory link cycle in existing HD reference: {}", folder.string()));
  }
  auto names = folder_entry_names(resolved);
  if (!names) return std::unexpected(names.error());
  for (const std::string& name : *names) {
    if ((*scan.cancelled)()) return fail(std::string(kCancelledText));
    if (++scan.totals.entries > kScanEntryLimit) return fail("Existing HD reference contains too many entries");
    const fs::path relative = prefix / name;
    // The rules apply to the name inside the reference, which becomes the name of the copy, and
    // not to the place a link points to.
    if (auto checked = assets::check_portable_asset_path(relative.string()); !checked) {
      return std::unexpected(checked.error());
    }
    if (!scan.totals.keys.insert(case_folded_key(relative)).second) {
      return fail("Existing HD reference has filenames that collide on a case-insensitive filesystem");
    }
    const fs::path entry = resolved / name;
    // Entries are resolved one by one because a link to a file can also lead into staging. A
    // dangling link fails here and ends the scan.
    const fs::path target = fs::canonical(entry, ec);
    if (ec) return fail(fmt::format("Cannot resolve existing HD reference {}: {}", entry.string(), os_error_text(ec)));
    if (path_within(target, scan.staging)) return fail("Existing HD reference points into its own installation stage");
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) return fail(os_error_text(errno));
    if (S_ISDIR(info.st_mode)) {
      // The resolved folder is walked, but the prefix keeps the link's own name, so the copy
      // mirrors the tree as seen through the links.
      if (auto deeper = plan_reference(scan, target, relative, depth + 1); !deeper) return deeper;
      continue;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // An unsigned sum that wraps ends up smaller than before, so this must be tested before the
    // addition is stored; after a wrap the limit test could pass.
    if (scan.totals.bytes + size < scan.totals.bytes) return fail("HD reference size overflow");
    scan.totals.bytes += size;
    if (scan.totals.bytes > kScanByteLimit) return fail("Existing HD reference exceeds the 256 GiB limit");
    // The source is the resolved path. copy_planned_files uses lstat and O_NOFOLLOW and would
    // refuse the link itself.
    scan.plan.push_back({target, relative, size});
  }
  // Leaving the folder takes it off the current path. The error returns skip this, which does no
  // harm because an error ends the whole scan.
  scan.walking.erase(resolved);
  return {};
}

// Closes a descriptor when it goes.
struct Descriptor {
  // Copying is disabled because two owners would close the same number twice, possibly hitting a
  // descriptor opened in between.
  int fd;
  explicit Descriptor(int descriptor) : fd(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Directory listings and the stack walk have no useful order; sorting makes the plan for a given
// tree the same each time.
void sort_plan(CopyPlan& plan) {
  std::sort(plan.begin(), plan.end(),
            [](const PlannedFile& a, const PlannedFile& b) { return a.relative < b.relative; });
}

}  // namespace

// The text is valid UTF-8 after lossy_utf8, so the lead byte alone gives the length of a sequence.
// The mask keeps its payload bits, 0x1F for two bytes, and each following byte adds six. For 0xC3
// 0x84 that is 3, then 0xC4, which lower turns into 0xE4. Path separators pass through unchanged.
std::string case_folded_key(const fs::path& relative) {
  const std::string text = files::lossy_utf8(relative.native());
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto b = static_cast<unsigned char>(text[at]);
    const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (int i = 1; i < length && at + i < text.size(); ++i) {
      c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    at += length;
    files::append_utf8(out, lower(c));
  }
  return out;
}

// Folders wait on a stack instead of being recursed into, so deep trees do not use up the call
// stack. The plan lists files only, which means that empty folders are checked but not recreated.
Result<CopyPlan> plan_folder_copy(const fs::path& root, const std::function<bool()>& cancelled) {
  std::vector<fs::path> stack{root};
  Totals totals;
  CopyPlan plan;
  while (!stack.empty()) {
    const fs::path folder = stack.back();
    stack.pop_back();
    if (cancelled()) return fail(std::string(kCancelledText));
    struct stat info {};
    // lstat does not follow links, so a root that is itself a link is refused. For the other
    // folders this repeats the test made when they were pushed, as they may have been replaced
    // while waiting.
    if (::lstat(folder.c_str(), &info) != 0) return fail(os_error_text(errno));
    if (!S_ISDIR(info.st_mode))
      return fail(fmt::format("Folder contains a link or special entry: {}", folder.string()));
    auto names = folder_entry_names(folder);
    if (!names) return std::unexpected(names.error());
    for (const std::string& name : *names) {
      if (cancelled()) return fail(std::string(kCancelledText));
      if (++totals.entries > kScanEntryLimit) return fail("Asset folder contains too many entries");
      const fs::path entry = folder / name;
      if (::lstat(entry.c_str(), &info) != 0) return fail(os_error_text(errno));
      if (S_ISLNK(info.st_mode)) return fail(fmt::format("Symlinks are not imported: {}", entry.string()));
      const fs::path relative = entry.lexically_relative(root);
      if (auto checked = assets::check_portable_asset_path(relative.string()); !checked) {
        return std::unexpected(checked.error());
      }
      // Folders enter their keys as well, so "Textures/a" and "textures/b" already collide at the
      // folder names.
      if (!totals.keys.insert(case_folded_key(relative)).second) {
        return fail("Folder has filenames that collide on a case-insensitive filesystem");
      }
      if (S_ISDIR(info.st_mode)) {
        stack.push_back(entry);
      } else if (S_ISREG(info.st_mode)) {
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (totals.bytes + size < totals.bytes) return fail("Asset size overflow");
        totals.bytes += size;
        if (totals.bytes > kScanByteLimit) return fail("Asset import exceeds the 256 GiB limit");
        plan.push_back({entry, relative, size});
      } else {
        return fail(fmt::format("Special files are not imported: {}", entry.string()));
      }
    }
  }
  sort_plan(plan);
  return plan;
}

// weakly_canonical accepts a staging folder whose last parts do not exist yet, and yields the
// resolved form that the scan compares against.
Result<CopyPlan> plan_hd_reference_copy(const fs::path& root, const fs::path& staging,
                                        const std::function<bool()>& cancelled) {
  std::error_code ec;
  const fs::path resolved_staging = fs::weakly_canonical(staging, ec);
  if (ec) return fail(os_error_text(ec));
  ReferenceScan scan{resolved_staging, {}, {}, {}, &cancelled};
  if (auto planned = plan_reference(scan, root, {}, 0); !planned) return std::unexpected(planned.error());
  sort_plan(scan.plan);
  // A member of a local is not moved implicitly on return; without std::move the whole plan would
  // be copied.
  return std::move(scan.plan);
}

// The block must not be empty, since a read of size 0 returns 0 and looks like the end of the
// input. An error part-way leaves the target partly written.
Result<void> copy_into_target(const ReadBlock& read, std::uint64_t declared, const fs::path& target,
                              std::vector<char>& block, CopyProgress& progress, JobContext& context, unsigned mode) {
  if (context.cancelled()) return fail(std::string(kCancelledText));
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(os_error_text(ec));
  struct stat info {};
  // A failing lstat normally means that nothing is there yet, and any other obstacle shows up in
  // open. An existing regular file is accepted and overwritten.
  if (::lstat(target.c_str(), &info) == 0 && (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode))) {
    return fail(fmt::format("Unsafe staging collision: {}", target.string()));
  }
  // O_NOFOLLOW makes the open fail if a link has taken the target's place since the check above.
  // The mode takes effect only when the file is created.
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (out < 0) return fail(os_error_text(errno));
  const Descriptor out_closer{out};
  std::uint64_t read_total = 0;
  progress.last = std::chrono::steady_clock::now();
  for (;;) {
    if (context.cancelled()) return fail(std::string(kCancelledText));
    auto got = read(block.data(), block.size());
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    read_total += *got;
    // Tested before the write, so the target never receives more than the declared bytes.
    if (read_total > declared) return fail("Input changed size or archive exceeded its declared length");
    // write may accept only part of a block: if 100000 of 131072 bytes go out, the next pass sends
    // the remaining 31072. An interrupted call is repeated from the same position.
    for (std::size_t done = 0; done < *got;) {
      const ssize_t wrote = ::write(out, block.data() + done, *got - done);
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return fail(os_error_text(errno));
      }
      done += static_cast<std::size_t>(wrote);
    }
    progress.done += *got;
    const auto now = std::chrono::steady_clock::now();
    if (now - progress.last >= std::chrono::milliseconds(80)) {
      send_progress(context, std::string(progress.label), progress.done, progress.total);
      progress.last = now;
    }
  }
  // The loop already refuses surplus bytes, so passing this test means an exact match. A declared
  // size of 0 gives an empty file.
  if (read_total < declared) return fail(fmt::format("Truncated input while copying {}", target.string()));
  return {};
}

Result<void> copy_planned_files(const CopyPlan& plan, const fs::path& destination, std::string_view label,
                                JobContext& context) {
  CopyProgress progress{label};
  for (const PlannedFile& file : plan) progress.total += file.size;
  std::error_code ec;
  // Done even for an empty plan, so a successful copy always leaves a destination folder.
  fs::create_directories(destination, ec);
  if (ec) return fail(os_error_text(ec));
  std::vector<char> block(kCopyBlock);
  for (const PlannedFile& file : plan) {
    if (context.cancelled()) return fail(std::string(kCancelledText));
    struct stat info {};
    // Time has passed since the scan, so type and size are compared with the plan again before the
    // file is opened.
    if (::lstat(file.source.c_str(), &info) != 0) return fail(os_error_text(errno));
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) != file.size) {
      return fail("Source changed during import");
    }
    const int in = ::open(file.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return fail(os_error_text(errno));
    const Descriptor in_closer{in};
    // The lambda holds the bare descriptor number, which stays valid only while in_closer lives,
    // that is, for this pass of the loop. Interrupted reads are retried here, so the copy loop
    // sees just data, the end or a real error.
    const ReadBlock read = [in](char* data, std::size_t size) -> Result<std::size_t> {
      for (;;) {
        const ssize_t got = ::read(in, data, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(os_error_text(errno));
      }
    };
    // The copy is readable by no one the source is not readable by; the launcher keeps it writable.
    const unsigned mode = (info.st_mode & 0644) | 0600;
    // A source mode of 0755 gives 0644, dropping the execute bits; 0444 also gives 0644, and 0600
    // stays 0600.
    if (auto copied = copy_into_target(read, file.size, destination / file.relative, block, progress, context, mode);
        !copied) {
      return copied;
    }
  }
  // The last blocks may fall inside the 80 ms pause, so this closing report brings the display to
  // the full total.
  send_progress(context, std::string(label), progress.done, progress.total);
  return {};
}

// The total is unknown until the scan ends, hence the empty value in the first report. A refused
// source returns before the destination is created or changed.
Result<void> copy_folder_checked(const fs::path& source, const fs::path& destination, std::string_view label,
                                 JobContext& context) {
  send_progress(context, fmt::format("Scanning {}", label), 0, std::nullopt);
  auto plan = plan_folder_copy(source, [&] { return context.cancelled(); });
  if (!plan) return std::unexpected(plan.error());
  return copy_planned_files(*plan, destination, label, context);
}

// Staging serves only as the region the reference must not lead into; the files go to the
// destination.
Result<void> copy_hd_reference(const fs::path& reference, const fs::path& staging, const fs::path& destination,
                               std::string_view label, JobContext& context) {
  send_progress(context, fmt::format("Scanning {}", label), 0, std::nullopt);
  auto plan = plan_hd_reference_copy(reference, staging, [&] { return context.cancelled(); });
  if (!plan) return std::unexpected(plan.error());
  return copy_planned_files(*plan, destination, label, context);
}

}  // namespace launcher::jobs
