/*
 * Keeps a hero's secret in an identity file and carries the ledger filed under that secret between
 * disk, player and other processes. ReadCoopIdentity yields the secret; LoadCoopLedger,
 * ReadCoopLedgerFile and AcceptIncomingCoopLedger find the ledger through it and check the ledger
 * record against it. The loading functions go through Ready first, which finishes a pending
 * checkpoint, so they do not start from a half-applied one. AcceptIncomingCoopLedger instead holds
 * the folder lock across its whole write and compares revisions before it replaces a ledger.
 */
#include "coop/coop_ledger.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "coop/coop_checkpoint.hpp"
#include "engine/lifecycle.hpp"
#include "packing/saved_player_pack.hpp"
#include "saves/archive_services.hpp"
#include "saves/save_archives.hpp"
#include "saves/survivors_gear.hpp"
#include "saves/world_state.hpp"
#include "utils/file_util.hpp"
#include "utils/paths.hpp"

namespace morvellian {

namespace {

// The identity record has 105 bytes: magic at 0, class at 8, name at 9 padded with zeros, secret
// at 41, and at 73 a SHA-256 of the 73 bytes before it.
constexpr char IdentityMagic[] = "SKID0001";

std::string_view NameOf(const Player &player)
{
	return { player._pName, strnlen(player._pName, sizeof(player._pName)) };
}

bool Ready(const CoopSecret *secret)
{
	// A null secret skips only the zero test; the ground file uses this, as it belongs to no
	// hunter.
	return CryptoReady() && (secret == nullptr || !IsZeroKey(*secret)) && IsCoopStorageReady();
}

/// The whole file when it holds 1..limit bytes and is read to its end; none otherwise.
std::optional<std::vector<uint8_t>> ReadRegularFileUpTo(const std::string &path, std::size_t limit)
{
	const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
	if (fd < 0)
		return std::nullopt;
	std::vector<uint8_t> bytes;
	struct stat status { };
	bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 1 && static_cast<uint64_t>(status.st_size) <= limit;
	if (ok) {
		// The extra byte makes a file that grows after fstat come out longer than its reported
		// size, which fails the comparison below; a file that shrinks comes out short and fails
		// too.
		bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
		std::size_t total = 0;
		while (total < bytes.size()) {
			const ssize_t n = ::read(fd, bytes.data() + total, bytes.size() - total);
			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0) {
				ok = n == 0;
				break;
			}
			total += static_cast<std::size_t>(n);
		}
		ok = ok && total == static_cast<std::size_t>(status.st_size);
		bytes.resize(total);
	}
	::close(fd);
	if (!ok)
		return std::nullopt;
	return bytes;
}

uint32_t Le32(std::span<const uint8_t> bytes, std::size_t at)
{
	uint32_t value = 0;
	std::memcpy(&value, bytes.data() + at, 4);
	return value;
}

uint16_t Le16(std::span<const uint8_t> bytes, std::size_t at)
{
	uint16_t value = 0;
	std::memcpy(&value, bytes.data() + at, 2);
	return value;
}

// Tests offset + 16 * count <= size by division, so a huge count cannot overflow. With 1000 bytes
// and offset 900, 100 / 16 gives 6: six entries fit and seven do not. The offset is tested first
// because the subtraction would otherwise wrap.
bool TableFits(std::span<const uint8_t> bytes, std::size_t offsetAt, std::size_t countAt)
{
	const uint32_t offset = Le32(bytes, offsetAt);
	const uint32_t count = Le32(bytes, countAt);
	return count != 0 && offset <= bytes.size() && (bytes.size() - offset) / 16 >= count;
}

} // namespace

std::string CoopIdentityPath(const Player &player)
{
	// Class 2 with the name "Ann" hashes "2:Ann", so heroes of one name but different classes get
	// separate identities. The folder is the per-user one even while a shared folder is active.
	const std::string text = std::to_string(player._pClass) + ":" + std::string(NameOf(player));
	return PlatformPath(GetPrefPath()) + "survivors-coop-identity-" + ToLowerHex(Sha256(text)) + ".dat";
}

