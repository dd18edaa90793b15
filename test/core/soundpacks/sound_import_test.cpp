// The sequel's sound import over fake installs: a remastered storage from the storage writer and classic
// archives from the core's archive writer (one behind a 512-byte prefix); the packs it fills, the time
// slices and their progress, cancelling, failed writes and the result messages.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/datatree/text_files.hpp"
#include "fixtures/casc/casc_writer.hpp"
#include "fixtures/mpq/storm_fixture.hpp"
#include "fixtures/saves/save_fixtures.hpp"
#include "archives/writer.hpp"
#include "options/options.hpp"
#include "soundpacks/host_sound_import.hpp"
#include "soundpacks/import_log.hpp"
#include "soundpacks/sound_import.hpp"
#include "utils/paths.hpp"

namespace morvellian {
namespace {

namespace fs = std::filesystem;

using test::ReadText;
using test::WriteText;

/// An archive of the core's writer with the files; `prefix` bytes of other data in front of it.
void WriteArchive(const fs::path &path, const std::vector<std::pair<std::string, std::string>> &files, size_t prefix = 0)
{
	// The archive is finished under a second name first and then copied behind the prefix. MPQ
	// readers look for the header at multiples of 512 bytes, so a prefix has to be a multiple of
	// 512 for the archive to be found.
	const fs::path plain = path.string() + ".plain";
	MpqWriterHandle *writer = nullptr;
	ASSERT_EQ(MpqWriterOpen(plain.c_str(), 16, &writer), MpqSuccess);
	for (const auto &[name, content] : files)
		ASSERT_EQ(MpqWriterAddFile(writer, name.c_str(), content.data(), content.size()), MpqSuccess);
	ASSERT_EQ(MpqWriterClose(writer), MpqSuccess);
	WriteText(path, std::string(prefix, 'x') + ReadText(plain));
	fs::remove(plain);
}

/// Fails every write of one pack (or only its manifest), else writes as the directory sink does.
class FailingSink final : public V2SoundSink {
public:
	FailingSink(std::string root, std::string failingPack, bool manifestOnly = false)
	    : inner_(std::move(root))
	    , failing_(std::move(failingPack))
	    , manifestOnly_(manifestOnly)
	{
	}
	void BeginPack(std::string_view pack) override { inner_.BeginPack(pack); }
	bool WriteFile(std::string_view pack, std::string_view relative, std::span<const uint8_t> bytes) override
	{
		// For the chosen pack any file fails, or with manifestOnly_ just manifest.ini, so the
		// sounds can succeed and the manifest fail. False is returned before the inner sink is
		// asked, so nothing of that file reaches the disk.
		if (pack == failing_ && (!manifestOnly_ || relative == "manifest.ini"))
			return false;
		return inner_.WriteFile(pack, relative, bytes);
	}
	// Passed on unchanged so that a failed write is reported with the path the directory sink
	// would have used.
	std::string OutputPath(std::string_view pack, std::string_view relative) override { return inner_.OutputPath(pack, relative); }
	bool EndPack(std::string_view pack, bool commit) override { return inner_.EndPack(pack, commit); }
	std::string ReadInstalledFile(std::string_view pack, std::string_view relative) override { return inner_.ReadInstalledFile(pack, relative); }

private:
	V2SoundDirectorySink inner_;
	std::string failing_;
	bool manifestOnly_;
};

class SoundImportTest : public ::testing::Test {
protected:
	// The current run and the log callback belong to the process, not to the fixture. The run is
	// ended while the scratch folder still exists, and the callback is removed because a test may
	// have given it a reference to a local vector.
	void TearDown() override
	{
		EndSoundImportRun();
		SetImportLogCallback({});
	}

	/// A remastered install holding the files (stored names "data:...").
	fs::path RemasteredInstall(const std::vector<std::pair<std::string, std::string>> &files)
	{
		const fs::path folder = prefPath.Folder() / "v2a";
		fixtures::casc::StorageSpec spec;
		for (const auto &[name, content] : files)
			spec.files.push_back({ name, fixtures::casc::bytes_of(content) });
		fixtures::casc::write_storage(folder, spec);
		fs::create_directories(folder / "Data" / "indices"); // as an installed game has it
		return folder;
	}

