/*
 * Keeps one profile in memory and mirrors it to a checksummed text file. Code that needs the
 * record calls GetSurvivorsProfile first, which loads it on first use or when the save path has
 * changed. A read goes through the checksum, the tokens and the range check, then falls back to
 * the backup; a write validates, backs up the old file and swaps the new one in. One flag blocks
 * saves over unreadable files, another blocks reloading the same path over unsaved progress.
 */
#include "survivors/survivors_profile.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "utils/durable_file.hpp"
#include "utils/file_util.hpp"
#include "utils/fnv1a.hpp"
#include "utils/paths.hpp"

namespace morvellian {

namespace {

constexpr std::string_view Header = "SkarvendelSurvivors";
constexpr std::string_view ChecksumMark = "checksum ";
constexpr uint32_t MaxShards = 10000000;
constexpr uint32_t MaxTotal = 100000000;

struct ProfileState {
	SurvivorsProfile record;
	// Empty until the first load, which makes that load happen; also set after a failed one, so
	// later accesses do not retry the disk.
	std::string loadedPath;
	std::string statusMessage;
	bool unsavedChanges = false;
	// Set when no usable record was found or a damaged file could not be moved away; saves and
	// purchases are then refused.
	bool profileUnreadable = false;
};
ProfileState State;

bool IsBlank(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

/// Whitespace-separated tokens of the text.
class Tokens {
public:
	explicit Tokens(std::string_view text)
	    : text_(text)
	{
	}
	std::optional<std::string_view> Next()
	{
		while (pos_ < text_.size() && IsBlank(text_[pos_]))
			++pos_;
		if (pos_ == text_.size())
			return std::nullopt;
		const std::size_t start = pos_;
		while (pos_ < text_.size() && !IsBlank(text_[pos_]))
			++pos_;
		return text_.substr(start, pos_ - start);
	}
	/// An unsigned decimal number no greater than the limit.
	std::optional<uint64_t> Number(uint64_t limit)
	{
		const std::optional<std::string_view> token = Next();
		if (!token)
			return std::nullopt;
		return ParseUnsigned(*token, limit);
	}
	static std::optional<uint64_t> ParseUnsigned(std::string_view token, uint64_t limit)
	{
		if (token.empty())
			return std::nullopt;
		uint64_t value = 0;
		for (const char c : token) {
			if (c < '0' || c > '9')
				return std::nullopt;
			const uint64_t digit = static_cast<uint64_t>(c - '0');
			// Tested before multiplying, so the value cannot wrap. With limit 4294967295 and value
			// 429496729, a digit 5 passes, while 6 gives (4294967295 - 6) / 10 = 429496728 and is
			// refused.
			if (value > (limit - digit) / 10)
				return std::nullopt;
			value = value * 10 + digit;
		}
		return value;
	}
	bool AtEnd()
	{
		return !Next().has_value();
	}

private:
	std::string_view text_;
	std::size_t pos_ = 0;
};

// Adds in 64 bits, so large counts stop at the cap instead of wrapping.
uint32_t CappedSum(uint32_t a, uint32_t b, uint32_t cap)
{
	return static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(a) + b, cap));
}

} // namespace

// Applied both before writing and after parsing. Victories and the selected difficulty need no
// fixed cap, because each is bounded by another checked value: hunts and the unlocked difficulty.
bool ValidateSurvivorsProfile(const SurvivorsProfile &p)
{
	if (p.soulShards > MaxShards || p.kills > MaxTotal || p.hunts > MaxTotal || p.acts > MaxTotal || p.bosses > MaxTotal || p.victories > p.hunts
	    || p.bestSeconds > 86400 || p.bestLevel > 1000)
		return false;
	if (p.unlockedDifficulty > 2 || p.selectedDifficulty > p.unlockedDifficulty)
		return false;
	return std::all_of(p.giftRank.begin(), p.giftRank.end(), [](uint32_t rank) { return rank <= 10; });
}

