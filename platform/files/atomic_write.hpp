#pragma once
// Files replaced whole: written beside the target under a process-unique temporary name, flushed to
// disk, renamed over the target, and the folder flushed after the rename where the system allows. The new
// file keeps the permission bits of the regular file it replaces.
// A failed or abandoned write leaves the old file as it was and removes the temporary file; one that a
// killed writer left is removed by the next write in its folder (remove_stale_temporaries). Long
// files start their write-back while they are written, so that the final flush waits little.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "files/beneath.hpp"

namespace files {

// Writes `bytes` as the new content of `target`. The error names the path and the system's reason.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                   std::span<const std::uint8_t> bytes);
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view text);
// The same for a copy kept of the file `source` (a file set aside, a backup): the new file has the permission
// bits of `source`, so that a private file's copy stays private; those of the file it replaces, or the
// default ones, when `source` is no regular file.
std::expected<void, std::string> write_copy_atomic(const std::filesystem::path& source,
                                                   const std::filesystem::path& target, std::string_view text);

// The same, for output produced piece by piece. `commit` flushes, renames and reports; destroying an
// uncommitted file removes its temporary file. The folder form writes the file `name` inside an open
// folder (see beneath.hpp), so that the write stays in that folder whatever happens to its path.
class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path target);
  AtomicFile(Descriptor folder, std::string name);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Before `open`: the new file gets exactly these permission bits instead of those of the file it replaces.
  void set_permissions(std::uint32_t mode) { permissions_ = mode & 07777; }
  std::expected<void, std::string> open();
  // Tells the file system, after `open`, how many bytes are coming, so that it reserves their room
  // ahead of the writes. Only a hint: the committed file holds exactly what was written, fewer or more,
  // and room is reserved at most `reserve_window` bytes ahead, so a wrong size holds little disk space.
  void expect_size(std::uint64_t size);
  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
  std::expected<void, std::string> commit();

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temporary() const { return temporary_; }

 private:
  friend class AtomicBatch;
  int at() const;  // the folder that names are relative to
  void reserve_ahead();

  Descriptor folder_;  // none: target_ and temporary_ are paths
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  std::string failure_;
  std::uint64_t written_ = 0;
  std::uint64_t started_ = 0;   // bytes whose write-back has been started
  std::uint64_t expected_ = 0;  // the size hint; 0 once reserving has stopped
  std::uint64_t reserved_ = 0;  // room asked for so far, from the start of the file
  std::optional<std::uint32_t> permissions_;
  // Finished bytes are handed to write-back in steps of this size while the file is written, so that
  // the flush in commit waits for little more than the last step.
  static constexpr std::uint64_t write_back_step = 4u << 20;
  static constexpr std::uint64_t reserve_window = 64u << 20;
};

// Many files written as one batch, durable with one flush for the batch instead of one per file: each
// file is written whole and staged (kept under its temporary name, not yet flushed); `commit` flushes
// every staged file at once, then renames each over its target, then flushes the folders. A file is
// therefore never renamed before its bytes are on disk, as with AtomicFile::commit. A batch holds at most
// `kMaxStaged` files (their folders stay open): `stage` commits the staged ones first when it is full.
// Staged files start their write-back in groups of about `write_back_group` bytes, one file after the
// other, and are closed then: the disk is woken once a group instead of once a file, and it still stores
// the batch while the next files are written, so that the flush waits for little more than the last
// group. Destroying a batch with staged files removes their temporary files.
class AtomicBatch {
 public:
  static constexpr std::size_t kMaxStaged = 256;
  struct Failure {
    std::string label;
    std::string reason;
  };

  AtomicBatch() = default;
  ~AtomicBatch();
  AtomicBatch(const AtomicBatch&) = delete;
  AtomicBatch& operator=(const AtomicBatch&) = delete;

  // Stages the written file under `label` (what failures are reported by); on failure nothing is staged
  // and the temporary file is gone. A file whose closing fails later is one of the commit's failures.
  std::expected<void, std::string> stage(AtomicFile& file, std::string label);
  // Flushes, renames and flushes the folders of the staged files; the ones that failed, in staging order.
  // Failures of an earlier commit that a full batch made inside `stage` come first.
  std::vector<Failure> commit();
  std::size_t staged() const { return staged_.size(); }

 private:
  struct Staged {
    Descriptor folder;  // none: the paths are used as they are
    std::filesystem::path temporary;
    std::filesystem::path target;
    std::string label;
    Descriptor file;               // open until its write-back has started
    std::uint64_t start_from = 0;  // bytes before this already handed to write-back
    std::uint64_t written = 0;     // its size
    std::string failure;           // why closing it failed
  };
  static constexpr std::uint64_t write_back_group = 2u << 20;
  static constexpr std::size_t kMaxOpen = 32;  // staged files held open at most, whatever their size
  void start_write_back();
  void commit_staged();
  std::vector<Staged> staged_;
  std::size_t first_open_ = 0;  // staged_[first_open_..] are still open
  std::uint64_t open_bytes_ = 0;
  std::vector<Failure> failures_;
};

// The temporary name used beside `target`: the file name (its first kTemporaryNameKept bytes when it is
// longer, cut at a character boundary), the process id and a counter, so targets that differ only in
// extension, and two processes, never share one, and the name stays short whatever the final name.
inline constexpr std::size_t kTemporaryNameKept = 200;
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// True for a file name of this naming ("NAME.PID-COUNTER.tmp").
bool is_temporary_name(std::string_view file_name);

// Whether no process of this id runs: a live one, also another user's, counts as running.
bool process_is_gone(long pid);

// Removes from the open folder the temporary files of this naming ("NAME.PID-COUNTER.tmp") whose process
// is gone: what writers killed mid-write left behind. Each folder is looked through once per process;
// AtomicFile::open calls it for the folder it writes in.
void remove_stale_temporaries(int folder);

// Removes from the open folder every file whose name `chosen` accepts (the names are read first, then
// removed; a folder is never removed).
void remove_files_named(int folder, const std::function<bool(std::string_view)>& chosen);

// Flushes the folder entry of `folder` (after a rename); a system without the call succeeds.
void sync_folder(const std::filesystem::path& folder);

// Renames `temporary`, a complete file that another program wrote and flushed beside `target`, over the
// target and flushes the folder; the system's error when the rename fails.
std::error_code replace_file(const std::filesystem::path& temporary, const std::filesystem::path& target);

}  // namespace files