std::optional<CoopSecret> ReadCoopIdentity(const Player &player)
{
	if (!CryptoReady() || NameOf(player).empty())
		return std::nullopt;
	const std::string path = CoopIdentityPath(player);
	std::array<uint8_t, CoopIdentityFileSize> record {};
	if (const std::optional<std::vector<uint8_t>> bytes = ReadRegularFileUpTo(path, CoopIdentityFileSize); bytes) {
		if (bytes->size() != CoopIdentityFileSize)
			return std::nullopt;
		std::memcpy(record.data(), bytes->data(), record.size());
	} else {
		// Only a path known to be absent gets a new secret. An empty, oversized or unreadable file
		// also arrives here, and a new secret in its place would cut the hero off from the ledger
		// named by the old one.
		if (GetPathStatus(path) != PathStatus::Absent)
			return std::nullopt; // an identity file is never replaced
		std::memcpy(record.data(), IdentityMagic, 8);
		record[8] = player._pClass;
		const std::string_view name = NameOf(player);
		std::memcpy(record.data() + 9, name.data(), name.size());
		RandomBytes({ record.data() + 41, 32 });
		const Sha256Digest digest = Sha256(std::span<const uint8_t>(record.data(), 73));
		std::memcpy(record.data() + 73, digest.data(), digest.size());
		if (!CreateFileExclusively(path, record.data(), record.size()))
			return std::nullopt;
	}
	// A record just created passes the same checks as one read from disk. The flush must succeed
	// before the secret is handed out, since a ledger stored under a lost secret could not be
	// found again.
	const Sha256Digest digest = Sha256(std::span<const uint8_t>(record.data(), 73));
	const std::string_view storedName(reinterpret_cast<const char *>(record.data() + 9), strnlen(reinterpret_cast<const char *>(record.data() + 9), 32));
	if (std::memcmp(record.data(), IdentityMagic, 8) != 0 || record[8] != player._pClass || storedName != NameOf(player)
	    || !ConstantTimeEqual(digest, { record.data() + 73, 32 }) || !FlushFileToDisk(path))
		return std::nullopt;
	CoopSecret secret;
	std::memcpy(secret.data(), record.data() + 41, secret.size());
	return secret;
}

CoopLoadResult LoadCoopLedger(Player &player, const CoopSecret &secret, uint64_t &revision)
{
	if (!Ready(&secret))
		return CoopLoadResult::Failed;
	const std::string path = CoopLedgerPathForSecret(secret);
	switch (CoopPathStatus(path)) {
	case PathStatus::Absent:
		return CoopLoadResult::Absent;
	case PathStatus::Error:
		return CoopLoadResult::Failed;
	case PathStatus::Present:
		break;
	}
	SavedPlayerPack packed;
	uint64_t stored = 0;
	std::vector<Item> items;
	std::vector<int32_t> prices;
	Item held;
	if (!ValidateHeroArchive(path, player, packed) || !ReadLedgerRecord(path, secret, stored) || !LoadSurvivorsBuyback(path, items, prices)
	    || !LoadSurvivorsHeld(path, held))
		return CoopLoadResult::Failed;
	const std::unique_ptr<Player> gear = UnpackGearArchive(packed, path);
	// Everything has been loaded into locals by now. The buyback list is set before the gear is
	// copied, because this step can still fail and the player's gear must then be unchanged; the
	// revision is written only on success.
	if (!SetBuybackList(PlayerIndexOf(player), items, prices))
		return CoopLoadResult::Failed;
	gear->_pHeldItem = held;
	CopyGear(*gear, player, true);
	revision = stored;
	return CoopLoadResult::Loaded;
}

std::optional<std::vector<uint8_t>> ReadCoopLedgerFile(const CoopSecret &secret)
{
	if (!Ready(&secret))
		return std::nullopt;
	const std::string path = CoopLedgerPathForSecret(secret);
	switch (CoopPathStatus(path)) {
	case PathStatus::Absent:
		// Having no ledger is an empty vector, not a failure. ReadRegularFileUpTo never returns an
		// empty one, so the two cases stay distinct.
		return std::vector<uint8_t> {};
	case PathStatus::Error:
		return std::nullopt;
	case PathStatus::Present:
		break;
	}
	uint64_t revision = 0;
	if (!ReadLedgerRecord(path, secret, revision))
		return std::nullopt;
	return ReadRegularFileUpTo(path, MaxLedgerFileSize);
}

bool IsPlausibleMpqImage(std::span<const uint8_t> bytes)
{
	// The 32-byte minimum comes first because it covers the fixed-offset reads below, the last
	// being the 4-byte count at 28.
	if (bytes.size() < 32 || std::memcmp(bytes.data(), "MPQ\x1A", 4) != 0)
		return false;
	return Le32(bytes, 4) == 32 && Le16(bytes, 12) == 0 && Le16(bytes, 14) <= 7 && TableFits(bytes, 16, 24) && TableFits(bytes, 20, 28);
}

