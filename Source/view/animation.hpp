#pragma once
// Animation timing of actors and the offsets of a walking actor between two tiles.
//
// `AnimationInfo` says which frame of a sprite list an actor shows: the game advances it once per game
// tick; the renderers, which draw more often, ask for the frame to show now, using the fraction of the
// running tick (`TickFraction`). An animation started part-way through, or one that must end before a
// given frame, spreads its remaining frames evenly over the remaining time. `ActorPosition` turns the
// animation's progress into the actor's offset from its tile: on screen (pixels), in the world (1/256
// or 1/8 of a tile) and in the classic stepwise form.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "render/clx_sprite.hpp"
#include "utils/rectangle.hpp"
#include "utils/enum_flags.hpp"

namespace morvellian {

/// The part of the running game tick already elapsed, 0 ... 128; the game timing refreshes it before
/// every rendering while a game runs.
extern uint8_t TickFraction;

enum class AnimationFlags : uint8_t {
	None = 0,
	/// The owner advances the animation once more in the same tick, right after the start.
	TickPending = 1,
	/// The owner ends the animation when its last frame is reached (its delay is never shown).
	NoLastFrameDelay = 2,
	/// The same action again (a second attack).
	Repeated = 4,
};
constexpr AnimationFlags operator|(AnimationFlags a, AnimationFlags b)
{
	return static_cast<AnimationFlags>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}

struct AnimationInfo {
	std::optional<ClxSpriteList> sprites;
	int8_t ticksPerFrame = 0;
	int8_t tickInFrame = 0;
	int8_t frameCount = 0;
	int8_t frame = 0;
	bool frozen = false;
	bool repeatFlag = false;
	/// Frames spread over the remaining time; 0 = spreading off.
	int8_t spreadFrames = 0;
	/// Frames of the previous animation still to be shown first.
	int8_t carriedFrames = 0;
	/// Frames per game tick while spreading, in 1/128 units.
	uint16_t frameRate = 0;
	/// Time since the spread sequence started, in 1/128 of a game tick.
	int16_t ticksSinceSequenceStarted_ = 0;

	/// Starts an animation at frame `skippedFrames`; with `distributeBeforeFrame` (0 = none) the frames
	/// are spread so that the sequence ends before that frame; `previewFragments` is the part of a tick
	/// already shown as a preview, in 1/128.
	void setNewAnimation(std::optional<ClxSpriteList> newSprites, int8_t numFrames, int8_t newTicksPerFrame,
	    AnimationFlags flags = AnimationFlags::None, int8_t skippedFrames = 0, int8_t distributeBeforeFrame = 0,
	    uint8_t previewFragments = 0);
	/// Swaps the sprites of the running animation without restarting it. With the same two counts only the
	/// sprites change; otherwise the current frame is kept within the new count (-1 for a count below 1),
	/// the counts take the new values and frame spreading is off until the next new animation. The tick
	/// counter of the current frame stays.
	/// Inline, as the frame to draw: every monster asks each tick.
	void ReplaceAnimationData(std::optional<ClxSpriteList> newSprites, int8_t numFrames, int8_t newTicksPerFrame)
	{
		if (numFrames != frameCount || newTicksPerFrame != ticksPerFrame) {
			frame = numFrames < 1 ? int8_t { -1 } : std::clamp<int8_t>(frame, 0, static_cast<int8_t>(numFrames - 1));
			frameCount = numFrames;
			ticksPerFrame = newTicksPerFrame;
			ticksSinceSequenceStarted_ = 0;
			frameRate = 0;
			spreadFrames = 0;
		}
		sprites = newSprites;
	}
	/// One game tick.
	void ProcessAnimation(bool reverse = false);
	/// The frame to draw now.
	[[nodiscard]] int8_t getFrameToUseForRendering() const
	{
		if (spreadFrames <= 0)
			return std::max<int8_t>(frame, 0);
		return spreadFrameToUse();
	}
	/// How far the animation is, 0 ... 128.
	[[nodiscard]] uint8_t getAnimationProgress() const;

private:
	/// The frame to draw while the frames are spread.
	[[nodiscard]] int8_t spreadFrameToUse() const;
};

enum class Direction : uint8_t {
	South = 0,
	SouthWest = 1,
	West = 2,
	NorthWest = 3,
	North = 4,
	NorthEast = 5,
	East = 6,
	SouthEast = 7,
	NoDirection = 8,
};

struct WorldTilePosition {
	uint8_t x = 0;
	uint8_t y = 0;
	bool operator==(const WorldTilePosition &) const = default;
};
[[nodiscard]] inline Point ToPoint(WorldTilePosition tile) { return { tile.x, tile.y }; }
[[nodiscard]] inline WorldTilePosition ToTile(Point point)
{
	return { static_cast<uint8_t>(point.x), static_cast<uint8_t>(point.y) };
}

struct Displacement {
	int32_t x = 0;
	int32_t y = 0;
	bool operator==(const Displacement &) const = default;
};

struct ActorPosition {
	/// The actor's tile; the others belong to the owners (the step's destination and earlier tiles).
	WorldTilePosition tile;
	WorldTilePosition future;
	WorldTilePosition last;
	WorldTilePosition old;
	WorldTilePosition temp;
	WorldTilePosition target;
	/// A straight track in 1/256 of a tile, relative to the tile, followed instead of a grid direction
	/// while active.
	int32_t walkStartX = 0;
	int32_t walkStartY = 0;
	int32_t walkEndX = 0;
	int32_t walkEndY = 0;
	bool walkTrackActive = false;
	/// The displacement while not walking, in 1/256 of a tile.
	int32_t offsetX = 0;
	int32_t offsetY = 0;

