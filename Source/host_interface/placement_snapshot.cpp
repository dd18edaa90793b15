/*
 * Collects the level's placed meshes, its lighting and the hero models of the frame into one
 * record of plain arrays and C strings. Each build first empties the shared vectors and the string
 * pool, then fills them, and sets the record's pointers last. Hero model paths come from a
 * per-class cache, which the separate list of class models also uses.
 */
#include "host_interface/placement_snapshot.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "host_interface/host_frame.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/level_mesh_services.hpp"
#include "level_mesh/hd_pack.hpp"
#include "level_mesh/placements.hpp"
#include "utils/file_util.hpp"

namespace morvellian {

namespace {

PlacementSnapshot snapshot;
std::vector<PlacementSnapshotEntry> entries;
std::vector<HeroModelEntry> heroes;
std::deque<std::string> pool; ///< a deque keeps each string where it is while more are added

// The returned pointer holds until the pool is cleared at the start of the next build.
const char *Pooled(std::string text)
{
	return pool.emplace_back(std::move(text)).c_str();
}

constexpr std::array<const char *, 6> ClassNames { "warrior", "rogue", "sorcerer", "monk", "bard", "barbarian" };

} // namespace

const std::string &HeroModelPathForClass(int heroClass)
{
	static const std::string none;
	static std::array<std::optional<std::string>, 8> cache;
	if (heroClass < 0 || heroClass >= 8)
		return none;
	std::optional<std::string> &entry = cache[heroClass];
	// An empty string is cached too and means that the class has no model, so the file is looked
	// for once per class. Classes 6 and 7 have a cache place but no name and stay empty.
	if (!entry) {
		entry = std::string();
		if (static_cast<size_t>(heroClass) < ClassNames.size() && !GetHdPackDir().empty()) {
			const std::string name = ClassNames[heroClass];
			std::string candidate = "hd/3d/" + name + "/" + name + ".glb";
			if (FileExists(MapHdPackPath(candidate).c_str()))
				entry = std::move(candidate);
		}
	}
	return *entry;
}

bool HasHeroModelForClass(int heroClass)
{
	return heroClass >= 0 && !HeroModelPathForClass(heroClass).empty();
}

const PlacementSnapshot *BuildPlacementSnapshot(bool running, std::span<const HostEntity> frameEntities)
{
	// Cleared before the check for a running game, so pointers from the previous build end here in
	// either case.
	entries.clear();
	heroes.clear();
	pool.clear();
	std::memset(&snapshot, 0, sizeof(snapshot));
	if (!running)
		return &snapshot;
	snapshot.revision = render3d::GetPlacementRevision();
	for (const render3d::PlacedMesh &m : render3d::GetPlacedMeshes()) {
		PlacementSnapshotEntry e {};
		e.meshId = m.meshId;
		e.tileX = m.placement.tileX;
		e.tileY = m.placement.tileY;
		// 0 means no object. Otherwise the number plus one goes in the low 24 bits: object 0 gives
		// 0x03000001, object 4 gives 0x03000005.
		e.objectLink = m.placement.object < 0 ? 0 : 0x03000000U | ((static_cast<uint32_t>(m.placement.object) + 1) & 0xFFFFFF);
		std::copy(m.placement.matrix.begin(), m.placement.matrix.end(), e.matrix);
		std::copy(m.boundsMin.begin(), m.boundsMin.end(), e.boundsMin);
		std::copy(m.boundsMax.begin(), m.boundsMax.end(), e.boundsMax);
		std::string path = m.meshFile;
		// MapHdPackPath and the host both get the path with forward slashes.
		std::replace(path.begin(), path.end(), '\\', '/');
		e.meshPath = Pooled(path);
		e.resolvedPath = Pooled(MapHdPackPath(path));
		entries.push_back(e);
	}
	const render3d::PlacementEnvironment env = render3d::GetPlacementEnvironment();
	// Each value has its own flag bit, so a value set to zero can be told from one that is not
	// set.
	if (env.ambient.set) {
		snapshot.environmentFlags |= 1;
		snapshot.ambient = env.ambient.value;
	}
	if (env.exposure.set) {
		snapshot.environmentFlags |= 2;
		snapshot.exposure = env.exposure.value;
	}
	if (env.moonDirectionSet) {
		snapshot.environmentFlags |= 4;
		std::copy(env.moonDirection.begin(), env.moonDirection.end(), snapshot.moonDirection);
	}
	if (env.moonStrength.set) {
		snapshot.environmentFlags |= 8;
		snapshot.moonStrength = env.moonStrength.value;
	}
	for (const HostEntity &entity : frameEntities) {
		// Only entities of kind 0 are heroes; their type is the class.
		if (entity.kind != 0)
			continue;
		const std::string &path = HeroModelPathForClass(static_cast<int>(entity.type));
		if (path.empty())
			continue;
		heroes.push_back({ entity.id, 8, Pooled(path), Pooled(MapHdPackPath(path)) });
	}
	// The pointers are taken once both vectors are complete, because push_back may move their
	// storage.
	snapshot.placementCount = static_cast<uint32_t>(entries.size());
	snapshot.placements = entries.empty() ? nullptr : entries.data();
	snapshot.heroModelCount = static_cast<uint32_t>(heroes.size());
	snapshot.heroModels = heroes.empty() ? nullptr : heroes.data();
	return &snapshot;
}

} // namespace morvellian

extern "C" const PlacementSnapshot *HostGetPlacements()
{
	return morvellian::BuildPlacementSnapshot(morvellian::IsGameRunningEmbedded(), morvellian::HostEntityList());
}

// Keeps its own vector and strings, so the result outlives a placement build and holds until the
// next call here.
extern "C" const HostClassModel *HostGetClassModels(uint32_t *count)
{
	static std::vector<HostClassModel> models;
	static std::deque<std::string> paths;
	models.clear();
	paths.clear();
	const uint32_t packs = morvellian::IsHdPackLoaded();
	// Counts only when the other 3D pack is absent; with both loaded the models are reported with
	// 0, not 2.
	const bool free3d = (packs & morvellian::HdPackFree3D) != 0 && (packs & morvellian::HdPackHd3D) == 0;
	for (int heroClass = 0; heroClass < static_cast<int>(morvellian::ClassNames.size()); ++heroClass) {
		const std::string &path = morvellian::HeroModelPathForClass(heroClass);
		if (path.empty())
			continue;
		models.push_back({ heroClass, free3d ? 2 : 0, paths.emplace_back(morvellian::MapHdPackPath(path)).c_str() });
	}
	if (count != nullptr)
		*count = static_cast<uint32_t>(models.size());
	return models.empty() ? nullptr : models.data();
}
