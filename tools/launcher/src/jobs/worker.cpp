/*
 * Runs one asset job on a detached thread and reports through a bounded channel. start_job_worker
 * builds the channel, the cancel request and the done flag, shares them between the handle and the
 * job's context, and starts run_job, which picks the operation by the request's type and sends its
 * result last.
 */
#include "jobs/worker.hpp"

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "text/text.hpp"
#include "overloaded.hpp"

namespace launcher::jobs {
namespace {

// Calls the table's operation for the request; a missing entry throws and so fails as unexpected.
template <class Operation, class Request>
auto call(const Operation& operation, const Request& request, JobContext& context) {
  if (!operation) throw std::bad_function_call();
  return operation(request, context);
}

// Turns an operation's own result type into the common JobOutcome, passing an error on unchanged.
template <class Outcome>
Result<JobOutcome> widen(Result<Outcome> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return JobOutcome(std::move(*result));
}

Result<JobOutcome> dispatch(const AssetJob& job, const JobOperations& ops, JobContext& context) {
  return std::visit(
      Overloaded{
          [&](const RefreshStatus& r) -> Result<JobOutcome> {
            // A job cancelled before it began ends here without starting the status check.
            if (context.cancelled()) return fail(std::string(kCancelledText));
            return Status{call(ops.converted_cache_status, r, context)};
          },
          [&](const InstallHdPack& r) { return widen(call(ops.install_hd_pack, r, context)); },
          [&](const InstallHdReference& r) { return widen(call(ops.install_hd_reference, r, context)); },
          [&](const ImportV2aArt& r) { return widen(call(ops.import_v2a_art, r.request, context)); },
          [&](const ImportV2aSounds& r) { return widen(call(ops.import_v2a_sounds, r.request, context)); },
          [&](const ClearImportedAssets& r) -> Result<JobOutcome> {
            send_progress(context, "Clearing imported V2A assets", 0, std::nullopt);
            auto cleared = call(ops.clear_imported_assets, r, context);
            if (!cleared) return std::unexpected(std::move(cleared.error()));
            // The removed paths are logged before the outcome is moved into the result.
            for (const fs::path& path : cleared->removed) send_log(context, fmt::format("Removed {}", path.string()));
            return JobOutcome(std::move(*cleared));
          },
      },
      job);
}

}  // namespace

void send_log(JobContext& context, std::string_view text) {
  if (!context.messages.try_send(Log{std::string(text::first_scalars(text, kLogTextLimit))})) {
    context.omitted.fetch_add(1, std::memory_order_relaxed);
  }
}

void send_progress(JobContext& context, std::string label, std::uint64_t done, std::optional<std::uint64_t> total) {
  (void)context.messages.try_send(Progress{std::move(label), done, total});
}

void run_job(const AssetJob& job, const JobOperations& operations, JobContext& context) {
  // Result needs a value before the try block; the failure text stands until dispatch replaces it.
  Result<JobOutcome> result = fail(std::string(kUnexpectedFailureText));
  try {
    result = dispatch(job, operations, context);
  } catch (...) {
    // What the operation had started is abandoned; its own guards clean up as the stack unwinds.
    result = fail(std::string(kUnexpectedFailureText));
  }
  if (const std::uint64_t omitted = context.omitted.load(); omitted != 0) {
    send_log(context, fmt::format("{} live log lines omitted while the UI queue was full", omitted));
  }
  // Set before the send, which may wait for room, so whoever receives Finished already finds
  // is_done true.
  context.done->store(true);
  (void)context.messages.send(Finished{std::move(result)});
  context.messages.release();
}

Result<JobHandle> start_job_worker(AssetJob job, JobOperations operations) {
  auto [sender, receiver] = make_channel<WorkerMessage>(kChannelCapacity);
  std::stop_source cancel;
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Copies of a stop_source share one stop state, so a request made through the handle is seen by
  // the context.
  auto context = std::make_shared<JobContext>(sender, cancel, done);
  // The context holds its own copy of the sender; this one is given up so that the job's end is
  // the only one left.
  sender.release();
  try {
    // The thread captures the shared pointer by value, which keeps the context alive after this
    // function returns and the thread is detached.
    std::thread([job = std::move(job), operations = std::move(operations), context]() mutable {
      run_job(job, operations, *context);
    }).detach();
  } catch (const std::system_error& e) {
    // The std::thread constructor throws system_error when no thread can be created.
    return fail(fmt::format("Cannot start the asset worker: {}", os_error_text(e.code())));
  }
  return JobHandle{std::move(receiver), cancel, done};
}

}  // namespace launcher::jobs
