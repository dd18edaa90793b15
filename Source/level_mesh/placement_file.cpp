/*
 * Parses the text placement format into meshes, instances, rules and environment settings, and
 * checks every value on the way. The bytes are first split into sections of key lines that
 * remember their line numbers; each section then goes to the parser for its kind. Any fault throws
 * a LineError, which ends the parse and becomes an error text at the single public entry, so a
 * caller gets a complete result or none. Sections are handled in file order, and a mesh must be
 * declared before an instance or rule names it.
 */
#include "level_mesh/placement_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>

namespace morvellian::render3d {

namespace {

// Owns copies of its text, so it does not depend on the input buffer. The line number, counted
// from 1, is kept for error messages.
struct KeyLine {
	std::string key;
	std::string value;
	int line;
};

struct Section {
	std::string name;
	// Line of the header, used for faults that belong to no single key, such as a missing one.
	int line;
	std::vector<KeyLine> keys;
};

// Thrown from any depth of the parse and caught only in ParsePlacementFile. It does not derive
// from std::exception, so a handler for that type would miss it.
class LineError {
public:
	LineError(int line, std::string message)
	    : line(line)
	    , message(std::move(message))
	{
	}
	int line;
	std::string message;
};

// Returns a view into the same text, empty when nothing but trimmed characters is there. The
// default set includes the carriage return, so files with Windows line ends read the same.
std::string_view Trim(std::string_view s, std::string_view what = " \t\r")
{
	const size_t first = s.find_first_not_of(what);
	if (first == std::string_view::npos)
		return {};
	return s.substr(first, s.find_last_not_of(what) - first + 1);
}

// Empty parts are kept, so the count is the number of separators plus one: "1,,2" gives three
// parts and an empty text gives one. The number readers refuse an empty part, which is how stray
// commas are caught. The parts are views into s.
std::vector<std::string_view> Split(std::string_view s, char separator)
{
	std::vector<std::string_view> parts;
	size_t start = 0;
	while (true) {
		const size_t at = s.find(separator, start);
		parts.push_back(Trim(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start), " \t"));
		if (at == std::string_view::npos)
			return parts;
		start = at + 1;
	}
}

std::optional<float> Number(std::string_view s)
{
	s = Trim(s, " \t");
	if (s.empty())
		return std::nullopt;
	// strtof reads the usual notation; the whole text must be consumed.
	const std::string copy(s);
	// strtof needs a terminated string, which a view does not promise, hence the copy. Comparing
	// the end pointer refuses "1.5x", and the finite test refuses inf, nan and values too large,
	// such as 1e99. Range checks elsewhere rely on this.
	char *end = nullptr;
	const float v = std::strtof(copy.c_str(), &end);
	if (end != copy.c_str() + copy.size() || !std::isfinite(v))
		return std::nullopt;
	return v;
}

std::optional<int32_t> Integer(std::string_view s)
{
	s = Trim(s, " \t");
	const size_t digits = s.starts_with('-') ? 1 : 0;
	// Allows one leading minus and digits only, so "+5", "1.0", a lone "-" and empty text are
	// refused.
	if (s.size() == digits || s.find_first_not_of("0123456789", digits) != std::string_view::npos)
		return std::nullopt;
	int32_t v = 0;
	auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
	// Reached with digits only, so a failure here means that the number does not fit 32 bits.
	if (ec != std::errc {} || p != s.data() + s.size())
		return std::nullopt;
	return v;
}

// Gives exactly count numbers or nothing; callers index the result without checking its size.
std::optional<std::vector<float>> Numbers(std::string_view s, size_t count)
{
	const auto parts = Split(s, ',');
	if (parts.size() != count)
		return std::nullopt;
	std::vector<float> out;
	for (const std::string_view part : parts) {
		auto v = Number(part);
		if (!v)
			return std::nullopt;
		out.push_back(*v);
	}
	return out;
}

// Like Numbers, but each value must also lie in low..high, both ends included.
std::optional<std::vector<int32_t>> Integers(std::string_view s, size_t count, int32_t low, int32_t high)
{
	const auto parts = Split(s, ',');
	if (parts.size() != count)
		return std::nullopt;
	std::vector<int32_t> out;
	for (const std::string_view part : parts) {
		auto v = Integer(part);
		if (!v || *v < low || *v > high)
			return std::nullopt;
		out.push_back(*v);
	}
	return out;
}

bool IdCharacter(char c)
{
	// Spelled out as ranges so that the answer does not depend on the locale, as isalnum would.
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

// Checks the form of the path only, not that the file exists. Any ".." is refused, even inside a
// name such as a..b.glb, and the character list below leaves out backslash, colon and space. The
// endings must be lower case.
bool ValidMeshFile(std::string_view f)
{
	if (f.empty() || f.size() > 256 || f.front() == '/' || f.find("..") != std::string_view::npos || f.find("//") != std::string_view::npos)
		return false;
	if (!std::all_of(f.begin(), f.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '_' || c == '-'; }))
		return false;
	return f.ends_with(".glb") || f.ends_with(".gltf");
}

std::vector<Section> ReadSections(std::string_view text)
{
	std::vector<Section> sections;
	int number = 0;
	size_t start = 0;
	while (start <= text.size()) {
		// find gives npos on the last line; min turns that into the end of the text.
		const size_t end = std::min(text.find('\n', start), text.size());
		std::string_view line = text.substr(start, end - start);
		// Noted before start moves on. Text ending in a newline yields one more, empty line, which
		// is skipped, and the loop then stops.
		const bool last = end == text.size();
		start = end + 1;
		++number;
		line = Trim(line);
		// A comment starts at the first ; or # anywhere in the line. There is no quoting, so a
		// value cannot contain either character. The second trim removes the space left before the
		// comment.
		line = Trim(line.substr(0, line.find_first_of(";#")));
		if (!line.empty()) {
			if (line.front() == '[') {
				// This also refuses a lone "[", so at least two characters remain for the substr
				// below. An empty name gets through here and is refused in Parse.
				if (line.back() != ']')
					throw LineError(number, "malformed section header");
				sections.push_back({ std::string(Trim(line.substr(1, line.size() - 2))), number, {} });
			} else {
				// Splits at the first equals sign, so later ones belong to the value. An empty key
				// is caught afterwards by CheckKeys as unknown.
				const size_t equals = line.find('=');
				if (equals == std::string_view::npos)
					throw LineError(number, "expected key = value");
				if (sections.empty())
					throw LineError(number, "key outside a section");
				sections.back().keys.push_back({ std::string(Trim(line.substr(0, equals))), std::string(Trim(line.substr(equals + 1))), number });
			}
		}
		if (last)
			break;
	}
	return sections;
}

/// The first unknown key and the first repeated one, in file order.
void CheckKeys(const Section &section, std::initializer_list<std::string_view> known, std::string_view repeatable = {})
{
	// Runs before a section's values are read, so the parsers can treat their last else branch as
	// the one key left over.
	std::set<std::string> seen;
	for (const KeyLine &k : section.keys) {
		if (std::find(known.begin(), known.end(), k.key) == known.end())
			throw LineError(k.line, fmt::format("unknown key '{}'", k.key));
		// The repeatable key is let through without being recorded; instances use this for hide.
		if (k.key != repeatable && !seen.insert(k.key).second)
			throw LineError(k.line, fmt::format("duplicate key '{}'", k.key));
	}
}

void ParseEnvironment(const Section &s, PlacementEnvironment &env)
{
	CheckKeys(s, { "ambient", "exposure", "moon_direction", "moon_strength" });
	for (const KeyLine &k : s.keys) {
		if (k.key == "moon_direction") {
			const auto v = Numbers(k.value, 3);
			// The height must be above 0.0001, which also keeps the length used as divisor below
			// from being zero.
			if (!v || std::fabs((*v)[0]) > 4 || std::fabs((*v)[2]) > 4 || !((*v)[1] > 0.0001F) || (*v)[1] > 4)
				throw LineError(k.line, "moon_direction must be x,height,z within +-4 with height > 0");
			const float length = std::sqrt((*v)[0] * (*v)[0] + (*v)[1] * (*v)[1] + (*v)[2] * (*v)[2]);
			// Stored with length 1: 3,4,0 has length 5 and becomes 0.6, 0.8, 0.
			env.moonDirection = { (*v)[0] / length, (*v)[1] / length, (*v)[2] / length };
			env.moonDirectionSet = true;
			continue;
		}
		// Only exposure has a lower limit above zero; ambient and moon_strength may be 0.
		const float low = k.key == "exposure" ? 0.1F : 0.0F;
		const auto v = Number(k.value);
		if (!v || *v < low || *v > 4)
			throw LineError(k.line, fmt::format("{} must be in [{}, 4]", k.key, k.key == "exposure" ? "0.1" : "0"));
		OptionalValue &target = k.key == "ambient" ? env.ambient : k.key == "exposure" ? env.exposure
		                                                                               : env.moonStrength;
		target = { *v, true };
	}
}

/// A common field of instances and rules; false when the key is none of them.
bool ParseCommon(const KeyLine &k, PlacementCommon &c, const std::vector<PlacementMesh> &meshes)
{
	// Only meshes parsed so far are in the list, which is what makes declaration order matter.
	if (k.key == "mesh") {
		const auto found = std::find_if(meshes.begin(), meshes.end(), [&k](const PlacementMesh &m) { return m.id == k.value; });
		if (found == meshes.end())
			throw LineError(k.line, fmt::format("unknown mesh '{}' (declare [mesh.<id>] before using it)", k.value));
		// Stored as an index, not a pointer, because the mesh vector may still grow and move its
		// elements. Meshes are only appended, so the index keeps its meaning.
		c.mesh = static_cast<int32_t>(found - meshes.begin());
	} else if (k.key == "offset") {
		const auto v = Numbers(k.value, 3);
		if (!v || std::any_of(v->begin(), v->end(), [](float f) { return std::fabs(f) > 64; }))
			throw LineError(k.line, "offset must be x,y,z within +-64");
		c.offset = { (*v)[0], (*v)[1], (*v)[2] };
	} else if (k.key == "yaw") {
		const auto v = Number(k.value);
		if (!v || std::fabs(*v) > 360)
			throw LineError(k.line, "yaw must be degrees within +-360");
		c.yaw = *v;
	} else if (k.key == "scale") {
		// One number scales all three axes, so 2 becomes 2, 2, 2. If that reading fails, three
		// numbers are tried; two match neither form.
		auto v = Numbers(k.value, 1);
		if (v)
			v = std::vector<float> { (*v)[0], (*v)[0], (*v)[0] };
		else
			v = Numbers(k.value, 3);
		// Zero and negative factors are refused, so a placement can neither be flattened nor
		// mirrored through its scale.
		if (!v || std::any_of(v->begin(), v->end(), [](float f) { return !(f > 0) || f > 100; }))
			throw LineError(k.line, "scale must be s or x,y,z, each in (0, 100]");
		c.scale = { (*v)[0], (*v)[1], (*v)[2] };
	} else if (k.key == "occluder") {
		if (k.value == "auto") {
			c.occluder = OccluderMode::Auto;
		} else if (k.value == "none") {
			c.occluder = OccluderMode::None;
		} else {
			const auto v = Number(k.value);
			if (!v || !(*v > 0) || *v > 60)
				throw LineError(k.line, "occluder must be auto, none or a height in (0, 60]");
			c.occluder = OccluderMode::Height;
			c.occluderHeight = *v;
		}
	} else if (k.key == "levels") {
		// "5" becomes 5..5 and "3-7" becomes 3..7. Since the minus is the separator, "-5" splits
		// into an empty part and 5 and fails, and "1-2-3" has too many parts.
		const auto parts = Split(k.value, '-');
		std::optional<int32_t> first, last;
		if (parts.size() == 1) {
			first = last = Integer(parts[0]);
		} else if (parts.size() == 2) {
			first = Integer(parts[0]);
			last = Integer(parts[1]);
		}
		if (!first || !last)
			throw LineError(k.line, "levels must be N or N-M");
		// Both ends are inclusive, and a reversed range such as 7-3 is refused, not swapped.
		if (*first < 0 || *first > *last || *last > 255)
			throw LineError(k.line, "levels out of range");
		c.levelFirst = *first;
		c.levelLast = *last;
	} else if (k.key == "setlevel") {
		const auto v = Integer(k.value);
		if (!v || *v < 0 || *v > 255)
			throw LineError(k.line, "setlevel must be 0 (normal levels) or a set level number");
		c.setLevel = *v;
	} else {
		// The key was already checked against the section's list, so the caller can take it as one
		// of its own.
		return false;
	}
	return true;
}

PlacementMesh ParseMesh(const Section &s, std::string id)
{
	CheckKeys(s, { "file", "units", "sha256" });
	// Without a units key the mesh counts as measured in tiles.
	PlacementMesh mesh { std::move(id), {}, MeshUnits::Tiles, {} };
	for (const KeyLine &k : s.keys) {
		if (k.key == "file") {
			if (!ValidMeshFile(k.value))
				throw LineError(k.line, "file must be a relative .glb / .gltf asset path ([A-Za-z0-9/._-], no '..')");
			mesh.file = k.value;
		} else if (k.key == "units") {
			if (k.value != "tiles" && k.value != "meters")
				throw LineError(k.line, "units must be tiles or meters");
			mesh.units = k.value == "meters" ? MeshUnits::Meters : MeshUnits::Tiles;
		} else {
			// Only the form of the digest is checked here; nothing is compared with the mesh file.
			if (k.value.size() != 64 || k.value.find_first_not_of("0123456789abcdef") != std::string::npos)
				throw LineError(k.line, "sha256 must be 64 lowercase hex digits");
			mesh.sha256 = k.value;
		}
	}
	// ValidMeshFile refuses empty text, so an empty path can only mean that the key was not given.
	// The error names the header line.
	if (mesh.file.empty())
		throw LineError(s.line, "[mesh.*] needs file");
	return mesh;
}

PlacementInstance ParseInstance(const Section &s, std::string id, const std::vector<PlacementMesh> &meshes)
{
	// Each hide line adds one more rectangle, so this key alone may appear several times.
	CheckKeys(s, { "mesh", "offset", "yaw", "scale", "occluder", "levels", "setlevel", "tile", "hide" }, "hide");
	PlacementInstance instance { std::move(id), {}, 0, 0, {} };
	// A flag is needed because tile 0,0 is a valid choice and cannot stand for a missing key.
	bool hasTile = false;
	for (const KeyLine &k : s.keys) {
		if (ParseCommon(k, instance.common, meshes))
			continue;
		if (k.key == "tile") {
			const auto v = Integers(k.value, 2, 0, 111);
			if (!v)
				throw LineError(k.line, "tile must be x,y inside the 112 x 112 grid");
			instance.tileX = (*v)[0];
			instance.tileY = (*v)[1];
			hasTile = true;
		} else {
			const auto v = Integers(k.value, 4, 0, 111);
			// Corners are inclusive and must be in order: 5,5,5,5 covers a single tile, while
			// 6,5,5,5 is refused.
			if (!v || (*v)[2] < (*v)[0] || (*v)[3] < (*v)[1])
				throw LineError(k.line, "hide must be an inclusive tile rect x0,y0,x1,y1 inside the 112 x 112 grid");
			instance.hide.push_back({ (*v)[0], (*v)[1], (*v)[2], (*v)[3] });
		}
	}
	// A mesh index still below 0 means that no mesh key was read.
	if (instance.common.mesh < 0 || !hasTile)
		throw LineError(s.line, "[instance.*] needs mesh and tile");
	return instance;
}

bool ValidObjectName(std::string_view n)
{
	// Tests the spelling only; whether an object of that name exists is not looked up here.
	return n.size() >= 4 && n.size() <= 64 && n.starts_with("OBJ_") && std::all_of(n.begin(), n.end(), IdCharacter);
}

// A rule picks its places by object name, piece number or arch, where an instance names one tile.
// The keys may come in any order, so conditions that join several of them wait until all are read.
PlacementRule ParseRule(const Section &s, std::string id, const std::vector<PlacementMesh> &meshes)
{
	CheckKeys(s, { "mesh", "offset", "yaw", "scale", "occluder", "levels", "setlevel", "object", "piece", "arch", "facing", "show", "hide" });
	PlacementRule rule;
	rule.id = std::move(id);
	for (const KeyLine &k : s.keys) {
		if (ParseCommon(k, rule.common, meshes))
			continue;
		if (k.key == "object") {
			for (const std::string_view name : Split(k.value, ',')) {
				// An empty item, as left by a trailing comma, fails here. An accepted list
				// therefore has at least one name, which the count of kinds below relies on; the
				// same holds for pieces.
				if (!ValidObjectName(name))
					throw LineError(k.line, "object must be a list of _object_id names such as OBJ_CHEST1, OBJ_TCHEST1");
				rule.objectNames.emplace_back(name);
			}
		} else if (k.key == "piece") {
			for (const std::string_view part : Split(k.value, ',')) {
				const auto v = Integer(part);
				// The limit makes the cast to 16 bits below lossless.
				if (!v || *v < 0 || *v > 65535)
					throw LineError(k.line, "piece must be a list of dPiece numbers");
				rule.pieces.push_back(static_cast<uint16_t>(*v));
			}
		} else if (k.key == "arch") {
			if (k.value != "any")
				throw LineError(k.line, "arch must be any");
			rule.arch = true;
		} else if (k.key == "facing") {
			if (k.value == "none")
				rule.facing = RuleFacing::None;
			else if (k.value == "open_side")
				rule.facing = RuleFacing::OpenSide;
			else if (k.value == "passage")
				rule.facing = RuleFacing::Passage;
			else
				throw LineError(k.line, "facing must be none, open_side or passage");
		} else if (k.key == "show") {
			if (k.value == "always")
				rule.show = RuleShow::Always;
			else if (k.value == "unopened")
				rule.show = RuleShow::Unopened;
			else if (k.value == "closed")
				rule.show = RuleShow::Closed;
			else
				throw LineError(k.line, "show must be always, unopened or closed");
		} else {
			if (k.value != "self")
				throw LineError(k.line, "rules only accept hide = self");
			rule.hideSelf = true;
		}
	}
	if (rule.common.mesh < 0)
		throw LineError(s.line, "[rule.*] needs mesh");
	// Counts the kinds used, not the entries: three object names are still one kind, while an
	// object and a piece together make two and are refused.
	const int kinds = (rule.objectNames.empty() ? 0 : 1) + (rule.pieces.empty() ? 0 : 1) + (rule.arch ? 1 : 0);
	if (kinds != 1)
		throw LineError(s.line, "[rule.*] needs exactly one of object, piece or arch");
	// An explicit show = always passes for every kind of rule; unopened and closed need an object.
	if (rule.show != RuleShow::Always && rule.objectNames.empty())
		throw LineError(s.line, "show applies to object rules only");
	return rule;
}

PlacementFile Parse(std::string_view text)
{
	const std::vector<Section> sections = ReadSections(text);
	if (sections.empty())
		throw LineError(1, "the file must start with [Placement]");
	if (sections.front().name != "Placement")
		throw LineError(sections.front().line, "the file must start with [Placement]");
	std::set<std::string> names;
	for (const Section &s : sections) {
		// Whole names are compared, so [mesh.a] and [rule.a] may stand side by side but a second
		// [mesh.a] is an error.
		if (!names.insert(s.name).second)
			throw LineError(s.line, fmt::format("duplicate section [{}]", s.name));
	}
	const Section &header = sections.front();
	CheckKeys(header, { "format", "version" });
	const auto value = [&header](std::string_view key) -> std::optional<std::string> {
		for (const KeyLine &k : header.keys) {
			if (k.key == key)
				return k.value;
		}
		return std::nullopt;
	};
	// Compared as text, so "1.0" or "01" is refused just as a missing key is.
	if (value("format") != "skarvendel.placement" || value("version") != "1")
		throw LineError(header.line, "expected format = skarvendel.placement and version = 1");

	PlacementFile file;
	for (size_t i = 1; i < sections.size(); ++i) {
		const Section &s = sections[i];
		// Handled before the id check because this name has no dot.
		if (s.name == "environment") {
			ParseEnvironment(s, file.environment);
			continue;
		}
		// The first dot ends the kind and the id may contain more: mesh.door.left is kind mesh
		// with id door.left.
		const size_t dot = s.name.find('.');
		const std::string id = dot == std::string::npos ? std::string() : s.name.substr(dot + 1);
		if (dot == std::string::npos || id.empty() || id.size() > 64 || !std::all_of(id.begin(), id.end(), IdCharacter))
			throw LineError(s.line, "section must be [mesh.<id>], [instance.<id>] or [rule.<id>] with an id of letters, digits, '_', '-', '.'");
		// Checked before the section is parsed, so the lists cannot pass 1024 meshes and 8192
		// instances and rules together.
		if (file.meshes.size() >= 1024 || file.instances.size() + file.rules.size() >= 8192)
			throw LineError(s.line, "too many sections");
		const std::string kind = s.name.substr(0, dot);
		if (kind == "mesh")
			file.meshes.push_back(ParseMesh(s, id));
		else if (kind == "instance")
			file.instances.push_back(ParseInstance(s, id, file.meshes));
		else if (kind == "rule")
			file.rules.push_back(ParseRule(s, id, file.meshes));
		else
			throw LineError(s.line, fmt::format("unknown section kind '{}'", kind));
	}
	return file;
}

} // namespace

std::expected<PlacementFile, std::string> ParsePlacementFile(std::span<const uint8_t> bytes)
{
	if (bytes.size() > MaxPlacementFileSize)
		return std::unexpected(std::string("line 0: file larger than 1 MiB"));
	if (std::find(bytes.begin(), bytes.end(), uint8_t { 0 }) != bytes.end())
		return std::unexpected(std::string("line 0: NUL byte"));
	std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
	// Drops a UTF-8 byte order mark; otherwise the first line would not begin with "[" and would
	// fail as a header.
	if (text.size() >= 3 && text.starts_with("\xEF\xBB\xBF"))
		text.remove_prefix(3);
	// Only format faults become an error value. Other exceptions, such as running out of memory,
	// pass on to the caller.
	try {
		return Parse(text);
	} catch (const LineError &e) {
		return std::unexpected(fmt::format("line {}: {}", e.line, e.message));
	}
}

} // namespace morvellian::render3d
