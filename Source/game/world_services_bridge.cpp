#include "game/world_services_bridge.hpp"

#include <iterator>

#include "automap/automap.hpp"
#include "game/install_unless_held.hpp"
#include "game/level_transition.hpp"
#include "levels/level_grids.hpp"
#include "missiles/missile_services.hpp"
#include "missiles/town_portals.hpp"
#include "objects/set_piece_objects.hpp"
#include "options/options.hpp"
#include "player_actions/level_changes.hpp"
#include "quests/quests.hpp"
#include "towners/towners.hpp"
#include "view/lighting.hpp"
#include "view/view_geometry.hpp"
#include "world/world_services.hpp"

namespace morvellian {

namespace {

class GameWorldServices final : public WorldServices {
public:
	void InitQuests() override { morvellian::InitQuests(); }
	void ClearPortals() override { InitPortals(); }
	void UpdateTowners() override { AnimateTowners(); }
	void ProcessQuestLevelEvents() override { CheckQuests(); }
	void LoadSetLevelWaterPalette() override { morvellian::LoadSetLevelWaterPalette(); }
	void FreeLevelGraphics() override
	{
		WorldServices::FreeLevelGraphics();
		ReleaseTownerSprites();
	}

	uint32_t LevelSeed() override { return CurrentLevel < std::size(LevelSeeds.seeds) ? LevelSeeds.seeds[CurrentLevel] : 0; }
	void InitAutomap() override { InitAutomapOnce(); }
	void LoadAutomapData(int8_t levelType) override { LoadAutomap(levelType); }
	Point QuestEntrancePosition() override { return SetLevelReturnTile(); }
	void ApplyPortalDestination() override { EnterPortalLevel(); }
	void ApplyCathedralPortal(bool notSavedGame) override { RestorePortals(notSavedGame); }
	bool IsDarazoQuestDone() override { return QuestState(Q_DARAZO) == QuestDone; }
	void ApplyDarazoMapChange() override { OpenDarazoDoor(); }
	void ClearQuestActiveStates() override
	{
		for (Quest &quest : Quests)
			quest.state = QuestNotAvailable;
	}
	void SetupTowners() override { PlaceTowners(); }
	void RestoreReturnView() override { ViewPosition = SetLevelReturn.position; }
	void PreparePortalArrival() override { PlaceAtPortal(); }
	void SyncQuestLevelState(bool reduced) override
	{
		(void)reduced;
		if (!OnSetLevel && CurrentLevelType != DTYPE_TOWN)
			CheckQuestLevelEntry();
		morvellian::SyncQuestLevelState();
	}
	void ExploreTownAutomap() override
	{
		for (int x = 0; x < AutomapSize; ++x) {
			for (int y = 0; y < AutomapSize; ++y)
				RevealAutomapTile({ x, y }, 4);
		}
	}
};

class GameMissileServices final : public MissileServices {
public:
	void EnterPortal(Player &player, int portal) override { StartWarpToPortal(player, portal); }
};

GameWorldServices worldBridge;
GameMissileServices missileBridge;

} // namespace

void InstallWorldServicesBridge()
{
	InstallUnlessHeld(SetWorldServices, static_cast<WorldServices &>(worldBridge));
	InstallUnlessHeld(SetMissileServices, static_cast<MissileServices &>(missileBridge));
	OptionsInstance().Gameplay.cathedralPortal.SetValueChangedCallback(OnCathedralPortalOptionChanged);
	LightingHooks hooks = SetLightingHooks({});
	hooks.setAutomapView = SetAutomapView;
	SetLightingHooks(hooks);
}

} // namespace morvellian
