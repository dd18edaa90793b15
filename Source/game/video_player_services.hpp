#pragma once
// What the movie playback takes from the video player, under the names the playback code uses for it.
#include "video/svid.hpp"

namespace morvellian {

/// Decodes and shows the next frame at its time; false when the movie has ended.
inline bool AdvanceMovieFrame()
{
	return SVidPlayStep();
}

/// Stops the movie and its sound and releases the player.
inline void EndMoviePlayback()
{
	SVidPlayStop();
}

} // namespace morvellian
