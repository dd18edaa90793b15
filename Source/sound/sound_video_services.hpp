#pragma once
// The video player's and the held mouse command's services that the running game calls.
//
// Callers reach them through `GetSoundVideoServices()`. Least forms until the video player exists: no video ever
// plays, so pausing and resuming its sound change nothing; tests install a recording implementation
// with `SetSoundVideoServices`.
namespace morvellian {

class SoundVideoServices {
public:
	virtual ~SoundVideoServices() = default;

	virtual bool IsVideoPlaying() { return false; }
	virtual void PauseVideoSound() { }
	virtual void ResumeVideoSound() { }
	/// Repeats the held mouse command once per frame while the button stays held. Least: the mouse
	/// commands are not built yet.
	virtual void RepeatMouseCommand() { }
};

SoundVideoServices &GetSoundVideoServices();
/// Installs the services (null: the built-in least ones); returns the previous installed ones.
SoundVideoServices *SetSoundVideoServices(SoundVideoServices *services);

} // namespace morvellian
