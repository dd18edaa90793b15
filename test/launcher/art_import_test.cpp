// The art import over an installation whose storage the project's CASC writer makes, read through the
// real archive tool by a stand-in converter: cancel and resume, the skip when nothing changed, the
// failures, the legacy cache, and the launcher killed again and again while it imports.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "assets/setup_report.hpp"
#include "files/file_lock.hpp"
#include "fixtures/casc/casc_writer.hpp"
#include "jobs/art_import.hpp"
#include "jobs/managed_folders.hpp"
#include "jobs/import_records.hpp"
#include "launcher/job_fixture.hpp"
#include "process/process.hpp"

namespace {

using namespace launcher::jobs;
using launcher::Result;
using launcher::test::TempDir;
namespace fs = std::filesystem;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a comparison
// with expected text fails instead of throwing.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Makes the parent folders and replaces the content. The stream is a temporary, closed at the end
// of the statement, so the file is complete on return.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Settings of the stand-in converter for one test.
struct FakeSettings {
  // The converter is a separate process and gets its settings through the environment it inherits.
  // They therefore hold for each import started while this object lives.
  explicit FakeSettings(const fs::path& runs) {
    ::setenv("SK_FAKE_RUNS", runs.c_str(), 1);
    ::setenv("SK_FAKE_DELAY_MS", "5", 1);
  }
  // Clears what a test may have set, so that a failure chosen in one test or loop pass cannot
  // reach the next.
  ~FakeSettings() {
    for (const char* name : {"SK_FAKE_RUNS", "SK_FAKE_DELAY_MS", "SK_FAKE_FAIL", "SK_FAKE_FAIL_LINE",
                             "SK_FAKE_INCOMPLETE", "SK_FAKE_HOLD", kConverterOverrideVariable}) {
      ::unsetenv(name);
    }
  }
  // A copy would clear the variables when it is destroyed, while the first object is still in use.
  FakeSettings(const FakeSettings&) = delete;
  FakeSettings& operator=(const FakeSettings&) = delete;
  void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
};

// What one import reported. It starts out as a failure, so a worker that could not be started, or
// that sent no Finished message in time, is never taken for a success.
struct ImportRun {
  Result<ArtImported> result = std::unexpected(launcher::Error("no Finished message"));
  std::vector<std::string> logs;
  std::vector<Progress> progress;
};

// The sequel's installation (a CASC storage whose "data:art\tag.txt" tags every converted file), the
// cache, the importer folder with its recipes and programs, and the converter log.
struct ArtFixture {
  explicit ArtFixture(const std::string& name) : dir(name) {
    write_game("fx-1");
    // Four models, matching the four "model" lines of `kFullRun`; changing one means changing the
    // other.
    write_text(tools / "mapping.toml", "model = hero\nmodel = rogue\nmodel = sorcerer\nmodel = well_guard\n");
    write_text(tools / "env_mapping.toml", "level = town\n");
    write_text(tools / "v2a_import/convert.py", "# model conversion\n");
    fs::create_directories(tools / "bin");
    // Links to the test programs, placed where the importer looks for its tools. Removing a link
    // breaks this fixture alone.
    fs::create_symlink(LAUNCHER_FAKE_CONVERTER, tools / "bin/v2a-convert");
    fs::create_symlink(LAUNCHER_V2ATOOL, tools / "bin/v2atool");
  }

  // Replaces the whole installation by one with the given tag. Writing "fx-2" after an import of
  // "fx-1" gives the next import a changed source, and the tag in the outputs then tells which
  // source they came from.
  void write_game(const std::string& tag) const {
    fixtures::casc::StorageSpec spec;
    spec.files.push_back({"data:art\\tag.txt", fixtures::casc::bytes_of(tag)});
    fs::remove_all(game);
    fixtures::casc::write_storage(game, spec);
  }

  ArtImportRequest request() const { return {game, cache, tools, log}; }