	/// Screen offset in pixels.
	[[nodiscard]] Displacement GetWalkOffset(bool walking, Direction direction, const AnimationInfo &anim) const;
	/// World offset in 1/256 of a tile.
	[[nodiscard]] Displacement GetWalkOffsetShifted8(bool walking, Direction direction, const AnimationInfo &anim) const;
	/// World offset in 1/8 of a tile.
	[[nodiscard]] Displacement GetWalkOffsetShifted4(bool walking, Direction direction, const AnimationInfo &anim) const;
	/// The classic stepwise pixel offset (signed 8-bit per axis).
	[[nodiscard]] Displacement GetWalkVelocityShifted4(Direction direction, const AnimationInfo &anim) const;
	/// The stepwise offset before the shift, in 1/16 pixel (signed 16-bit per axis).
	[[nodiscard]] Displacement GetStepWalkOffsetShifted4(Direction direction, const AnimationInfo &anim) const;
	/// In 1/256 pixel.
	[[nodiscard]] Displacement GetStepWalkOffsetShifted8(Direction direction, const AnimationInfo &anim) const;
	/// The stepwise velocity for the animation's frame count, in 1/16 pixel per frame.
	[[nodiscard]] Displacement GetWalkStepVelocityShifted4(Direction direction, const AnimationInfo &anim) const;
	/// In 1/256 pixel per frame.
	[[nodiscard]] Displacement GetWalkStepVelocityShifted8(Direction direction, const AnimationInfo &anim) const;
};

/// Clears the walk track (and its active flag) and the stored offset.
void ActorPositionClearOffsets(ActorPosition &position);

/// The full-step displacement of a direction on screen (pixels) and in the world (1/256 tile).
[[nodiscard]] Displacement ScreenStepOfDirection(Direction direction);
[[nodiscard]] Displacement WorldStepOfDirection(Direction direction);

/// The frame an animation shows now; none without sprites or for a frame past its list.
[[nodiscard]] inline std::optional<ClxSprite> AnimationFrameSprite(const AnimationInfo &animation)
{
	if (!animation.sprites)
		return std::nullopt;
	const int frame = animation.getFrameToUseForRendering();
	if (frame < 0 || static_cast<uint32_t>(frame) >= animation.sprites->numSprites())
		return std::nullopt;
	return animation.sprites->ClxSpriteAt(static_cast<uint32_t>(frame));
}

} // namespace morvellian