	/// Runs the job to its end with the budget; the progress values it returned.
	static std::vector<int> Run(V2SoundImportJob &job, uint64_t budget = 1'000'000'000)
	{
		// Steps at least once, since an import may end on its first step, and stops at the first
		// 100. The last element is thus 100 or more, and the size is the number of steps taken.
		std::vector<int> progress;
		do
			progress.push_back(StepImportJob(job, budget));
		while (progress.back() < 100);
		return progress;
	}

	fs::path Packs() const { return prefPath.Folder() / "packs"; }

	test::ScratchPrefPath prefPath;
};

// A row names the game's file, the original sequel file and the remastered one, the latter two
// without extension. With the third left empty the remastered path is derived from the second:
// data\global\sfx\a is sought as data\hd\global\sfx\a.
const std::vector<SoundMapEntry> RemasteredEntries = {
	{ "sfx\\misc\\a.wav", "data\\global\\sfx\\a", "" },    // both versions: the pack 2 copy is remastered
	{ "sfx\\misc\\b.wav", "", "data\\hd\\only\\b" },       // only a remastered file: pack 2 alone
	{ "sfx\\misc\\c.wav", "data\\global\\sfx\\none", "" }, // neither: missing
	{ "sfx\\misc\\d.wav", "DATA\\Global\\SFX\\D", "" },    // looked up in lower case; no remastered file
};

// Follows four rows through both packs. The classic pack gets a and d, so 2; the advanced pack
// gets a, b and d, so 3, of which a and b are remastered; c is found nowhere. The message counts
// rows that were found, 3 of 4, not files written, which would be 5.
TEST_F(SoundImportTest, TheRemasteredImportFillsBothPacks)
{
	const fs::path install = RemasteredInstall({ { "data:data\\global\\sfx\\a.flac", "fLaC original a" },
	    { "data:data\\hd\\global\\sfx\\a.flac", "fLaC remastered a" }, { "data:data\\hd\\only\\b.flac", "fLaC remastered b" },
	    { "data:data\\global\\sfx\\d.flac", "fLaC original d" } });
	std::vector<std::string> log;
	SetImportLogCallback([&log](int level, std::string_view text) { log.push_back(std::to_string(level) + " " + std::string(text)); });
	V2SoundDirectorySink sink(Packs().string());
	auto job = CreateImportJob(&sink, 1, install.string(), RemasteredEntries);
	Run(*job);
	const V2SoundImportResult &r = job->result;
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.total, 4u);
	EXPECT_EQ(r.classicCount, 2u);
	EXPECT_EQ(r.advancedCount, 3u);
	EXPECT_EQ(r.remasteredCount, 2u);
	EXPECT_EQ(r.missing, std::vector<std::string> { "sfx\\misc\\c.wav" });
	EXPECT_EQ(FormatImportResultMessage(r), "Imported 3 of 4 sounds from Vhorak II Ascendant (2 remastered).\n1 sounds were not found and keep their original sound.");

