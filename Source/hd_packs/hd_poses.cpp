/*
 * Chooses which HD clip and which of its frames stand for a pose, and plans which clips should
 * stay loaded. A pose and direction become an ordered candidate list, whose names are looked up in
 * the clip table until one is ready. The frame functions then map progress or classic ticks to a
 * frame number, sharing one wrap-or-clamp rule. The residency lists live in one static state; its
 * setters rebuild the merged list when their input differs from what is stored.
 */
#include "hd_packs/hd_poses.hpp"

#include <algorithm>
#include <cmath>

#include "utils/log.hpp"

namespace morvellian {

namespace {

constexpr std::array<std::string_view, 8> DirectionNames { "s", "sw", "w", "nw", "n", "ne", "e", "se" };

int32_t AroundDirection(int32_t direction, int32_t offset)
{
	// The remainder of a negative number is negative in C++, hence the second step: 0 - 1 gives
	// -1, then 7.
	return ((direction + offset) % 8 + 8) % 8;
}

/// The directions around `direction`: +1, -1, +2, -2, +3, -3, +4, -4.
template <typename Visit>
void ForNeighbours(int32_t direction, Visit visit)
{
	// At distance 4 both visits reach the same opposite direction; AddHdPoseCandidate drops the
	// repeat.
	for (int32_t i = 1; i <= 4; i++) {
		visit(AroundDirection(direction, i));
		visit(AroundDirection(direction, -i));
	}
}

// All lists hold clip indexes. The merged one is derived from the two pinned lists and is out of
// date until MergeHdPinnedClips runs after a change.
struct Residency {
	std::vector<int32_t> playerPinned;
	std::vector<int32_t> playerPrefetch;
	std::vector<int32_t> monsterPinned;
	std::vector<int32_t> merged;
};

Residency &ResidencyState()
{
	static Residency residency;
	return residency;
}

bool Listed(const std::vector<int32_t> &list, int32_t clip)
{
	return std::find(list.begin(), list.end(), clip) != list.end();
}

} // namespace

std::string_view HdDirectionName(int32_t direction)
{
	// The empty name for a direction outside 0 to 7 also serves the candidate builders as their
	// range check.
	return direction >= 0 && direction < 8 ? DirectionNames[static_cast<size_t>(direction)] : std::string_view {};
}

std::string HdPoseClipName(std::string_view folder, std::string_view pose, int32_t direction)
{
	std::string name;
	// The 3 is the slash and a direction name of at most two letters. No separator goes between
	// folder and pose, so the folder has to bring its own.
	name.reserve(folder.size() + pose.size() + 3);
	name.append(folder).append(pose).append("/").append(HdDirectionName(direction));
	return name;
}

void AddHdPoseCandidate(std::vector<HdPoseCandidate> &list, std::string_view pose, int32_t direction, bool animate)
{
	for (const HdPoseCandidate &candidate : list) {
		// The first entry stays with its animate flag, so the order in which candidates are added
		// decides both priority and animation.
		if (candidate.pose == pose && candidate.direction == direction)
			return;
	}
	list.push_back({ pose, direction, animate });
}

std::vector<HdPoseCandidate> HdPlayerPoseCandidates(std::string_view pose, int32_t direction, bool town, bool neighbours)
{
	std::vector<HdPoseCandidate> list;
	if (pose.empty() || HdDirectionName(direction).empty())
		return list;
	const bool isStand = pose == "stand" || pose == "town_stand";
	const bool isWalk = pose == "walk" || pose == "town_walk";
	list.push_back({ pose, direction, true });
	const std::string_view first = town ? "town_stand" : "stand";
	const std::string_view second = town ? "stand" : "town_stand";
	AddHdPoseCandidate(list, first, direction, isStand);
	AddHdPoseCandidate(list, second, direction, isStand);
	AddHdPoseCandidate(list, "walk", direction, isWalk);
	if (neighbours) {
		ForNeighbours(direction, [&](int32_t d) {
			AddHdPoseCandidate(list, pose, d, true);
			AddHdPoseCandidate(list, "walk", d, isWalk);
		});
	}
	return list;
}

std::vector<HdPoseCandidate> HdMonsterPoseCandidates(std::string_view pose, int32_t direction)
{
	std::vector<HdPoseCandidate> list;
	if (pose.empty() || HdDirectionName(direction).empty())
		return list;
	const bool isDeath = pose == "death";
	const bool isStand = pose == "stand";
	const bool isWalk = pose == "walk";
	const auto addIn = [&](int32_t d) {
		AddHdPoseCandidate(list, pose, d, true);
		// A death never falls back to standing or walking, only to a death clip of another
		// direction.
		if (!isDeath) {
			AddHdPoseCandidate(list, "stand", d, isStand);
			AddHdPoseCandidate(list, "walk", d, isWalk);
		}
	};
	addIn(direction);
	ForNeighbours(direction, addIn);
	return list;
}

// The first candidate that is in the table and ready wins, even if a better one is still loading.
// Pending is reported only when none is ready and at least one is loading. With an empty status
// function every clip in the table counts as ready.
HdClipPick PickHdClip(const HdClipTable &table, std::string_view folder, const std::vector<HdPoseCandidate> &candidates, const HdClipStatusFunction &status)
{
	HdClipPick pick;
	for (size_t i = 0; i < candidates.size(); i++) {
		const HdPoseCandidate &candidate = candidates[i];
		const int32_t clip = FindHdClip(table, HdPoseClipName(folder, candidate.pose, candidate.direction));
		if (clip < 0)
			continue;
		const hd_sprites::ClipStatus answer = status ? status(clip) : hd_sprites::ClipStatus::Ready;
		if (answer == hd_sprites::ClipStatus::Ready)
			return { clip, candidate.animate, i == 0, false };
		if (answer == hd_sprites::ClipStatus::Loading)
			pick.pending = true;
	}
	return pick;
}

HdClipPick PickHdPlayerClip(const HdClipTable &table, std::string_view folder, std::string_view pose, int32_t direction, bool town,
    const HdClipStatusFunction &status, bool neighbours)
{
	return PickHdClip(table, folder, HdPlayerPoseCandidates(pose, direction, town, neighbours), status);
}

int32_t WrapOrClampFrame(int32_t frame, int32_t frames, bool loop)
{
	if (frames < 1)
		return 0;
	if (loop)
		return ((frame % frames) + frames) % frames;
	return std::clamp(frame, 0, frames - 1);
}

namespace {

/// A frame number computed in floating point, kept within int32 before it is wrapped or clamped.
int32_t WrapOrClampFloor(double value, int32_t frames, bool loop)
{
	const double f = std::floor(value);
	// Written as a negated comparison so that NaN, for which every comparison is false, also ends
	// up at frame 0 instead of in the integer cast.
	if (!(f >= -2147483648.0))
		return WrapOrClampFrame(0, frames, loop);
	// Wrapping happens before the cast, because a large finite value may not fit int32. Without
	// looping, a value that is too large becomes the frame count, which the clamp turns into the
	// last frame.
	if (loop)
		return WrapOrClampFrame(static_cast<int32_t>(std::fmod(f, static_cast<double>(frames))), frames, loop);
	return WrapOrClampFrame(f > 2147483647.0 ? frames : static_cast<int32_t>(f), frames, loop);
}

} // namespace

int32_t HdFrameFromProgress(int32_t frames, bool loop, float progress)
{
	if (frames < 1)
		return 0;
	// Progress 0.5 of 12 frames gives frame 6. Progress 1.0 gives 12, which is frame 0 in a
	// looping clip and frame 11 otherwise.
	return WrapOrClampFloor(static_cast<double>(std::max(progress, 0.0F)) * frames, frames, loop);
}

int32_t HdFrameFromTicks(int32_t frames, bool loop, int32_t classicFrame, int32_t classicFrames, int32_t tickCounter, float tickFraction,
    int32_t ticksPerFrame)
{
	if (frames < 1 || classicFrames < 1)
		return 0;
	const float t = std::clamp(tickFraction, 0.0F, 1.0F);
	// The position in classic frames, with the part of the current one that has passed. Classic
	// frame 3 with 1 of 2 ticks gone is 3.5; with 8 classic and 16 HD frames that is HD frame 7.
	const float position = (static_cast<float>(std::max(tickCounter, 0)) + t) / static_cast<float>(std::max(ticksPerFrame, 1))
	    + static_cast<float>(std::max(classicFrame, 0));
	return WrapOrClampFloor(static_cast<double>(position) * frames / classicFrames, frames, loop);
}

int32_t HdFrameFromTicksReverse(int32_t frames, bool loop, int32_t classicFrame, int32_t classicFrames, int32_t tickCounter, float tickFraction,
    int32_t ticksPerFrame)
{
	if (frames < 1 || classicFrames < 1)
		return 0;
	const int32_t c = std::clamp(classicFrame, 0, classicFrames - 1);
	const float t = std::clamp(tickFraction, 0.0F, 1.0F);
	const float h = (t + static_cast<float>(std::max(tickCounter, 0))) / static_cast<float>(std::max(ticksPerFrame, 1));
	// Within a classic frame the position runs down from c + 1 to c, and the limit of 1 holds it
	// at c when the ticks overrun. For c = 3 of 8 and 16 HD frames, the start gives frame 8 and
	// the end frame 6.
	const float position = static_cast<float>(c) + 1.0F - std::min(1.0F, h);
	// The start of the last classic frame gives exactly the frame count, which a looping clip
	// would wrap to 0; the cap keeps it on the last frame.
	const double f = std::min(static_cast<double>(frames - 1), std::floor(static_cast<double>(frames) * position / classicFrames));
	return WrapOrClampFloor(f, frames, loop);
}

std::array<uint8_t, 256> &InvertPaletteTranslation(std::array<uint8_t, 256> &out, const std::array<uint8_t, 256> &translation)
{
	std::array<bool, 256> set {};
	// Entries nothing maps onto keep their own index. The output is overwritten before the
	// translation is read, so the two must be different arrays.
	for (size_t i = 0; i < 256; i++)
		out[i] = static_cast<uint8_t>(i);
	for (size_t i = 0; i < 256; i++) {
		const uint8_t p = translation[i];
		// When several entries map to one value the lowest wins: with 5 and 7 both going to 9,
		// out[9] is 5. Entries that map to themselves do not claim their place.
		if (p != i && !set[p]) {
			out[p] = static_cast<uint8_t>(i);
			set[p] = true;
		}
	}
	return out;
}

std::array<float, 3> TranslationTintRatios(const std::array<uint32_t, 256> &counts, const std::array<std::array<uint8_t, 3>, 256> &palette,
    const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
	// A translation that does not have exactly 256 entries counts as the identity.
	const auto entry = [](const std::vector<uint8_t> &translation, size_t i) { return translation.size() == 256 ? translation[i] : static_cast<uint8_t>(i); };
	std::array<double, 3> sumA {}, sumB {};
	for (size_t i = 0; i < 256; i++) {
		if (counts[i] == 0)
			continue;
		for (size_t c = 0; c < 3; c++) {
			sumA[c] += static_cast<double>(counts[i]) * palette[entry(a, i)][c];
			sumB[c] += static_cast<double>(counts[i]) * palette[entry(b, i)][c];
		}
	}
	std::array<float, 3> ratios {};
	for (size_t c = 0; c < 3; c++)
		ratios[c] = sumB[c] == 0 ? 1.0F : std::clamp(static_cast<float>(sumA[c] / sumB[c]), 0.125F, 8.0F);
	return ratios;
}

uint64_t ZeroClipCost(int32_t clip)
{
	(void)clip;
	return 0;
}

HdResidencyPlan BuildHdMonsterResidencyPlan(const HdClipTable &table, const std::vector<std::string> &folders, const HdClipCostFunction &cost,
    uint64_t pinnedBudget, uint64_t prefetchBudget)
{
	HdResidencyPlan plan;
	// Pose is the outer loop, so the stand clips of all folders are offered the budget before any
	// walk clips.
	for (const std::string_view pose : { "stand", "walk", "death", "attack", "hit", "special" }) {
		for (const std::string &folder : folders) {
			std::vector<int32_t> group;
			uint64_t bytes = 0;
			for (int32_t d = 0; d < 8; d++) {
				const int32_t clip = FindHdClip(table, HdPoseClipName(folder, pose, d));
				if (clip < 0 || Listed(plan.pinned, clip) || Listed(plan.prefetch, clip) || Listed(group, clip))
					continue;
				group.push_back(clip);
				bytes += cost ? cost(clip) : 0;
			}
			if (group.empty())
				continue;
			// The directions of a pose are placed together or not at all. A group that fits
			// neither budget is left out, yet a later, smaller one can still fit: with 100 to pin,
			// groups of 60, 50 and 30 pin the first and third and offer the second to prefetch.
			if (plan.pinnedBytes + bytes <= pinnedBudget) {
				plan.pinned.insert(plan.pinned.end(), group.begin(), group.end());
				plan.pinnedBytes += bytes;
			} else if (plan.prefetchBytes + bytes <= prefetchBudget) {
				plan.prefetch.insert(plan.prefetch.end(), group.begin(), group.end());
				plan.prefetchBytes += bytes;
			}
		}
	}
	return plan;
}

HdResidencyPlan BuildHdPlayerResidencyPlan(const HdClipTable &table, std::string_view folder, bool town, const HdClipCostFunction &cost, uint64_t budget)
{
	HdResidencyPlan plan;
	std::vector<int32_t> stand;
	uint64_t total = 0;
	for (int32_t d = 0; d < 8; d++) {
		// The town walk is chosen per direction, so a direction without it uses the plain walk.
		const std::string_view walk = town && FindHdClip(table, HdPoseClipName(folder, "town_walk", d)) >= 0 ? "town_walk" : "walk";
		if (const int32_t clip = FindHdClip(table, HdPoseClipName(folder, walk, d)); clip >= 0)
			plan.pinned.push_back(clip);
		if (const int32_t clip = FindHdClip(table, HdPoseClipName(folder, town ? "town_stand" : "stand", d)); clip >= 0) {
			stand.push_back(clip);
			total += cost ? cost(clip) : 0;
		}
	}
	// The budget decides on the stand clips alone, as one block; the walk clips are pinned
	// whatever they cost. A total equal to the budget is still pinned.
	std::vector<int32_t> &target = budget < total ? plan.prefetch : plan.pinned;
	target.insert(target.end(), stand.begin(), stand.end());
	return plan;
}

void SetHdPlayerResidency(const std::vector<int32_t> &pinned, const std::vector<int32_t> &prefetch)
{
	Residency &r = ResidencyState();
	// The comparison includes order, so the same clips in another order count as a change. Equal
	// lists skip the merge and its log line.
	if (r.playerPinned == pinned && r.playerPrefetch == prefetch)
		return;
	r.playerPinned = pinned;
	r.playerPrefetch = prefetch;
	MergeHdPinnedClips();
}

// The reference stays valid, but its contents change with the next SetHdPlayerResidency; copy the
// list to keep a snapshot.
const std::vector<int32_t> &GetHdPlayerPinnedClips()
{
	return ResidencyState().playerPinned;
}

const std::vector<int32_t> &GetHdPlayerPrefetchClips()
{
	return ResidencyState().playerPrefetch;
}

void SetHdMonsterPinnedClips(const std::vector<int32_t> &clips)
{
	Residency &r = ResidencyState();
	if (r.monsterPinned == clips)
		return;
	r.monsterPinned = clips;
	MergeHdPinnedClips();
}

void MergeHdPinnedClips()
{
	Residency &r = ResidencyState();
	r.merged.clear();
	// The hero's clips come first and a shared clip appears once: {4, 7} and {7, 9} merge to {4,
	// 7, 9}.
	for (const std::vector<int32_t> *list : { &r.playerPinned, &r.monsterPinned }) {
		for (const int32_t clip : *list) {
			if (!Listed(r.merged, clip))
				r.merged.push_back(clip);
		}
	}
	// Nothing loads or keeps clips by these lists yet; they are reported only.
	LogVerbose("HD sprites: {} clips to keep loaded ({} of the hero, {} of monsters), {} of the hero to prefetch", r.merged.size(), r.playerPinned.size(),
	    r.monsterPinned.size(), r.playerPrefetch.size());
}

const std::vector<int32_t> &GetHdMergedPinnedClips()
{
	return ResidencyState().merged;
}

uint64_t HdPlayerPinnedBytes()
{
	uint64_t bytes = 0;
	for (const int32_t clip : ResidencyState().playerPinned)
		bytes += ZeroClipCost(clip);
	return bytes;
}

} // namespace morvellian