std::string SerializeSurvivorsProfile(const SurvivorsProfile &p)
{
	if (!ValidateSurvivorsProfile(p))
		return {};
	std::string body = std::string(Header) + " 2\n";
	// The order is the file format, since the parser assigns values by position. autoMelee stands
	// last, where version 1 files simply end.
	const uint32_t values[] = { p.soulShards, p.kills, p.hunts, p.acts, p.bosses, p.victories, p.bestSeconds, p.bestLevel, p.unlockedDifficulty,
		p.selectedDifficulty, p.giftRank[0], p.giftRank[1], p.giftRank[2], p.giftRank[3], p.autoMelee ? 1U : 0U };
	for (std::size_t i = 0; i < std::size(values); ++i) {
		if (i != 0)
			body += ' ';
		body += std::to_string(values[i]);
	}
	body += '\n';
	return body + std::string(ChecksumMark) + std::to_string(Fnv1a32(body)) + "\n";
}

std::optional<SurvivorsProfile> ParseSurvivorsProfile(std::string_view bytes)
{
	if (bytes.size() < 9 || bytes.size() > MaxProfileFileSize)
		return std::nullopt;
	const std::size_t mark = bytes.find(ChecksumMark);
	if (mark == std::string_view::npos)
		return std::nullopt;
	const std::string_view body = bytes.substr(0, mark);
	std::string_view rest = bytes.substr(mark + ChecksumMark.size());
	std::size_t digits = 0;
	while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
		++digits;
	const std::optional<uint64_t> checksum = Tokens::ParseUnsigned(rest.substr(0, digits), UINT64_MAX);
	if (!checksum || *checksum != Fnv1a32(body))
		return std::nullopt;
	// Text after the checksum is not covered by it, so anything but blanks there invalidates the
	// file.
	if (!std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(digits), rest.end(), IsBlank))
		return std::nullopt;

	Tokens tokens(body);
	if (tokens.Next() != Header)
		return std::nullopt;
	const std::optional<uint64_t> version = tokens.Number(UINT32_MAX);
	if (!version || (*version != 1 && *version != 2))
		return std::nullopt;
	std::array<uint32_t, 14> values {};
	for (uint32_t &value : values) {
		const std::optional<uint64_t> number = tokens.Number(UINT32_MAX);
		if (!number)
			return std::nullopt;
		value = static_cast<uint32_t>(*number);
	}
	SurvivorsProfile p;
	p.soulShards = values[0];
	p.kills = values[1];
	p.hunts = values[2];
	p.acts = values[3];
	p.bosses = values[4];
	p.victories = values[5];
	p.bestSeconds = values[6];
	p.bestLevel = values[7];
	p.unlockedDifficulty = values[8];
	p.selectedDifficulty = values[9];
	std::copy(values.begin() + 10, values.end(), p.giftRank.begin());
	// A version 1 file has no such value, and the record keeps its default of true.
	if (*version == 2) {
		const std::optional<uint64_t> autoMelee = tokens.Number(UINT32_MAX);
		if (!autoMelee || *autoMelee > 1)
			return std::nullopt;
		p.autoMelee = *autoMelee == 1;
	}
	if (!tokens.AtEnd() || !ValidateSurvivorsProfile(p))
		return std::nullopt;
	return p;
}

std::optional<SurvivorsProfile> ReadSurvivorsProfileFile(const std::string &path)
{
	// Only a regular file is read: a named pipe in the profile's place would hold the open for good.
	std::FILE *file = OpenRegularFileUtf8(path.c_str());
	if (file == nullptr)
		return std::nullopt;
	// One byte above the limit, so an oversized file is noticed and refused instead of being
	// parsed cut short.
	std::vector<char> bytes(MaxProfileFileSize + 1);
	const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
	const bool failed = std::ferror(file) != 0;
	std::fclose(file);
	if (failed || read > MaxProfileFileSize)
		return std::nullopt;
	return ParseSurvivorsProfile({ bytes.data(), read });
}

