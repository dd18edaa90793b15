/*
 * Turns placement text files into positioned glTF meshes and into lookup tables of the level parts
 * they replace. Work runs in two stages over one shared state object: an update pass reads and
 * merges the files, fills the mesh cache and reports whether anything relevant moved, then a
 * resolve pass expands instances and rules into placed meshes and hidden marks. The occluder
 * filler and the query functions read what the last resolve left behind, so they follow later
 * updates only after another resolve. A failed file or mesh is logged and skipped while the rest
 * carries on.
 */
#include "level_mesh/placements.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "levels/level_grids.hpp"
#include "levels/level_pieces.hpp"
#include "mods/identity.hpp"
#include "level_mesh/dungeon_geometry.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/level_mesh_services.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/log.hpp"
#include "world/object_data.hpp"

namespace morvellian::render3d {

namespace {

// Side of the square level grid. The hidden tables are flat and indexed y * N + x, while PieceMap
// and SpecialPieceMap are indexed [x][y].
constexpr int N = 112;
// Cap on the placements of one resolve, instances and rules together. The grid has 112 * 112 =
// 12544 tiles, so a rule matching a very common piece can reach it.
constexpr size_t MaxPlacements = 8192;

struct SourceSlot {
	std::string name;
	uint8_t state = 0; ///< 0 to be read, 2 read, 3 missing
	std::string text;
};

// One mesh file, keyed by its path in the cache. States 2 and 3 are final for the current pin; a
// changed pin in Merge puts the entry back to 0.
struct CacheEntry {
	uint8_t state = 0; ///< 0 not loaded, 2 loaded, 3 failed
	uint32_t id = 0;
	std::string pin;
	std::shared_ptr<const GltfMesh> model;
};

// Everything this unit remembers. The cache outlives a change of level type, whereas slots, merged
// and current are set up anew for each type.
struct PlacementState {
	// Starts at a value outside the level types 0 to 6, so the first update for one of them sets
	// up the slots.
	int32_t loadedLevelType = -2;
	std::array<SourceSlot, 3> slots;
	bool merged = false;
	std::optional<PlacementFile> current;
	std::map<std::string, CacheEntry> cache;
	uint32_t nextId = 1;
	uint32_t revision = 0;
	std::vector<PlacedMesh> placed;
	std::array<uint8_t, N * N> hiddenTiles {};
	std::array<uint8_t, N * N> hiddenArches {};
	// Object indices, kept sorted after a resolve for the binary search in
	// IsObjectHiddenByPlacement.
	std::vector<int32_t> hiddenObjects;
	uint64_t objectHash = 0;
};

PlacementState state;

constexpr std::array<const char *, 3> SlotFolders { "hd/3d/placements/", "hd/3d/free/placements/", "hd/3d/hd/placements/" };

// SolidAt counts a tile with such an object as open, and Resolve neither pushes these objects out
// of walls nor drops them from Closed rules by type.
bool IsDoorType(int type)
{
	return type == 1 || type == 2 || type == 42 || type == 43 || type == 74 || type == 75 || type == 105 || type == 106;
}

// The subset of door types that a Passage rule turns by 90 degrees; the others stay at 0.
bool IsLeftDoorType(int type)
{
	return type == 1 || type == 42 || type == 74 || type == 105;
}

// Finds or creates the entry of a file. Ids count up from 1, so 0 stays the mark of an id not yet
// given. Map references stay valid while other entries are added.
CacheEntry &EntryFor(const std::string &file)
{
	auto [it, fresh] = state.cache.try_emplace(file);
	if (fresh)
		it->second.id = state.nextId++;
	return it->second;
}

/// Reads, checks and bakes a mesh file; true when the entry's state changed.
bool LoadPlacementMesh(CacheEntry &entry, const std::string &file)
{
	// Makes the call cheap on each later update, and keeps a failed file from being read and
	// logged again.
	if (entry.state == 2 || entry.state == 3)
		return false;
	std::string bytes;
	bool failed = true;
	ReadHdPackFile(file.c_str(), bytes, failed, true);
	if (failed) {
		LogWarn("3D placements: mesh {} is not in the HD pack; its placements keep the tile geometry", file);
		entry.state = 3;
		return true;
	}
	// The pin is compared against the raw bytes before parsing, so a mismatching file never
	// reaches the glTF loader.
	if (!entry.pin.empty()) {
		Sha256Hasher hasher;
		hasher.Add(bytes.data(), bytes.size());
		std::string digest;
		// Two lower-case digits per byte, 10 becoming "0a". The comparison is exact, so a pin in
		// upper case would not match.
		for (const uint8_t b : hasher.Finish())
			digest += fmt::format("{:02x}", b);
		if (digest != entry.pin) {
			LogError("3D placements: {} has sha256 {}, the placement file pins {}; not drawn", file, digest, entry.pin);
			entry.state = 3;
			return true;
		}
	}
	auto mesh = std::make_shared<GltfMesh>();
	std::string error;
	if (!LoadGltfMesh({ reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size() }, *mesh, error)) {
		LogError("3D placements: {}: {}", file, error);
		entry.state = 3;
		return true;
	}
	LogInfo("3D placements: loaded {} ({} triangles)", file, mesh->indices.size() / 3);
	entry.model = std::move(mesh);
	entry.state = 2;
	return true;
}

// Lays b over a, matching by id: equal ids replace, new ids are appended. Items are moved out of
// b, which is not to be used afterwards.
void MergeInto(PlacementFile &a, PlacementFile &b)
{
	// Maps a mesh index of b to its index in a. With a holding wall, door and b holding door,
	// lamp, it becomes 1, 2.
	std::vector<int32_t> meshMap;
	for (PlacementMesh &mesh : b.meshes) {
		const auto found = std::find_if(a.meshes.begin(), a.meshes.end(), [&mesh](const PlacementMesh &m) { return m.id == mesh.id; });
		if (found != a.meshes.end()) {
			// Overwriting in place keeps the index, so instances and rules of a that point here
			// pick up the new file.
			found->file = mesh.file;
			found->units = mesh.units;
			found->sha256 = mesh.sha256;
			meshMap.push_back(static_cast<int32_t>(found - a.meshes.begin()));
		} else {
			meshMap.push_back(static_cast<int32_t>(a.meshes.size()));
			a.meshes.push_back(std::move(mesh));
		}
	}
	// Must run before an item moves into a, since its index still counts in b's list. An index
	// outside the map, such as -1, is left alone.
	const auto mapped = [&meshMap](PlacementCommon &c) {
		if (c.mesh >= 0 && static_cast<size_t>(c.mesh) < meshMap.size())
			c.mesh = meshMap[c.mesh];
	};
	const auto mergeList = [&mapped](auto &into, auto &from) {
		for (auto &item : from) {
			mapped(item.common);
			const auto found = std::find_if(into.begin(), into.end(), [&item](const auto &x) { return x.id == item.id; });
			// The whole item is replaced, not single fields, and it keeps its position in the
			// list.
			if (found != into.end())
				*found = std::move(item);
			else
				into.push_back(std::move(item));
		}
	};
	mergeList(a.instances, b.instances);
	mergeList(a.rules, b.rules);
	PlacementEnvironment &env = a.environment;
	const PlacementEnvironment &other = b.environment;
	// Lighting merges value by value: what b leaves unset keeps the value from a.
	if (other.ambient.set)
		env.ambient = other.ambient;
	if (other.exposure.set)
		env.exposure = other.exposure;
	if (other.moonDirectionSet) {
		env.moonDirection = other.moonDirection;
		env.moonDirectionSet = true;
	}
	if (other.moonStrength.set)
		env.moonStrength = other.moonStrength;
}

// Turns the names of the merged rules into type numbers. A rule whose names are all unknown ends
// with an empty list and matches no object.
void ResolveObjectNames(PlacementFile &file)
{
	const std::span<const std::string_view> names = ObjectIdNames();
	for (PlacementRule &rule : file.rules) {
		rule.objectTypes.clear();
		for (const std::string &name : rule.objectNames) {
			const auto found = std::find(names.begin(), names.end(), name);
			if (found == names.end() || found == names.begin()) {
				LogWarn("3D placements: rule {} names unknown object {}", rule.id, name);
				continue;
			}
			// The name list is one ahead of the type numbers: the name at position 1 is type 0.
			// Position 0 has no type and is refused above.
			rule.objectTypes.push_back(static_cast<int32_t>(found - names.begin()) - 1);
		}
	}
}

bool Merge()
{
	// Set before any parsing, so rejected files are not tried again until the level type changes.
	state.merged = true;
	for (SourceSlot &slot : state.slots) {
		if (slot.state != 2)
			continue;
		auto parsed = ParsePlacementFile({ reinterpret_cast<const uint8_t *>(slot.text.data()), slot.text.size() });
		if (!parsed) {
			LogError("3D placements: {} rejected: {}", slot.name, parsed.error());
			continue;
		}
		LogInfo("3D placements: {}: {} meshes, {} instances, {} rules", slot.name, parsed->meshes.size(), parsed->instances.size(), parsed->rules.size());
		// The first accepted file becomes the base; later ones are laid over it.
		if (!state.current)
			state.current = std::move(*parsed);
		else
			MergeInto(*state.current, *parsed);
	}
	for (SourceSlot &slot : state.slots)
		slot.text.clear();
	if (!state.current)
		return false;
	ResolveObjectNames(*state.current);
	for (const PlacementMesh &mesh : state.current->meshes) {
		CacheEntry &entry = EntryFor(mesh.file);
		// A result reached under another pin no longer counts, so the file is read and checked
		// again. Placed meshes hold their own shared pointer and keep the old model until the next
		// resolve.
		if (entry.pin != mesh.sha256) {
			entry.pin = mesh.sha256;
			entry.state = 0;
			entry.model.reset();
		}
	}
	return true;
}

// Tells whether a tile blocks. Outside the grid counts as solid, and a solid tile that holds a
// door counts as open.
bool SolidAt(int x, int y, std::span<const LevelObject> objects)
{
	if (x < 0 || x >= N || y < 0 || y >= N)
		return true;
	if ((PieceFlags[PieceMap[x][y]] & PieceSolid) == 0)
		return false;
	return std::none_of(objects.begin(), objects.end(), [x, y](const LevelObject &o) { return IsDoorType(o.type) && o.x == x && o.y == y; });
}

// The order decides ties: with several open neighbours, +y wins over +x, then -x, then -y.
constexpr std::array<std::pair<int, int>, 4> NeighbourOrder { { { 0, 1 }, { 1, 0 }, { -1, 0 }, { 0, -1 } } };

std::pair<int, int> FindOpenNeighbour(int x, int y, std::span<const LevelObject> objects)
{
	for (const auto &[u, v] : NeighbourOrder) {
		const int nx = x + u, ny = y + v;
		if (nx >= 0 && nx < N && ny >= 0 && ny < N && !SolidAt(nx, ny, objects))
			return { u, v };
	}
	return { 0, 0 };
}

// Prefers an open neighbour with a solid tile opposite, so a mesh has its back to a wall. With (x,
// y-1) solid and (x, y+1) open it returns (0, 1). Without such a pair any open neighbour will do,
// and (0, 0) means none.
std::pair<int, int> FindOpenSide(int x, int y, std::span<const LevelObject> objects)
{
	for (const auto &[u, v] : NeighbourOrder) {
		const int nx = x + u, ny = y + v;
		if (nx >= 0 && nx < N && ny >= 0 && ny < N && !SolidAt(nx, ny, objects) && SolidAt(x - u, y - v, objects))
			return { u, v };
	}
	return FindOpenNeighbour(x, y, objects);
}

// Degrees measured from +y towards +x: (0, 1) gives 0, (1, 0) gives 90, (-1, 0) gives -90 and (0,
// -1) gives 180.
float YawOf(std::pair<int, int> d)
{
	return std::atan2(static_cast<float>(d.first), static_cast<float>(d.second)) * 57.295776F;
}

GltfMatrix PlacementMatrix(const PlacementCommon &c, MeshUnits units, int tileX, int tileY, float extraYaw, float pushX, float pushZ)
{
	// World units are tiles, so a mesh in meters shrinks: 2 m become 0.72 tiles.
	const float unit = units == MeshUnits::Meters ? 0.36F : 1.0F;
	const float theta = (c.yaw + extraYaw) * 0.017453292F;
	// The rotation is a quaternion about the height axis, hence the half angle. With the default
	// offset of 0.5, tile 10 puts the mesh origin at 10.5.
	return ComposeMatrix({ static_cast<float>(tileX) + c.offset[0] + pushX, c.offset[1], static_cast<float>(tileY) + c.offset[2] + pushZ },
	    { 0, std::sin(theta / 2), 0, std::cos(theta / 2) }, { c.scale[0] * unit, c.scale[1] * unit, c.scale[2] * unit });
}

// Expands instances, then rules, into placements for the current level, without looking at whether
// their meshes loaded. Each result keeps the index of its instance or rule in source, which
// ResolveLevelPlacements uses to find what to hide.
std::vector<ResolvedPlacement> Resolve(const PlacementFile &file, std::span<const LevelObject> objects)
{
	std::vector<ResolvedPlacement> out;
	const int level = CurrentLevel;
	const int setLevel = OnSetLevel ? SetLevelId : 0;
	const auto passes = [level, setLevel](const PlacementCommon &c) {
		// A negative levelFirst or setLevel means no limit. Off a set level the compared value is
		// 0, so setLevel 0 passes there.
		return (c.levelFirst < 0 || (c.levelFirst <= level && level <= c.levelLast)) && (c.setLevel < 0 || c.setLevel == setLevel);
	};
	const auto units = [&file](int32_t mesh) {
		return mesh >= 0 && static_cast<size_t>(mesh) < file.meshes.size() ? file.meshes[mesh].units : MeshUnits::Tiles;
	};
	const auto add = [&](const PlacementCommon &c, int32_t source, uint8_t kind, int x, int y, int32_t object, uint8_t arch, float yaw, float px,
	                     float pz) {
		// Past the cap, further placements are dropped silently; instances come first and so take
		// precedence over rules.
		if (out.size() >= MaxPlacements)
			return;
		out.push_back({ c.mesh, source, kind, PlacementMatrix(c, units(c.mesh), x, y, yaw, px, pz), x, y, object, arch, c.occluder, c.occluderHeight });
	};
	for (size_t i = 0; i < file.instances.size(); ++i) {
		const PlacementInstance &instance = file.instances[i];
		if (passes(instance.common))
			add(instance.common, static_cast<int32_t>(i), 0, instance.tileX, instance.tileY, -1, 0, 0, 0, 0);
	}
	for (size_t r = 0; r < file.rules.size(); ++r) {
		const PlacementRule &rule = file.rules[r];
		if (!passes(rule.common))
			continue;
		const auto source = static_cast<int32_t>(r);
		// Pieces take precedence over arch, and arch over objects. The hiding step in
		// ResolveLevelPlacements tests in the same order and must stay in step.
		if (!rule.pieces.empty()) {
			for (int y = 0; y < N; ++y) {
				for (int x = 0; x < N; ++x) {
					if (std::find(rule.pieces.begin(), rule.pieces.end(), PieceMap[x][y]) != rule.pieces.end())
						add(rule.common, source, 1, x, y, -1, 0, 0, 0, 0);
				}
			}
		} else if (rule.arch) {
			for (int y = 0; y < N; ++y) {
				for (int x = 0; x < N; ++x) {
					const uint8_t arch = PieceKindCategory(static_cast<uint8_t>(CurrentLevelType), static_cast<uint8_t>(SpecialPieceMap[x][y]));
					if (arch == 0)
						continue;
					float yaw = 0;
					if (rule.facing == RuleFacing::Passage)
						yaw = arch == 2 ? 90.0F : 0.0F;
					else if (rule.facing == RuleFacing::OpenSide)
						yaw = YawOf(FindOpenSide(x, y, objects));
					add(rule.common, source, 1, x, y, -1, 1, yaw, 0, 0);
				}
			}
		} else {
			for (const LevelObject &o : objects) {
				if (std::find(rule.objectTypes.begin(), rule.objectTypes.end(), o.type) == rule.objectTypes.end())
					continue;
				const bool door = IsDoorType(o.type);
				// Unopened drops objects that can no longer be selected; Closed, below, keeps
				// doors in state 0 alone.
				if (rule.show == RuleShow::Unopened && o.selectable == 0)
					continue;
				if (rule.show == RuleShow::Closed && (!door || o.state != 0))
					continue;
				float px = 0, pz = 0;
				// An object inside a solid tile is moved towards an open neighbour. With neighbour
				// (0, 1) and the default offset, z becomes 0.5 + 0.56 = 1.06, just over the tile
				// edge.
				if (!door && SolidAt(o.x, o.y, objects)) {
					const auto [u, v] = FindOpenNeighbour(o.x, o.y, objects);
					px = 0.56F * static_cast<float>(u);
					pz = 0.56F * static_cast<float>(v);
				}
				float yaw = 0;
				if (rule.facing == RuleFacing::OpenSide) {
					const auto side = FindOpenSide(o.x, o.y, objects);
					yaw = side == std::pair { 0, 0 } ? 0.0F : YawOf(side);
				} else if (rule.facing == RuleFacing::Passage) {
					yaw = IsLeftDoorType(o.type) ? 90.0F : 0.0F;
				}
				add(rule.common, source, 1, o.x, o.y, o.index, 0, yaw, px, pz);
			}
		}
	}
	return out;
}

} // namespace

std::string_view PlacementFileNameForLevelType(int levelType)
{
	static constexpr std::array<std::string_view, 7> Names { "town.ini", "cathedral.ini", "catacombs.ini", "caves.ini", "hell.ini", "nest.ini", "crypt.ini" };
	if (levelType < 0 || levelType >= static_cast<int>(Names.size()))
		return {};
	return Names[levelType];
}

// Call before ResolveLevelPlacements. Files are read and merged once per level type, while mesh
// states and the object hash are looked at on each call that has a merged file.
bool UpdatePlacements()
{
	const int levelType = CurrentLevelType;
	if (levelType != state.loadedLevelType) {
		state.loadedLevelType = levelType;
		state.current.reset();
		state.merged = false;
		const std::string_view file = PlacementFileNameForLevelType(levelType);
		// Without a file name for the level type the slots start as missing, so nothing is read.
		for (size_t i = 0; i < state.slots.size(); ++i)
			state.slots[i] = { std::string(SlotFolders[i]) + std::string(file), static_cast<uint8_t>(file.empty() ? 3 : 0), {} };
	}
	bool changed = false;
	if (!state.merged) {
		for (SourceSlot &slot : state.slots) {
			if (slot.state != 0)
				continue;
			bool failed = true;
			ReadHdPackFile(slot.name.c_str(), slot.text, failed, true);
			slot.state = failed ? 3 : 2;
		}
		changed = Merge();
	}
	if (!state.current)
		return false;
	for (const PlacementMesh &mesh : state.current->meshes) {
		// Keeps going after a change, so the remaining meshes load in this same update and share
		// one rebuild.
		if (LoadPlacementMesh(EntryFor(mesh.file), mesh.file))
			changed = true;
	}
	uint64_t hash = 0xcbf29ce484222325ULL;
	for (const LevelObject &o : GetLevelMeshServices().ActiveObjects()) {
		// Packs index, type, selectable and state into separate bits: index 2, type 5, selectable
		// 1, state 0 give 0x02050100. The xor and multiply then make the hash depend on object
		// order too.
		const uint64_t value = ((((static_cast<uint64_t>(static_cast<uint8_t>(o.type)) | static_cast<uint64_t>(static_cast<uint32_t>(o.index)) << 8) << 8)
		                            | o.selectable)
		                           << 8)
		    | static_cast<uint8_t>(o.state);
		hash ^= value;
		hash *= 0x100000001b3ULL;
	}
	if (hash != state.objectHash) {
		state.objectHash = hash;
		// Object changes call for a rebuild only when some rule filters by show; the hash is
		// stored either way.
		if (std::any_of(state.current->rules.begin(), state.current->rules.end(), [](const PlacementRule &r) { return r.show != RuleShow::Always; }))
			changed = true;
	}
	return changed;
}

// Rebuilds the placed list and hidden tables from nothing. The revision rises if meshes were
// placed before or are now, so a level that stays empty leaves it unchanged.
void ResolveLevelPlacements()
{
	const bool hadPlacements = !state.placed.empty();
	state.placed.clear();
	state.hiddenTiles.fill(0);
	state.hiddenArches.fill(0);
	state.hiddenObjects.clear();
	if (HasSurvivorsSectorMap() || !state.current || state.loadedLevelType != CurrentLevelType) {
		if (hadPlacements)
			++state.revision;
		return;
	}
	const std::span<const LevelObject> objects = GetLevelMeshServices().ActiveObjects();
	const PlacementFile &file = *state.current;
	for (const ResolvedPlacement &p : Resolve(file, objects)) {
		if (p.mesh < 0 || static_cast<size_t>(p.mesh) >= file.meshes.size())
			continue;
		const std::string &meshFile = file.meshes[p.mesh].file;
		// A mesh that is not loaded is skipped before any hiding, so the geometry it would replace
		// stays visible.
		const auto entry = state.cache.find(meshFile);
		if (entry == state.cache.end() || entry->second.state != 2 || !entry->second.model)
			continue;
		const GltfMesh &model = *entry->second.model;
		PlacedMesh placed { p, entry->second.model, entry->second.id, meshFile, {}, {} };
		// An inverted box, so the first corner sets both limits.
		placed.boundsMin = { INFINITY, INFINITY, INFINITY };
		placed.boundsMax = { -INFINITY, -INFINITY, -INFINITY };
		// Each bit of corner picks max or min on one axis: 5 is binary 101 and takes max x, min y,
		// max z. All eight are needed because rotation can make any of them the extreme.
		for (int corner = 0; corner < 8; ++corner) {
			const float local[3] = { (corner & 1) ? model.boundsMax[0] : model.boundsMin[0], (corner & 2) ? model.boundsMax[1] : model.boundsMin[1],
				(corner & 4) ? model.boundsMax[2] : model.boundsMin[2] };
			for (int r = 0; r < 3; ++r) {
				// The matrix is stored by columns, with the translation in elements 12 to 14.
				const float world = p.matrix[r] * local[0] + p.matrix[4 + r] * local[1] + p.matrix[8 + r] * local[2] + p.matrix[12 + r];
				placed.boundsMin[r] = std::min(placed.boundsMin[r], world);
				placed.boundsMax[r] = std::max(placed.boundsMax[r], world);
			}
		}
		state.placed.push_back(std::move(placed));
		if (p.sourceKind == 0) {
			for (const TileRectangle &rect : file.instances[p.source].hide) {
				// Both ends are inclusive: x0 = 3 and x1 = 5 hide three columns.
				for (int y = rect.y0; y <= rect.y1; ++y) {
					for (int x = rect.x0; x <= rect.x1; ++x)
						state.hiddenTiles[y * N + x] = 1;
				}
			}
			continue;
		}
		const PlacementRule &rule = file.rules[p.source];
		if (!rule.hideSelf)
			continue;
		if (!rule.pieces.empty())
			state.hiddenTiles[p.tileY * N + p.tileX] = 1;
		else if (rule.arch)
			state.hiddenArches[p.tileY * N + p.tileX] = 1;
		else if (p.object >= 0)
			state.hiddenObjects.push_back(p.object);
	}
	std::sort(state.hiddenObjects.begin(), state.hiddenObjects.end());
	if (hadPlacements || !state.placed.empty())
		++state.revision;
}

void FillPlacementOccluders(std::span<uint32_t> grid)
{
	for (const PlacedMesh &m : state.placed) {
		if (m.placement.occluder == OccluderMode::None)
			continue;
		// Auto takes the top of the world bounds; Height takes the authored value instead.
		const float height = m.placement.occluder == OccluderMode::Height ? m.placement.occluderHeight : m.boundsMax[1];
		// Written as a negation so that NaN is skipped along with zero and negative heights.
		if (!(height > 0))
			continue;
		// Thousandths of a tile, so 1.25 becomes 1250; 65.535 tiles and above are stored as 65535.
		const auto value = static_cast<uint32_t>(std::min(height * 1000.0F, 65535.0F));
		// A cell counts when its centre lies within the bounds. From 3.2 to 4.6 gives cells 3 and
		// 4; from 3.6 to 3.9 gives first 4 and last 3, so the loop does not run.
		const int x0 = std::clamp(static_cast<int>(std::ceil(m.boundsMin[0] - 0.5F)), 0, N - 1);
		const int x1 = std::clamp(static_cast<int>(std::floor(m.boundsMax[0] - 0.5F)), 0, N - 1);
		const int y0 = std::clamp(static_cast<int>(std::ceil(m.boundsMin[2] - 0.5F)), 0, N - 1);
		const int y1 = std::clamp(static_cast<int>(std::floor(m.boundsMax[2] - 0.5F)), 0, N - 1);
		for (int y = y0; y <= y1; ++y) {
			for (int x = x0; x <= x1; ++x) {
				uint32_t &cell = grid[static_cast<size_t>(y) * N + x];
				// A cell above 65535 does not hold a height and counts as 0, so the mesh height
				// replaces it; otherwise the higher value stays.
				const uint32_t held = cell > 65535 ? 0 : cell;
				cell = std::max(held, value);
			}
		}
	}
}

PlacementEnvironment GetPlacementEnvironment()
{
	// After a level change the old lighting is withheld until an update has loaded the new type.
	if (!state.current || state.loadedLevelType != CurrentLevelType)
		return {};
	return state.current->environment;
}

uint32_t GetPlacementRevision()
{
	return state.revision;
}

std::span<const PlacedMesh> GetPlacedMeshes()
{
	return state.placed;
}

bool IsTileHiddenByPlacement(int x, int y)
{
	// The range test comes first, so coordinates outside the grid answer false without touching
	// the table.
	return x >= 0 && x < N && y >= 0 && y < N && state.hiddenTiles[y * N + x] != 0;
}

bool IsArchHiddenByPlacement(int x, int y)
{
	return x >= 0 && x < N && y >= 0 && y < N && state.hiddenArches[y * N + x] != 0;
}

bool IsObjectHiddenByPlacement(int object)
{
	return std::binary_search(state.hiddenObjects.begin(), state.hiddenObjects.end(), object);
}

void ResetPlacements()
{
	// Mesh ids and the revision start over as well, so values kept from before the reset can come
	// up again.
	state = PlacementState {};
}

} // namespace morvellian::render3d
