/*
 * Turns the host's "key=value" text and the core's own settings into one flat JSON object. The raw
 * text waits in HostReport until ProbeGraphics fills a record from the options, the render mode
 * and the HD pack, then lets ParseHostGraphicsReport lay the host's lines over it.
 * GraphicsReportJson writes its texts without escaping, so the parser lets through just words from
 * constant tables and strings reduced to a small character set. BuildGraphicsJson is a second way
 * in, for a record the caller supplies, and applies the limits again.
 */
#include "host_interface/graphics_report.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "host_interface/host_api.hpp"
#include "options/options.hpp"
#include "level_mesh/hd_pack.hpp"
#include "utils/file_util.hpp"

namespace morvellian {

namespace {

// Kept unparsed: each probe reads it again over fresh defaults, so nothing from an earlier report
// lingers.
std::string HostReport;

/// A decimal of ASCII digits only that fits T and lies in min..max.
template <typename T>
std::optional<T> ParseDecimal(std::string_view value, T min, T max)
{
	if (value.empty())
		return std::nullopt;
	// Signs, spaces and suffixes fail here, so "+60", "60 " and "60Hz" are refused rather than
	// read in part.
	for (const char c : value) {
		if (c < '0' || c > '9')
			return std::nullopt;
	}
	T parsed {};
	const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
	// A number too large for T comes back as an error, and one that fits is still held to the
	// range: for a uint16_t with max 16384, "70000" overflows and "16385" is above max. Leading
	// zeros pass, so "0060" is 60.
	if (error != std::errc {} || end != value.data() + value.size() || parsed < min || parsed > max)
		return std::nullopt;
	return parsed;
}

/// The constant word of `words` the value equals, if any.
template <std::size_t N>
std::optional<std::string_view> OneOf(std::string_view value, const std::array<std::string_view, N> &words)
{
	for (const std::string_view word : words) {
		// Returns the table's word, not the equal `value`: the report keeps a string_view, which
		// must outlive the host text that `value` points into.
		if (value == word)
			return word;
	}
	return std::nullopt;
}

constexpr std::array<std::string_view, 3> FrameLimits { "none", "vsync", "sleep" };
constexpr std::array<std::string_view, 4> Upscalers { "off", "bilinear", "fsr", "metalfx" };
constexpr std::array<std::string_view, 5> RayTracingLevels { "off", "low", "medium", "high", "ultra" };

// A group with fewer than five words leaves the rest of its array as empty views. The search has
// to skip those, since an empty word is found in every name.
struct VendorWords {
	std::string_view vendor;
	std::array<std::string_view, 5> words;
};
// Searched from the top, and the first hit decides, so the order matters. So does the space in
// "ati ": "intel corporation" contains "ati" and would otherwise match the amd group before the
// intel one is reached.
constexpr std::array<VendorWords, 8> VendorNameWords { {
	{ "software", { "llvmpipe", "softpipe", "swiftshader", "software", "basic render" } },
	{ "nvidia", { "nvidia", "geforce", "quadro", "tesla" } },
	{ "amd", { "amd", "radeon", "ati " } },
	{ "intel", { "intel" } },
	{ "apple", { "apple" } },
	{ "qualcomm", { "qualcomm", "adreno" } },
	{ "arm", { "mali" } },
	{ "imagination", { "powervr", "imagination" } },
} };

} // namespace

// Replaces the earlier report as a whole, so an empty text clears it. The bytes are copied, and
// the caller may free its buffer afterwards.
void SetHostGraphicsReport(std::string_view text)
{
	HostReport.assign(text.substr(0, MaxHostGraphicsReportSize));
}

const std::string &GetHostGraphicsReport()
{
	return HostReport;
}

std::string SanitizeReportText(std::string_view text, std::size_t maxLength)
{
	std::string out;
	for (const char c : text) {
		// Plain ASCII ranges do not depend on the locale. Quotes, backslashes, control characters
		// and the bytes of non-ASCII UTF-8 characters are dropped, which is what lets the JSON go
		// unescaped.
		const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
		if (!alnum && std::string_view(" ._()+/-").find(c) == std::string_view::npos)
			continue;
		// Compares with the last character kept, not the last one read: in "a # b" the # is
		// dropped, the second space then follows a space, and the result is "a b".
		if (c == ' ' && (out.empty() || out.back() == ' '))
			continue;
		if (out.size() >= maxLength)
			break;
		out.push_back(c);
	}
	// The length limit can cut just after a space: "ab cd" with maxLength 3 stops at "ab " and
	// ends as "ab".
	while (!out.empty() && out.back() == ' ')
		out.pop_back();
	return out;
}

std::string SanitizeReportToken(std::string_view text)
{
	std::string out;
	for (const char c : text) {
		// Counts the characters kept, so dropped ones use up none of the 16: "Direct3D 11" becomes
		// "direct3d11".
		if (out.size() == 16)
			break;
		if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
			out.push_back(c);
		else if (c >= 'A' && c <= 'Z')
			out.push_back(static_cast<char>(c - 'A' + 'a'));
	}
	return out.empty() ? std::string("unknown") : out;
}

std::optional<std::string_view> GpuVendorFromPciId(uint32_t id)
{
	switch (id) {
	case 0x1002:
	case 0x1022: return "amd";
	case 0x10DE: return "nvidia";
	case 0x8086: return "intel";
	case 0x106B: return "apple";
	case 0x5143: return "qualcomm";
	case 0x13B5: return "arm";
	case 0x1010: return "imagination";
	case 0x10005: return "software";
	// No vendor rather than "other", so that the caller can still try the GPU name.
	default: return std::nullopt;
	}
}

std::string_view GpuVendorFromName(std::string_view name)
{
	if (name.empty())
		return "unknown";
	std::string lower(name);
	for (char &c : lower) {
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
	}
	for (const VendorWords &group : VendorNameWords) {
		for (const std::string_view word : group.words) {
			if (!word.empty() && lower.find(word) != std::string::npos)
				return group.vendor;
		}
	}
	return "other";
}

void ParseHostGraphicsReport(GraphicsReport &report, std::string_view text)
{
	// Ties a key to the member it sets and the largest value accepted.
	struct U16Field {
		std::string_view key;
		uint16_t GraphicsReport::*field;
		uint16_t max;
	};
	const std::array<U16Field, 7> numbers { {
		{ "windowWidth", &GraphicsReport::windowWidth, 16384 },
		{ "windowHeight", &GraphicsReport::windowHeight, 16384 },
		{ "drawableWidth", &GraphicsReport::drawableWidth, 16384 },
		{ "drawableHeight", &GraphicsReport::drawableHeight, 16384 },
		{ "displayWidth", &GraphicsReport::displayWidth, 16384 },
		{ "displayHeight", &GraphicsReport::displayHeight, 16384 },
		{ "refreshHz", &GraphicsReport::refreshHz, 1000 },
	} };
	struct FlagField {
		std::string_view key;
		bool GraphicsReport::*field;
	};
	const std::array<FlagField, 6> flags { {
		{ "fullscreen", &GraphicsReport::fullscreen },
		{ "integerScaling", &GraphicsReport::integerScaling },
		{ "v2aEnvironment", &GraphicsReport::v2aEnvironment },
		{ "v2aUi", &GraphicsReport::v2aUi },
		{ "v2aPortal", &GraphicsReport::v2aPortal },
		{ "v2aModels", &GraphicsReport::v2aModels },
	} };

	// Set once an id names a vendor; a later gpuVendorId line with an unknown id does not clear
	// it.
	bool vendorFromId = false;
	int lines = 0;
	// Blank and malformed lines count towards the limit too. On a repeated key the last valid
	// value stands: refreshHz=60 followed by refreshHz=144 gives 144, and refreshHz=2000 after
	// that changes nothing.
	while (!text.empty() && lines < MaxHostGraphicsReportLines) {
		++lines;
		const std::size_t end = text.find('\n');
		const std::string_view line = text.substr(0, end);
		// Without a newline this was the last line, and the empty rest ends the loop.
		text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
		// Splits at the first '=', so a value may contain more of them. Neither side is trimmed.
		const std::size_t equals = line.find('=');
		if (equals == std::string_view::npos)
			continue;
		const std::string_view key = line.substr(0, equals);
		const std::string_view value = line.substr(equals + 1);

		bool matched = false;
		for (const U16Field &number : numbers) {
			if (key != number.key)
				continue;
			// A known key with a bad value still counts as matched; the field keeps what it had.
			matched = true;
			if (const auto parsed = ParseDecimal<uint16_t>(value, 0, number.max))
				report.*number.field = *parsed;
		}
		for (const FlagField &flag : flags) {
			if (key != flag.key)
				continue;
			matched = true;
			if (value == "0" || value == "1")
				report.*flag.field = value == "1";
		}
		if (matched)
			continue;
		if (key == "renderScale") {
			if (const auto parsed = ParseDecimal<uint8_t>(value, 1, 100))
				report.renderScale = *parsed;
		} else if (key == "frameLimit") {
			report.frameLimit = OneOf(value, FrameLimits).value_or(report.frameLimit);
		} else if (key == "upscale") {
			report.upscale = OneOf(value, Upscalers).value_or(report.upscale);
		} else if (key == "rayTracing") {
			report.rayTracing = OneOf(value, RayTracingLevels).value_or(report.rayTracing);
		} else if (key == "hdPackVersion") {
			report.hdPackVersion = SanitizeReportText(value, 16);
		} else if (key == "gpuName") {
			// Texts are replaced even when nothing survives the filter, so "gpuName=" empties the
			// name.
			report.gpuName = SanitizeReportText(value, 64);
		} else if (key == "gpuDriver") {
			report.gpuDriver = SanitizeReportText(value, 64);
		} else if (key == "gpuApi") {
			report.gpuApi = SanitizeReportToken(value);
		} else if (key == "gpuVendorId") {
			if (const auto id = ParseDecimal<uint32_t>(value, 0, std::numeric_limits<uint32_t>::max())) {
				if (const auto vendor = GpuVendorFromPciId(*id)) {
					report.gpuVendor = *vendor;
					vendorFromId = true;
				}
			}
		}
	}
	// Waits for the end of the text because the gpuName line may come after the gpuVendorId line.
	if (!vendorFromId)
		report.gpuVendor = GpuVendorFromName(report.gpuName);
}

GraphicsReport ProbeGraphics()
{
	GraphicsReport report;
	const SoundPack pack = *OptionsInstance().Audio.soundPack;
	report.v2aSounds = pack == SoundPack::Vhorak2AscendantClassic ? "classic"
	    : pack == SoundPack::Vhorak2AscendantAdvanced             ? "remastered"
	                                                              : "off";
	const uint32_t mode = GetHostRenderMode();
	report.renderer = mode == 0 ? "world_3d" : mode == 2 ? "hd_2d"
	                                                     : "classic_2d";
	const std::string &dir = GetHdPackDir();
	report.hdPack = !dir.empty();
	report.hdGraphics = report.hdPack && mode != 1;
	// The hero models are looked for in render mode 0 alone, so in other modes the flags stay
	// false whatever the pack holds. The paths are joined without a separator, so the directory
	// must end with one.
	if (report.hdPack && mode == 0) {
		report.warrior3d = FileExists((dir + "3d/warrior/warrior.glb").c_str());
		report.rogue3d = FileExists((dir + "3d/rogue/rogue.glb").c_str());
		report.sorcerer3d = FileExists((dir + "3d/sorcerer/sorcerer.glb").c_str());
	}
	// Runs last, over the values set above. The parser has no key for the renderer, the pack
	// flags, the hero models or the sounds, so the host's text cannot alter those.
	ParseHostGraphicsReport(report, HostReport);
	return report;
}

std::string GraphicsReportJson(const GraphicsReport &r)
{
	// Every text is a constant word or sanitised to letters, digits and " ._()+/-": nothing needs escaping.
	const auto b = [](bool v) { return v ? "true" : "false"; };
	// The placeholders are filled by position: a new field must go into the text and the argument
	// list at the same place. Doubled braces print as single ones.
	return fmt::format(
	    "{{\"runtime\":\"{}\",\"renderer\":\"{}\",\"hdGraphics\":{},\"warrior3d\":{},\"rogue3d\":{},\"sorcerer3d\":{},"
	    "\"hdPack\":{},\"hdPackVersion\":\"{}\",\"v2aEnvironment\":{},\"v2aUi\":{},\"v2aPortal\":{},\"v2aModels\":{},"
	    "\"v2aSounds\":\"{}\",\"windowWidth\":{},\"windowHeight\":{},\"drawableWidth\":{},\"drawableHeight\":{},"
	    "\"displayWidth\":{},\"displayHeight\":{},\"refreshHz\":{},\"fullscreen\":{},\"frameLimit\":\"{}\","
	    "\"upscale\":\"{}\",\"renderScale\":{},\"integerScaling\":{},\"fitToScreen\":{},\"rayTracing\":\"{}\","
	    "\"gpuApi\":\"{}\",\"gpuVendor\":\"{}\",\"gpuName\":\"{}\",\"gpuDriver\":\"{}\"}}",
	    r.runtime, r.renderer, b(r.hdGraphics), b(r.warrior3d), b(r.rogue3d), b(r.sorcerer3d), b(r.hdPack), r.hdPackVersion,
	    b(r.v2aEnvironment), b(r.v2aUi), b(r.v2aPortal), b(r.v2aModels), r.v2aSounds, r.windowWidth, r.windowHeight,
	    r.drawableWidth, r.drawableHeight, r.displayWidth, r.displayHeight, r.refreshHz, b(r.fullscreen), r.frameLimit,
	    r.upscale, r.renderScale, b(r.integerScaling), b(r.fitToScreen), r.rayTracing, r.gpuApi, r.gpuVendor, r.gpuName,
	    r.gpuDriver);
}

// Works on its own copy, so the caller's record stays unchanged. The string_view fields pass
// through as they are and must hold words that need no escaping.
std::string BuildGraphicsJson(GraphicsReport report)
{
	constexpr uint16_t MaxSize = 16384;
	for (uint16_t *size : { &report.windowWidth, &report.windowHeight, &report.drawableWidth, &report.drawableHeight, &report.displayWidth,
	         &report.displayHeight })
		*size = std::min(*size, MaxSize);
	report.refreshHz = std::min<uint16_t>(report.refreshHz, 1000);
	// Here 0 becomes 1 and 250 becomes 100, whereas the parser skips such values.
	report.renderScale = std::clamp<uint8_t>(report.renderScale, 1, 100);
	report.hdPackVersion = SanitizeReportText(report.hdPackVersion, 16);
	report.gpuApi = SanitizeReportToken(report.gpuApi);
	report.gpuName = SanitizeReportText(report.gpuName, 64);
	report.gpuDriver = SanitizeReportText(report.gpuDriver, 64);
	return GraphicsReportJson(report);
}

} // namespace morvellian

extern "C" void HostSetGraphicsReport(const char *text, uint32_t length)
{
	// A null text counts as an empty report whatever the length says. Otherwise the length alone
	// marks the end, and no terminating zero is needed.
	morvellian::SetHostGraphicsReport(text == nullptr ? std::string_view {} : std::string_view(text, length));
}

extern "C" const char *HostGetGraphicsReportJson()
{
	// Static so that the returned pointer outlives the call; the next call overwrites the text, so
	// a caller that wants to keep it must copy it.
	static std::string json;
	json = morvellian::GraphicsReportJson(morvellian::ProbeGraphics());
	return json.c_str();
}