bool WriteProfileFileAtomically(const std::string &path, std::string_view bytes, std::optional<uint32_t> mode)
{
	const std::string tmp = path + ".tmp";
	if (!mode)
		mode = GetFilePermissions(path);
	// Each step runs only if the previous one succeeded. The flush precedes the move, so the
	// target name never receives data that is still unflushed.
	return WriteFileWhole(tmp, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), mode) && FlushFileToDisk(tmp) && ReplaceFileDurably(tmp, path);
}

bool WriteSurvivorsProfileFile(const std::string &path, const SurvivorsProfile &profile)
{
	const std::string text = SerializeSurvivorsProfile(profile);
	if (text.empty())
		return false;
	const std::string parent = ParentFolderOf(path);
	if (parent != ".") {
		CreateDirectoriesUtf8(parent.c_str());
		if (!DirectoryExists(parent.c_str()))
			return false;
	}
	const std::optional<uint32_t> mode = GetFilePermissions(path);
	// Only a file that parses is backed up, so a damaged profile cannot replace a good backup. If
	// the backup fails, the profile itself is left as it was.
	if (const std::optional<SurvivorsProfile> existing = ReadSurvivorsProfileFile(path); existing) {
		if (!WriteProfileFileAtomically(path + ".bak", SerializeSurvivorsProfile(*existing), mode))
			return false;
	}
	return WriteProfileFileAtomically(path, text, mode);
}

std::string SurvivorsProfilePath()
{
	return PlatformPath(GetPrefPath()) + "survivors-profile.dat";
}

namespace {

/// Moves a damaged profile to a free name beside it (".damaged", ".damaged-1" ...); that name, or empty
/// when it could not be moved.
std::string SetAsideDamagedProfile(const std::string &path)
{
	// Takes the first unused name up to ".damaged-99", so files set aside earlier are kept. A
	// failed move ends the search.
	for (int attempt = 0; attempt < 100; ++attempt) {
		const std::string aside = path + ".damaged" + (attempt == 0 ? std::string() : "-" + std::to_string(attempt));
		if (GetPathStatus(aside) != PathStatus::Absent)
			continue;
		return ReplaceFileDurably(path, aside) ? aside : std::string();
	}
	return {};
}

std::string FileNameOf(const std::string &path)
{
	// Without a separator, npos + 1 wraps to 0 and the whole path is returned.
	return path.substr(path.find_last_of("/\\") + 1);
}

} // namespace

bool LoadSurvivorsProfile()
{
	const std::string path = SurvivorsProfilePath();
	if (path == State.loadedPath && State.unsavedChanges)
		return false; // progress that could not be saved is never replaced by the older file
	// What a write killed before its rename left (the profile's and the backup's staged copies) is never
	// read: it goes at every load.
	RemoveFileIfPresent(path + ".tmp");
	RemoveFileIfPresent(path + ".bak.tmp");
	std::optional<SurvivorsProfile> copy = ReadSurvivorsProfileFile(path);
	const bool fromBackup = !copy;
	if (!copy)
		copy = ReadSurvivorsProfileFile(path + ".bak");
	// Presence is asked apart from readability: a file that exists but does not parse must not
	// pass for a new camp, or the next save would replace it.
	const bool mainPresent = GetPathStatus(path) != PathStatus::Absent;
	const bool noFiles = !mainPresent && GetPathStatus(path + ".bak") == PathStatus::Absent;
	std::string aside;
	// The backup stands in for a damaged profile: the damaged file goes aside under a name of its own first,
	// so that the next write cannot replace it. When it cannot be moved, nothing is written.
	if (copy && fromBackup && mainPresent && (aside = SetAsideDamagedProfile(path)).empty()) {
		// The backup's progress is available in memory, but the flag keeps saves away from the
		// damaged file still in place.
		State.record = *copy;
		State.statusMessage = "Profile damaged and could not be set aside. Files preserved; restore a backup or retry loading.";
		State.profileUnreadable = true;
		State.loadedPath = path;
		return false;
	}
	if (copy || noFiles) {
		State.record = copy.value_or(SurvivorsProfile {});
		State.profileUnreadable = false;
		State.loadedPath = path;
		if (!copy)
			State.statusMessage = "New camp. Earn Soul Shards by hunting.";
		else if (!aside.empty())
			State.statusMessage = "Profile damaged: progress loaded from its backup. The damaged file is kept as " + FileNameOf(aside) + ".";
		else if (fromBackup)
			State.statusMessage = "Profile missing: progress loaded from its backup.";
		else
			State.statusMessage = "Progress loaded. Campaign saves remain separate.";
		return true;
	}
	State.statusMessage = "Profile unreadable. Files preserved; restore a backup or retry loading.";
	// A failed retry of the same path keeps the record in memory; one that belongs to another path
	// is dropped.
	if (State.loadedPath != path)
		State.record = {};
	State.profileUnreadable = true;
	State.loadedPath = path;
	return false;
}

