/*
 * Installs an HD pack from a folder, a ZIP archive or a pack used in place by building the whole
 * result in a staging folder and publishing it from there. Both install functions gather the files
 * under "content" in the staging folder and hand over to inspect_and_publish, which inspects
 * before it publishes. A ZIP goes through two loops over its entries: check_archive writes nothing
 * and sums the declared sizes, and extract_entries writes only after that pass has succeeded.
 * Errors travel back as Result values, and one JobContext carries cancellation, progress and log
 * lines through the steps.
 */
#include "jobs/hd_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fmt/format.h>

#include <cerrno>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "assets/hd_pack.hpp"
#include "assets/path_rules.hpp"
#include "assets/setup_report.hpp"
#include "folders.hpp"
#include "jobs/folder_copy.hpp"
#include "jobs/managed_folders.hpp"

namespace launcher::jobs {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFileTypeNone = 0;
constexpr std::uint32_t kFileTypeFolder = 0x4000;
constexpr std::uint32_t kFileTypeRegular = 0x8000;

struct ArchiveCloser {
  // zip_discard closes the archive without writing anything back and returns no error, so it fits
  // a deleter, which could not report one.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

// Copies the text into a string, because the pointer from libzip belongs to the archive's error
// state and must not outlive it.
std::string reader_error(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

// Goes by the name alone, not by the attributes: "pack/" and "pack\" are folders, "pack" is a
// file.
bool is_folder_entry(std::string_view name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// The file type that the entry's external attributes give, by the system that made the entry.
std::uint32_t entry_file_type(std::uint8_t made_by, std::uint32_t attributes) {
  // Zero attributes say nothing about the type, so the entry counts as untyped and check_archive
  // lets it through.
  if (attributes == 0) return kFileTypeNone;
  // Unix keeps the file mode in the upper 16 bits, and 0xF000 selects its type. For example
  // 0x81A40000 gives 0x8000, a regular file, while a symlink's 0xA1FF0000 gives 0xA000, which
  // check_archive refuses.
  if (made_by == ZIP_OPSYS_UNIX) return (attributes >> 16) & 0xF000;
  if (made_by == ZIP_OPSYS_DOS) {
    // 0x10 is the DOS directory bit and is tested first, so a read-only folder is still a folder.
    if (attributes & 0x10) return kFileTypeFolder;
    return (attributes & 0x01) ? kFileTypeNone : kFileTypeRegular;
  }
  return kFileTypeNone;
}

// An opened entry. The reader belongs to the archive it came from, so a ZipEntry must be destroyed
// before that archive is closed; both loops keep it inside one iteration.
struct ZipEntry {
  std::string name;
  std::uint64_t size = 0;
  Entry reader;
};

// Opens the entry without a password and reads what the central directory says of it.
Result<ZipEntry> open_entry(zip_t* archive, zip_uint64_t index) {
  ZipEntry entry;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) return fail(reader_error(archive));
  // Opening is part of the check too: an entry that libzip cannot open makes check_archive fail
  // before extraction has written a file.
  entry.reader.reset(zip_fopen_index(archive, index, 0));
  if (!entry.reader) return fail(reader_error(archive));
  entry.name = stat.name ? stat.name : "";
  // When libzip does not know the size it counts as 0, both in the total and as the size given to
  // the copy.
  entry.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
  return entry;
}

// The path map of the first pass: a case-folded key to the path and whether it is a folder.
using PathMap = std::map<std::string, std::pair<fs::path, bool>>;

// Records the entry's path and every ancestor; two entries may share a path only as folders written
// the same way.
bool record_path(PathMap& paths, const fs::path& portable, bool folder) {
  // The path must be relative, since the loop ends at the empty parent; the parent of a root
  // folder is that root again. "a/b.txt" records "a/b.txt" with the entry's own flag and then "a"
  // as a folder.
  fs::path path = portable;
  for (bool flag = folder; !path.empty(); path = path.parent_path(), flag = true) {
    const auto [at, inserted] = paths.try_emplace(case_folded_key(path), path, flag);
    if (inserted) continue;
    const auto& [known, known_folder] = at->second;
    // After "a/b.txt", an entry "a/c.txt" meets "a" again as the same folder and passes. "A/c.txt"
    // has the same folded key but another spelling and fails, as does a file named "a" or a second
    // "a/b.txt".
    if (!(known_folder && flag && known == path)) return false;
  }
  return true;
}

// Returns the sum of the declared sizes, which extract_entries uses as the progress total. The
// first entry that breaks a rule ends the pass.
Result<std::uint64_t> check_archive(zip_t* archive, zip_int64_t count, JobContext& context) {
  PathMap paths;
  std::uint64_t total = 0;
  for (zip_int64_t index = 0; index < count; ++index) {
    if (context.cancelled()) return fail(std::string(kCancelledText));
    const auto at = static_cast<zip_uint64_t>(index);
    auto entry = open_entry(archive, at);
    if (!entry) return std::unexpected(entry.error());
    auto portable = assets::check_portable_asset_path(entry->name);
    if (!portable) return std::unexpected(portable.error());
    std::uint8_t made_by = 0;
    std::uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, at, 0, &made_by, &attributes) != 0) {
      return fail(reader_error(archive));
    }
    const std::uint32_t type = entry_file_type(made_by, attributes);
    // Whatever is neither untyped, regular nor a folder is refused here, such as symlinks, devices
    // and sockets from a Unix archive.
    if (type != kFileTypeNone && type != kFileTypeRegular && type != kFileTypeFolder) {
      return fail(fmt::format("Archive links/special entries are not supported: {}", entry->name));
    }
    if (!record_path(paths, *portable, is_folder_entry(entry->name))) {
      return fail(fmt::format("Duplicate portable ZIP path: {}", entry->name));
    }
    // Unsigned addition wraps around, so a sum smaller than the old total means overflow. Without
    // this test a huge declared size could wrap to a small total and pass the limit below.
    if (total + entry->size < total) return fail("Archive size overflow");
    total += entry->size;
    if (total > kZipByteLimit) return fail("Archive exceeds the 256 GiB unpacked limit");
  }
  return total;
}

Result<void> extract_entries(zip_t* archive, zip_int64_t count, const fs::path& destination, std::uint64_t total,
                             JobContext& context) {
  // One buffer and one progress count serve the whole archive, so progress runs on from entry to
  // entry instead of starting again.
  std::vector<char> block(kCopyBlock);
  CopyProgress progress{"Extracting HD ZIP", 0, total};
  for (zip_int64_t index = 0; index < count; ++index) {
    if (context.cancelled()) return fail(std::string(kCancelledText));
    auto entry = open_entry(archive, static_cast<zip_uint64_t>(index));
    if (!entry) return std::unexpected(entry.error());
    // The target is built from the checked path, not from the raw entry name, so the check is
    // needed again in this pass.
    auto portable = assets::check_portable_asset_path(entry->name);
    if (!portable) return std::unexpected(portable.error());
    const fs::path target = destination / *portable;
    if (is_folder_entry(entry->name)) {
      // Folder entries are created explicitly, so that folders without files in them are kept.
      if (auto made = create_folders(target); !made) return made;
      continue;
    }
    // The lambda holds a plain pointer, which stays valid because `entry` owns the reader until
    // the end of this iteration, after the copy has returned.
    zip_file_t* reader = entry->reader.get();
    const ReadBlock read = [reader](char* data, std::size_t size) -> Result<std::size_t> {
      const zip_int64_t got = zip_fread(reader, data, size);
      // zip_fread returns a negative count on failure, and the cause is held by the entry's reader
      // rather than by the archive. A count of 0 is the end of the data.
      if (got < 0) return fail(zip_error_strerror(zip_file_get_error(reader)));
      return static_cast<std::size_t>(got);
    };
    if (auto copied = copy_into_target(read, entry->size, target, block, progress, context); !copied) return copied;
  }
  // An archive of folders alone never enters the copy, so this message is what reports its end.
  send_progress(context, "Extracting HD ZIP", progress.done, total);
  return {};
}

// The HD pack line of the setup status for `folder` alone.
assets::SetupStatus hd_pack_line(const fs::path& folder) {
  // The pack folder is the third argument; the other sources stay unset, and only the `hd` member
  // of the answer is used.
  return assets::converted_cache_status(std::nullopt, std::nullopt, folder, std::nullopt, std::nullopt).hd;
}

// The text with every mention of the staged copy's folder turned into the folder it was copied from, so
// that a refusal names the pack's own file.
std::string shown_from(std::string text, const fs::path& staged, const fs::path& shown) {
  const std::string from = staged.string(), to = shown.string();
  // The search goes on behind the inserted text, so a replacement that itself contains `from` is
  // not replaced again without end. An empty `from` would match everywhere, hence the guard.
  for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// `content` is the finished tree inside `staging`, and `shown` is the folder the user knows it by.
// A failed inspection returns before publish_installation is reached, so the destination is not
// touched by it.
Result<void> inspect_and_publish(StagingDir& staging, const fs::path& content, const fs::path& destination,
                                 JobContext& context, const fs::path& shown) {
  auto summary = assets::inspect_hd_pack(content, false);
  if (!summary) return fail(shown_from(summary.error().text, content, shown));
  send_log(context, *summary);
  return publish_installation(staging, content, destination, context);
}

}  // namespace

Result<void> extract_hd_zip(const fs::path& archive_path, const fs::path& destination, JobContext& context) {
  send_progress(context, "Checking ZIP entries", 0, std::nullopt);
  const int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  int code = 0;
  // The reader owns the descriptor once it has opened the archive.
  Archive archive(zip_fdopen(fd, ZIP_RDONLY, &code));
  // zip_fdopen leaves the descriptor with the caller when it fails, so it has to be closed on this
  // path alone.
  if (!archive) {
    ::close(fd);
    // There is no archive to ask for its error, so the code is turned into text through a
    // temporary zip_error_t. The text is copied before zip_error_fini releases it.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string text = fmt::format("Cannot open ZIP: {}", zip_error_strerror(&error));
    zip_error_fini(&error);
    return fail(text);
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return fail(fmt::format("Cannot open ZIP: {}", reader_error(archive.get())));
  // The cast is sound because a negative count has already returned.
  if (static_cast<std::uint64_t>(count) > kZipEntryLimit) return fail("Archive contains too many entries");
  auto total = check_archive(archive.get(), count, context);
  if (!total) return std::unexpected(total.error());
  return extract_entries(archive.get(), count, destination, *total, context);
}

// Cancellation is tested on both sides of the status lookup, so a cancel that comes in during the
// lookup is reported as such and not as an unusable reference.
Result<fs::path> check_existing_hd_reference(const fs::path& reference, JobContext& context) {
  if (context.cancelled()) return fail(std::string(kCancelledText));
  const assets::SetupStatus line = hd_pack_line(reference);
  if (context.cancelled()) return fail(std::string(kCancelledText));
  if (!line.ok) return fail(fmt::format("Existing HD reference is not usable: {}", line.message));
  if (!line.path) return fail("Existing HD reference has no asset root");
  return *line.path;
}

Result<HdInstalled> install_hd_pack(const InstallHdPack& request, JobContext& context) {
  if (context.cancelled()) return fail(std::string(kCancelledText));
  const fs::path& source = request.source;
  const fs::path& destination = request.destination;
  struct stat info {};
  // lstat looks at the source itself, not at what it points to; with stat the symlink test below
  // could not succeed.
  if (::lstat(source.c_str(), &info) != 0) return fail(os_error_text(errno));
  if (S_ISLNK(info.st_mode)) return fail("HD import source cannot be a symlink");
  const bool from_folder = S_ISDIR(info.st_mode);
  if (!from_folder && !S_ISREG(info.st_mode)) return fail("Choose an HD folder or ZIP archive");

  auto staging = create_staging_dir(destination);
  if (!staging) return std::unexpected(staging.error());
  const fs::path content = staging->path() / "content";
  // A staging folder inside the chosen folder would become part of its own copy. Both paths are
  // made canonical first, so that links or ".." cannot hide the nesting: source /packs with
  // staging below /packs/cache is refused.
  if (from_folder) {
    auto resolved_source = canonical_path(source);
    if (!resolved_source) return std::unexpected(resolved_source.error());
    auto resolved_staging = canonical_path(staging->path());
    if (!resolved_staging) return std::unexpected(resolved_staging.error());
    if (path_within(*resolved_staging, *resolved_source)) return fail("Managed cache cannot be inside the source pack");
  }

  std::error_code ec;
  // An add-on starts from a copy of the managed pack. If the destination does not exist there is
  // no base, and the add-on is installed by itself.
  if (request.add_on && fs::exists(destination, ec)) {
    auto base = check_existing_hd_reference(destination, context);
    if (!base) return std::unexpected(base.error());
    if (auto copied = copy_hd_reference(*base, staging->path(), content, "Copying existing HD base", context);
        !copied) {
      return std::unexpected(copied.error());
    }
  }

  // Where the pack's files are shown in a refusal: below the chosen folder's root, or below the archive's
  // path for the root inside it.
  fs::path shown;
  if (from_folder) {
    auto root = assets::find_hd_root(source, false);
    if (!root) return std::unexpected(root.error());
    shown = *root;
    if (auto copied = copy_folder_checked(*root, content, "Copying selected HD pack", context); !copied) {
      return std::unexpected(copied.error());
    }
  } else {
    // The archive is unpacked next to `content`, not into it, since the HD root may lie deeper in
    // the archive and `content` may already hold the add-on's base.
    const fs::path extracted = staging->path() / "extracted";
    if (::mkdir(extracted.c_str(), 0777) != 0) return fail(os_error_text(errno));
    if (auto unpacked = extract_hd_zip(source, extracted, context); !unpacked) return std::unexpected(unpacked.error());
    auto root = assets::find_hd_root(extracted, false);
    if (!root) return std::unexpected(root.error());
    // With the root at extracted/pack, `inside` is "pack" and a refusal names archive.zip/pack.
    // When the root is the extracted folder itself the relative path is ".", and the archive's own
    // path is shown.
    const fs::path inside = root->lexically_relative(extracted);
    shown = inside == "." ? source : source / inside;
    // An add-on has to be merged file by file, because `content` may already exist with the base
    // in it. A full pack can simply be renamed within the staging folder, which saves a second
    // copy.
    if (request.add_on) {
      if (auto merged = copy_folder_checked(*root, content, "Merging HD add-on", context); !merged) {
        return std::unexpected(merged.error());
      }
    } else if (const auto moved = rename_path(*root, content)) {
      return fail(os_error_text(moved));
    }
  }

  send_progress(context, "Validating HD installation", 0, std::nullopt);
  if (auto published = inspect_and_publish(*staging, content, destination, context, shown); !published) {
    return std::unexpected(published.error());
  }
  return HdInstalled{destination};
}

Result<HdInstalled> install_hd_reference(const InstallHdReference& request, JobContext& context) {
  // The reference is checked before staging is created, so an unusable one leaves nothing behind.
  // The root found here also serves as the folder named in a later refusal.
  auto root = check_existing_hd_reference(request.reference, context);
  if (!root) return std::unexpected(root.error());
  auto staging = create_staging_dir(request.destination);
  if (!staging) return std::unexpected(staging.error());
  const fs::path content = staging->path() / "content";
  if (auto copied = copy_hd_reference(*root, staging->path(), content, "Copying selected HD reference", context);
      !copied) {
    return std::unexpected(copied.error());
  }
  if (auto published = inspect_and_publish(*staging, content, request.destination, context, *root); !published) {
    return std::unexpected(published.error());
  }
  return HdInstalled{request.destination};
}

}  // namespace launcher::jobs
