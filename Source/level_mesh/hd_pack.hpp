#pragma once
// The HD pack choice: at the embedded start-up `SelectHdPack` picks one pack folder (the host's explicit
// folder, else the default search below the game's data folders and the program folder; none when the
// host disabled packs) and finds out what it holds. From then on every HD and 3D feature asks here: whether
// there is a pack, what it holds, where it is, and what a pack file named by an "hd/" path contains. A core
// that runs alone never chooses, so it has no pack.
#include <cstdint>
#include <string>
#include <string_view>

namespace morvellian {

/// `IsHdPackLoaded` bits.
enum HdPackFlag : uint32_t {
	HdPack2D = 1,           ///< any index the game draws from (hd_packs/pack_layout.hpp): sprites, items, objects, ui, tile sets
	HdPackFree3D = 2,       ///< 3d/free/manifest.json or the folder 3d/free/placements
	HdPackHd3D = 4,         ///< 3d/hd/manifest.json or the folder 3d/hd/placements
	HdPack3DCharacters = 8, ///< any of 3d/warrior/warrior.glb, 3d/rogue/rogue.glb, 3d/sorcerer/sorcerer.glb
};

/// Chooses the pack folder from the host's switches ("--host-hd-dir", "--host-no-hd"); each call starts
/// afresh. It logs what it chose.
void SelectHdPack(std::string_view explicitFolder, bool disabled);

/// The pack holds the hero model of the class (0..5: warrior, rogue, sorcerer, monk, bard, barbarian) at
/// hd/3d/<class>/<class>.glb; asked of the file system once per class and pack.
bool HasHdHeroModel(int classIndex);
/// The pack folder (ending with '/' or '\'), empty when none.
const std::string &GetHdPackDir();
/// What the pack holds; 0 without one.
uint32_t IsHdPackLoaded();
/// Embedded, render mode "HD 2D", a pack with 2D art and "HD Graphics" on: the one switch of HD 2D drawing.
bool IsHd2DActive();
/// Embedded and the pack holds ui.txt.
bool IsHdUiAvailable();
/// The size the HD sprite caches plan with: 1 GiB.
uint64_t GetHdSpriteMemoryBudget();

/// A path that begins with "hd/" or "hd\" with those three bytes replaced by the pack folder, in the form the
/// platform's file calls open as it stands (`PlatformPath`); any other path (or any path without a pack)
/// unchanged.
std::string ResolveHdPackPath(std::string_view path);
/// An image's pack path: every "\" made "/", and "hd/" put in front unless it begins so.
std::string HdImagePath(std::string_view file);
/// A path that begins with "hd/" or "hd\" names an existing file of the chosen pack.
bool HasHdPackFile(std::string_view path);
/// Reads a whole pack file byte for byte into `text`. Only a path that begins with "hd/" or "hd\" while a
/// pack is chosen names one, opened beneath the pack folder; any other path fails. `failed` is true unless
/// it succeeds; a failure is logged unless `quiet` (the text is then left as it was).
bool ReadHdPackFile(const char *path, std::string &text, bool &failed, bool quiet);

/// The render mode the host interface keeps (0 "3D world", 1 "Original graphics", 2 "HD 2D"); installed
/// by the host interface at the embedded start-up. Without it the mode counts as "3D world".
using HostRenderModeSource = uint32_t (*)();
void SetHostRenderModeSource(HostRenderModeSource source);
/// The host's render mode through that source; 0 without one.
uint32_t GetHostRenderMode();

} // namespace morvellian
