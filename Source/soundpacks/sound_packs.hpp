#pragma once
// The sound packs the sequel's sound import fills: mod folders with a manifest.ini that hold the
// sequel's sound files under the classic sound paths, so that the asset lookup finds them in place of
// the classic sounds. Where the packs live (the "--sound-dir" folder, else the per-user "mods" folder),
// their names and manifests, and the sink that writes files into them.
//
// Relative paths inside a pack come from the sequel's sound maps: a path whose components climb out of
// the pack ("..", "."), that is absolute, or that holds a control character (a NUL included) is refused,
// so no name can leave the pack folder.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvellian {

/// The values of the "Sound Pack" option.
enum class SoundPackKind : uint8_t {
	None = 0,
	Sequel = 1,
	AscendantClassic = 2,
	AscendantAdvanced = 3,
};

/// The pack's folder name; empty for None and for unknown kinds.
[[nodiscard]] std::string_view SoundPackFolderName(SoundPackKind kind);
/// The folder of every pack, a core path ending in a separator.
[[nodiscard]] std::string SoundPackRoot();
/// Root + folder name + "\".
[[nodiscard]] std::string SoundPackFolder(SoundPackKind kind);
/// None is always installed; a pack is installed when its folder holds "manifest.ini".
[[nodiscard]] bool IsSoundPackInstalled(SoundPackKind kind);
/// The import variant that fills the pack: 0 for the sequel's pack, 1 otherwise.
[[nodiscard]] int SoundPackVariant(SoundPackKind kind);
/// The four lines of the pack's manifest.ini; empty for None.
[[nodiscard]] std::string SoundPackManifest(SoundPackKind kind, std::string_view installFolder);

/// The platform path of a file in a pack: the root, the pack and each non-empty component of the
/// backslash-separated relative path; none when a component is "." or "..", the path is absolute, or the
/// pack or the path holds a control character.
[[nodiscard]] std::optional<std::string> JoinPackPath(std::string_view root, std::string_view pack, std::string_view relative);

class V2SoundSink {
public:
	virtual ~V2SoundSink() = default;
	/// An import of the pack starts: until `EndPack` its files go to a folder of their own beside the pack, so
	/// that the pack already installed stays whole whatever becomes of the import.
	virtual void BeginPack(std::string_view pack) = 0;
	virtual bool WriteFile(std::string_view pack, std::string_view relative, std::span<const uint8_t> bytes) = 0;
	/// Empty when the relative path is refused.
	virtual std::string OutputPath(std::string_view pack, std::string_view relative) = 0;
	/// The import of the pack ended: committed, its files become the pack in place of the previous one;
	/// otherwise they are dropped and the previous pack stays as it was. False when the commit failed.
	/// A kill at any moment leaves the previous pack or the new one installed.
	virtual bool EndPack(std::string_view pack, bool commit) = 0;
	/// The text of a file of the installed pack (not of an import under way); empty when there is none.
	virtual std::string ReadInstalledFile(std::string_view pack, std::string_view relative) = 0;
};

/// Writes the files into pack folders below the root.
class V2SoundDirectorySink final : public V2SoundSink {
public:
	explicit V2SoundDirectorySink(std::string root);
	/// Also puts back a pack that a commit in two moves (where folders cannot be swapped in one step) left
	/// aside as "<pack>.previous" when it was killed between them.
	void BeginPack(std::string_view pack) override;
	/// Creates the parent folders once; false (logged "Failed to write " and the path) when the path is
	/// refused or the file cannot be written whole.
	bool WriteFile(std::string_view pack, std::string_view relative, std::span<const uint8_t> bytes) override;
	std::string OutputPath(std::string_view pack, std::string_view relative) override;
	bool EndPack(std::string_view pack, bool commit) override;
	std::string ReadInstalledFile(std::string_view pack, std::string_view relative) override;

private:
	[[nodiscard]] bool IsImporting(std::string_view pack) const;

	std::string root_;
	std::vector<std::string> createdFolders_;
	std::vector<std::string> importing_;
};

} // namespace morvellian
