#pragma once
// Playing the classic videos full screen (start-up, the main menu, the ending) and inside a running game
// (faded out and back in around the video): the game's form of the video services.
//
// `PlayMovieFile` plays nothing during demo playback, in headless runs or while the core runs embedded in
// the host. While a video plays it takes at most 32 events per frame: a quit request ends the program, focus
// changes pause and resume the game (with the option on), and a key press, a mouse button release or a pad's
// A, B, Start or Select ends a skippable video; Escape ends any video.
#include <string_view>

namespace morvellian {

/// Set for the whole playback; clearing it (a skip) ends the playback loop.
extern bool MoviePlaying;
/// Set by the caller around a video that repeats until it is skipped.
extern bool MovieLoops;

void PlayMovieFile(std::string_view path, bool userCanSkip);
/// The in-game form: fades out, plays without skipping, draws the game view again and fades in.
void PlayMovieWithFades(std::string_view path);

/// Makes these the video services the game calls; also tells the video player about the window's focus.
void InstallGameMovieServices();

} // namespace morvellian
