#pragma once
// Placement files: authored 3D meshes added to the classic levels. A file declares mesh files (glTF
// models of the HD pack), places single instances of them on tiles, and gives rules that place a mesh on
// every tile or object of a kind; an optional [environment] section carries lighting values. The text is
// an ini-like format ("format = skarvendel.placement", "version = 1" in its first section [Placement]);
// the parser is strict: the first error rejects the whole file with "line N: MESSAGE".
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace morvellian::render3d {

struct OptionalValue {
	float value = 0;
	bool set = false;
};

struct PlacementEnvironment {
	OptionalValue ambient;
	OptionalValue exposure;
	std::array<float, 3> moonDirection {}; ///< unit vector (x, height, z)
	bool moonDirectionSet = false;
	OptionalValue moonStrength;
};

enum class MeshUnits : uint8_t {
	Tiles = 0,
	Meters = 1
};
enum class OccluderMode : uint8_t {
	Auto = 0,
	None = 1,
	Height = 2
};
enum class RuleFacing : uint8_t {
	None = 0,
	OpenSide = 1,
	Passage = 2
};
enum class RuleShow : uint8_t {
	Always = 0,
	Unopened = 1,
	Closed = 2
};

struct PlacementMesh {
	std::string id;
	std::string file;
	MeshUnits units = MeshUnits::Tiles;
	std::string sha256; ///< empty: no pin
};

struct PlacementCommon {
	int32_t mesh = -1;
	std::array<float, 3> offset { 0.5F, 0, 0.5F };
	float yaw = 0;
	std::array<float, 3> scale { 1, 1, 1 };
	OccluderMode occluder = OccluderMode::Auto;
	float occluderHeight = 0;
	int32_t levelFirst = -1, levelLast = -1;
	int32_t setLevel = -1;
};

struct TileRectangle {
	int32_t x0, y0, x1, y1;
	bool operator==(const TileRectangle &) const = default;
};

struct PlacementInstance {
	std::string id;
	PlacementCommon common;
	int32_t tileX = 0, tileY = 0;
	std::vector<TileRectangle> hide;
};

struct PlacementRule {
	std::string id;
	PlacementCommon common;
	std::vector<std::string> objectNames;
	std::vector<int32_t> objectTypes; ///< filled when the files are merged
	std::vector<uint16_t> pieces;
	bool arch = false;
	bool hideSelf = false;
	RuleFacing facing = RuleFacing::None;
	RuleShow show = RuleShow::Always;
};

struct PlacementFile {
	PlacementEnvironment environment;
	std::vector<PlacementMesh> meshes;
	std::vector<PlacementInstance> instances;
	std::vector<PlacementRule> rules;
};

inline constexpr size_t MaxPlacementFileSize = 1048576;

std::expected<PlacementFile, std::string> ParsePlacementFile(std::span<const uint8_t> text);

} // namespace morvellian::render3d
