#include "game/hover_info.hpp"

#include <string>

#include "items/item_services.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "monsters/monster_data.hpp"
#include "monsters/monster_talk.hpp"
#include "panels/panel_state.hpp"
#include "text/translate.hpp"

namespace morvellian {

namespace {

/// The text this updater last set, so that it is cleared only while nothing else replaced it.
std::string shownText;

} // namespace

void UpdateMonsterHoverInfo()
{
	// In the town the target index names a towner, whose own text the towners write.
	const int32_t index = CurrentLevelType == DTYPE_TOWN ? -1 : GetItemServices().targets.monster;
	if (index < 0 || index >= static_cast<int32_t>(Monsters.size())) {
		if (!shownText.empty() && InfoBox.text == shownText)
			InfoBox.text.clear();
		shownText.clear();
		return;
	}
	const Monster &monster = Monsters[static_cast<size_t>(index)];
	const UniqueMonsterRecord *unique = monster.isUnique() ? monster.uniqueRecord() : nullptr;
	InfoBox.text = std::string(MonsterShownName(monster));
	SetMonsterInfoColour(monster);
	if (unique != nullptr)
		AddUniqueMonsterInfoLines(monster);
	else
		AddMonsterTypeInfoLines(monster.type().typeId);
	shownText = InfoBox.text;
}

void InstallHoverInfo()
{
	SetInfoBoxUpdater(UpdateMonsterHoverInfo);
}

} // namespace morvellian
