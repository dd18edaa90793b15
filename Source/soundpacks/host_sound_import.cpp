/*
 * Runs a whole import in one blocking call: it checks the request, reads both sound maps, steps an
 * import job to its end and prints the result. The refusals come before the job is created, so
 * status 2 means that no job ran. Status 1 comes from a job that ended with an error or from an
 * exception.
 */
#include "soundpacks/host_sound_import.hpp"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "soundpacks/import_log.hpp"
#include "soundpacks/sequel_install.hpp"
#include "soundpacks/sound_import_services.hpp"
#include "soundpacks/sound_import.hpp"
#include "soundpacks/sound_maps.hpp"

namespace morvellian {

namespace {

// The time budget handed to each step, 100 ms in nanoseconds. Between steps the loop only prints
// progress.
constexpr uint64_t HostImportBudgetNs = 100'000'000;

int32_t Import(const char *source, const char *output, const char *maps, std::ostream &out, std::ostream &err)
{
	if (!IsSequelInstall(source)) {
		err << "V2A sound import: the source is not an installed Vhorak II Ascendant archive." << std::endl;
		return 2;
	}
	std::vector<SoundMapEntry> entries;
	// Both maps are required; their entries go into one list in this order.
	for (const char *name : { "v2_sfx_map.tsv", "v2_speech_map.tsv" }) {
		const std::filesystem::path path = std::filesystem::path(maps) / name;
		std::ifstream in(path, std::ios::binary);
		if (!in) {
			err << "V2A sound import: missing sound map " << path.string() << std::endl;
			return 2;
		}
		const std::string text { std::istreambuf_iterator<char>(in), {} };
		std::vector<SoundMapEntry> parsed = ParseSoundMap(text);
		if (parsed.empty()) {
			err << "V2A sound import: empty or invalid sound map " << path.string() << std::endl;
			return 2;
		}
		entries.insert(entries.end(), parsed.begin(), parsed.end());
	}
	SetImportLogCallback(ImportLogToSdl);
	// Declared before the job, which keeps a pointer to it, so that it is destroyed after the job.
	V2SoundDirectorySink sink(output);
	const std::unique_ptr<SoundImportJob> job = CreateImportJob(&sink, 1, source, std::move(entries));
	int previous = 0;
	// Only a progress above 99 ends the loop, for a failed job too; the status is looked at
	// afterwards. A line is printed on change only: steps of 0, 40, 40 and 100 print 40 and 100.
	for (int progress = 0; progress <= 99;) {
		progress = StepImportJob(*job, HostImportBudgetNs);
		if (progress != previous)
			out << "V2A sound import: progress=" << progress << std::endl;
		previous = progress;
	}
	const V2SoundImportResult &r = job->result;
	out << "V2A sound import: classic=" << r.classicCount << " advanced=" << r.advancedCount << " remastered=" << r.remasteredCount
	    << " missing=" << r.missing.size() << " total=" << r.total << std::endl;
	if (r.status != 0) {
		// Without a failed file to name, the line gives the source folder.
		err << "V2A sound import failed: error=" << r.status << " path=" << (r.failedPath.empty() ? r.sourceFolder : r.failedPath) << std::endl;
		return 1;
	}
	return 0;
}

} // namespace

int32_t RunHostSoundImport(const char *source, const char *output, const char *maps, bool refused, std::ostream &out, std::ostream &err)
{
	if (refused || source == nullptr || output == nullptr || maps == nullptr) {
		err << "V2A sound import requires a fresh process and explicit source/output/map directories." << std::endl;
		return 2;
	}
	// Turns standard exceptions, such as one from a full disk or bad path, into a status, so that
	// they do not reach the host.
	try {
		return Import(source, output, maps, out, err);
	} catch (const std::exception &e) {
		err << "V2A sound import failed: " << e.what() << std::endl;
		return 1;
	}
}

} // namespace morvellian