  // Runs the import as the window does, cancelling once `cancel_when` holds.
  ImportRun run(const std::function<bool()>& cancel_when = {}) const {
    // The real import runs on the worker; only the converter it starts is a substitute.
    JobOperations operations;
    operations.import_v2a_art = import_v2a_art;
    auto handle = start_job_worker(ImportV2aArt{request()}, operations);
    ImportRun out;
    if (!handle) return out;
    // Bounds the loop, so an import that hangs fails the test with the initial error.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < until) {
      // Checked on each pass, between messages as well, and asked for only once. That is why
      // messages are polled and not waited for.
      if (cancel_when && !handle->cancelling() && cancel_when()) handle->request_cancel();
      auto m = handle->messages.try_receive();
      if (!m) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if (auto* log = std::get_if<Log>(&*m)) out.logs.push_back(log->text);
      if (auto* progress = std::get_if<Progress>(&*m)) out.progress.push_back(*progress);
      // Finished ends the loop, so the logs and progress sent before it have all been collected.
      if (auto* finished = std::get_if<Finished>(&*m)) {
        if (finished->result) {
          out.result = std::get<ArtImported>(*finished->result);
        } else {
          out.result = std::unexpected(finished->result.error());
        }
        break;
      }
    }
    return out;
  }

  // The converter runs since the last call: "COMMAND" per run, "model KEY" per converted model.
  std::vector<std::string> take_runs() const {
    std::vector<std::string> out;
    std::ifstream in(runs);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    fs::remove(runs);
    return out;
  }

  // Asks the launcher's own setup check about the models folder alone; the import counts as
  // complete only when all four components pass.
  bool components_ok(const fs::path& models) const {
    const auto r =
        launcher::assets::converted_cache_status(std::nullopt, std::nullopt, std::nullopt, models, std::nullopt);
    return r.models.ok && r.environment.ok && r.interface.ok && r.portal.ok;
  }

  // Declared first because the paths below are built from it, and members are initialised in the
  // order of their declaration.
  TempDir dir;
  fs::path game = dir / "game";
  fs::path cache = dir / "cache";
  fs::path tools = dir / "importer";
  fs::path log = dir / "logs/v2a-convert.log";
  fs::path runs = dir / "runs.txt";
  // Converted files gather here and stay here after a failure or a cancel, which is what a later
  // run resumes from.
  fs::path work_models = cache / ".import-work/content/glb";
};

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The record of an uninterrupted import, in phase order. The first five lines are the models phase
// and the last is the portal phase; tests cut the list at those places.
const std::vector<std::string> kFullRun = {"mapping-all",      "model hero",  "model rogue", "model sorcerer",
                                           "model well_guard", "environment", "ui",          "portal"};