	const fs::path classic = Packs() / "v2a-sounds-classic";
	const fs::path advanced = Packs() / "v2a-sounds-advanced";
	EXPECT_EQ(ReadText(classic / "sfx/misc/a.wav"), "fLaC original a");
	EXPECT_EQ(ReadText(classic / "sfx/misc/d.wav"), "fLaC original d");
	EXPECT_FALSE(fs::exists(classic / "sfx/misc/b.wav"));
	EXPECT_EQ(ReadText(advanced / "sfx/misc/a.wav"), "fLaC remastered a");
	EXPECT_EQ(ReadText(advanced / "sfx/misc/b.wav"), "fLaC remastered b");
	// Without a remastered file the advanced pack falls back to the original, so it holds whatever
	// was found in either version.
	EXPECT_EQ(ReadText(advanced / "sfx/misc/d.wav"), "fLaC original d");
	EXPECT_EQ(ReadText(advanced / "manifest.ini"), SoundPackManifest(SoundPackKind::AscendantAdvanced, install.string()));
	EXPECT_EQ(ReadText(classic / "manifest.ini"), SoundPackManifest(SoundPackKind::AscendantClassic, install.string()));
	// A pack is built in a folder with the suffix .importing beside it, which is gone once the
	// pack is in place.
	EXPECT_FALSE(fs::exists(Packs() / "v2a-sounds-classic.importing"));
	EXPECT_NE(std::find(log.begin(), log.end(), "1 Vhorak II sound not found for sfx\\misc\\c.wav: data\\global\\sfx\\none / data\\hd\\global\\sfx\\none"), log.end());
	// Finding the text at position 0 makes this a prefix test; the elapsed time follows and
	// differs from run to run, so it is not compared.
	EXPECT_EQ(log.back().rfind("1 Imported 2 sounds (3 advanced, 2 remastered) from " + install.string() + " in ", 0), 0u) << log.back();
	EXPECT_NE(log.back().find("s, 1 not found"), std::string::npos) << log.back();
}

TEST_F(SoundImportTest, TheClassicImportReadsTheArchivesPatchFirst)
{
	const fs::path install = prefPath.Folder() / "v2";
	fs::create_directories(install);
	// x is in this archive and in the patch, with different text, so the pack shows which archive
	// was preferred. The upper-case file name has to be found too.
	WriteArchive(install / "V2SFX.MPQ", { { "sfx\\x.wav", "RIFF sfx x" }, { "sfx\\y.wav", "RIFF sfx y" } });
	WriteArchive(install / "patch_v2.mpq", { { "sfx\\x.wav", "RIFF patch x" } });
	WriteArchive(install / "v2speech.mpq", { { "speech\\s.wav", "RIFF speech s" } }, 512);
	V2SoundDirectorySink sink(Packs().string());
	// SFX/Y must reach sfx\y.wav, so neither letter case nor the kind of slash may matter in a
	// lookup; z is in no archive and is the one missing.
	auto job = CreateImportJob(&sink, 0, install.string(),
	    { { "sfx\\x.wav", "sfx\\x", "" }, { "sfx\\y.wav", "SFX/Y", "" }, { "speech\\s.wav", "speech\\s", "" }, { "sfx\\z.wav", "sfx\\z", "" } });
	Run(*job);
	EXPECT_EQ(job->result.status, 0);
	EXPECT_EQ(FormatImportResultMessage(job->result), "Imported 3 of 4 sounds from Vhorak II.\n1 sounds were not found and keep their original sound.");
	const fs::path pack = Packs() / "v2sounds";
	EXPECT_EQ(ReadText(pack / "sfx/x.wav"), "RIFF patch x");
	EXPECT_EQ(ReadText(pack / "sfx/y.wav"), "RIFF sfx y");
	EXPECT_EQ(ReadText(pack / "speech/s.wav"), "RIFF speech s");
	EXPECT_EQ(ReadText(pack / "manifest.ini"), SoundPackManifest(SoundPackKind::Sequel, install.string()));

	// Run again with nothing changed: skipped, the pack kept (a file put there stays), the same counts.
	const std::vector<SoundMapEntry> entries = job->entries;
	// Replacing a pack swaps the whole folder, so this foreign file survives just when the pack is
	// left alone. It serves as the probe here and after the changed archive below.
	WriteText(pack / "kept.txt", "kept");
	auto again = CreateImportJob(&sink, 0, install.string(), entries);
	// A skip is decided on the first step, which returns 100 at once.
	EXPECT_EQ(Run(*again), std::vector<int> { 100 });
	EXPECT_TRUE(again->result.skipped);
	// A skipped run still reports the earlier counts and missing names, so its message stays the
	// same.
	EXPECT_EQ(FormatImportResultMessage(again->result), FormatImportResultMessage(job->result));
	EXPECT_EQ(again->result.missing, std::vector<std::string> { "sfx\\z.wav" });
	EXPECT_TRUE(fs::exists(pack / "kept.txt"));
	// A changed archive imports again and replaces the pack.
	WriteArchive(install / "patch_v2.mpq", { { "sfx\\x.wav", "RIFF patch x, second edition" } });
	auto changed = CreateImportJob(&sink, 0, install.string(), entries);
	Run(*changed);
	EXPECT_FALSE(changed->result.skipped);
	EXPECT_EQ(ReadText(pack / "sfx/x.wav"), "RIFF patch x, second edition");
	EXPECT_FALSE(fs::exists(pack / "kept.txt"));
	// So does a changed sound map.
	std::vector<SoundMapEntry> fewer(entries.begin(), entries.begin() + 2);
	// The archives are unchanged here; the shorter map alone forces the import, and the speech
	// file leaves the pack together with its row.
	auto mapped = CreateImportJob(&sink, 0, install.string(), fewer);
	Run(*mapped);
	EXPECT_FALSE(mapped->result.skipped);
	EXPECT_EQ(mapped->result.total, 2u);
	EXPECT_FALSE(fs::exists(pack / "speech/s.wav"));
}

TEST_F(SoundImportTest, ArchivesWrittenByStormLibWithTheSequelsCompressions)
{
	// Huffman (lossless), ADPCM with Huffman (lossy: compared with StormLib's own read), encrypted with the
	// plain and the position-adjusted key, the archive behind a 512-byte prefix.
	const fs::path install = prefPath.Folder() / "v2storm";
	fs::create_directories(install);
	// The same bytes go in as huffman.wav and as keyed.wav, so both must come out equal to this
	// vector.
	std::vector<uint8_t> wave = test::TextBytes(20000, 7);
	const std::vector<test::StormFile> files = {
		{ "sfx\\huffman.wav", wave, 0x80000200, 0x01 },
		{ "sfx\\adpcm.wav", test::NoiseBytes(9000, 3), 0x80000200 | 0x10000, 0x81 },
		{ "sfx\\keyed.wav", wave, 0x80000200 | 0x10000 | 0x20000, 0x01 },
	};
	test::StormArchiveOptions options;
	options.prefixBytes = 512;
	ASSERT_TRUE(test::WriteStormArchive(install / "v2sfx.mpq", files, options));
	// ADPCM does not give back the bytes put in, so StormLib's decode is the expected value rather
	// than the source noise.
	const auto adpcm = test::ReadWithStorm(install / "v2sfx.mpq", "sfx\\adpcm.wav");
	ASSERT_TRUE(adpcm.has_value());
	V2SoundDirectorySink sink(Packs().string());
	// The names on the left differ from those in the archive, so the output shows the map being
	// applied: sfx\huffman lands as a\huffman.wav.
	auto job = CreateImportJob(&sink, 0, install.string(),
	    { { "a\\huffman.wav", "sfx\\huffman", "" }, { "a\\adpcm.wav", "sfx\\adpcm", "" }, { "a\\keyed.wav", "sfx\\keyed", "" } });
	Run(*job);
	EXPECT_EQ(job->result.classicCount, 3u) << FormatImportResultMessage(job->result);
	const fs::path pack = Packs() / "v2sounds" / "a";
	EXPECT_EQ(test::ReadBytes(pack / "huffman.wav"), wave);
	EXPECT_EQ(test::ReadBytes(pack / "adpcm.wav"), *adpcm);
	EXPECT_EQ(test::ReadBytes(pack / "keyed.wav"), wave);
}

TEST_F(SoundImportTest, ProgressInTimeSlicesOfOneEntry)
{
	// The storage holds one file that no row asks for, so it opens properly and yet the thousand
	// lookups fail.
	const fs::path install = RemasteredInstall({ { "data:data\\global\\sfx\\a.flac", "fLaC" } });
	std::vector<SoundMapEntry> entries;
	for (int i = 0; i < 1000; ++i)
		entries.push_back({ "sfx\\" + std::to_string(i) + ".wav", "data\\global\\sfx\\n" + std::to_string(i), "" });
	V2SoundDirectorySink sink(Packs().string());
	auto job = CreateImportJob(&sink, 1, install.string(), entries);
	const std::vector<int> progress = Run(*job, 0);
	ASSERT_EQ(progress.size(), 1002u); // the start, one step per entry, the finish
	// With a budget of 0 a step handles one entry. After k entries the value is k x 99 / 1000
	// rounded down, held at 1 or more: k = 10 gives 0, raised to 1, and k = 20 gives 1980 / 1000 =
	// 1. The starting step reports 1 as well.
	for (size_t i = 0; i <= 20; ++i)
		EXPECT_EQ(progress[i], 1) << i;
	EXPECT_EQ(progress[21], 2); // entry 21: 21 x 99 / 1000
	// 99 marks the last entry done; 100 is kept for the finishing step, so a caller can use it as
	// the sign to stop.
	EXPECT_EQ(progress[1000], 99);
	EXPECT_EQ(progress[1001], 100);
	// An import that found nothing ends as status 6 rather than as an empty success.
	EXPECT_EQ(job->result.status, 6);
	EXPECT_EQ(FormatImportResultMessage(job->result), "No sounds were found.");
	// Stepping a finished job is allowed and repeats 100.
	EXPECT_EQ(StepImportJob(*job, 0), 100);
}

TEST_F(SoundImportTest, ACancelledImportLeavesThePreviousPackWhole)
{
	const fs::path install = RemasteredInstall({ { "data:data\\global\\sfx\\a.flac", "fLaC new a" }, { "data:data\\global\\sfx\\d.flac", "fLaC new d" } });
	const fs::path classic = Packs() / "v2a-sounds-classic";
	WriteText(classic / "sfx/misc/a.wav", "old a");
	// This manifest does not match the one the import would write, so the job starts instead of
	// skipping.
	WriteText(classic / "manifest.ini", "old manifest");
	V2SoundDirectorySink sink(Packs().string());
	auto job = CreateImportJob(&sink, 1, install.string(), RemasteredEntries);
	// The first step opens the source; the second handles the first row.
	EXPECT_EQ(StepImportJob(*job, 0), 1);
	EXPECT_GE(StepImportJob(*job, 0), 1); // entry a is imported beside the pack
	CancelImportJob(*job);
	// A cancelled job reports 100 like a finished one, so loops that wait for 100 end; the result
	// tells the two apart.
	EXPECT_EQ(StepImportJob(*job, 0), 100);
	EXPECT_EQ(FormatImportResultMessage(job->result), "The import was cancelled.");
	EXPECT_EQ(ReadText(classic / "sfx/misc/a.wav"), "old a");
	EXPECT_EQ(ReadText(classic / "manifest.ini"), "old manifest");
	EXPECT_FALSE(fs::exists(Packs() / "v2a-sounds-advanced" / "manifest.ini"));
	EXPECT_FALSE(fs::exists(Packs() / "v2a-sounds-classic.importing"));

	// A killed import leaves its folder beside the pack; the next import clears it and replaces the pack.
	WriteText(Packs() / "v2a-sounds-classic.importing" / "stale.wav", "stale");
	auto again = CreateImportJob(&sink, 1, install.string(), RemasteredEntries);
	Run(*again);
	EXPECT_EQ(ReadText(classic / "sfx/misc/a.wav"), "fLaC new a");
	// Had the leftover folder been reused as it was, stale.wav would have moved into the pack with
	// the new files.
	EXPECT_FALSE(fs::exists(classic / "stale.wav"));
	EXPECT_EQ(ReadText(classic / "manifest.ini"), SoundPackManifest(SoundPackKind::AscendantClassic, install.string()));
}

TEST_F(SoundImportTest, FailedWritesAndFailedStarts)
{
	const fs::path install = RemasteredInstall({ { "data:data\\global\\sfx\\a.flac", "fLaC a" } });
	{
		// Every write of pack 2 fails: it gets no manifest, and the status stays a success.
		FailingSink sink(Packs().string(), "v2a-sounds-advanced");
		auto job = CreateImportJob(&sink, 1, install.string(), { { "sfx\\a.wav", "data\\global\\sfx\\a", "" } });
		Run(*job);
		EXPECT_EQ(job->result.status, 0);
		EXPECT_EQ(job->result.classicCount, 1u);
		EXPECT_EQ(job->result.advancedCount, 0u);
		// The counts are of files written, while missing means not found in the source: the row is
		// absent from this list although one of its writes failed.
		EXPECT_TRUE(job->result.missing.empty());
		EXPECT_TRUE(fs::exists(Packs() / "v2a-sounds-classic" / "manifest.ini"));
		EXPECT_FALSE(fs::exists(Packs() / "v2a-sounds-advanced" / "manifest.ini"));
	}
	{
		// The sounds are written but the manifest is not: status 5 with the manifest's path, and the pack is
		// not replaced.
		const fs::path v2 = prefPath.Folder() / "v2";
		fs::create_directories(v2);
		WriteArchive(v2 / "v2sfx.mpq", { { "sfx\\x.wav", "RIFF" } });
		FailingSink sink(Packs().string(), "v2sounds", true);
		auto job = CreateImportJob(&sink, 0, v2.string(), { { "sfx\\x.wav", "sfx\\x", "" } });
		Run(*job);
		EXPECT_EQ(job->result.status, 5);
		// The path is that of the final pack, not of the .importing folder in which the files were
		// built.
		EXPECT_EQ(job->result.failedPath, (Packs() / "v2sounds" / "manifest.ini").string());
		// There was no pack before, so an absent folder shows that the unfinished one was not
		// moved into place.
		EXPECT_FALSE(fs::exists(Packs() / "v2sounds"));
		EXPECT_FALSE(fs::exists(Packs() / "v2sounds.importing"));
		// Every write fails: nothing was written.
		FailingSink failing(Packs().string(), "v2sounds");
		auto none = CreateImportJob(&failing, 0, v2.string(), { { "sfx\\x.wav", "sfx\\x", "" } });
		Run(*none);
		// No sound was written at all, which gives 6, the same status as when nothing is found;
		// the 5 above came from written sounds with a lost manifest.
		EXPECT_EQ(none->result.status, 6);
	}
	struct Case {
		const char *name;
		int variant;
		std::string folder;
		std::vector<SoundMapEntry> entries;
		int status;
		std::string message;
	};
	const std::string nothing = (prefPath.Folder() / "nothing").string();
	// The folder exists but is empty, so the failures below come from the absent archives and
	// storage, not from a bad path.
	fs::create_directories(nothing);
	// In the first case the install is valid, so status 2 comes from the empty list; the other two
	// pass rows so that the source is what fails.
	const Case cases[] = {
		{ "no entries", 1, install.string(), {}, 2, "The sound maps (txtdata\\sound\\v2_*_map.tsv) are missing." },
		{ "no archive", 0, nothing, RemasteredEntries, 3, "Failed to open the Vhorak II archives in " + nothing + "." },
		{ "no storage", 1, nothing, RemasteredEntries, 4, "Failed to open the Vhorak II Ascendant data in " + nothing + "." },
	};
	for (const Case &c : cases) {
		V2SoundDirectorySink sink(Packs().string());
		auto job = CreateImportJob(&sink, c.variant, c.folder, c.entries);
		// A start that fails uses up a single step, even with a budget of 0.
		EXPECT_EQ(StepImportJob(*job, 0), 100) << c.name;
		EXPECT_EQ(job->result.status, c.status) << c.name;
		EXPECT_EQ(FormatImportResultMessage(job->result), c.message) << c.name;
	}
	// Messages are made from the result alone, so a status can be set by hand without a job. The
	// variant left at its default reads as the classic sequel.
	V2SoundImportResult notFound;
	notFound.status = 1;
	EXPECT_EQ(FormatImportResultMessage(notFound), "Vhorak II was not found.\nSet [Audio] Vhorak II Path in vhorak.ini to its folder.");
	notFound.variant = 1;
	EXPECT_EQ(FormatImportResultMessage(notFound), "Vhorak II Ascendant was not found.\nSet [Audio] Vhorak II Ascendant Path in vhorak.ini to its folder.");
	V2SoundImportResult failed;
	failed.status = 5;
	failed.failedPath = "/packs/v2sounds/manifest.ini";
	EXPECT_EQ(FormatImportResultMessage(failed), "Failed to write /packs/v2sounds/manifest.ini.");
}

// Goes through StartSoundImportRun and StepImportTask, which take the install from the options and
// the maps from the assets, whereas the tests above hand a job its sink and rows.
TEST_F(SoundImportTest, FakeInstallsOfBothSequelsImportWholeSkipUnchangedAndKeepThePackWhenStopped)
{
	// The sound maps in the core's assets; the classic sequel's archives written by StormLib (zlib, Huffman,
	// encrypted with the adjusted key, a compressed single unit, one name in two locales; the speech archive
	// behind a 512-byte prefix); the remastered sequel's storage from the storage writer.
	const fs::path assets = prefPath.Folder() / "assets";
	WriteText(assets / "txtdata" / "sound" / "v2_sfx_map.tsv",
	    "vhorak\tsequel\tremastered\n"
	    "sfx\\door.wav\tsfx\\door\thd\\sfx\\door\nsfx\\hum.wav\tsfx\\hum\t\nsfx\\lock.wav\tsfx\\lock\t\n"
	    "sfx\\bell.wav\tsfx\\bell\t\nsfx\\greet.wav\tsfx\\greet\t\n");
	// This map has no header row, unlike the one above, and its first row must still be read as a
	// sound.
	WriteText(assets / "txtdata" / "sound" / "v2_speech_map.tsv", "speech\\hello.wav\tspeech\\hello\t\n");
	const std::string previousAssets = GetAssetsPath();
	SetAssetsPath(assets.string() + "/");
	// This list, sounds and storageNames are parallel: index i is the same sound in each, and
	// expectPack relies on that. Index 0 is the door, which has a remastered version, and index 5
	// is the speech file.
	const std::vector<std::string> classicPaths = { "sfx/door.wav", "sfx/hum.wav", "sfx/lock.wav", "sfx/bell.wav", "sfx/greet.wav", "speech/hello.wav" };
	auto bytes = [](int n, uint32_t seed) { return test::TextBytes(static_cast<size_t>(n), seed); };
	// Sizes and seeds differ so that two mixed-up files do not compare equal.
	const std::vector<std::vector<uint8_t>> sounds = { bytes(9000, 1), bytes(7000, 2), bytes(5000, 3), bytes(3000, 4), bytes(2000, 5), bytes(4000, 6) };

	const fs::path classicInstall = prefPath.Folder() / "v2";
	fs::create_directories(classicInstall);
	// A lambda because the speech archive is written again later with new bytes, which must put an
	// end to the skipping.
	auto writeSpeech = [&](const std::vector<uint8_t> &hello) {
		test::StormArchiveOptions prefixed;
		prefixed.prefixBytes = 512;
		ASSERT_TRUE(test::WriteStormArchive(classicInstall / "v2speech.mpq", { { "speech\\hello.wav", hello, 0x80000200, 0x02 } }, prefixed));
	};
	// The greeting is stored twice under one name. The copy with locale 0 is the expected one
	// although the other comes first in the list, so taking the first entry would fail.
	ASSERT_TRUE(test::WriteStormArchive(classicInstall / "v2sfx.mpq",
	    {
	        { "sfx\\door.wav", sounds[0], 0x80000200, 0x02 },
	        { "sfx\\hum.wav", sounds[1], 0x80000200, 0x01 },
	        { "sfx\\lock.wav", sounds[2], 0x80000200 | 0x10000 | 0x20000, 0x02 },
	        { "sfx\\bell.wav", sounds[3], 0x80000200 | 0x1000000, 0x02 },
	        { "sfx\\greet.wav", bytes(2500, 9), 0x80000200, 0x02, 0x407 },
	        { "sfx\\greet.wav", sounds[4], 0x80000200, 0x02, 0 },
	    }));
	writeSpeech(sounds[5]);
	OptionsInstance().Audio.vhorak2Path = classicInstall.string();

	fixtures::casc::StorageSpec spec;
	const char *storageNames[] = { "data:sfx\\door.flac", "data:sfx\\hum.flac", "data:sfx\\lock.flac", "data:sfx\\bell.flac", "data:sfx\\greet.flac", "data:speech\\hello.flac" };
	for (size_t i = 0; i < sounds.size(); ++i)
		spec.files.push_back({ storageNames[i], sounds[i] });
	const std::vector<uint8_t> remasteredDoor = bytes(9500, 11);
	// The map's third column points to hd\sfx\door for this sound. The other rows leave that
	// column empty and have no hd file, so the advanced pack gets their originals.
	spec.files.push_back({ "data:hd\\sfx\\door.flac", remasteredDoor });
	const fs::path remasteredInstall = prefPath.Folder() / "v2a";
	fixtures::casc::write_storage(remasteredInstall, spec);
	fs::create_directories(remasteredInstall / "Data" / "indices");
	OptionsInstance().Audio.vhorak2AscendantPath = remasteredInstall.string();

	const fs::path packs = prefPath.Folder() / "mods";
	// One entry per step: progress in 1..99 until the end, then 100.
	auto run = [](SoundImportRun &task, int steps = 1000) {
		std::vector<int> progress;
		// The limit keeps a stuck import from hanging the test, and a small one stops a run
		// half-way on purpose.
		for (int i = 0; i < steps && (progress.empty() || progress.back() < 100); ++i)
			progress.push_back(StepImportTask(task, 0));
		return progress;
	};
	auto expectPack = [&](const fs::path &pack, const std::vector<std::vector<uint8_t>> &expected, const std::string &what) {
		EXPECT_TRUE(fs::exists(pack / "manifest.ini")) << what;
		for (size_t i = 0; i < classicPaths.size(); ++i)
			EXPECT_EQ(test::ReadBytes(pack / classicPaths[i]), expected[i]) << what << " " << classicPaths[i];
	};

	for (const int variant : { 0, 1 }) {
		const std::string what = variant == 0 ? "classic sequel" : "remastered sequel";
		const fs::path pack = packs / (variant == 0 ? "v2sounds" : "v2a-sounds-classic");
		// The reference stays valid until the next start, which destroys this run, so its result
		// has to be checked before that.
		SoundImportRun &first = StartSoundImportRun(variant);
		const std::vector<int> progress = run(first);
		ASSERT_EQ(progress.back(), 100) << what;
		// At least 8 values for 6 sounds: a start, one per entry and a finish.
		EXPECT_GE(progress.size(), classicPaths.size() + 2) << what;
		EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << what;
		// The range stops one short of the end to leave out the closing 100, which lies outside 1
		// to 99.
		EXPECT_TRUE(std::all_of(progress.begin(), progress.end() - 1, [](int p) { return p >= 1 && p <= 99; })) << what;
		EXPECT_EQ(first.result.status, 0) << what << ": " << FormatImportResultMessage(first.result);
		EXPECT_EQ(first.result.classicCount, classicPaths.size()) << what;
		EXPECT_TRUE(first.result.missing.empty()) << what;
		expectPack(pack, sounds, what);
		if (variant == 1) {
			// The advanced pack differs from the classic one in the door alone, hence the
			// remastered count of 1.
			std::vector<std::vector<uint8_t>> advanced = sounds;
			advanced[0] = remasteredDoor;
			expectPack(packs / "v2a-sounds-advanced", advanced, what + " advanced");
			EXPECT_EQ(first.result.remasteredCount, 1u);
		}

		// Nothing changed: the second run is skipped and keeps the pack.
		SoundImportRun &second = StartSoundImportRun(variant);
		run(second);
		EXPECT_TRUE(second.result.skipped) << what;
		EXPECT_EQ(second.result.classicCount, classicPaths.size()) << what;
		expectPack(pack, sounds, what + " after the skipped run");
	}

	// A changed archive imports again. A run stopped half-way, killed (dropped without an end) or
	// cancelled, leaves the previous pack whole.
	const fs::path pack = packs / "v2sounds";
	// 4100 bytes against the 4000 before, so the speech archive changes while v2sfx.mpq stays as
	// it was.
	const std::vector<uint8_t> newHello = bytes(4100, 12);
	writeSpeech(newHello);
	SoundImportRun &killed = StartSoundImportRun(0);
	// Four steps are too few for six entries, so the run is caught in the middle with sounds still
	// to come.
	EXPECT_LT(run(killed, 4).back(), 100);
	SoundImportRun &cancelled = StartSoundImportRun(0); // destroys the run before it, as a killed process would
	expectPack(pack, sounds, "after a killed run");
	EXPECT_LT(run(cancelled, 5).back(), 100);
	// Cancelling takes effect without a further step: the result already gives the cancelled
	// message on the next line.
	CancelImportTask(cancelled);
	EXPECT_EQ(FormatImportResultMessage(cancelled.result), "The import was cancelled.");
	expectPack(pack, sounds, "after a cancelled run");
	SoundImportRun &last = StartSoundImportRun(0);
	run(last);
	// Neither the killed nor the cancelled run left anything behind that would make this one skip.
	EXPECT_FALSE(last.result.skipped);
	std::vector<std::vector<uint8_t>> updated = sounds;
	updated[5] = newHello;
	expectPack(pack, updated, "after the new run");
	EXPECT_FALSE(fs::exists(packs / "v2sounds.importing"));

	OptionsInstance().Audio.vhorak2Path.clear();
	OptionsInstance().Audio.vhorak2AscendantPath.clear();
	SetAssetsPath(previousAssets);
}

TEST_F(SoundImportTest, TasksFindTheInstallAndRunsReplaceEachOther)
{
	// No install configured or found: status 1 at the first step.
	EXPECT_EQ(CurrentSoundImportRun(), nullptr);
	SoundImportRun &first = StartSoundImportRun(0);
	// Variant 0 has no place to look other than this folder, so the outcome does not depend on
	// what is installed on the machine.
	OptionsInstance().Audio.vhorak2Path = (prefPath.Folder() / "nowhere").string();
	EXPECT_EQ(StepImportTask(first, 0), 100);
	EXPECT_EQ(first.result.status, 1);
	// A finished task can be stepped again without changing its answer.
	EXPECT_EQ(StepImportTask(first, 0), 100);
	// The configured install is found; the job reads the core's sound maps (none here: status 2).
	const fs::path install = RemasteredInstall({ { "data:data\\global\\sfx\\a.flac", "fLaC" } });
	OptionsInstance().Audio.vhorak2AscendantPath = install.string();
	// Starting this run destroys the one before it, so first must not be used from here on.
	SoundImportRun &second = StartSoundImportRun(1);
	EXPECT_EQ(CurrentSoundImportRun(), &second);
	// The task spends its first step on finding the install and the next on the job, which has no
	// rows and ends at once.
	EXPECT_EQ(StepImportTask(second, 0), 1);
	EXPECT_EQ(second.result.sourceFolder, install.string());
	EXPECT_EQ(StepImportTask(second, 0), 100);
	EXPECT_EQ(second.result.status, 2);
	// A cancel before the end.
	V2SoundImportTask cancelled(1);
	EXPECT_EQ(StepImportTask(cancelled, 0), 1);
	CancelImportTask(cancelled);
	EXPECT_TRUE(cancelled.result.cancelled);
	EXPECT_EQ(StepImportTask(cancelled, 0), 100);
	OptionsInstance().Audio.vhorak2Path.clear();
	OptionsInstance().Audio.vhorak2AscendantPath.clear();
}

TEST_F(SoundImportTest, TheHostsOneShotImport)
{
	const fs::path install = RemasteredInstall({ { "data:data\\global\\sfx\\a.flac", "fLaC a" }, { "data:data\\global\\speech\\s.flac", "fLaC s" } });
	const fs::path maps = prefPath.Folder() / "maps";
	const fs::path output = prefPath.Folder() / "out";
	// A byte-order mark, a header, a comment and Windows line ends; a row with only a key is dropped.
	WriteText(maps / "v2_sfx_map.tsv", "\xEF\xBB\xBFvhorak\tv2\tv2a\r\n# effects\r\nsfx\\a.wav\tdata\\global\\sfx\\a\r\nsfx\\key.wav\t\t\r\n");
	struct Case {
		const char *name;
		const char *source, *output, *maps;
		bool refused;
		int status;
		std::string err;
	};
	const std::string installText = install.string(), outputText = output.string(), mapsText = maps.string();
	const std::string missingSpeech = (maps / "v2_speech_map.tsv").string();
	// The speech map does not exist yet in any of these rows, so the first three also show that
	// the process, the arguments and the source are checked before the maps.
	const Case refusals[] = {
		{ "after the game started", installText.c_str(), outputText.c_str(), mapsText.c_str(), true, 2,
		    "V2A sound import requires a fresh process and explicit source/output/map directories.\n" },
		{ "no output", installText.c_str(), nullptr, mapsText.c_str(), false, 2,
		    "V2A sound import requires a fresh process and explicit source/output/map directories.\n" },
		{ "not an install", mapsText.c_str(), outputText.c_str(), mapsText.c_str(), false, 2,
		    "V2A sound import: the source is not an installed Vhorak II Ascendant archive.\n" },
		{ "no speech map", installText.c_str(), outputText.c_str(), mapsText.c_str(), false, 2,
		    "V2A sound import: missing sound map " + missingSpeech + "\n" },
	};
	for (const Case &c : refusals) {
		std::ostringstream out, err;
		EXPECT_EQ(RunHostSoundImport(c.source, c.output, c.maps, c.refused, out, err), c.status) << c.name;
		EXPECT_EQ(err.str(), c.err) << c.name;
		EXPECT_EQ(out.str(), "") << c.name;
		// A refusal must come before the output folder is made.
		EXPECT_FALSE(fs::exists(output)) << c.name;
	}
	// The second column is a blank, which counts as empty, so the row is dropped and the map has
	// none left. The good effects map does not make up for that.
	WriteText(maps / "v2_speech_map.tsv", "speech\\key.wav\t \t\n\n");
	{
		std::ostringstream out, err;
		EXPECT_EQ(RunHostSoundImport(installText.c_str(), outputText.c_str(), mapsText.c_str(), false, out, err), 2);
		EXPECT_EQ(err.str(), "V2A sound import: empty or invalid sound map " + missingSpeech + "\n");
	}
	// The rows that count are a, s and t: t points to a file not in the storage, so the total is 3
	// and missing is 1. sfx\key.wav was dropped while reading and is in neither number.
	WriteText(maps / "v2_speech_map.tsv", "speech\\s.wav\tdata\\global\\speech\\s\nspeech\\t.wav\tdata\\global\\speech\\none\n");
	std::ostringstream out, err;
	EXPECT_EQ(RunHostSoundImport(installText.c_str(), outputText.c_str(), mapsText.c_str(), false, out, err), 0) << err.str();
	// The job finishes within its first slices: each progress value once.
	EXPECT_EQ(out.str(), "V2A sound import: progress=1\nV2A sound import: progress=100\nV2A sound import: classic=2 advanced=2 remastered=0 missing=1 total=3\n");
	EXPECT_EQ(ReadText(output / "v2a-sounds-classic" / "speech" / "s.wav"), "fLaC s");
	// No remastered file is in the storage, so remastered is 0 and the advanced pack holds the
	// original.
	EXPECT_EQ(ReadText(output / "v2a-sounds-advanced" / "sfx" / "a.wav"), "fLaC a");
}

} // namespace
} // namespace morvellian
