/*
 * Exercises the asset job worker from both ends of its message queue: stub operations are put into
 * a JobOperations table, a job runs, and the messages it sends are compared. The threaded tests
 * start a worker with start_job_worker and end by waiting for it or draining the queue, while the
 * outcome test calls run_job directly and reads the queue afterwards. Latches hold a job at a
 * known point, so that the exact message counts do not depend on how the threads are scheduled.
 */
#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>

#include "jobs/child_process.hpp"
#include "jobs/worker.hpp"
#include "launcher/job_fixture.hpp"

namespace {

using namespace launcher::jobs;
using launcher::Result;
using launcher::test::drain_until_finished;
using launcher::test::log_texts;

// The outcome is read from the last message only, so the list must run up to its Finished. The
// returned reference points into the list, which therefore has to outlive it; the static fallback
// gives an empty or unfinished list a failure to refer to.
const Finished& finished_of(const std::vector<WorkerMessage>& messages) {
  static const Finished none{launcher::fail("no Finished message")};
  if (messages.empty() || !std::holds_alternative<Finished>(messages.back())) return none;
  return std::get<Finished>(messages.back());
}

std::string failure_of(const std::vector<WorkerMessage>& messages) {
  const auto& result = finished_of(messages).result;
  return result ? "(success)" : result.error().text;
}

// Polls for up to 6000 x 10 ms, one minute, and reads the flag once more after the loop, so that a
// job ending during the last sleep still counts.
bool wait_done(const JobHandle& handle) {
  for (int i = 0; i < 6000 && !handle.is_done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return handle.is_done();
}

TEST(JobWorker, ABurstIntoAFullQueueIsCountedAndReportedOnceTheWindowHasDrained) {
  // burst tells the test that all sends are over; drained keeps the job from sending Finished
  // until the queue has been emptied. Reading before burst would free slots and let some of the
  // "lost" lines through.
  std::latch burst(1), drained(1);
  JobOperations ops;
  ops.install_hd_pack = [&](const InstallHdPack& request, JobContext& context) -> Result<HdInstalled> {
    for (int i = 0; i < 128; ++i) send_log(context, "queued " + std::to_string(i));
    for (int i = 0; i < 1000; ++i) send_log(context, "lost");
    send_progress(context, "lost progress", 1, 2);  // dropped without being counted
    burst.count_down();
    drained.wait();
    return HdInstalled{request.destination};
  };
  auto handle = start_job_worker(InstallHdPack{"/src", "/dest", false}, ops);
  ASSERT_TRUE(handle) << handle.error().text;
  burst.wait();
  std::vector<std::string> first;
  while (auto m = handle->messages.try_receive()) first.push_back(std::get<Log>(*m).text);
  ASSERT_EQ(first.size(), 128u);
  EXPECT_EQ(first.back(), "queued 127");
  drained.count_down();

  const auto rest = drain_until_finished(handle->messages);
  EXPECT_EQ(log_texts(rest), std::vector<std::string>{"1000 live log lines omitted while the UI queue was full"});
  // One summary line stands for the 1000 dropped ones, and it arrives ahead of Finished.
  ASSERT_EQ(rest.size(), 2u);
  const auto& result = finished_of(rest).result;
  ASSERT_TRUE(result);
  EXPECT_EQ(std::get<HdInstalled>(*result).folder, "/dest");
  EXPECT_TRUE(handle->is_done());
}

TEST(JobWorker, TheFinalResultWaitsForRoomWhileTheCountLineIsLost) {
  JobOperations ops;
  ops.install_hd_reference = [](const InstallHdReference& request, JobContext& context) -> Result<HdInstalled> {
    // 128 lines fill the queue and 5 find no room. As nobody reads meanwhile, the line that would
    // count those 5 finds no room either, which leaves 128 + 1 = 129 messages below.
    for (int i = 0; i < 133; ++i) send_log(context, "line");
    return HdInstalled{request.destination};
  };
  auto handle = start_job_worker(InstallHdReference{"/ref", "/dest"}, ops);
  ASSERT_TRUE(handle);
  ASSERT_TRUE(wait_done(*handle));
  // The done flag is already set while Finished still waits for a slot. The pause gives the worker
  // time to push a 129th message, should it not respect the limit.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(handle->messages.size(), 128u) << "the worker waits with Finished";
  const auto all = drain_until_finished(handle->messages);
  ASSERT_EQ(all.size(), 129u);
  for (const auto& text : log_texts(all)) EXPECT_EQ(text, "line");
  EXPECT_TRUE(finished_of(all).result);
}

TEST(JobWorker, LogTextsAreCutToTheirFirst4096Characters) {
  launcher::test::TestContext t;
  send_log(t.context, std::string(5000, 'a'));
  std::string two_byte;
  // Two bytes for one character: 5000 bytes exceed 4096, but 2500 characters do not, so the text
  // must come through whole.
  for (int i = 0; i < 2500; ++i) two_byte += "\xC3\xA9";
  send_log(t.context, two_byte);
  std::string over;
  // Three bytes for one character, one character over the limit: the cut has to fall between
  // characters and leave 4096 x 3 = 12288 bytes.
  for (int i = 0; i < 4097; ++i) over += "\xE2\x82\xAC";
  send_log(t.context, over);
  const auto logs = t.take_logs();
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[0], std::string(4096, 'a'));
  EXPECT_EQ(logs[1], two_byte) << "5000 bytes, 2500 characters";
  EXPECT_EQ(logs[2].size(), 4096u * 3);
}

TEST(JobWorker, OutcomesAndFailuresOfEachKind) {
  int reports = 0;
  JobOperations ops;
  ops.converted_cache_status = [&](const RefreshStatus&, JobContext&) {
    ++reports;
    launcher::assets::SetupCheck report;
    report.data = {"Owned base archive: VHORDAT.MPQ", "/data", true};
    return report;
  };
  ops.import_v2a_art = [](const ArtImportRequest& r, JobContext&) -> Result<ArtImported> {
    return ArtImported{r.cache_root / "glb", true};
  };
  ops.import_v2a_sounds = [](const SoundImportRequest&, JobContext&) -> Result<SoundsImported> {
    return launcher::fail("V2A sound import failed: no sounds");
  };
  ops.install_hd_pack = [](const InstallHdPack&, JobContext&) -> Result<HdInstalled> {
    throw std::runtime_error("boom");
  };
  ops.clear_imported_assets = [](const ClearImportedAssets& r, JobContext&) -> Result<Cleared> {
    return Cleared{r.protected_dirs};  // the test's way of choosing what was "removed"
  };

  // Runs one job to its end on a fresh context. A cancel is requested before run_job, so it is in
  // place when the job begins. The senders must be gone before the queue is read: then an empty
  // queue means that nothing more can arrive.
  auto run = [&](AssetJob job, bool cancelled = false) {
    launcher::test::TestContext t;
    if (cancelled) t.context.cancel.request_stop();
    run_job(job, ops, t.context);
    EXPECT_TRUE(t.context.done->load());
    EXPECT_TRUE(t.messages.senders_gone()) << "the context is released";
    std::vector<WorkerMessage> out;
    while (auto m = t.messages.try_receive()) out.push_back(std::move(*m));
    return out;
  };

  auto status = run(RefreshStatus{});
  ASSERT_TRUE(finished_of(status).result);
  EXPECT_EQ(std::get<Status>(*finished_of(status).result).report.data.message, "Owned base archive: VHORDAT.MPQ");

  EXPECT_EQ(failure_of(run(RefreshStatus{}, true)), "Cancelled; the existing installation was preserved");
  EXPECT_EQ(reports, 1) << "a cancelled refresh makes no report";

  auto art = run(ImportV2aArt{{"/game", "/cache", "/tools", "/log"}});
  ASSERT_TRUE(finished_of(art).result);
  EXPECT_EQ(std::get<ArtImported>(*finished_of(art).result).folder, "/cache/glb");
  EXPECT_TRUE(std::get<ArtImported>(*finished_of(art).result).unchanged);

  EXPECT_EQ(failure_of(run(ImportV2aSounds{})), "V2A sound import failed: no sounds");
  // The text "boom" does not reach the result; a thrown exception and an operation left out of the
  // table end in the same general failure.
  EXPECT_EQ(failure_of(run(InstallHdPack{})),
            "Asset worker failed unexpectedly; the existing installation was preserved");
  EXPECT_EQ(failure_of(run(InstallHdReference{})),
            "Asset worker failed unexpectedly; the existing installation was preserved")
      << "an operation missing from the table";

  auto nothing = run(ClearImportedAssets{"/models", "/mods", {}});
  ASSERT_EQ(nothing.size(), 2u);
  const auto& progress = std::get<Progress>(nothing[0]);
  EXPECT_EQ(progress.label, "Clearing imported V2A assets");
  EXPECT_EQ(progress.done, 0u);
  EXPECT_FALSE(progress.total);
  EXPECT_TRUE(std::get<Cleared>(*finished_of(nothing).result).removed.empty());

  auto two = run(ClearImportedAssets{"/models", "/mods", {"/models/glb", "/mods/v2a-sounds-classic"}});
  EXPECT_EQ(log_texts(two), (std::vector<std::string>{"Removed /models/glb", "Removed /mods/v2a-sounds-classic"}));
}

TEST(JobWorker, AJobRunsToItsEndWhenTheWindowHasGone) {
  // Holds the job until the receiving end has been destroyed, so that its sends all meet a queue
  // without a reader.
  std::latch gone(1);
  std::atomic<bool> finished_work{false};
  JobOperations ops;
  ops.install_hd_pack = [&](const InstallHdPack& r, JobContext& context) -> Result<HdInstalled> {
    gone.wait();
    // 500 lines are far more than the 128 slots, so a send that waited for room would hang here
    // and wait_done would run out.
    for (int i = 0; i < 500; ++i) send_log(context, "nobody reads this");
    finished_work = true;
    return HdInstalled{r.destination};
  };
  auto handle = start_job_worker(InstallHdPack{"/a", "/b", true}, ops);
  ASSERT_TRUE(handle);
  { auto dropped = std::move(handle->messages); }
  gone.count_down();
  ASSERT_TRUE(wait_done(*handle));
  EXPECT_TRUE(finished_work);
}

TEST(JobWorker, CancellingStopsTheJobAndEveryProcessItsChildStarted) {
  const launcher::test::TempDir dir("cancel");
  JobOperations ops;
  ops.import_v2a_art = [&](const ArtImportRequest&, JobContext& context) -> Result<ArtImported> {
    // The shell starts sleep in the background, prints its process id and waits for it. Stopping
    // the shell alone would leave the sleep running for up to a minute, which is what the last
    // check looks for.
    ChildRequest child{"/bin/sh", {"-c", "sleep 60 & echo grandchild $!; wait"}, dir.path(), {}};
    auto ran = run_child_process(child, context);
    if (!ran) return std::unexpected(ran.error());
    return ArtImported{"/never", false};
  };
  auto handle = start_job_worker(ImportV2aArt{}, ops);
  ASSERT_TRUE(handle);
  pid_t grandchild = 0;
  std::vector<WorkerMessage> seen;
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (grandchild == 0 && std::chrono::steady_clock::now() < until) {
    auto m = handle->messages.try_receive();
    if (!m) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (const auto* log = std::get_if<Log>(&*m); log && log->text.starts_with("grandchild ")) {
      // 11 is the length of "grandchild " with its space, so the process id starts there.
      grandchild = std::stoi(log->text.substr(11));
    }
  }
  ASSERT_GT(grandchild, 0);
  handle->request_cancel();
  EXPECT_TRUE(handle->cancelling());
  const auto rest = drain_until_finished(handle->messages);
  EXPECT_EQ(failure_of(rest), "Cancelled; importer and helper processes stopped");
  EXPECT_TRUE(launcher::test::ends_soon(grandchild)) << "the grandchild " << grandchild << " outlived the cancel";
}

}  // namespace