TEST(ArtImport, ACancelledImportResumesWithItsCompletedPhasesAndThenHasNothingToDo) {
  const ArtFixture f("art-resume");
  FakeSettings fake(f.runs);
  // Slower than the fixture's 5 ms, which leaves more time for the cancel to arrive while the
  // interface is still being written.
  fake.set("SK_FAKE_DELAY_MS", "20");

  // Cancelled while the converter writes the interface images.
  const ImportRun first = f.run([&] { return fs::exists(f.work_models / "ui/images/panel_background.png"); });
  ASSERT_FALSE(first.result);
  EXPECT_EQ(first.result.error().text, "Cancelled; importer and helper processes stopped");
  EXPECT_FALSE(fs::exists(f.cache / "glb")) << "nothing published";
  // The interface run is recorded when it starts, so it is listed although it was cut off; only
  // "portal" is missing.
  EXPECT_EQ(f.take_runs(), (std::vector<std::string>{kFullRun.begin(), kFullRun.end() - 1}));
  EXPECT_NE(read_text(f.log).find("\nImport failed: Cancelled; importer and helper processes stopped\n"),
            std::string::npos);

  const ImportRun second = f.run();
  ASSERT_TRUE(second.result) << second.result.error().text;
  EXPECT_FALSE(second.result->unchanged);
  EXPECT_EQ(second.result->folder, f.cache / "glb");
  EXPECT_TRUE(contains(second.logs, "Reusing completed phase: Converting mapped models"));
  EXPECT_TRUE(contains(second.logs, "Reusing completed phase: Building level environments"));
  // The models and environments were complete and are not converted again. The interrupted
  // interface phase starts over.
  EXPECT_EQ(f.take_runs(), (std::vector<std::string>{"ui", "portal"}));
  std::vector<std::pair<std::string, std::uint64_t>> phases;
  for (const Progress& p : second.progress) {
    // The import has four phases, so a total of 4 marks the progress of the import itself; other
    // totals are left out.
    if (p.total == 4u) phases.emplace_back(p.label, p.done);
  }
  // A reused phase reports once, already counted: 1, then 2. A phase that runs reports at its
  // start and its end, so the interface goes from 2 to 3 and the portal from 3 to 4.
  const std::vector<std::pair<std::string, std::uint64_t>> expected = {
      {"Converting mapped models", 1}, {"Building level environments", 2},   {"Extracting V2A interface", 2},
      {"Extracting V2A interface", 3}, {"Extracting Town Portal fields", 3}, {"Extracting Town Portal fields", 4}};
  EXPECT_EQ(phases, expected);
  EXPECT_TRUE(f.components_ok(f.cache / "glb"));
  EXPECT_FALSE(fs::exists(f.work_models)) << "the work folder's models were published";
  const std::string header = read_text(f.log).substr(0, read_text(f.log).find('\n'));
  EXPECT_TRUE(header.starts_with("Skarvendel launcher 0.1.0 on linux ")) << header;

#ifdef SK_PYTHON3
  // The record is JSON that another reader accepts.
  process::Command check;
  check.program = SK_PYTHON3;
  check.args = {"-m", "json.tool", (f.cache / "import-stamp.json").string()};
  const auto checked = process::run(check);
  ASSERT_TRUE(checked);
  EXPECT_TRUE(checked->status.success());
#endif
  const auto stamp = read_import_stamp(f.cache / "import-stamp.json");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->source.build, "1.0.2");
  // Outputs are recorded by their path below the published folder, not by an absolute path.
  EXPECT_TRUE(stamp->outputs.contains("models/hero.glb"));

  // Neither the installation nor the cache has changed, so the import ends before starting a
  // converter.
  const ImportRun third = f.run();
  ASSERT_TRUE(third.result) << third.result.error().text;
  EXPECT_TRUE(third.result->unchanged);
  EXPECT_TRUE(contains(third.logs, "V2A art from build 1.0.2 is already imported and unchanged; nothing to convert."));
  EXPECT_TRUE(f.take_runs().empty());
}

