#pragma once
// The co-op checkpoint: up to four hunters' new ledgers and the ground file land whole or not at all.
// Each new file is staged beside its target, read back, verified, flushed and hashed; a journal listing
// every target key with its staged copy's digest is moved into place (the checkpoint is then decided);
// the journal is rolled forward (each stage moved over its target) and deleted. A crash before the
// journal is in place leaves the old files; after it, the next co-op operation rolls the journal forward.
// While a journal exists that cannot be rolled forward, every co-op operation fails.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "coop/coop_storage.hpp"
#include "items/item.hpp"
#include "players/player.hpp"

namespace morvellian {

struct CoopHunterCheckpoint {
	Player *player = nullptr;
	CoopSecret secret {};
	uint64_t revision = 0;
};

struct CoopGroundCheckpoint {
	std::span<const Item> items;
	bool present = false;
};

struct CheckpointEntry {
	CoopKey key {};
	Sha256Digest digest {};
};

inline constexpr std::size_t MaxCheckpointEntries = 5;
inline constexpr char CheckpointJournalMagic[] = "SKTX0001";
/// 44 + 64 n bytes.
[[nodiscard]] constexpr std::size_t CheckpointJournalSize(std::size_t entries)
{
	return 44 + 64 * entries;
}

/// The journal's bytes for the entries (magic, count, entries, SHA-256 trailer).
[[nodiscard]] std::vector<uint8_t> BuildCheckpointJournal(std::span<const CheckpointEntry> entries);
bool ReadCheckpointJournal(std::vector<CheckpointEntry> &entries);
/// True when no journal is left (none was there, or it was rolled forward and removed).
bool RecoverCheckpointJournal();
/// The cryptographic library starts and no journal is left. Under the storage folder's lock (taken here,
/// or held by the caller across its own write) the copies and temporary files that killed writes left are
/// removed first; while another process holds the lock the storage is not ready.
bool IsCoopStorageReady();
bool IsCoopStorageReady(const CoopFolderLock &lock);

/// True when the whole checkpoint is on disk.
bool CommitCoopCheckpoint(std::span<const CoopHunterCheckpoint> hunters, const CoopGroundCheckpoint &ground);
bool CommitCoopLedger(Player &player, const CoopSecret &secret, uint64_t revision);

/// The stages of a commit, for tests that stop it after one: a test hook returns true to make the commit
/// stop (as a crash would) once that stage is done.
enum class CheckpointStage : uint8_t {
	StagedCopies,
	JournalWritten,
	JournalInPlace,
	FirstTargetMoved,
};
using CheckpointFaultHook = bool (*)(CheckpointStage stage);
void SetCheckpointFaultHook(CheckpointFaultHook hook);

} // namespace morvellian
