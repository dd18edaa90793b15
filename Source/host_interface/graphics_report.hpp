#pragma once
// The graphics capability report: how the game is drawn right now (runtime, renderer, HD art and hero
// models, converted sequel art, window and display, frame limiting, upscaling, ray tracing, GPU and
// driver). The host describes its side in a small "key=value" text that it sets through the host
// interface; `ProbeGraphics` combines that text with the core's own settings into one record of plain
// values, every text field sanitised and the GPU vendor classified.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvellian {

struct GraphicsReport {
	std::string_view runtime = "nerith";
	std::string_view renderer = "classic_2d";
	bool hdGraphics = false;
	bool warrior3d = false;
	bool rogue3d = false;
	bool sorcerer3d = false;
	bool hdPack = false;
	std::string hdPackVersion;
	bool v2aEnvironment = false;
	bool v2aUi = false;
	bool v2aPortal = false;
	bool v2aModels = false;
	std::string_view v2aSounds = "off";
	uint16_t windowWidth = 0;
	uint16_t windowHeight = 0;
	uint16_t drawableWidth = 0;
	uint16_t drawableHeight = 0;
	uint16_t displayWidth = 0;
	uint16_t displayHeight = 0;
	uint16_t refreshHz = 0;
	bool fullscreen = false;
	std::string_view frameLimit = "none";
	std::string_view upscale = "off";
	uint8_t renderScale = 100;
	bool integerScaling = false;
	bool fitToScreen = false;
	std::string_view rayTracing = "off";
	std::string gpuApi = "unknown";
	std::string_view gpuVendor = "unknown";
	std::string gpuName;
	std::string gpuDriver;
};

/// The longest host report kept, in bytes.
inline constexpr std::size_t MaxHostGraphicsReportSize = 4096;
/// The most lines of a host report that are read.
inline constexpr int MaxHostGraphicsReportLines = 32;

/// Keeps the first 4096 bytes of the host's report until the next call.
void SetHostGraphicsReport(std::string_view text);
[[nodiscard]] const std::string &GetHostGraphicsReport();

/// The report of the current settings with the host's report applied.
[[nodiscard]] GraphicsReport ProbeGraphics();
/// Applies the "key=value" lines of a host report (at most 32 lines; malformed lines, unknown keys and
/// values out of range are skipped); the GPU vendor falls back to the GPU name when no line gave a
/// known vendor id.
void ParseHostGraphicsReport(GraphicsReport &report, std::string_view text);
/// Letters, digits and " ._()+/-", no leading, doubled or trailing spaces, at most maxLength characters.
[[nodiscard]] std::string SanitizeReportText(std::string_view text, std::size_t maxLength);
/// Lower-case letters, digits and underscores (upper case lowered), at most 16; "unknown" when empty.
[[nodiscard]] std::string SanitizeReportToken(std::string_view text);
/// The vendor of a GPU vendor id as graphics APIs report it, none for an unknown id.
[[nodiscard]] std::optional<std::string_view> GpuVendorFromPciId(uint32_t id);
/// The vendor a GPU name suggests: "unknown" for an empty name, "other" when no known word occurs.
[[nodiscard]] std::string_view GpuVendorFromName(std::string_view name);
/// The report as one JSON object, its fields under their names.
[[nodiscard]] std::string GraphicsReportJson(const GraphicsReport &report);
/// The object the usage statistics send: sizes above 16384 and refresh rates above 1000 cut to those,
/// the render scale kept within 1 to 100, the HD pack version to 16 and the GPU texts to 64 characters.
[[nodiscard]] std::string BuildGraphicsJson(GraphicsReport report);

} // namespace morvellian