// Each case makes the substitute converter misbehave in one command: an error exit, a failure line
// in its output, or missing files. In all of them the import must fail without touching what was
// published before.
TEST(ArtImport, PhaseFailuresKeepThePublishedModelsAndLeaveThePhaseUnfinished) {
  struct Case {
    const char* setting;
    const char* command;
    std::string begins;  // the failure text's start; every text ends with the full log's path
    const char* unfinished;
  };
  const Case cases[] = {
      {"SK_FAKE_FAIL", "environment", "v2a-convert: error: environment: storage is damaged\n", "environment"},
      {"SK_FAKE_FAIL_LINE", "ui",
       "Importer reported failed conversions or unresolved mapping problems; previous installation preserved", "ui"},
      {"SK_FAKE_INCOMPLETE", "environment", "V2A importer produced incomplete environment assets (", "environment"},
      {"SK_FAKE_INCOMPLETE", "mapping-all", "V2A importer produced incomplete models assets (", "models"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " " + c.command);
    // A new fixture for each case, so that no phase completed in one case can be resumed in the
    // next.
    const ArtFixture f("art-fail");
    FakeSettings fake(f.runs);
    fake.set(c.setting, c.command);
    // Stands for an earlier installation; it must still be there after the failure.
    write_text(f.cache / "glb/old.txt", "old");
    const ImportRun run = f.run();
    ASSERT_FALSE(run.result);
    const std::string& text = run.result.error().text;
    EXPECT_TRUE(text.starts_with(c.begins)) << text;
    EXPECT_TRUE(text.ends_with("Full log: " + f.log.string())) << text;
    EXPECT_EQ(read_text(f.cache / "glb/old.txt"), "old");
    EXPECT_FALSE(fs::exists(f.cache / "import-stamp.json"));
    const auto state = read_resume_state(f.cache / ".import-work/resume.json");
    ASSERT_TRUE(state);
    ASSERT_TRUE(state->phases.contains(c.unfinished));
    // A started phase is listed without outputs and a completed one with them. The next run can
    // thus tell which phases it may reuse.
    EXPECT_FALSE(state->phases.at(c.unfinished).outputs) << "recorded as started only";
  }
}

// The first run gets as far as writing the resolved mapping and then reports a failed conversion.
// The second fails in the same command, so a mapping that is gone afterwards was removed by the
// import and not replaced by the converter.
TEST(ArtImport, AnUnfinishedModelsPhaseLosesItsResolvedMappingBeforeTheConverterRunsAgain) {
  const ArtFixture f("art-resolved");
  FakeSettings fake(f.runs);
  fake.set("SK_FAKE_FAIL_LINE", "mapping-all");
  ASSERT_FALSE(f.run().result);
  ASSERT_TRUE(fs::exists(f.work_models / "mapping.resolved.json"));
  ::unsetenv("SK_FAKE_FAIL_LINE");
  // Now the command itself fails, so the converter writes no new resolved mapping that would hide
  // whether the old one was removed.
  fake.set("SK_FAKE_FAIL", "mapping-all");
  ASSERT_FALSE(f.run().result);
  EXPECT_FALSE(fs::exists(f.work_models / "mapping.resolved.json"));
  EXPECT_TRUE(fs::exists(f.work_models / "models/hero.glb")) << "complete models stay for the next run";
}

