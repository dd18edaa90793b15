/*
 * Runs a sound import in time slices that the caller asks for one by one. A task finds the
 * installed game and builds a job; the job opens a reader, compares the source fingerprint with
 * the installed packs, then copies one map entry after another through the sink. Finishing or
 * cancelling closes the packs with EndPack, which is told to install or discard them. Failures
 * travel as a status number in the result, which is turned into text at the end.
 */
#include "soundpacks/sound_import.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include <fmt/format.h>

#include "soundpacks/import_log.hpp"
#include "soundpacks/sequel_install.hpp"
#include "text/translate.hpp"

namespace morvellian {

namespace {

uint64_t NowNs()
{
	return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// The one way into state 2, from which StepImportJob returns 100 and CancelImportJob does nothing.
// The reader is freed here, while the result stays readable.
void Finish(V2SoundImportJob &job)
{
	job.state = 2;
	job.reader = nullptr;
}

/// The record a pack keeps: the fingerprint, the counts, then the missing paths, a line each.
std::string SourceRecord(const std::string &fingerprint, const V2SoundImportResult &r)
{
	// RestoreUnchanged reads this layout back, so both must change together. With 120 classic, 130
	// advanced and 45 remastered sounds out of 150, the second line is "120 130 45 150".
	std::string text = fingerprint + "\n" + fmt::format("{} {} {} {}\n", r.classicCount, r.advancedCount, r.remasteredCount, r.total);
	for (const std::string &path : r.missing)
		text += path + "\n";
	return text;
}

/// The installed packs were made from the same sources: their counts go into the result.
bool RestoreUnchanged(V2SoundImportJob &job, const std::string &fingerprint)
{
	std::string first;
	// Each pack needs a record and a manifest, and two packs need identical records; a pack that
	// was deleted or came from another import makes the whole import run again.
	for (const std::string &pack : job.packNames) {
		const std::string record = job.sink->ReadInstalledFile(pack, ImportSourceFile);
		if (record.empty() || job.sink->ReadInstalledFile(pack, "manifest.ini").empty())
			return false;
		if (first.empty())
			first = record;
		if (record != first)
			return false;
	}
	std::istringstream in(first);
	std::string line;
	if (!std::getline(in, line) || line != fingerprint || !std::getline(in, line))
		return false;
	V2SoundImportResult &r = job.result;
	std::istringstream counts(line);
	if (!(counts >> r.classicCount >> r.advancedCount >> r.remasteredCount >> r.total))
		return false;
	r.missing.clear();
	while (std::getline(in, line))
		r.missing.push_back(line);
	r.skipped = true;
	return true;
}

void StartImportJob(V2SoundImportJob &job)
{
	job.startTime = NowNs();
	if (job.entries.empty()) {
		job.result.status = 2;
		Finish(job);
		return;
	}
	job.result.total = job.entries.size();
	auto reader = CreateSoundReader(job.result.variant, job.result.sourceFolder);
	if (!reader) {
		job.result.status = reader.error();
		Finish(job);
		return;
	}
	job.reader = std::move(*reader);
	// The order matters: ImportSoundEntry and FinishImportJob take index 0 as the pack of original
	// sounds and index 1 as the advanced one.
	if (job.result.variant == 1)
		job.packNames = { std::string(SoundPackFolderName(SoundPackKind::AscendantClassic)), std::string(SoundPackFolderName(SoundPackKind::AscendantAdvanced)) };
	else
		job.packNames = { std::string(SoundPackFolderName(SoundPackKind::Sequel)) };
	job.fingerprint = ImportSourceFingerprint(job.result.variant, job.result.sourceFolder, job.entries);
	if (RestoreUnchanged(job, job.fingerprint)) {
		ImportLog(1, "The sounds of " + job.result.sourceFolder + " are imported already; nothing changed since");
		Finish(job);
		return;
	}
	for (const std::string &pack : job.packNames)
		job.sink->BeginPack(pack);
	job.state = 1;
}

// Reads the sequel sound at most once and uses it for both packs, in the advanced one as the
// fallback. The counters rise only after a successful write, while missing lists entries for which
// no sound could be read.
void ImportSoundEntry(V2SoundImportJob &job, const SoundMapEntry &entry)
{
	V2SoundImportResult &r = job.result;
	std::optional<std::vector<uint8_t>> data;
	if (!entry.sequelPath.empty()) {
		data = job.reader->ReadSound(entry.sequelPath);
		if (data && job.sink->WriteFile(job.packNames[0], entry.classicPath, *data))
			++r.classicCount;
	}
	if (job.packNames.size() < 2) {
		if (!data) {
			ImportLog(1, "Vhorak II sound not found for " + entry.classicPath + ": " + entry.sequelPath);
			r.missing.push_back(entry.classicPath);
		}
		return;
	}
	const std::string remasteredPath = RemasteredSoundPath(entry);
	std::optional<std::vector<uint8_t>> remastered;
	if (!remasteredPath.empty())
		remastered = job.reader->ReadSound(remasteredPath);
	const std::optional<std::vector<uint8_t>> &chosen = remastered ? remastered : data;
	if (chosen) {
		if (job.sink->WriteFile(job.packNames[1], entry.classicPath, *chosen)) {
			++r.advancedCount;
			if (remastered)
				++r.remasteredCount;
		}
	} else {
		ImportLog(1, "Vhorak II sound not found for " + entry.classicPath + ": " + entry.sequelPath + " / " + remasteredPath);
		r.missing.push_back(entry.classicPath);
	}
}

SoundPackKind PackKind(std::string_view pack)
{
	for (SoundPackKind kind : { SoundPackKind::Sequel, SoundPackKind::AscendantClassic, SoundPackKind::AscendantAdvanced })
		if (SoundPackFolderName(kind) == pack)
			return kind;
	return SoundPackKind::None;
}

// Closes each pack on its own: one without sounds is discarded, so its installed predecessor
// stays, and the others get record and manifest before the commit. With 0 classic and 12 advanced
// sounds, only the advanced pack is replaced.
void FinishImportJob(V2SoundImportJob &job)
{
	Finish(job);
	V2SoundImportResult &r = job.result;
	for (size_t i = 0; i < job.packNames.size(); ++i) {
		const std::string &pack = job.packNames[i];
		const uint64_t count = i == 0 ? r.classicCount : r.advancedCount;
		if (count == 0) {
			job.sink->EndPack(pack, false);
			continue;
		}
		const std::string manifest = SoundPackManifest(PackKind(pack), r.sourceFolder);
		const std::string record = SourceRecord(job.fingerprint, r);
		const bool written = job.sink->WriteFile(pack, ImportSourceFile, std::span(reinterpret_cast<const uint8_t *>(record.data()), record.size()))
		    && job.sink->WriteFile(pack, "manifest.ini", std::span(reinterpret_cast<const uint8_t *>(manifest.data()), manifest.size()));
		if (!written)
			job.sink->EndPack(pack, false);
		if (!written || !job.sink->EndPack(pack, true)) {
			r.status = 5;
			r.failedPath = job.sink->OutputPath(pack, "manifest.ini");
		}
	}
	if (r.classicCount == 0 && r.advancedCount == 0 && r.status == 0)
		r.status = 6;
	r.seconds = static_cast<double>(NowNs() - job.startTime) / 1e9;
	ImportLog(1, fmt::format("Imported {} sounds ({} advanced, {} remastered) from {} in {:.2f}s, {} not found", r.classicCount, r.advancedCount, r.remasteredCount, r.sourceFolder, r.seconds, r.missing.size()));
}

} // namespace

std::string ImportSourceFingerprint(int variant, const std::string &installFolder, const std::vector<SoundMapEntry> &entries)
{
	uint64_t hash = 14695981039346656037ULL;
	auto mix = [&hash](std::string_view text) {
		for (const char c : text) {
			hash ^= static_cast<uint8_t>(c);
			hash *= 1099511628211ULL;
		}
		// Ends each text with a byte of its own, so that "ab", "c" and "a", "bc" feed different
		// bytes to the hash. UTF-8 text never contains 0xff.
		hash ^= 0xff;
		hash *= 1099511628211ULL;
	};
	mix(std::to_string(variant));
	mix(installFolder);
	namespace fs = std::filesystem;
	std::vector<std::string> files;
	std::error_code error;
	for (fs::recursive_directory_iterator it(installFolder, error), end; !error && it != end; it.increment(error)) {
		// Direct children of the install folder have depth 0, so a file a/b/file at depth 2 still
		// counts, while a folder a/b/c is not entered.
		if (it.depth() >= 2)
			it.disable_recursion_pending();
		if (!it->is_regular_file(error))
			continue;
		const auto size = it->file_size(error);
		const auto time = it->last_write_time(error).time_since_epoch().count();
		files.push_back(fmt::format("{} {} {}", it->path().string(), size, time));
	}
	// Directory iteration has no specified order; without sorting, the same files could give
	// another fingerprint.
	std::sort(files.begin(), files.end());
	for (const std::string &file : files)
		mix(file);
	for (const SoundMapEntry &entry : entries) {
		mix(entry.classicPath);
		mix(entry.sequelPath);
		mix(entry.remasteredPath);
	}
	return fmt::format("{:016x}", hash);
}

std::unique_ptr<V2SoundImportJob> CreateImportJob(V2SoundSink *sink, int variant, std::string sourceFolder, std::vector<SoundMapEntry> entries)
{
	auto job = std::make_unique<V2SoundImportJob>();
	job->sink = sink;
	job->result.variant = variant;
	job->result.sourceFolder = std::move(sourceFolder);
	job->entries = std::move(entries);
	return job;
}

// The first call only starts the job and imports no entry, whatever the budget; later calls handle
// entries until the budget or the entries run out.
int StepImportJob(V2SoundImportJob &job, uint64_t budgetNs)
{
	if (job.state == 0) {
		StartImportJob(job);
		return job.state == 2 ? 100 : 1;
	}
	if (job.state == 2)
		return 100;
	const uint64_t t0 = NowNs();
	// The budget is tested after an entry, so even a budget of 0 advances the cursor and a loop
	// over this function comes to an end.
	do {
		if (job.cursor >= job.entries.size()) {
			FinishImportJob(job);
			return 100;
		}
		ImportSoundEntry(job, job.entries[job.cursor]);
		++job.cursor;
	} while (NowNs() < t0 + budgetNs);
	// An empty entry list ended the job at its start, so the divisor is not 0. With 250 of 500
	// entries done this gives 49; after the first it gives 0, raised to 1.
	const auto p = static_cast<int>(job.cursor * 99 / job.entries.size());
	return p < 1 ? 1 : (p > 99 ? 99 : p);
}

// A job that has not started has no pack names yet, so the loop then does nothing; for a running
// one it discards each unfinished pack.
void CancelImportJob(V2SoundImportJob &job)
{
	if (job.state == 2)
		return;
	Finish(job);
	// The packs already installed stay as they were.
	for (const std::string &pack : job.packNames)
		job.sink->EndPack(pack, false);
	job.result.cancelled = true;
}

V2SoundImportTask::V2SoundImportTask(int variant)
{
	result.variant = variant;
}

namespace {

std::unique_ptr<SoundImportRun> currentRun;

} // namespace

SoundImportRun &StartSoundImportRun(int variant)
{
	currentRun = nullptr;
	currentRun = std::make_unique<SoundImportRun>(variant);
	return *currentRun;
}

SoundImportRun *CurrentSoundImportRun()
{
	return currentRun.get();
}

void EndSoundImportRun()
{
	currentRun = nullptr;
}

// The first call finds the install and creates the job, the second starts that job, and later ones
// import. Until the job ends or is cancelled, the counts are in the job's result and not in the
// task's.
int StepImportTask(V2SoundImportTask &task, uint64_t budgetNs)
{
	if (task.done)
		return 100;
	if (task.job != nullptr) {
		const int p = StepImportJob(*task.job, budgetNs);
		if (p > 99) {
			task.result = task.job->result;
			task.done = true;
		}
		return p;
	}
	SetImportLogCallback(ImportLogToSdl);
	const std::optional<std::string> folder = FindSequelInstall(task.result.variant);
	if (!folder) {
		task.result.status = 1;
		task.done = true;
		return 100;
	}
	task.result.sourceFolder = *folder;
	task.sink = std::make_unique<V2SoundDirectorySink>(SoundPackRoot());
	// The job keeps a plain pointer to the sink. The task declares the sink before the job, so on
	// destruction the job goes first.
	task.job = CreateImportJob(task.sink.get(), task.result.variant, *folder, LoadSoundMaps());
	return 1;
}

void CancelImportTask(V2SoundImportTask &task)
{
	if (task.done)
		return;
	if (task.job != nullptr) {
		CancelImportJob(*task.job);
		task.result = task.job->result;
	}
	task.result.cancelled = true;
	task.done = true;
}

V2SoundImportResult RunImportSync(int variant)
{
	V2SoundImportTask task(variant);
	while (StepImportTask(task, 1'000'000'000) < 100) { }
	return task.result;
}

// Looks at cancelled before the status, because a cancelled import can still have status 0 and
// would otherwise read as a success.
std::string FormatImportResultMessage(const V2SoundImportResult &r)
{
	if (r.cancelled)
		return std::string(TranslateText("The import was cancelled."));
	std::string text;
	switch (r.status) {
	case 1:
		return std::string(r.variant == 1 ? TranslateText("Vhorak II Ascendant was not found.\nSet [Audio] Vhorak II Ascendant Path in vhorak.ini to its folder.")
		                                  : TranslateText("Vhorak II was not found.\nSet [Audio] Vhorak II Path in vhorak.ini to its folder."));
	case 2: return std::string(TranslateText("The sound maps (txtdata\\sound\\v2_*_map.tsv) are missing."));
	case 3: return fmt::format(fmt::runtime(TranslateText("Failed to open the Vhorak II archives in {:s}.")), r.sourceFolder);
	case 4: return fmt::format(fmt::runtime(TranslateText("Failed to open the Vhorak II Ascendant data in {:s}.")), r.sourceFolder);
	case 5: return fmt::format(fmt::runtime(TranslateText("Failed to write {:s}.")), r.failedPath);
	case 6: return std::string(TranslateText("No sounds were found."));
	default: break;
	}
	// The larger count is taken because an entry can be in both packs and a sum would count it
	// twice: 8 classic and 9 advanced sounds show as 9.
	if (r.variant == 1)
		text = fmt::format(fmt::runtime(TranslateText("Imported {:d} of {:d} sounds from Vhorak II Ascendant ({:d} remastered).")), std::max(r.classicCount, r.advancedCount), r.total, r.remasteredCount);
	else
		text = fmt::format(fmt::runtime(TranslateText("Imported {:d} of {:d} sounds from Vhorak II.")), r.classicCount, r.total);
	if (!r.missing.empty())
		text += "\n" + fmt::format(fmt::runtime(TranslateText("{:d} sounds were not found and keep their original sound.")), r.missing.size());
	return text;
}

void PrintToConsole(std::string_view text)
{
	// A string_view need not end in a NUL, so the length is passed.
	std::fwrite(text.data(), 1, text.size(), stderr);
	std::fflush(stderr);
}

void PrintNewlineToConsole()
{
	PrintToConsole("\n");
}

} // namespace morvellian
