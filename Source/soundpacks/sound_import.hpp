#pragma once
// The sequel's sound import: copies the sequel's sounds into sound packs one sound-map entry at a time, in
// time slices so that a progress display runs between them.
//
//   auto job = CreateImportJob(&sink, 1, folder, LoadSoundMaps());
//   int progress = 0;
//   while ((progress = StepImportJob(*job, 30'000'000)) < 100) show(progress);   // 1..99, then 100
//   show(FormatImportResultMessage(job->result));
//
// Variant 0 (the classic sequel's archives) fills the pack "v2sounds"; variant 1 (the remastered sequel's
// storage) fills "v2a-sounds-classic" with the original sounds and "v2a-sounds-advanced" with the remastered
// ones where present. An import writes beside the installed packs and replaces each only when it finishes
// with sounds written to it, so a cancelled, failed or killed import leaves the installed packs whole. Each
// pack keeps the fingerprint of what it was made from (the install's files, the sound maps): when nothing
// changed, a second import is skipped and keeps the packs.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "soundpacks/sound_maps.hpp"
#include "soundpacks/sound_packs.hpp"
#include "soundpacks/sound_readers.hpp"

namespace morvellian {

struct V2SoundImportResult {
	int32_t variant = 0;
	std::string sourceFolder;
	/// 0 success, 1 install not found, 2 no sound-map entries, 3 the archives did not open, 4 the storage did
	/// not open, 5 a manifest could not be written, 6 no sounds found.
	int32_t status = 0;
	std::string failedPath;
	bool cancelled = false;
	uint64_t total = 0;
	uint64_t classicCount = 0;
	uint64_t advancedCount = 0;
	uint64_t remasteredCount = 0;
	std::vector<std::string> missing;
	double seconds = 0;
	/// Nothing changed since the import that made the installed packs: they were kept, and the counts are
	/// that import's.
	bool skipped = false;
};

struct V2SoundImportJob {
	V2SoundSink *sink = nullptr;
	V2SoundImportResult result;
	int state = 0; // 0 new, 1 running, 2 finished
	std::vector<SoundMapEntry> entries;
	size_t cursor = 0;
	std::unique_ptr<V2SoundReader> reader;
	std::vector<std::string> packNames;
	uint64_t startTime = 0;
	std::string fingerprint;
};

/// The job over the entries; the sink stays the caller's.
std::unique_ptr<V2SoundImportJob> CreateImportJob(V2SoundSink *sink, int variant, std::string sourceFolder, std::vector<SoundMapEntry> entries);
/// Works for about the budget (at least one entry); 1..99 while running, 100 once finished.
int StepImportJob(V2SoundImportJob &job, uint64_t budgetNs);
/// Stops the job without writing manifests; a finished job stays as it is.
void CancelImportJob(V2SoundImportJob &job);

/// Finds the install, owns the sink on the sound-pack root and runs the job over both sound maps.
struct V2SoundImportTask {
	explicit V2SoundImportTask(int variant);
	V2SoundImportResult result;
	std::unique_ptr<V2SoundDirectorySink> sink;
	std::unique_ptr<V2SoundImportJob> job;
	bool done = false;
};

/// The settings menu's import is tracked by one run: starting an import makes a new run the current one and
/// destroys the previous; the menu shows a copy of the current run's result.
using SoundImportRun = V2SoundImportTask;
SoundImportRun &StartSoundImportRun(int variant);
/// Null before the first import and after `EndSoundImportRun`.
[[nodiscard]] SoundImportRun *CurrentSoundImportRun();
/// Destroys the current run, if any.
void EndSoundImportRun();

int StepImportTask(V2SoundImportTask &task, uint64_t budgetNs);
void CancelImportTask(V2SoundImportTask &task);
/// The whole import of the variant in one call.
V2SoundImportResult RunImportSync(int variant);

/// The fingerprint of an import's sources: the variant, the install folder, the sizes and times of the
/// files in its first three folder levels, and the sound-map entries.
[[nodiscard]] std::string ImportSourceFingerprint(int variant, const std::string &installFolder, const std::vector<SoundMapEntry> &entries);
/// The file each pack keeps it in.
inline constexpr std::string_view ImportSourceFile = ".import-source";

/// The text shown for the result.
[[nodiscard]] std::string FormatImportResultMessage(const V2SoundImportResult &result);

/// Writes the text to standard error, the console of a program started from one.
void PrintToConsole(std::string_view text);
void PrintNewlineToConsole();

} // namespace morvellian
