/*
 * Turns game ticks into the frame to draw and into the offset of a walking actor.
 * `setNewAnimation` fixes the rate at which frames are spread, and `ProcessAnimation` moves both
 * the frame counter and a clock in 1/128 of a tick. The reading functions add `TickFraction` to
 * that clock, so drawings between two ticks still differ, and they change no state. The offsets in
 * `ActorPosition` all rest on `getAnimationProgress`: one group interpolates smoothly, the other
 * moves by whole frames.
 */
#include "view/animation.hpp"

#include <algorithm>

#include <SDL.h>
#include <fmt/format.h>

namespace morvellian {

uint8_t TickFraction;

namespace {

template <typename... Args>
void LogAnimation(fmt::format_string<Args...> format, Args &&...args)
{
	SDL_Log("%s", fmt::format(format, std::forward<Args>(args)...).c_str());
}

/// numerator / denominator (denominator > 0), rounded half away from zero.
int64_t RoundDivide(int64_t numerator, int64_t denominator)
{
	// Integer division cuts toward zero, so half the divisor is added with the sign of the
	// numerator: -3 / 2 becomes -4 / 2 = -2.
	const int64_t half = denominator / 2;
	return numerator >= 0 ? (numerator + half) / denominator : (numerator - half) / denominator;
}

uint8_t CurrentFraction(const AnimationInfo &anim)
{
	return anim.frozen ? 0 : TickFraction;
}

/// The stepwise velocity for n frames in 1/16 pixel per frame: 256/n, 512/n and 1024/n, 0 for n = 0.
Displacement StepVelocity(Direction direction, int frameCount)
{
	if (frameCount <= 0)
		return {};
	// With 8 frames these are 32, 64 and 128, which over 8 frames make 16, 32 and 64 pixels, the
	// full screen step. Other counts may fall short: 10 frames give 10 * 102 = 1020, or 63 pixels.
	const int32_t quarter = 256 / frameCount;
	const int32_t half = 512 / frameCount;
	const int32_t full = 1024 / frameCount;
	switch (direction) {
	case Direction::South: return { 0, half };
	case Direction::SouthWest: return { -half, quarter };
	case Direction::West: return { -full, 0 };
	case Direction::NorthWest: return { -half, -quarter };
	case Direction::North: return { 0, -half };
	case Direction::NorthEast: return { half, -quarter };
	case Direction::East: return { full, 0 };
	case Direction::SouthEast: return { half, quarter };
	case Direction::NoDirection: break;
	}
	return {};
}

} // namespace

Displacement ScreenStepOfDirection(Direction direction)
{
	switch (direction) {
	case Direction::South: return { 0, 32 };
	case Direction::SouthWest: return { -32, 16 };
	case Direction::West: return { -64, 0 };
	case Direction::NorthWest: return { -32, -16 };
	case Direction::North: return { 0, -32 };
	case Direction::NorthEast: return { 32, -16 };
	case Direction::East: return { 64, 0 };
	case Direction::SouthEast: return { 32, 16 };
	case Direction::NoDirection: break;
	}
	return {};
}

Displacement WorldStepOfDirection(Direction direction)
{
	// Has to agree with `ScreenStepOfDirection` under the projection in `GetWalkOffset`: South
	// (256, 256) becomes (0, 32) there, and West (-256, 256) becomes (-64, 0).
	switch (direction) {
	case Direction::South: return { 256, 256 };
	case Direction::SouthWest: return { 0, 256 };
	case Direction::West: return { -256, 256 };
	case Direction::NorthWest: return { -256, 0 };
	case Direction::North: return { -256, -256 };
	case Direction::NorthEast: return { 0, -256 };
	case Direction::East: return { 256, -256 };
	case Direction::SouthEast: return { 256, 0 };
	case Direction::NoDirection: break;
	}
	return {};
}

void AnimationInfo::setNewAnimation(std::optional<ClxSpriteList> newSprites, int8_t numFrames, int8_t newTicksPerFrame,
    AnimationFlags flags, int8_t skippedFrames, int8_t distributeBeforeFrame, uint8_t previewFragments)
{
	int8_t carried = 0;
	// Reads the old `frame` and `frameCount`, so it must run before they are overwritten. With 16
	// frames, stopped at frame 9 and distributing before frame 9, the 6 frames 10 to 15 are
	// carried over.
	if (HasAnyOf(flags, AnimationFlags::Repeated) && distributeBeforeFrame != 0 && numFrames == frameCount
	    && frame + 1 >= distributeBeforeFrame && frame != frameCount - 1)
		carried = static_cast<int8_t>(frameCount - frame - 1);
	carriedFrames = carried;

	// The value is a divisor below and in `getAnimationProgress`, so it is kept at 1 or more.
	if (newTicksPerFrame < 1) {
		LogAnimation("setNewAnimation: Invalid ticksPerFrame {}", newTicksPerFrame);
		newTicksPerFrame = 1;
	}
	sprites = newSprites;
	frameCount = numFrames;
	ticksPerFrame = newTicksPerFrame;
	tickInFrame = 0;
	frame = skippedFrames;
	repeatFlag = HasAnyOf(flags, AnimationFlags::Repeated);
	frameRate = 0;
	ticksSinceSequenceStarted_ = 0;
	spreadFrames = 0;
	frozen = false;

	// Without skipped frames or flags spreading stays off, and `distributeBeforeFrame` and
	// `previewFragments` have no effect.
	if (skippedFrames == 0 && flags == AnimationFlags::None)
		return;

	const int32_t last = distributeBeforeFrame != 0 ? distributeBeforeFrame - 1 : numFrames;
	int32_t remaining = (last - skippedFrames) * ticksPerFrame;
	int32_t start = previewFragments;
	// The owner's extra `ProcessAnimation` adds 128 at once; starting 128 lower brings the clock
	// back to `previewFragments`.
	if (HasAnyOf(flags, AnimationFlags::TickPending)) {
		remaining -= 1;
		start -= 128;
	}
	// The last frame then counts for one tick instead of `ticksPerFrame`.
	if (HasAnyOf(flags, AnimationFlags::NoLastFrameDelay))
		remaining -= ticksPerFrame - 1;
	ticksSinceSequenceStarted_ = static_cast<int16_t>(start);
	const int32_t span = 128 * remaining + previewFragments;
	// All frames up to `last`, the skipped ones included, are fitted into the remaining ticks.
	// With 8 frames of 2 ticks and 2 skipped, 12 ticks remain: the span is 1536 and the rate 170 /
	// 2 = 85, about 0.66 frames per tick.
	frameRate = span == 0 ? 0 : static_cast<uint16_t>(((carriedFrames + last) * ticksPerFrame * 16384 / span) / ticksPerFrame);
	spreadFrames = static_cast<int8_t>(last);
}

void AnimationInfo::ProcessAnimation(bool reverse)
{
	tickInFrame = static_cast<int8_t>(tickInFrame + 1);
	// The clock runs on every tick, also when the frame stays, and restarts only when the frame
	// wraps round.
	ticksSinceSequenceStarted_ = static_cast<int16_t>(ticksSinceSequenceStarted_ + 128);
	if (tickInFrame < ticksPerFrame)
		return;
	tickInFrame = 0;
	if (reverse) {
		frame = static_cast<int8_t>(frame - 1);
		if (frame < 0) {
			frame = static_cast<int8_t>(frameCount - 1);
			ticksSinceSequenceStarted_ = 0;
		}
	} else {
		frame = static_cast<int8_t>(frame + 1);
		if (frame >= frameCount) {
			frame = 0;
			ticksSinceSequenceStarted_ = 0;
		}
	}
}

int8_t AnimationInfo::spreadFrameToUse() const
{
	// The game has reached the end of the spread part; from here on its own frame is drawn.
	if (frame >= spreadFrames)
		return frame;
	int32_t t = ticksSinceSequenceStarted_;
	if (t < 0) {
		LogAnimation("getFrameToUseForRendering: Invalid ticksSinceSequenceStarted_ {}", t);
		t = 0;
	}
	// Clock and rate are both in 1/128, hence the division by 128 * 128. At rate 85, three ticks
	// (384) give frame 1, and half a tick later (448) frame 2.
	auto a = static_cast<int8_t>((t + CurrentFraction(*this)) * static_cast<int32_t>(frameRate) / 16384);
	if (carriedFrames > 0) {
		// The carried frames come first and count as negative: with 6 carried out of 16, a count
		// of 0 becomes -6 and then frame 10, and a count of 6 is frame 0 of the new run.
		a = static_cast<int8_t>(a - carriedFrames);
		if (a < 0)
			a = static_cast<int8_t>(a + frameCount);
	} else if (a >= spreadFrames) {
		// A full fraction of 128 can land exactly on `spreadFrames`, so that value is cut back
		// without a log line.
		if (a >= spreadFrames + 1)
			LogAnimation("getFrameToUseForRendering: Calculated an invalid Animation Frame (Calculated {} MaxFrame {})", a,
			    spreadFrames);
		a = static_cast<int8_t>(spreadFrames - 1);
	}
	if (a < 0) {
		LogAnimation("getFrameToUseForRendering: Calculated an invalid Animation Frame (Calculated {})", a);
		return 0;
	}
	return a;
}

uint8_t AnimationInfo::getAnimationProgress() const
{
	int32_t t;
	int32_t rate;
	if (spreadFrames <= 0) {
		if (ticksPerFrame < 1) {
			LogAnimation("getAnimationProgress: Invalid ticksPerFrame {}", ticksPerFrame);
			return 0;
		}
		// Without spreading, the time follows from the frame itself. Frame 2, tick 1, with 2 ticks
		// per frame and 8 frames: 5 ticks, t = 640, rate = 64, progress 40 of 128, which is 5 of
		// 16 ticks.
		const auto ticks = static_cast<int16_t>(frame * ticksPerFrame + tickInFrame);
		t = static_cast<int16_t>(ticks * 128);
		rate = 128 / ticksPerFrame;
	} else {
		t = std::max<int32_t>(ticksSinceSequenceStarted_, 0);
		rate = frameRate;
	}
	if (frameCount == 0)
		return 0;
	return static_cast<uint8_t>(((t + CurrentFraction(*this)) * rate / frameCount) / 128);
}

Displacement ActorPosition::GetWalkOffsetShifted8(bool walking, Direction direction, const AnimationInfo &anim) const
{
	if (!walking)
		return { offsetX, offsetY };
	Displacement start {};
	Displacement end = WorldStepOfDirection(direction);
	if (walkTrackActive) {
		start = { walkStartX, walkStartY };
		end = { walkEndX, walkEndY };
	}
	// The progress can come out above 128; the limit keeps the actor from passing the end of its
	// step.
	const int64_t p = std::min<int64_t>(anim.getAnimationProgress(), 128);
	return { static_cast<int32_t>(start.x + RoundDivide((int64_t { end.x } - start.x) * p, 128)),
		static_cast<int32_t>(start.y + RoundDivide((int64_t { end.y } - start.y) * p, 128)) };
}

Displacement ActorPosition::GetWalkOffset(bool walking, Direction direction, const AnimationInfo &anim) const
{
	if (!walking || walkTrackActive) {
		const Displacement world = GetWalkOffsetShifted8(walking, direction, anim);
		// World to screen: half a step East is (128, -128), which gives 256 * 32 / 256 = 32 pixels
		// across and 0 down.
		return { static_cast<int32_t>(RoundDivide((int64_t { world.x } - world.y) * 32, 256)),
			static_cast<int32_t>(RoundDivide((int64_t { world.x } + world.y) * 16, 256)) };
	}
	if (direction == Direction::NoDirection)
		return {};
	const int32_t progress = anim.getAnimationProgress();
	const Displacement step = ScreenStepOfDirection(direction);
	// Unlike the track above, this cuts toward zero: progress 1 to the West is still 0 pixels.
	return { progress * step.x / 128, progress * step.y / 128 };
}

Displacement ActorPosition::GetWalkOffsetShifted4(bool walking, Direction direction, const AnimationInfo &anim) const
{
	if (!walking || walkTrackActive) {
		const Displacement world = GetWalkOffsetShifted8(walking, direction, anim);
		return { static_cast<int32_t>(RoundDivide(int64_t { world.x } * 8, 256)),
			static_cast<int32_t>(RoundDivide(int64_t { world.y } * 8, 256)) };
	}
	if (direction == Direction::NoDirection)
		return {};
	const Displacement pixels = GetWalkVelocityShifted4(direction, anim);
	// Reverses the screen projection: South's 32 pixels give (64 / 8, 64 / 8) = (8, 8), one tile
	// on both axes.
	return { static_cast<int8_t>((2 * pixels.y + pixels.x) / 8), static_cast<int8_t>((2 * pixels.y - pixels.x) / 8) };
}

Displacement ActorPosition::GetStepWalkOffsetShifted4(Direction direction, const AnimationInfo &anim) const
{
	// Only whole frames count, which makes the movement stepwise: 8 frames at progress 40 give 320
	// / 128 = 2.
	const int32_t frames = anim.frameCount * anim.getAnimationProgress() / 128;
	const Displacement velocity = StepVelocity(direction, anim.frameCount);
	return { static_cast<int16_t>(frames * velocity.x), static_cast<int16_t>(frames * velocity.y) };
}

Displacement ActorPosition::GetWalkVelocityShifted4(Direction direction, const AnimationInfo &anim) const
{
	const Displacement step = GetStepWalkOffsetShifted4(direction, anim);
	// The shift rounds down, also below zero: -25 becomes -2, where a division by 16 would give
	// -1.
	return { static_cast<int8_t>(step.x >> 4), static_cast<int8_t>(step.y >> 4) };
}

Displacement ActorPosition::GetStepWalkOffsetShifted8(Direction direction, const AnimationInfo &anim) const
{
	const Displacement step = GetStepWalkOffsetShifted4(direction, anim);
	return { step.x * 16, step.y * 16 };
}

Displacement ActorPosition::GetWalkStepVelocityShifted4(Direction direction, const AnimationInfo &anim) const
{
	return StepVelocity(direction, anim.frameCount);
}

Displacement ActorPosition::GetWalkStepVelocityShifted8(Direction direction, const AnimationInfo &anim) const
{
	const Displacement velocity = StepVelocity(direction, anim.frameCount);
	return { velocity.x * 16, velocity.y * 16 };
}

// The tiles are left as they are. Afterwards a standing actor has offset (0, 0) and a walking one
// follows its grid direction.
void ActorPositionClearOffsets(ActorPosition &position)
{
	position.walkStartX = position.walkStartY = position.walkEndX = position.walkEndY = 0;
	position.walkTrackActive = false;
	position.offsetX = position.offsetY = 0;
}

} // namespace morvellian
