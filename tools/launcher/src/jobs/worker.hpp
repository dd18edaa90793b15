// Background jobs of the launcher. The window starts one job at a time with start_job_worker, which
// runs it on a thread of its own (never joined) and hands back a JobHandle: the receiving end of a
// channel of at most 128 messages, the cancel request and the done flag. The job reports through its
// JobContext: log lines and progress never wait (a log line that finds the channel full is counted
// and reported once at the end), while the final Finished message waits for room and is always last.
// An exception escaping a job operation ends the job with the unexpected-failure text.
//
// The job operations themselves are handed in as a JobOperations table, one entry per kind of job;
// an entry that is missing ends its job as an unexpected failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assets/setup_status.hpp"
#include "error.hpp"
#include "jobs/channel.hpp"

namespace launcher::jobs {

namespace fs = std::filesystem;

inline constexpr std::size_t kChannelCapacity = 128;
// Log texts are cut to this many Unicode scalar values.
inline constexpr std::size_t kLogTextLimit = 4096;
inline constexpr std::string_view kCancelledText = "Cancelled; the existing installation was preserved";
// The imports' text when the chosen folder holds no installation of the sequel.
inline constexpr std::string_view kNoV2aInstallText =
    "Choose your Vhorak II: Ascendant install folder. A Sablegate install has .build.info and Data/indices; a "
    "Steam install has Data/.build.config.";
inline constexpr std::string_view kUnexpectedFailureText =
    "Asset worker failed unexpectedly; the existing installation was preserved";

// The requests, one per kind of job.
struct RefreshStatus {
  std::optional<fs::path> game;
  std::optional<fs::path> data_dir;
  std::optional<fs::path> hd_dir;
  std::optional<fs::path> cache_dir;
  std::optional<fs::path> sound_dir;
};
struct InstallHdPack {
  fs::path source;  // a folder or a ZIP archive
  fs::path destination;
  bool add_on = false;
};
struct InstallHdReference {
  fs::path reference;
  fs::path destination;
};
struct ArtImportRequest {
  fs::path game_dir;    // the sequel's installation
  fs::path cache_root;  // the conversion cache
  fs::path tools_dir;   // the importer tools
  fs::path log_path;    // the converter log
};
struct ImportV2aArt {
  ArtImportRequest request;
};
struct SoundImportRequest {
  fs::path executable;
  fs::path game_dir;
  fs::path sound_library;
  std::optional<fs::path> data_dir;  // with the classic runtime
  std::optional<fs::path> stamp_path;
  bool classic_runtime = false;
  // The 3D host's assets folder, whose txtdata/sound holds the sound maps (passed as --host-assets-dir);
  // none lets the host take its own.
  std::optional<fs::path> assets_dir;
};
struct ImportV2aSounds {
  SoundImportRequest request;
};
struct ClearImportedAssets {
  fs::path models_dir;
  fs::path sounds_dir;
  std::vector<fs::path> protected_dirs;
};
using AssetJob =
    std::variant<RefreshStatus, InstallHdPack, InstallHdReference, ImportV2aArt, ImportV2aSounds, ClearImportedAssets>;

// The successful results.
struct Status {
  assets::SetupCheck report;
};
struct HdInstalled {
  fs::path folder;
};
struct ArtImported {
  fs::path folder;
  bool unchanged = false;  // everything was imported already; nothing was converted
};
struct SoundsImported {
  fs::path folder;
  bool unchanged = false;
};
struct Cleared {
  std::vector<fs::path> removed;  // in removal order
};
using JobOutcome = std::variant<Status, HdInstalled, ArtImported, SoundsImported, Cleared>;

// What a job tells the window.
struct Log {
  std::string text;
};
struct Progress {
  std::string label;  // replaces the status text
  std::uint64_t done = 0;
  std::optional<std::uint64_t> total;  // none: the label alone, without a fraction
};
struct Finished {
  Result<JobOutcome> result;
};
using WorkerMessage = std::variant<Log, Progress, Finished>;

// What every job operation receives.
struct JobContext {
  JobContext(Sender<WorkerMessage> sender, std::stop_source cancel_request,
             std::shared_ptr<std::atomic<bool>> done_flag)
      : messages(std::move(sender)), cancel(std::move(cancel_request)), done(std::move(done_flag)) {}

  Sender<WorkerMessage> messages;
  std::stop_source cancel;                  // the same request as the handle's
  std::atomic<std::uint64_t> omitted{0};    // log lines that found the channel full
  std::shared_ptr<std::atomic<bool>> done;  // set just before Finished is sent

  bool cancelled() const { return cancel.stop_requested(); }
};

// The window's hold on a running job.
struct JobHandle {
  Receiver<WorkerMessage> messages;
  std::stop_source cancel;
  std::shared_ptr<const std::atomic<bool>> done;

  // Asks the job to stop; the request is never taken back.
  void request_cancel() { cancel.request_stop(); }
  bool cancelling() const { return cancel.stop_requested(); }
  bool is_done() const { return done->load(); }
};

struct JobOperations {
  std::function<assets::SetupCheck(const RefreshStatus&, JobContext&)> converted_cache_status;
  std::function<Result<HdInstalled>(const InstallHdPack&, JobContext&)> install_hd_pack;
  std::function<Result<HdInstalled>(const InstallHdReference&, JobContext&)> install_hd_reference;
  std::function<Result<ArtImported>(const ArtImportRequest&, JobContext&)> import_v2a_art;
  std::function<Result<SoundsImported>(const SoundImportRequest&, JobContext&)> import_v2a_sounds;
  std::function<Result<Cleared>(const ClearImportedAssets&, JobContext&)> clear_imported_assets;
};

// Starts the job on a new worker thread and returns at once. Fails only when the system refuses the
// thread.
Result<JobHandle> start_job_worker(AssetJob job, JobOperations operations);

// Runs the job on the calling thread and ends with Finished; the worker's body.
void run_job(const AssetJob& job, const JobOperations& operations, JobContext& context);

// Queues a log line without waiting: the text cut to kLogTextLimit scalar values, or, when the
// channel is full or the window has gone, counted in `omitted`.
void send_log(JobContext& context, std::string_view text);
// Queues progress without waiting; dropped silently when the channel is full or closed.
void send_progress(JobContext& context, std::string label, std::uint64_t done, std::optional<std::uint64_t> total);

}  // namespace launcher::jobs