// The first two checks come before the import touches the disk and leave neither cache nor log.
// The missing converter is noticed only after staging has begun, so that error also names the log.
TEST(ArtImport, ChecksBeforeConvertingFailWithTheirTexts) {
  struct Case {
    const char* name;
    std::function<void(const ArtFixture&)> damage;
    std::string text;
    bool staged;  // a staging folder and the log were made first
  };
  const Case cases[] = {
      {"no installation", [](const ArtFixture& f) { fs::remove(f.game / ".build.info"); },
       "Choose your Vhorak II: Ascendant install folder. A Sablegate install has .build.info and Data/indices; a "
       "Steam install has Data/.build.config.",
       false},
      {"no environment recipe", [](const ArtFixture& f) { fs::remove(f.tools / "env_mapping.toml"); },
       "Importer recipes are missing; choose resources/v2a-import or the repository's tools/v2a-import", false},
      {"no converter", [](const ArtFixture& f) { fs::remove(f.tools / "bin/v2a-convert"); },
       "V2A importer is incomplete: the converter or archive helper is missing from the release", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ArtFixture f("art-checks");
    FakeSettings fake(f.runs);
    // The fixture is built whole and then damaged in one place, so the text can only come from the
    // check meant.
    c.damage(f);
    const ImportRun run = f.run();
    ASSERT_FALSE(run.result);
    const std::string full_log = c.staged ? "\nFull log: " + f.log.string() : "";
    EXPECT_EQ(run.result.error().text, c.text + full_log);
    EXPECT_EQ(fs::exists(f.log), c.staged);
    EXPECT_EQ(fs::exists(f.cache), c.staged);
    // The record of runs is empty: all of these checks come before the first conversion.
    EXPECT_TRUE(f.take_runs().empty());
  }
}

// A log that cannot be written must not stop the import; it is reported, and the import goes on
// until the failure chosen here. With no log to point to, the error text carries the converter's
// output itself.
TEST(ArtImport, WithoutAConverterLogFailuresCarryTheLastOutputLines) {
  const ArtFixture f("art-nolog");
  FakeSettings fake(f.runs);
  fake.set("SK_FAKE_FAIL", "ui");
  // A plain file occupies the folder's name, so neither the folder nor the log inside it can be
  // created.
  write_text(f.dir / "logs", "a file where the log's folder should be");
  const ImportRun run = f.run();
  ASSERT_FALSE(run.result);
  // Only the beginning is compared, because the reason after the colon comes from the system.
  EXPECT_TRUE(std::any_of(run.logs.begin(), run.logs.end(), [&](const std::string& line) {
    return line.starts_with("Cannot write the converter log " + f.log.string() + ": ");
  }));
  const std::string& text = run.result.error().text;
  EXPECT_EQ(text.find("Full log: "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\nv2a-convert: error: ui: storage is damaged")) << text;
}

TEST(ArtImport, ACheckedRecordWithABrokenComponentRunsThatPhaseAgain) {
  const ArtFixture f("art-broken");
  FakeSettings fake(f.runs);
  ASSERT_TRUE(f.run().result);
  f.take_runs();
  // The same size, so the record still matches: only the GLB check finds it.
  const fs::path model = f.cache / "glb/models/rogue.glb";
  std::string bytes = read_text(model);
  // Byte 4 is the lowest byte of the version in the GLB header, which follows the four-byte magic.
  // The file then claims version 1, while its length stays the same.
  bytes[4] = 1;
  write_text(model, bytes);

  const ImportRun run = f.run();
  ASSERT_TRUE(run.result) << run.result.error().text;
  EXPECT_TRUE(contains(run.logs, "Previous import fails validation; importing again"));
  EXPECT_TRUE(contains(run.logs, "Reusing completed phase: Extracting V2A interface"));
  // The first five lines are the mapping run and its four models. All four are converted again,
  // not just the broken one, because reuse is decided for a whole phase here.
  EXPECT_EQ(f.take_runs(), (std::vector<std::string>{kFullRun.begin(), kFullRun.begin() + 5}))
      << "the models phase alone runs again";
  EXPECT_TRUE(f.components_ok(f.cache / "glb"));
}

TEST(ArtImport, ALegacyCacheWithCollidingNamesIsRebuiltAndAFailedRecordStillSucceeds) {
  const ArtFixture f("art-legacy");
  FakeSettings fake(f.runs);
  ASSERT_TRUE(f.run().result);
  f.take_runs();
  // Differs from hero.glb only in case, so the two could not exist side by side on a file system
  // that ignores case.
  write_text(f.cache / "glb/models/HERO.glb", "an older launcher's name");
  fs::remove(f.cache / "import-stamp.json");
  // A folder with something in it takes the record's place. The import finds no record to read,
  // and a file cannot replace the folder when it tries to write one.
  fs::create_directories(f.cache / "import-stamp.json/held");

  const ImportRun run = f.run();
  ASSERT_TRUE(run.result) << run.result.error().text;
  EXPECT_FALSE(run.result->unchanged);
  EXPECT_TRUE(contains(run.logs,
                       "Rebuilding legacy converted cache with portable filenames; keeping the original until the full "
                       "import succeeds: Folder has filenames that collide on a case-insensitive filesystem"));
  // Nothing is taken over from the old cache; each phase runs again.
  EXPECT_EQ(f.take_runs(), kFullRun);
  EXPECT_FALSE(fs::exists(f.cache / "glb/models/HERO.glb"));
  EXPECT_TRUE(f.components_ok(f.cache / "glb"));
  EXPECT_TRUE(std::any_of(run.logs.begin(), run.logs.end(), [](const std::string& line) {
    return line.starts_with("Import installed; its cache record could not be written: ");
  }));
}

// Every file of the models folder carries one tag; the tags found.
std::set<std::string> tags_of(const fs::path& models) {
  std::set<std::string> tags;
  for (const auto& entry : fs::recursive_directory_iterator(models)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".json") continue;
    const std::string text = read_text(entry.path());
    for (const char* tag : {"fx-1", "fx-2"}) {
      if (text.find(tag) != std::string::npos) tags.insert(tag);
    }
  }
  return tags;
}

// Kills the launcher after growing delays and checks after each kill that the published folder is
// whole and from one source. Completeness and the tag are checked separately, because a mixture of
// old and new files could pass the first check.
TEST(ArtImport, ALauncherKilledAtAnyMomentLeavesTheOldModelsOrTheNewAndTheNextRunFinishes) {
  const ArtFixture f("art-kill");
  FakeSettings fake(f.runs);
  ASSERT_TRUE(f.run().result);
  ASSERT_EQ(tags_of(f.cache / "glb"), std::set<std::string>{"fx-1"});
  // The published models are still "fx-1" while the source is now "fx-2", so each probe has work
  // to do until one finishes.
  f.write_game("fx-2");
  // Drops the records of the first import, so that the count at the end covers only the new
  // source.
  f.take_runs();

  // A separate program does the import, since SIGKILL ends a whole process and would take the test
  // with it.
  const auto probe = [&] {
    process::Command c;
    c.program = LAUNCHER_ART_IMPORT_PROBE;
    c.args = {f.game.string(), f.cache.string(), f.tools.string(), f.log.string()};
    // A run that ends prints its outcome (the failure's text) into the test's output.
    c.output = process::Output::Inherit;
    // Its own group: a kill reaches what it started too, such as a converter forked but not yet started,
    // which holds the cache's lock until it is gone.
    c.own_process_group = true;
    return process::spawn(c);
  };
  // Each attempt lives a little longer than the one before, so the kills fall in every phase, in the
  // seed copy and around the publication.
  int kills = 0;
  bool finished = false;
  for (int attempt = 0; attempt < 60 && !finished; ++attempt) {
    auto child = probe();
    ASSERT_TRUE(child) << child.error();
    // From 15 ms at the first attempt to 105 ms at the eleventh and 546 ms at the sixtieth.
    // Completed work is kept between attempts, so later ones also reach later phases.
    std::this_thread::sleep_for(std::chrono::milliseconds(15 + 9 * attempt));
    if (auto ended = child->try_wait(); ended && *ended) {
      finished = true;
      // A probe that ended by itself was not disturbed, so a failure here means that it could not
      // resume from what the kills left.
      ASSERT_TRUE((*ended)->success());
      break;
    }
    // The child leads its own group, so its process id is also the group's; the negative number
    // sends the signal to the whole group.
    const pid_t group = child->id();
    ::kill(-group, SIGKILL);
    // Collects the killed child, so that no zombie is left; how it ended does not matter here.
    ASSERT_TRUE(child->wait());
    // The next attempt starts once the cache's lock is free again: a process of the killed group may hold
    // it for a moment after the launcher is gone (bounded: 5,000 looks).
    bool free = false;
    for (int look = 0; look < 5000 && !free; ++look) {
      // The look only tests the lock: its result is a temporary, gone at the end of the statement,
      // so the next probe can take the lock.
      free = files::FileLock::try_lock(f.cache / kInstallLockName).has_value();
      if (!free) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(free) << "the killed launcher's processes still hold the cache's lock";
    ++kills;
    const fs::path models = f.cache / "glb";
    ASSERT_TRUE(f.components_ok(models)) << "after kill " << kills;
    // Either tag is fine, since the kill may come before or after publication; two tags would mean
    // a half-replaced folder.
    ASSERT_EQ(tags_of(models).size(), 1u) << "after kill " << kills;
  }
  // If all attempts were killed, one more runs for as long as it needs, so the checks below always
  // follow a completed import.
  if (!finished) {
    auto child = probe();
    ASSERT_TRUE(child);
    const auto ended = child->wait();
    ASSERT_TRUE(ended && ended->success());
  }
  // Guards the test itself: had an early probe finished, hardly a phase would have been
  // interrupted.
  EXPECT_GT(kills, 3);
  // The finishing run removed the staging folders the killed ones left.
  for (const auto& entry : fs::directory_iterator(f.cache)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(kStagingPrefix)) << entry.path();
  }
  EXPECT_EQ(tags_of(f.cache / "glb"), std::set<std::string>{"fx-2"});
  EXPECT_TRUE(f.components_ok(f.cache / "glb"));
  // Whole models are never converted twice: only one cut short by a kill is.
  const auto runs = f.take_runs();
  const auto conversions =
      std::count_if(runs.begin(), runs.end(), [](const std::string& r) { return r.starts_with("model "); });
  // Four models, and at most one cut short per kill: ten kills allow 14 conversions. Starting over
  // each time would go well beyond that.
  EXPECT_LE(conversions, 4 + kills);
  // The record written after all the kills has to be good enough for the next run to find nothing
  // to do.
  const ImportRun last = f.run();
  ASSERT_TRUE(last.result) << last.result.error().text;
  EXPECT_TRUE(last.result->unchanged);
}

// A run killed while the converter is writing an interface file leaves the converter's temporary in the
// work folder; the next run neither publishes nor records it.
TEST(ArtImport, AKilledInterfacePhaseLeavesNoTemporaryInThePublishedCache) {
  const ArtFixture f("art-temporary");
  FakeSettings fake(f.runs);
  // A first complete import, so that a published cache exists while the second one is interrupted.
  ASSERT_TRUE(f.run().result);
  f.write_game("fx-2");
  // Makes the converter stop in the middle of a file, so the kill meets a temporary for certain
  // and not by luck of timing.
  fake.set("SK_FAKE_HOLD", "ui");
  auto is_temporary = [](const fs::path& path) { return path.extension() == ".tmp"; };
  // Uses the calls that report errors by code: a folder that does not exist yet gives an empty
  // list, and one that changes during the walk ends it without throwing.
  auto temporaries = [&](const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (is_temporary(it->path())) found.push_back(it->path());
    }
    return found;
  };
  process::Command c;
  c.program = LAUNCHER_ART_IMPORT_PROBE;
  c.args = {f.game.string(), f.cache.string(), f.tools.string(), f.log.string()};
  c.output = process::Output::Discard;
  auto child = process::spawn(c);
  ASSERT_TRUE(child) << child.error();
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Waits for the temporary to appear, which proves that the interface phase has been reached.
  // After a minute it gives up, and the count below fails.
  while (temporaries(f.work_models / "ui").empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(child->id(), SIGKILL);
  ASSERT_TRUE(child->wait());
  // Confirms the starting point: without a leftover file, the checks after the next run would
  // prove nothing.
  ASSERT_EQ(temporaries(f.work_models / "ui").size(), 1u) << "the converter was held while writing";

  ::unsetenv("SK_FAKE_HOLD");
  const ImportRun next = f.run();
  ASSERT_TRUE(next.result) << next.result.error().text;
  EXPECT_EQ(tags_of(f.cache / "glb"), std::set<std::string>{"fx-2"});
  // Both are needed: the file must not be published, and the record must not name it, or it would
  // describe an output that is not there.
  EXPECT_TRUE(temporaries(f.cache / "glb").empty());
  EXPECT_EQ(read_text(f.cache / "import-stamp.json").find(".tmp"), std::string::npos);
}

}  // namespace
