#pragma once
// Plays one classic video at a time on the game thread: each frame is shown centred on the back buffer with
// the video's palette and presented, paced by the video's frame rate; its sound is pushed a frame at a time
// to a stream on the sound samples' mixer, which pulls it on the audio thread.
//
//   if (SVidPlayBegin("gendata\\logo.smk", flags)) {
//     while (SVidPlayStep()) { handle events }
//     SVidPlayStop();
//   }
//
// Flags: 0x10000 or 0x20000000 refuse the call; 0x40000 loops the video; 0x1000000 plays it silent.
// Audio problems never stop the video: it plays silent. A damaged frame ends it with a logged text.
#include <cstdint>
#include <string_view>

#include <SDL.h>

namespace morvellian {

bool SVidPlayBegin(std::string_view path, int flags);
/// False when the video has ended or a frame could not be shown.
bool SVidPlayStep();
void SVidPlayStop();
void SVidMuteAudio();
void SVidUnmuteAudio();

/// A video is open (between a successful `SVidPlayBegin` and `SVidPlayStop`).
bool SVidIsPlaying();
/// The frame length in units of 10 microseconds: 100000 / the frame rate truncated to whole frames per
/// second; a rate below 1 counts as 1.
uint32_t SVidFrameLength(float framesPerSecond);

/// Where a video frame of vw x vh goes on an output of ow x oh: the video's own size on an indexed output,
/// else scaled to fit keeping its shape; centred.
SDL_Rect SVidTargetRect(int ow, int oh, int vw, int vh, bool indexedOutput);

/// What the player asks of the platform and the game: the millisecond clock, a wait, whether the game's window
/// has the keyboard focus (a video started without it starts muted), and stopping the sound effects that play
/// (before a video's sound starts). Tests install their own.
struct VideoPlatform {
	uint64_t (*ticksMs)() = nullptr;
	void (*delayMs)(uint32_t ms) = nullptr;
	bool (*hasKeyboardFocus)() = nullptr;
	void (*stopAllEffects)() = nullptr;
};
/// Installs the platform calls (a null member: SDL's clock and wait, focus taken as held, no effects to
/// stop); returns the previous ones.
VideoPlatform SetVideoPlatform(const VideoPlatform &platform);

} // namespace morvellian