// The path is compared at every call. The reference is to the shared record, so later changes show
// through it.
const SurvivorsProfile &GetSurvivorsProfile()
{
	if (SurvivorsProfilePath() != State.loadedPath)
		LoadSurvivorsProfile();
	return State.record;
}

bool SaveSurvivorsProfile()
{
	GetSurvivorsProfile();
	if (State.profileUnreadable)
		return false;
	if (WriteSurvivorsProfileFile(State.loadedPath, State.record)) {
		State.unsavedChanges = false;
		State.statusMessage = "Progress saved.";
		return true;
	}
	State.statusMessage = "Progress could not be saved. Retry before closing the game.";
	State.unsavedChanges = true;
	return false;
}

// Kills count in whole fives. 1234 kills, 3 acts, 2 bosses and a win give 75 + 246 + 60 + 100 =
// 481 shards.
uint32_t SurvivorsHuntReward(uint32_t kills, uint32_t acts, uint32_t bosses, bool won)
{
	const uint64_t reward = uint64_t { acts } * 25 + kills / 5 + uint64_t { bosses } * 30 + (won ? 100 : 0);
	return static_cast<uint32_t>(std::min<uint64_t>(reward, MaxShards));
}

// The totals stay in memory when saving fails. Retry with SaveSurvivorsProfile, because a second
// call here would count the same hunt twice.
bool RecordSurvivorsHunt(uint32_t kills, uint32_t level, uint32_t acts, uint32_t bosses, uint32_t seconds, bool won, uint32_t difficulty)
{
	GetSurvivorsProfile();
	if (State.profileUnreadable)
		return false;
	SurvivorsProfile &p = State.record;
	p.soulShards = CappedSum(p.soulShards, SurvivorsHuntReward(kills, acts, bosses, won), MaxShards);
	p.kills = CappedSum(p.kills, kills, MaxTotal);
	p.acts = CappedSum(p.acts, acts, MaxTotal);
	p.bosses = CappedSum(p.bosses, bosses, MaxTotal);
	p.hunts = CappedSum(p.hunts, 1, MaxTotal);
	p.bestSeconds = std::max(p.bestSeconds, std::min<uint32_t>(seconds, 86400));
	p.bestLevel = std::max(p.bestLevel, std::min<uint32_t>(level, 1000));
	if (won) {
		p.victories = CappedSum(p.victories, 1, MaxTotal);
		// Winning difficulty 0 unlocks 1; winning 1 or 2 gives 2. The inner clamp keeps the + 1
		// from wrapping, and the outer max never takes an unlock back.
		p.unlockedDifficulty = std::max(p.unlockedDifficulty, std::min<uint32_t>(std::min<uint32_t>(difficulty, 2) + 1, 2));
	}
	State.unsavedChanges = true;
	return SaveSurvivorsProfile();
}

