#pragma once
// The video player's and the held mouse command's services that the running game calls.
//
// Callers reach them through `GetSoundVideoServices()`. The game installs the video player's forms at start-up
// (game/movie_playback); the least forms below, in use before that, play no video (a video asked for is
// skipped at once), so pausing and resuming its sound change nothing; tests install a recording
// implementation with `SetSoundVideoServices`.
#include <string_view>

namespace morvellian {

class SoundVideoServices {
public:
	virtual ~SoundVideoServices() = default;

	virtual bool IsVideoPlaying() { return false; }
	/// Plays the video file (a path in the data archives) to its end, or until a key or click when
	/// skippable.
	virtual void PlayMovieFile(std::string_view path, bool skippable) { (void)path, (void)skippable; }
	/// The same inside a running game: the game is paused around it.
	virtual void PlayInGameMovie(std::string_view path) { (void)path; }
	/// While on, a video starts again at its end until it is skipped.
	virtual void SetVideoLooping(bool looping) { (void)looping; }
	virtual void PauseVideoSound() { }
	virtual void ResumeVideoSound() { }
};

SoundVideoServices &GetSoundVideoServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
SoundVideoServices *SetSoundVideoServices(SoundVideoServices *services);

} // namespace morvellian