bool CheckSurvivorsArchiveSizes(const std::string &archivePath)
{
	const std::optional<MpqArchive> archive = OpenArchiveAtPath(archivePath);
	if (!archive)
		return false;
	const std::size_t item = AshmournActive ? 372 : 368;
	struct Limit {
		const char *name;
		std::size_t plain;
		bool required;
	};
	// A stored size of 0 counts as missing, which is accepted for the buyback file alone. Each
	// limit is the largest plain size, later passed through GetEncodedSaveFileLength: with
	// 368-byte items the held file may have 2 + 368 = 370 plain bytes.
	const Limit limits[] = {
		{ "hero", sizeof(SavedPlayerPack), true },
		{ "heroitems", 1 + 55 * item, true },
		{ "survivors-ledger", LedgerRecordSize, true },
		{ "survivors-held", 2 + item, true },
		{ "survivors-buyback", 4 + 40 * (4 + item), false },
	};
	for (const Limit &limit : limits) {
		const uint32_t stored = StoredFileSize(*archive, limit.name);
		if (stored == 0 && !limit.required)
			continue;
		if (stored == 0 || stored > GetEncodedSaveFileLength(limit.plain))
			return false;
	}
	return true;
}

IncomingLedgerResult AcceptIncomingCoopLedger(Player &player, const CoopSecret &secret, std::span<const uint8_t> bytes, uint64_t expected)
{
	// These checks need only the bytes, so malformed input is turned away before the lock is taken
	// or a file is written.
	if (bytes.empty() || bytes.size() > MaxLedgerFileSize || !IsPlausibleMpqImage(bytes))
		return IncomingLedgerResult::Refused;
	// Held from before the received copy is written until it is installed or removed.
	const CoopFolderLock lock;
	if (!CryptoReady() || IsZeroKey(secret) || !IsCoopStorageReady(lock))
		return IncomingLedgerResult::Refused;
	const std::string target = CoopLedgerPathForSecret(secret);
	const std::string incoming = target + ".incoming";
	if (!RemoveFileIfPresent(incoming) || !WriteFileWhole(incoming, bytes.data(), bytes.size()))
		return IncomingLedgerResult::Refused;
	const auto refuse = [&]() {
		RemoveFileIfPresent(incoming);
		return IncomingLedgerResult::Refused;
	};
	// Comes before the loaders below, so an archive with oversized files is dropped before its
	// contents are loaded.
	if (!CheckSurvivorsArchiveSizes(incoming))
		return refuse();
	SavedPlayerPack packed;
	uint64_t received = 0;
	Item held;
	if (!ValidateHeroArchive(incoming, player, packed) || !ReadLedgerRecord(incoming, secret, received) || (expected != 0 && received != expected)
	    || !LoadSurvivorsHeld(incoming, held) || !FlushFileToDisk(incoming))
		return refuse();
	switch (CoopPathStatus(target)) {
	case PathStatus::Error:
		return IncomingLedgerResult::Refused;
	case PathStatus::Absent:
		break;
	case PathStatus::Present: {
		uint64_t stored = 0;
		if (!ReadLedgerRecord(target, secret, stored) || !ValidateHeroArchive(target, player, packed))
			return IncomingLedgerResult::Refused;
		// With revision 5 received, a stored 6 gives Stale and a stored 4 goes on to the
		// replacement. A stored 5 is AlreadyPresent when both files have the same digest;
		// otherwise, or when either cannot be hashed, it is a Conflict. The stored ledger stays in
		// all but the replacement case.
		if (stored >= received) {
			IncomingLedgerResult result = stored > received ? IncomingLedgerResult::Stale : IncomingLedgerResult::Conflict;
			if (stored == received) {
				const std::optional<Sha256Digest> mine = HashCoopFileSha256(target);
				const std::optional<Sha256Digest> theirs = HashCoopFileSha256(incoming);
				if (mine && theirs && *mine == *theirs)
					result = IncomingLedgerResult::AlreadyPresent;
			}
			RemoveFileIfPresent(incoming);
			return result;
		}
		break;
	}
	}
	return ReplaceFileDurably(incoming, target) ? IncomingLedgerResult::Installed : IncomingLedgerResult::Refused;
}

CoopLoadResult LoadCoopGround(std::vector<Item> &items)
{
	// Cleared before any check, so an early failure or an absent file leaves no items from an
	// earlier load.
	items.clear();
	if (!Ready(nullptr))
		return CoopLoadResult::Failed;
	const std::string path = CoopFilePathForKey({});
	switch (CoopPathStatus(path)) {
	case PathStatus::Absent:
		return CoopLoadResult::Absent;
	case PathStatus::Error:
		return CoopLoadResult::Failed;
	case PathStatus::Present:
		break;
	}
	return LoadSurvivorsGround(path, items) ? CoopLoadResult::Loaded : CoopLoadResult::Failed;
}

} // namespace morvellian
