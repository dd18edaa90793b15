/*
 * Commits co-op state as one unit through staged copies and a journal. CommitCoopCheckpoint takes
 * the folder lock, has StageHunter and StageGround write and verify copies and append their keys
 * and digests to a shared entry list, then turns that list into the journal. It moves no target
 * itself: RecoverCheckpointJournal does that, and the same function finishes a commit that an
 * earlier process left half done. IsCoopStorageReady runs that recovery before new work, so no
 * copy is staged while an older journal still waits.
 */
#include "coop/coop_checkpoint.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "engine/lifecycle.hpp"
#include "files/atomic_write.hpp"
#include "archives/writer.hpp"
#include "packing/saved_player_pack.hpp"
#include "saves/hero_side_files.hpp"
#include "saves/hero_slots.hpp"
#include "saves/save_archives.hpp"
#include "saves/survivors_gear.hpp"
#include "saves/world_state.hpp"
#include "survivors/survivors_services.hpp"

namespace morvellian {

namespace {

CheckpointFaultHook FaultHook = nullptr;

bool IsLowerHex(std::string_view text)
{
	return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

/// The names of the copies the storage stages: a ledger's or the ground file's ".stage" (a commit's), a
/// ledger's ".incoming" (a received one's) and the journal's ".tmp".
bool IsStagedCopyName(std::string_view name)
{
	constexpr std::string_view LedgerPrefix = "survivors-coop-ledger-";
	constexpr std::size_t HexDigits = 64;
	// A match needs the prefix, exactly 64 lowercase hex digits and one of the two suffixes,
	// following the names CoopFilePathForKey builds; a finished ledger ends in plain ".sv" and is
	// left alone. The size test keeps both substr calls in range.
	if (name.starts_with(LedgerPrefix) && name.size() > LedgerPrefix.size() + HexDigits) {
		const std::string_view suffix = name.substr(LedgerPrefix.size() + HexDigits);
		return IsLowerHex(name.substr(LedgerPrefix.size(), HexDigits)) && (suffix == ".sv.stage" || suffix == ".sv.incoming");
	}
	return name == std::string(CoopGroundFileName) + ".stage" || name == std::string(CoopJournalFileName) + ".tmp";
}

/// Removes what killed writes left in the storage folder: staged copies that no journal names (the caller
/// holds the folder's lock and no journal is left) and the temporary files of writers that are gone.
void RemoveStaleStagedCopies(int folder)
{
	files::remove_stale_temporaries(folder);
	files::remove_files_named(folder, IsStagedCopyName);
}

bool StopsAfter(CheckpointStage stage)
{
	return FaultHook != nullptr && FaultHook(stage);
}

void PutLe32(std::vector<uint8_t> &bytes, uint32_t value)
{
	for (int i = 0; i < 4; ++i)
		bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Compares addresses, so a copy of a player or a null pointer is refused. StageHunter dereferences
// the pointer and takes a player index from it, relying on this check.
bool IsPlayerTableRecord(const Player *player)
{
	for (const Player &record : PlayerTable) {
		if (&record == player)
			return true;
	}
	return false;
}

bool IsZeroSecret(const CoopSecret &secret)
{
	return IsZeroKey(secret);
}

/// Reads at most `limit` bytes of a file (not a link); none when it cannot be read or is longer.
std::optional<std::vector<uint8_t>> ReadSmallFile(const std::string &path, std::size_t limit)
{
	const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
	if (fd < 0)
		return std::nullopt;
	// One byte more than the limit is asked for, so a file that is too long shows itself: with a
	// limit of 364, a 400-byte file fills all 365 bytes and is refused below.
	std::vector<uint8_t> bytes(limit + 1);
	std::size_t total = 0;
	while (total < bytes.size()) {
		const ssize_t n = ::read(fd, bytes.data() + total, bytes.size() - total);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			::close(fd);
			return std::nullopt;
		}
		if (n == 0)
			break;
		total += static_cast<std::size_t>(n);
	}
	::close(fd);
	if (total > limit)
		return std::nullopt;
	bytes.resize(total);
	return bytes;
}

/// Writes the hunter's new ledger as a staged copy, verifies it and adds its entry.
bool StageHunter(const CoopHunterCheckpoint &hunter, std::vector<CheckpointEntry> &entries)
{
	Player &player = *hunter.player;
	const CoopKey key = Sha256(hunter.secret);
	// The all-zero key names the ground file in CoopFilePathForKey, so a hunter may not have it.
	if (IsZeroKey(key))
		return false;
	// Two hunters with one secret would share a key and thus one stage file, and the second copy
	// would take the place of the first.
	for (const CheckpointEntry &entry : entries) {
		if (entry.key == key)
			return false;
	}
	const std::string target = CoopFilePathForKey(key);
	SavedPlayerPack packed;
	Item held;
	switch (CoopPathStatus(target)) {
	case PathStatus::Error:
		return false;
	case PathStatus::Present: {
		// The stored ledger must belong to this hunter and not be newer.
		uint64_t stored = 0;
		// An equal revision passes, so a checkpoint can be repeated: with revision 7 stored, 7 and
		// 8 are accepted and 6 is refused.
		if (!ValidateHeroArchive(target, player, packed) || !ReadLedgerRecord(target, hunter.secret, stored) || stored > hunter.revision
		    || !LoadSurvivorsHeld(target, held))
			return false;
		break;
	}
	case PathStatus::Absent:
		break;
	}
	const std::string stage = target + ".stage";
	if (!RemoveFileIfPresent(stage))
		return false;
	{
		MpqArchiveWriter writer(stage.c_str(), false);
		SavedPlayerPack pack;
		PackSavedPlayer(pack, player, VanillaFlag);
		WriteHeroPack(writer, pack);
		SaveHeroItems(writer, player);
		const uint8_t index = PlayerIndexOf(player);
		SaveSurvivorsBuyback(writer, GetBuybackItems(index), GetBuybackPrices(index));
		SaveSurvivorsHeld(writer, player._pHeldItem);
		if (!WriteLedgerRecord(writer, hunter.secret, hunter.revision)) {
			writer.CloseMpqWriter();
			return false;
		}
		if (!writer.CloseMpqWriter())
			return false;
	}
	uint64_t written = 0;
	// The hero, the ledger record and the held item are read back from the copy before an entry is
	// made for it. The flush belongs here too, because the journal may only name copies that are
	// already on disk.
	if (!ValidateHeroArchive(stage, player, packed) || !ReadLedgerRecord(stage, hunter.secret, written) || written != hunter.revision
	    || !LoadSurvivorsHeld(stage, held) || !FlushFileToDisk(stage))
		return false;
	const std::optional<Sha256Digest> digest = HashCoopFileSha256(stage);
	if (!digest)
		return false;
	entries.push_back({ key, *digest });
	return true;
}

// An empty item list is valid and stages a ground file without items; leaving the ground alone is
// expressed by `present` being false, which the caller tests.
bool StageGround(const CoopGroundCheckpoint &ground, std::vector<CheckpointEntry> &entries)
{
	if (ground.items.size() > MaxGroundItems)
		return false;
	for (const Item &item : ground.items) {
		if (item.isEmpty())
			return false;
	}
	const CoopKey zero {};
	const std::string target = CoopFilePathForKey(zero);
	std::vector<Item> check;
	switch (CoopPathStatus(target)) {
	case PathStatus::Error:
		return false;
	case PathStatus::Present:
		// A ground file that cannot be read is never replaced.
		if (!LoadSurvivorsGround(target, check))
			return false;
		break;
	case PathStatus::Absent:
		break;
	}
	const std::string stage = target + ".stage";
	if (!RemoveFileIfPresent(stage))
		return false;
	{
		MpqArchiveWriter writer(stage.c_str(), false);
		SaveSurvivorsGround(writer, ground.items);
		if (!writer.CloseMpqWriter())
			return false;
	}
	if (!LoadSurvivorsGround(stage, check) || check.size() != ground.items.size() || !FlushFileToDisk(stage))
		return false;
	const std::optional<Sha256Digest> digest = HashCoopFileSha256(stage);
	if (!digest)
		return false;
	entries.push_back({ zero, *digest });
	return true;
}

} // namespace

void SetCheckpointFaultHook(CheckpointFaultHook hook)
{
	FaultHook = hook;
}

// Layout: 8 bytes of magic, a 4-byte little-endian count, 64 bytes per entry (key, then digest)
// and a SHA-256 over everything before it. Two entries give 8 + 4 + 128 + 32 = 172 bytes.
// ReadCheckpointJournal reads at these fixed offsets, so both must change together.
std::vector<uint8_t> BuildCheckpointJournal(std::span<const CheckpointEntry> entries)
{
	std::vector<uint8_t> bytes(CheckpointJournalMagic, CheckpointJournalMagic + 8);
	PutLe32(bytes, static_cast<uint32_t>(entries.size()));
	for (const CheckpointEntry &entry : entries) {
		bytes.insert(bytes.end(), entry.key.begin(), entry.key.end());
		bytes.insert(bytes.end(), entry.digest.begin(), entry.digest.end());
	}
	const Sha256Digest trailer = Sha256(std::span<const uint8_t>(bytes));
	bytes.insert(bytes.end(), trailer.begin(), trailer.end());
	return bytes;
}

bool ReadCheckpointJournal(std::vector<CheckpointEntry> &entries)
{
	const std::optional<std::vector<uint8_t>> bytes = ReadSmallFile(CheckpointJournalPath(), CheckpointJournalSize(MaxCheckpointEntries));
	if (!bytes || bytes->size() < CheckpointJournalSize(0))
		return false;
	const uint8_t *data = bytes->data();
	if (std::memcmp(data, CheckpointJournalMagic, 8) != 0)
		return false;
	uint32_t count = 0;
	std::memcpy(&count, data + 8, 4);
	// The count must explain the file's size exactly: a count of 2 needs 172 bytes. This also
	// keeps the copies below inside the buffer.
	if (count < 1 || count > MaxCheckpointEntries || bytes->size() != CheckpointJournalSize(count))
		return false;
	const std::size_t body = bytes->size() - 32;
	const Sha256Digest trailer = Sha256(std::span<const uint8_t>(data, body));
	if (!ConstantTimeEqual(trailer, { data + body, 32 }))
		return false;
	entries.clear();
	for (uint32_t i = 0; i < count; ++i) {
		CheckpointEntry entry;
		std::memcpy(entry.key.data(), data + 12 + 64 * i, 32);
		std::memcpy(entry.digest.data(), data + 12 + 64 * i + 32, 32);
		for (const CheckpointEntry &earlier : entries) {
			if (earlier.key == entry.key) {
				entries.clear();
				return false;
			}
		}
		entries.push_back(entry);
	}
	return true;
}

// Can be run again after an interruption. Suppose three entries and a crash after the first move:
// on the next run the first stage is absent and its target's digest matches, so it is passed over;
// the other two are moved and the journal is deleted. A digest that does not match stops the run,
// and the journal stays.
bool RecoverCheckpointJournal()
{
	const std::string journal = CheckpointJournalPath();
	switch (CoopPathStatus(journal)) {
	case PathStatus::Absent:
		return true;
	case PathStatus::Error:
		return false;
	case PathStatus::Present:
		break;
	}
	std::vector<CheckpointEntry> entries;
	if (!ReadCheckpointJournal(entries))
		return false;
	bool moved = false;
	for (const CheckpointEntry &entry : entries) {
		const std::string target = CoopFilePathForKey(entry.key);
		const std::string stage = target + ".stage";
		switch (CoopPathStatus(stage)) {
		case PathStatus::Error:
			return false;
		case PathStatus::Absent: {
			// Applied before: the target must now carry the recorded digest.
			const std::optional<Sha256Digest> digest = HashCoopFileSha256(target);
			if (!digest || *digest != entry.digest)
				return false;
			break;
		}
		case PathStatus::Present: {
			const std::optional<Sha256Digest> digest = HashCoopFileSha256(stage);
			if (!digest || *digest != entry.digest || !ReplaceFileDurably(stage, target))
				return false;
			if (!moved && StopsAfter(CheckpointStage::FirstTargetMoved))
				return false;
			moved = true;
			break;
		}
		}
	}
	// Deleted last, since the journal is the only record of which stages still have to be moved.
	return ::unlink(journal.c_str()) == 0;
}

bool IsCoopStorageReady(const CoopFolderLock &lock)
{
	// Recovery runs before the cleanup, because the stages a journal names are needed until they
	// are moved. With an Unsupported lock recovery still runs, but nothing is removed.
	if (!CryptoReady() || lock.state() == CoopFolderLock::State::Busy || !RecoverCheckpointJournal())
		return false;
	if (lock.state() == CoopFolderLock::State::Held)
		RemoveStaleStagedCopies(lock.folder());
	return true;
}

bool IsCoopStorageReady()
{
	// The lock lasts only for this call. Code that goes on to write holds its own lock and uses
	// the other overload.
	const CoopFolderLock lock;
	return IsCoopStorageReady(lock);
}

bool CommitCoopCheckpoint(std::span<const CoopHunterCheckpoint> hunters, const CoopGroundCheckpoint &ground)
{
	// Four hunters and the ground make five entries, the most a journal may hold. A commit with
	// nothing to write is refused, as the journal reader rejects a count of 0.
	if (!IsSurvivorsMode() || !MultiplayerFlag || !CryptoReady() || hunters.size() > 4 || (hunters.empty() && !ground.present))
		return false;
	// Held from before the first copy is staged until the journal is rolled forward.
	const CoopFolderLock lock;
	// The lock is passed on because a second flock on the folder through a new descriptor would
	// conflict with this one, even within the same process.
	if (!IsCoopStorageReady(lock))
		return false;
	std::vector<CheckpointEntry> entries;
	for (std::size_t i = 0; i < hunters.size(); ++i) {
		const CoopHunterCheckpoint &hunter = hunters[i];
		if (!IsPlayerTableRecord(hunter.player) || IsZeroSecret(hunter.secret))
			return false;
		for (std::size_t j = 0; j < i; ++j) {
			if (hunters[j].player == hunter.player)
				return false;
		}
		if (!StageHunter(hunter, entries))
			return false;
	}
	if (ground.present && !StageGround(ground, entries))
		return false;
	if (StopsAfter(CheckpointStage::StagedCopies))
		return false;
	const std::vector<uint8_t> journal = BuildCheckpointJournal(entries);
	const std::string journalPath = CheckpointJournalPath();
	const std::string tmp = journalPath + ".tmp";
	// The journal is written under a temporary name and then moved, so its own name never shows a
	// partly written file.
	if (!RemoveFileIfPresent(tmp) || !CreateFileExclusively(tmp, journal.data(), journal.size()))
		return false;
	if (StopsAfter(CheckpointStage::JournalWritten))
		return false;
	if (!ReplaceFileDurably(tmp, journalPath))
		return false;
	// From here on a false result no longer means that the old files stay: the journal is in
	// place, and the next co-op operation tries to finish the moves.
	if (StopsAfter(CheckpointStage::JournalInPlace))
		return false;
	return RecoverCheckpointJournal();
}

bool CommitCoopLedger(Player &player, const CoopSecret &secret, uint64_t revision)
{
	const CoopHunterCheckpoint hunter { &player, secret, revision };
	return CommitCoopCheckpoint({ &hunter, 1 }, {});
}

} // namespace morvellian
