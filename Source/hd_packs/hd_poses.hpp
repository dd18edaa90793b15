#pragma once
// HD pose selection: turning an actor's classic animation state into one clip of a clip table and one
// frame of it. Clip names are a set folder (ending with "/"), a pose, "/" and a direction name; since a
// pack may lack poses or directions, a pick walks a chain of candidates and asks a status function about
// each clip it finds. Also the mapping of classic animation timing onto HD frames, two palette helpers of
// the monster looks, and the residency plans that list which clips should stay loaded.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hd_packs/hd_clips.hpp"

namespace morvellian {

namespace hd_sprites {

enum class ClipStatus : uint8_t {
	Ready,   ///< the clip can be drawn now
	Loading, ///< the clip exists but cannot be drawn yet
	Missing, ///< the clip cannot be drawn
};

} // namespace hd_sprites

using HdClipStatusFunction = std::function<hd_sprites::ClipStatus(int32_t)>;
using HdClipCostFunction = std::function<uint64_t(int32_t)>;

struct HdPoseCandidate {
	std::string_view pose;
	int32_t direction = 0;
	bool animate = false; ///< shows the requested motion (else it stands in for it at frame 0)
};

struct HdClipPick {
	int32_t clip = -1;
	bool animate = true;
	bool exact = false;   ///< the first candidate of the chain was chosen
	bool pending = false; ///< nothing was ready but some clip was still loading
};

struct HdResidencyPlan {
	std::vector<int32_t> pinned;
	std::vector<int32_t> prefetch;
	uint64_t pinnedBytes = 0;
	uint64_t prefetchBytes = 0;
};

/// "s", "sw", "w", "nw", "n", "ne", "e", "se" for 0..7; empty for any other value.
[[nodiscard]] std::string_view HdDirectionName(int32_t direction);
/// folder + pose + "/" + direction name.
[[nodiscard]] std::string HdPoseClipName(std::string_view folder, std::string_view pose, int32_t direction);
/// Appends the candidate unless one with the same pose and direction is listed.
void AddHdPoseCandidate(std::vector<HdPoseCandidate> &list, std::string_view pose, int32_t direction, bool animate);
/// The pose, the stand poses (the town one first in town) and walk; with neighbours, then the pose and walk
/// in the directions +1, -1, +2, -2 ... +4, -4 around.
[[nodiscard]] std::vector<HdPoseCandidate> HdPlayerPoseCandidates(std::string_view pose, int32_t direction, bool town, bool neighbours);
/// The pose, stand and walk (death: the pose only), then the same in the directions around.
[[nodiscard]] std::vector<HdPoseCandidate> HdMonsterPoseCandidates(std::string_view pose, int32_t direction);
/// The first candidate whose clip exists and is ready.
[[nodiscard]] HdClipPick PickHdClip(const HdClipTable &table, std::string_view folder, const std::vector<HdPoseCandidate> &candidates,
    const HdClipStatusFunction &status);
[[nodiscard]] HdClipPick PickHdPlayerClip(const HdClipTable &table, std::string_view folder, std::string_view pose, int32_t direction, bool town,
    const HdClipStatusFunction &status, bool neighbours);

/// 0 without frames; wrapped into 0..frames-1 when looping, else clamped there.
[[nodiscard]] int32_t WrapOrClampFrame(int32_t frame, int32_t frames, bool loop);
/// The frame at `progress` (0..1 covers the clip once).
[[nodiscard]] int32_t HdFrameFromProgress(int32_t frames, bool loop, float progress);
/// The position inside a classic animation mapped proportionally onto the clip.
[[nodiscard]] int32_t HdFrameFromTicks(int32_t frames, bool loop, int32_t classicFrame, int32_t classicFrames, int32_t tickCounter, float tickFraction,
    int32_t ticksPerFrame);
/// As `HdFrameFromTicks` for a classic animation that counts down.
[[nodiscard]] int32_t HdFrameFromTicksReverse(int32_t frames, bool loop, int32_t classicFrame, int32_t classicFrames, int32_t tickCounter,
    float tickFraction, int32_t ticksPerFrame);

/// The inverse of a colour translation: the first index mapping to each entry, the identity elsewhere.
std::array<uint8_t, 256> &InvertPaletteTranslation(std::array<uint8_t, 256> &out, const std::array<uint8_t, 256> &translation);
/// The ratios of the red, green and blue sums of the counted colours under translation a to those under
/// b, each within 0.125..8 (1 where b sums to 0); a translation of other than 256 entries is the identity.
[[nodiscard]] std::array<float, 3> TranslationTintRatios(const std::array<uint32_t, 256> &counts, const std::array<std::array<uint8_t, 3>, 256> &palette,
    const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);

/// Every clip costs 0 bytes.
[[nodiscard]] uint64_t ZeroClipCost(int32_t clip);
/// Pose by pose (stand, walk, death, attack, hit, special) and folder by folder, the eight directions as
/// one group: pinned while the pinned budget holds it, else prefetched while that budget does, else none.
[[nodiscard]] HdResidencyPlan BuildHdMonsterResidencyPlan(const HdClipTable &table, const std::vector<std::string> &folders,
    const HdClipCostFunction &cost, uint64_t pinnedBudget, uint64_t prefetchBudget);
/// The walk clips pinned; the stand clips pinned too when their total fits the budget, else prefetched.
[[nodiscard]] HdResidencyPlan BuildHdPlayerResidencyPlan(const HdClipTable &table, std::string_view folder, bool town, const HdClipCostFunction &cost,
    uint64_t budget);

/// The player's residency lists; a change merges the pinned lists again.
void SetHdPlayerResidency(const std::vector<int32_t> &pinned, const std::vector<int32_t> &prefetch);
[[nodiscard]] const std::vector<int32_t> &GetHdPlayerPinnedClips();
[[nodiscard]] const std::vector<int32_t> &GetHdPlayerPrefetchClips();
/// Stores the monsters' pinned list; a change merges the pinned lists again.
void SetHdMonsterPinnedClips(const std::vector<int32_t> &clips);
/// Hands the player's and then the monsters' pinned clips, each once, to the residency hook.
void MergeHdPinnedClips();
/// The merged list the residency hook last received.
[[nodiscard]] const std::vector<int32_t> &GetHdMergedPinnedClips();
[[nodiscard]] uint64_t HdPlayerPinnedBytes();

} // namespace morvellian