// The price follows the square of the rank being bought: 25 for the first, 100 for the second,
// 2500 for the tenth. A 0 means nothing is for sale, not that it is free.
uint32_t SurvivorsGiftCost(const SurvivorsProfile &profile, uint32_t index)
{
	if (index > 3 || profile.giftRank[index] >= 10)
		return 0;
	const uint32_t next = profile.giftRank[index] + 1;
	return next * next * 25;
}

// Changes a copy and adopts it only once it is written, so a failed save costs no shards.
bool PurchaseSurvivorsGift(uint32_t index)
{
	GetSurvivorsProfile();
	if (State.profileUnreadable)
		return false;
	SurvivorsProfile copy = State.record;
	// The index is tested before it reaches the array. The rank test is needed beside the price
	// test, because a mastered gift has price 0, which every balance covers.
	if (!ValidateSurvivorsProfile(copy) || index > 3 || copy.giftRank[index] >= 10 || copy.soulShards < SurvivorsGiftCost(copy, index)) {
		State.statusMessage = "Not enough Soul Shards, or this gift is already mastered.";
		return false;
	}
	copy.soulShards -= SurvivorsGiftCost(copy, index);
	copy.giftRank[index] += 1;
	if (!WriteSurvivorsProfileFile(State.loadedPath, copy)) {
		State.statusMessage = "Purchase canceled: profile could not be saved. No shards spent.";
		return false;
	}
	State.record = copy;
	// The written copy included any earlier unsaved progress, so nothing is pending now.
	State.unsavedChanges = false;
	State.statusMessage = "Permanent gift purchased and saved.";
	return true;
}

// Unlike a hunt's totals, a setting is rolled back when the save fails or is refused, so after
// false the old choice still holds.
bool SetSurvivorsDifficulty(uint32_t difficulty)
{
	GetSurvivorsProfile();
	if (difficulty > State.record.unlockedDifficulty)
		return false;
	const uint32_t old = State.record.selectedDifficulty;
	State.record.selectedDifficulty = difficulty;
	if (SaveSurvivorsProfile())
		return true;
	State.record.selectedDifficulty = old;
	return false;
}

bool SetSurvivorsAutoMelee(bool on)
{
	GetSurvivorsProfile();
	const bool old = State.record.autoMelee;
	State.record.autoMelee = on;
	if (SaveSurvivorsProfile())
		return true;
	State.record.autoMelee = old;
	return false;
}

SurvivorsGiftBonuses GetSurvivorsGiftBonuses()
{
	const SurvivorsProfile &p = GetSurvivorsProfile();
	SurvivorsGiftBonuses bonuses;
	bonuses.damageBonus = static_cast<int32_t>(p.giftRank[0] * 2);
	bonuses.cooldownRank = static_cast<int32_t>(p.giftRank[2]);
	bonuses.pickupRadiusBonus = static_cast<int32_t>(p.giftRank[3]);
	bonuses.maxLifeBonus = static_cast<int32_t>(p.giftRank[1] * 5);
	// One more for every five lifetime acts: 0 to 4 acts give 1, 5 give 2, and 20 or more give 5.
	bonuses.rerollBonus = static_cast<int32_t>(std::min<uint32_t>(p.acts / 5 + 1, 5));
	bonuses.autoMelee = p.autoMelee;
	return bonuses;
}

uint32_t GetSurvivorsSelectedDifficulty()
{
	return GetSurvivorsProfile().selectedDifficulty;
}

// Does not load the profile; the message is empty until another call has set it.
const std::string &GetSurvivorsProfileStatus()
{
	return State.statusMessage;
}

// Clearing the path makes the next access load from disk; unsaved progress is dropped.
void ResetSurvivorsProfileState()
{
	State = {};
}

} // namespace morvellian
