// Animation timing: spreading, frames at given times, progress, and walking offsets.
#include <gtest/gtest.h>

#include "view/animation.hpp"

namespace morvellian {
namespace {

// One animation, the ticks it is processed for and the frame it must then show. The fraction
// counts 128ths of a tick, and an expected rate of 0 means that the rate is not compared.
struct FrameAtTime {
	const char *name;
	int8_t frames;
	int8_t ticksPerFrame;
	AnimationFlags flags;
	int8_t skipped;
	int8_t distributeBefore;
	int ticks;
	uint8_t fraction;
	int8_t expectedFrame;
	uint16_t expectedRate;
};

TEST(Animation, FramesAtGivenTimes)
{
	// A spread animation shows frame time * rate / 16384, with time in 128ths of a tick. Four
	// ticks at rate 160 give 512 * 160 / 16384 = 5, and half a tick more gives 5.6, still frame 5.
	// A pending tick starts the time at -128, so two ticks reach 128 and 128 * 146 / 16384 = 1.1
	// shows frame 1.
	const FrameAtTime cases[] {
		{ "no spreading", 8, 2, AnimationFlags::None, 0, 0, 5, 100, 2, 0 },
		{ "skipped frames spread", 10, 1, AnimationFlags::None, 2, 0, 4, 0, 5, 160 },
		{ "skipped frames, half a tick on", 10, 1, AnimationFlags::None, 2, 0, 4, 64, 5, 160 },
		{ "distribute before frame 5", 10, 2, AnimationFlags::None, 1, 5, 2, 0, 1, 0 },
		{ "tick pending before its extra tick", 8, 1, AnimationFlags::TickPending, 0, 0, 0, 0, 0, 0 },
		{ "tick pending after it", 8, 1, AnimationFlags::TickPending, 0, 0, 2, 0, 1, 146 },
	};
	for (const FrameAtTime &c : cases) {
		SCOPED_TRACE(c.name);
		AnimationInfo anim;
		anim.setNewAnimation(std::nullopt, c.frames, c.ticksPerFrame, c.flags, c.skipped, c.distributeBefore);
		if (c.expectedRate != 0) {
			EXPECT_EQ(anim.frameRate, c.expectedRate);
		}
		for (int i = 0; i < c.ticks; ++i)
			anim.ProcessAnimation();
		TickFraction = c.fraction;
		EXPECT_EQ(anim.getFrameToUseForRendering(), c.expectedFrame);
	}
	// The fraction is global, so it is put back for the tests that follow.
	TickFraction = 0;
}

TEST(Animation, SpreadingParameters)
{
	// One object serves all the cases, since each new animation sets the spreading values afresh.
	AnimationInfo anim;
	anim.setNewAnimation(std::nullopt, 8, 2, AnimationFlags::None);
	EXPECT_EQ(anim.spreadFrames, 0);
	// Two of the ten frames are skipped, so ten frames share 8 ticks = 1024 units: 10 * 16384 /
	// 1024 = 160.
	anim.setNewAnimation(std::nullopt, 10, 1, AnimationFlags::None, 2);
	EXPECT_EQ(anim.spreadFrames, 10);
	EXPECT_EQ(anim.frameRate, 160);
	anim.setNewAnimation(std::nullopt, 8, 1, AnimationFlags::TickPending);
	// The time starts one whole tick, 128 units, below zero.
	EXPECT_EQ(anim.ticksSinceSequenceStarted_, -128);
	// F = 8, R = 8 - 1 = 7, D = 896; rate = 8 * 16384 / 896 = 146.
	EXPECT_EQ(anim.frameRate, 146);
	anim.setNewAnimation(std::nullopt, 8, 3, AnimationFlags::NoLastFrameDelay);
	// R = 8 * 3 - 2 = 22, D = 2816; rate = (8 * 3 * 16384 / 2816) / 3 = 139 / 3 = 46.
	EXPECT_EQ(anim.frameRate, 46);
	anim.setNewAnimation(std::nullopt, 4, 0, AnimationFlags::None);
	EXPECT_EQ(anim.ticksPerFrame, 1) << "an invalid ticks-per-frame becomes 1";
}

TEST(Animation, ReplacingTheDataKeepsAValidFrame)
{
	const uint8_t bytes[8] {};
	const ClxSpriteList other(bytes);
	// Spreading survives only when both the frame count and the ticks per frame stay as they were,
	// because the rate was worked out from them.
	struct Case {
		const char *name;
		int8_t frame;
		int8_t newFrames;
		int8_t newTicks;
		int8_t expectedFrame;
		bool spreadingKept;
	};
	// The frame is held between 0 and the last new frame: 7 of 5 becomes 4 and -1 becomes 0. With
	// no frames at all the result is -1, one below the count.
	const Case cases[] {
		{ "same counts, new sprites", 3, 10, 1, 3, true },
		{ "frame 7 of a new count of 5", 7, 5, 1, 4, false },
		{ "a negative frame and a new count of 3", -1, 3, 1, 0, false },
		{ "a new count of 0", 4, 0, 1, -1, false },
		{ "only the ticks change", 6, 10, 2, 6, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		AnimationInfo anim;
		anim.setNewAnimation(std::nullopt, 10, 1, AnimationFlags::None, 2);
		anim.ProcessAnimation();
		// Set by hand, so that each row can start from a frame that no longer fits, even a
		// negative one.
		anim.frame = c.frame;
		anim.tickInFrame = 1;
		const AnimationInfo before = anim;
		// Both values must be nonzero here, or values that were kept could not be told from values
		// that were cleared.
		ASSERT_NE(before.spreadFrames, 0);
		ASSERT_NE(before.ticksSinceSequenceStarted_, 0);
		anim.ReplaceAnimationData(other, c.newFrames, c.newTicks);
		ASSERT_TRUE(anim.sprites.has_value());
		EXPECT_EQ(anim.sprites->data(), other.data()) << "the new sprites";
		EXPECT_EQ(anim.frame, c.expectedFrame);
		EXPECT_EQ(anim.frameCount, c.newFrames);
		EXPECT_EQ(anim.ticksPerFrame, c.newTicks);
		EXPECT_EQ(anim.tickInFrame, 1) << "the current frame's tick counter stays";
		if (c.spreadingKept) {
			EXPECT_EQ(anim.spreadFrames, before.spreadFrames);
			EXPECT_EQ(anim.frameRate, before.frameRate);
			EXPECT_EQ(anim.ticksSinceSequenceStarted_, before.ticksSinceSequenceStarted_);
		} else {
			EXPECT_EQ(anim.spreadFrames, 0);
			EXPECT_EQ(anim.frameRate, 0);
			EXPECT_EQ(anim.ticksSinceSequenceStarted_, 0);
		}
	}
}

TEST(Animation, RepeatedActionCarriesFrames)
{
	AnimationInfo anim;
	anim.setNewAnimation(std::nullopt, 10, 1, AnimationFlags::None);
	for (int i = 0; i < 7; ++i)
		anim.ProcessAnimation();
	ASSERT_EQ(anim.frame, 7);
	anim.setNewAnimation(std::nullopt, 10, 1, AnimationFlags::Repeated, 0, 6);
	// The first run stopped at frame 7 of 10, which leaves frames 8 and 9 to be carried into the
	// repeat.
	EXPECT_EQ(anim.carriedFrames, 2);
	EXPECT_TRUE(anim.repeatFlag);
	TickFraction = 0;
	// At time 0 the carried frames of the previous animation show first: frame 10 - 2 = 8.
	EXPECT_EQ(anim.getFrameToUseForRendering(), 8);
}

TEST(Animation, ReverseAndProgress)
{
	AnimationInfo anim;
	anim.setNewAnimation(std::nullopt, 6, 1, AnimationFlags::None);
	// Going backwards from frame 0 wraps round to the last of the six frames.
	anim.ProcessAnimation(true);
	EXPECT_EQ(anim.frame, 5);
	anim.setNewAnimation(std::nullopt, 8, 1, AnimationFlags::None);
	for (int i = 0; i < 3; ++i)
		anim.ProcessAnimation();
	TickFraction = 64;
	// Progress is in 128ths of the whole animation: 3.5 of 8 frames is 3.5 * 16 = 56. Once frozen,
	// the half tick no longer counts and 3 * 16 = 48 remains.
	EXPECT_EQ(anim.getAnimationProgress(), 56);
	anim.frozen = true;
	EXPECT_EQ(anim.getAnimationProgress(), 48);
	anim.frameCount = 0;
	EXPECT_EQ(anim.getAnimationProgress(), 0) << "no division by a zero frame count";
	TickFraction = 0;
}

/// An 8-frame walk at a given progress (0 ... 128 at tick fraction 0, frozen).
AnimationInfo WalkAt(int frameCount, int frame)
{
	AnimationInfo anim;
	anim.setNewAnimation(std::nullopt, static_cast<int8_t>(frameCount), 1, AnimationFlags::None);
	anim.frame = static_cast<int8_t>(frame);
	// Freezing makes the progress depend on the frame alone, whatever the global tick fraction is:
	// frame 4 of 8 is 64.
	anim.frozen = true;
	return anim;
}

TEST(WalkOffsets, ExamplesAndTrack)
{
	ActorPosition position;
	const AnimationInfo half = WalkAt(8, 4);
	ASSERT_EQ(half.getAnimationProgress(), 64);
	// A full step west is 64 pixels on the screen, so half of it is 32.
	EXPECT_EQ(position.GetWalkOffset(true, Direction::West, half), (Displacement { -32, 0 }));
	EXPECT_EQ(position.GetWalkOffset(true, Direction::NoDirection, half), (Displacement { 0, 0 }));

	AnimationInfo past = WalkAt(8, 0);
	past.spreadFrames = 1;
	past.frameRate = 16384 / 8;
	past.ticksSinceSequenceStarted_ = 100; // progress 100 * 2048 / 8 / 128 = 200, past the end of the step
	const AnimationInfo end = WalkAt(8, 8);
	// Progress is held at 128, so the actor stops at the end of the step. At 200 it would
	// overshoot to 256 * 200 / 128 = 400.
	EXPECT_EQ(position.GetWalkOffsetShifted8(true, Direction::South, past),
	    position.GetWalkOffsetShifted8(true, Direction::South, end));
	EXPECT_EQ(position.GetWalkOffsetShifted8(true, Direction::South, end), (Displacement { 256, 256 }));

	EXPECT_EQ(position.GetWalkOffsetShifted4(true, Direction::South, end), (Displacement { 8, 8 }));
	EXPECT_EQ(position.GetWalkVelocityShifted4(Direction::South, end), (Displacement { 0, 32 }));
	// A step south is 32 pixels down the screen: 32 * 16 = 512 with four fraction bits and 32 *
	// 256 = 8192 with eight.
	EXPECT_EQ(position.GetStepWalkOffsetShifted4(Direction::South, end), (Displacement { 0, 512 }));
	EXPECT_EQ(position.GetStepWalkOffsetShifted8(Direction::South, end), (Displacement { 0, 8192 }));
	// The step is divided by the eight frames: west gives -64 * 16 / 8 = -128, and south-west
	// gives -32 * 256 / 8 = -1024 and 16 * 256 / 8 = 512.
	EXPECT_EQ(position.GetWalkStepVelocityShifted4(Direction::West, end), (Displacement { -128, 0 }));
	EXPECT_EQ(position.GetWalkStepVelocityShifted8(Direction::SouthWest, end), (Displacement { -1024, 512 }));

	// A walk track from (0, 0) to (128, -64) at half progress, and the stored offset while standing.
	position.walkTrackActive = true;
	position.walkEndX = 128;
	position.walkEndY = -64;
	// An active track takes the place of the direction: East is passed, yet the result is half of
	// the track's end point.
	EXPECT_EQ(position.GetWalkOffsetShifted8(true, Direction::East, half), (Displacement { 64, -32 }));
	// Screen: (64 + 32) * 32 / 256 = 12, (64 - 32) * 16 / 256 = 2.
	EXPECT_EQ(position.GetWalkOffset(true, Direction::East, half), (Displacement { 12, 2 }));
	position.offsetX = -100;
	position.offsetY = 0;
	// -100 * 8 / 256 = -3.125 -> -3; screen (-100) * 32 / 256 = -12.5 -> -13 (half away from zero).
	EXPECT_EQ(position.GetWalkOffsetShifted4(false, Direction::East, half), (Displacement { -3, 0 }));
	// With false the stored offset is used, although the track is still active. Down the screen it
	// gives -100 * 16 / 256 = -6.25, so -6.
	EXPECT_EQ(position.GetWalkOffset(false, Direction::East, half), (Displacement { -13, -6 }));
	ActorPositionClearOffsets(position);
	EXPECT_FALSE(position.walkTrackActive);
	EXPECT_EQ(position.GetWalkOffset(false, Direction::East, half), (Displacement { 0, 0 }));
}

TEST(WalkOffsets, LongWalksUseTheSameVelocityRule)
{
	ActorPosition position;
	const AnimationInfo zero = WalkAt(0, 0);
	// A walk without frames has no velocity, and nothing is divided by its count.
	EXPECT_EQ(position.GetWalkStepVelocityShifted4(Direction::East, zero), (Displacement { 0, 0 }));
	const AnimationInfo thirty = WalkAt(30, 0);
	// A step east is 64 * 16 = 1024, and the integer division by 30 leaves 34.
	EXPECT_EQ(position.GetWalkStepVelocityShifted4(Direction::East, thirty), (Displacement { 1024 / 30, 0 }));
}

} // namespace
} // namespace morvellian
