/*
 * Collects game state into records the host polls: hero values, open panels, audio levels, screen
 * rectangles and short texts. The exported functions check their arguments and whether a game is
 * running, then read core state directly or go through a builder. The UI and audio records are
 * static and carry a revision that rises when their contents change, so the host can skip
 * unchanged ones. The screen rectangles are also static, but are rebuilt on each call. Two
 * functions write back to the core: one hides or shows the classic HUD, the other toggles running.
 */
#include "host_interface/status_records.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "automap/automap.hpp"
#include "chat/chat_log.hpp"
#include "engine/lifecycle.hpp"
#include "inventory/gold_split.hpp"
#include "players/companion_party.hpp"
#include "players/player_attributes.hpp"
#include "quests/quest_log.hpp"
#include "view/view_geometry.hpp"
#include "host_interface/engine_services.hpp"
#include "host_interface/core_services.hpp"
#include "host_interface/fnv_hash.hpp"
#include "host_interface/sound_events.hpp"
#include "host_interface/game_hooks.hpp"
#include "host_interface/host_interface.hpp"
#include "host_interface/host_requests.hpp"
#include "store_screen/store_screen.hpp"
#include "items/item_services.hpp"
#include "levels/triggers.hpp"
#include "loadsave/save_services.hpp"
#include "menus/menu_services.hpp"
#include "messages/game_messages.hpp"
#include "monsters/monster.hpp"
#include "options/options.hpp"
#include "panels/panel_state.hpp"
#include "players/class_data.hpp"
#include "players/hireling_table.hpp"
#include "players/player_modes.hpp"
#include "sound/music.hpp"
#include "host_interface/survivors_mode_services.hpp"
#include "survivors/survivors_services.hpp"
#include "utils/display.hpp"
#include "utils/utf8.hpp"

namespace morvellian {

namespace {

HostUiStatus uiStatus {};
AudioLevels audioLevels {};
uint32_t audioHash = 0;
bool audioBuilt = false;
HostScreenRects screenRects {};
// Backs the pointer in screenRects, so both are reset together at the start of each build.
std::vector<ScreenRect> rectList;

constexpr uint8_t CorpseKind = 6;

// A true result also guarantees a local player, which BuildHostUiStatus relies on when it
// dereferences the pointer.
bool IsLevelPlayable()
{
	const Player *player = LocalPlayer();
	// The level is in place before its transition ends: the loading screen's palette and its fade still show.
	return player != nullptr && !player->_pChangingLevel && IsGameRunningEmbedded() && !IsLevelTransitionRunningForHost();
}

uint32_t OpenElementFlags(const Player &player)
{
	SurvivorsServices &survivors = GetSurvivorsServices();
	// The draft and the end of a survivors run are reported as the game menu. Their state is
	// queried only in survivors mode.
	const bool draftOrEnd = survivors.IsSurvivorsMode() && (SurvivorsDraftTextFor() || survivors.IsSurvivorsRunOver());
	const std::pair<bool, uint32_t> elements[] = {
		{ IsStoreOpen(), HostUiFlagStore },
		{ OpenPanels.questText, HostUiFlagQuestText },
		{ IsGameMenuOpenForHost() || draftOrEnd, HostUiFlagGameMenu },
		{ OpenPanels.goldDrop, HostUiFlagGoldDrop },
		{ OpenPanels.goldWithdraw, HostUiFlagGoldWithdraw },
		{ OpenPanels.help, HostUiFlagHelp },
		{ OpenPanels.CharacterPanelOpen, HostUiFlagCharacter },
		{ OpenPanels.InventoryOpen, HostUiFlagInventory },
		{ OpenPanels.SpellBookOpen, HostUiFlagSpellbook },
		{ OpenPanels.questLog, HostUiFlagQuestLog },
		{ OpenPanels.StashOpen, HostUiFlagStash },
		{ GetItemServices().IsVisualStoreOpen(), HostUiFlagVisualStore },
		{ OpenPanels.automap, HostUiFlagAutomap },
		{ OpenPanels.chatOpen, HostUiFlagChat },
		{ OpenPanels.SpellListOpen, HostUiFlagSpellSelect },
		{ OpenPanels.ChatHistoryOpen, HostUiFlagChatLog },
		{ IsGamePausedForHost(), HostUiFlagPaused },
		{ player.IsDead(), HostUiFlagDead },
		{ HasGameMessages(), HostUiFlagMessage },
	};
	uint32_t flags = 0;
	for (const auto &[open, bit] : elements) {
		if (open)
			flags |= bit;
	}
	return flags;
}

/// The classic view's zoom and where its unzoomed drawing lands on the screen.
struct ViewPlacement {
	// Zoom is in quarters: 4 means unscaled and 8 means doubled.
	int zoom = 4;
	int offsetX = 0;
	int offsetY = 0;
};
ViewPlacement CurrentViewPlacement()
{
	// Refreshes the geometry first, so that the zoom read below belongs to the current view.
	ComputeViewportGeometry();
	ViewPlacement placement;
	placement.zoom = ViewGeometry.zoom;
	if (placement.zoom > 4) {
		const ZoomedViewRect rect = GetScreenZoomedViewRect();
		placement.offsetX = rect.sourceX;
		placement.offsetY = rect.sourceY;
	}
	return placement;
}

// Rounds to the nearest integer, halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int32_t RoundToInt(float value)
{
	return static_cast<int32_t>(std::lround(value));
}

} // namespace

// Maps -1600..0 linearly to 0..100: -1600 gives 0, -800 gives 80000 / 1600 = 50, and 0 gives 100.
// The division truncates, so -10 gives 99; values outside the range are clamped.
int32_t VolumePercent(int32_t value)
{
	return std::clamp((value * 100 + 160000) / 1600, 0, 100);
}

// Several store screens share one towner. The result -1 means the screen has none of its own,
// which makes BuildHostUiStatus try the return screen.
int8_t TownerKindOfStore(uint8_t storeId)
{
	switch (storeId) {
	case 1:
	case 2:
	case 3:
	case 4:
	case 18: return 0;
	case 14:
	case 16: return 1;
	case 21:
	case 26: return 3;
	case 15:
	case 17:
	case 20: return 4;
	case 22: return 5;
	case 5:
	case 6:
	case 7:
	case 8: return 6;
	case 23: return 7;
	case 12:
	case 13: return 8;
	default: return -1;
	}
}

void BuildHeroStatus(HeroStatus &status)
{
	// Cleared before the checks, so without a game the host gets zeros and no in-level flag
	// instead of old values.
	status = {};
	const Player *player = LocalPlayer();
	if (player == nullptr || !IsGameRunningEmbedded())
		return;
	status.life = player->_pHitPoints;
	status.maxLife = player->_pMaxHP;
	status.mana = player->_pMana;
	status.maxMana = player->_pMaxMana;
	status.level = player->_pLevel;
	status.experience = player->_pExperience;
	status.nextExperience = GetExperienceThreshold(player->_pLevel);
	// Start of the current level's experience span, with nextExperience as its end. A level 5 hero
	// gets the thresholds for 4 and 5; a level 1 hero starts at 0.
	status.levelExperience = player->_pLevel > 1 ? GetExperienceThreshold(player->_pLevel - 1) : 0;
	status.stamina = std::min<uint32_t>(player->_pRunStamina, 100);
	status.gold = std::max(player->_pGold, 0);
	status.readySpell = player->_pReadySpell;
	status.readySpellType = player->_pReadySpellType;
	status.flags = HeroStatusFlagInLevel | (player->IsDead() ? HeroStatusFlagDead : 0) | (player->_pRunning ? HeroStatusFlagRunning : 0);
	for (int i = 0; i < MaxBeltItems; ++i) {
		const Item &item = player->_pBelt[i];
		// Empty belt places keep their zeroed slot with present 0, so slot numbers always match
		// belt positions.
		if (item.isEmpty())
			continue;
		HeroBeltSlot &slot = status.belt[i];
		slot.itemType = static_cast<int32_t>(item.type);
		slot.miscId = static_cast<int32_t>(item.miscId);
		slot.graphic = item.curs;
		// The same graphic number shifted by CursorFirstItem into the cursor numbering; the
		// graphic field carries it unshifted.
		slot.iconKey = item.curs + CursorFirstItem;
		slot.present = 1;
	}
}

// Fills the record in stages: the version alone when not embedded, then volumes and settings,
// which are available without a game, and finally the flags that need a running game and a local
// player.
HostGameStatus GetHostGameStatus()
{
	HostGameStatus status {};
	status.version = HostGameStatusVersion;
	if (!EmbeddedFlag)
		return status;
	const bool busy = IsMenuRequestBusy();
	if (busy)
		status.flags = HostGameFlagMenuBusy;
	const Options &options = OptionsInstance();
	status.musicVolume = VolumePercent(*options.Audio.musicVolume);
	status.soundVolume = VolumePercent(*options.Audio.soundVolume);
	if (MusicOn)
		status.flags |= HostGameFlagMusicOn;
	if (SoundEffectsEnabled())
		status.flags |= HostGameFlagSoundOn;
	const bool runEnabled = *options.Gameplay.enableRun;
	if (runEnabled)
		status.flags |= HostGameFlagRunEnabled;

	const Player *player = LocalPlayer();
	if (!IsGameRunningEmbedded() || player == nullptr)
		return status;
	const bool survivors = IsSurvivorsMode();
	const bool dead = player->IsDead();
	status.flags |= HostGameFlagLevel;
	if (*options.Gameplay.cathedralPortal && !survivors)
		status.flags |= HostGameFlagCathedralPortal;
	// The clamp keeps the difficulty within two bits, so an unexpected value cannot spill into
	// other flags. Difficulty 2 sets the upper of the two bits.
	status.flags |= static_cast<uint32_t>(std::clamp<int32_t>(GameDifficulty, 0, 2)) << HostGameDifficultyShift;
	if (IsGameMenuOpenForHost())
		status.flags |= HostGameFlagMenuOpen;
	if (MultiplayerFlag)
		status.flags |= HostGameFlagMultiplayer;
	const bool singleOutsideRun = !busy && !MultiplayerFlag && !survivors;
	// Saving also needs the hero to be up and the cursor to be the plain hand. Loading below has
	// neither condition, so it stays available after the hero's death.
	if (singleOutsideRun && !IsLocalPlayerDown() && GetItemServices().CurrentCursor() == CursorHand)
		status.flags |= HostGameFlagCanSave;
	if (singleOutsideRun && GetSaveServices().SavedGameAvailable)
		status.flags |= HostGameFlagCanLoad;
	if (player->_pRunning)
		status.flags |= HostGameFlagRunning;
	// Says whether running may be toggled, under the same conditions ToggleRunFlag checks; the
	// flag above says whether the hero is running now.
	if (!MultiplayerFlag && !dead && runEnabled)
		status.flags |= HostGameFlagRunAllowed;
	return status;
}

// Reports one of three states: front end while no game loop runs, not playable during a level
// change, otherwise the flags of the open elements. Store and towner are filled in the last state
// alone.
const HostUiStatus &BuildHostUiStatus()
{
	uint32_t flags = HostUiFlagFrontEnd;
	uint8_t store = 0;
	int8_t towner = -1;
	if (GameLoop.runGame) {
		if (!IsLevelPlayable()) {
			flags = HostUiFlagNotPlayable;
		} else {
			flags = OpenElementFlags(*LocalPlayer());
			if (IsStoreOpen()) {
				store = static_cast<uint8_t>(Store.activeScreen);
				towner = TownerKindOfStore(store);
				// For example, active screen 11 has no towner, so a return screen of 2 supplies
				// towner 0.
				if (towner < 0)
					towner = TownerKindOfStore(static_cast<uint8_t>(Store.returnScreen));
			}
		}
	}
	// A revision of 0 means nothing has been published yet, so the first call raises it to 1 even
	// if all values equal the initial ones.
	if (flags != uiStatus.flags || store != uiStatus.storeId || towner != uiStatus.townerKind || uiStatus.revision == 0) {
		uiStatus.flags = flags;
		uiStatus.storeId = store;
		uiStatus.townerKind = towner;
		++uiStatus.revision;
	}
	return uiStatus;
}

const AudioLevels &BuildAudioLevels()
{
	const AudioOptions &audio = OptionsInstance().Audio;
	const int32_t music = *audio.musicVolume;
	const int32_t sound = *audio.soundVolume;
	const int32_t cues = *audio.audioCuesVolume;
	audioLevels.musicGain = DecibelToGain(music);
	audioLevels.soundGain = DecibelToGain(sound);
	audioLevels.cueGain = DecibelToGain(cues);
	audioLevels.musicOn = MusicOn ? 1 : 0;
	audioLevels.soundOn = SoundEffectsEnabled() ? 1 : 0;
	// The hash covers the raw volumes and both switches, so turning music off raises the revision
	// even though its gain stays the same.
	Fnv1aHash inputs;
	for (const uint32_t input : { static_cast<uint32_t>(music), static_cast<uint32_t>(sound), static_cast<uint32_t>(cues), uint32_t { audioLevels.musicOn },
	         uint32_t { audioLevels.soundOn } })
		inputs.Add(input);
	const uint32_t hash = inputs.value;
	// The first build is tracked separately because no hash value, not even 0, can stand for "not
	// built yet".
	if (!audioBuilt || hash != audioHash) {
		audioBuilt = true;
		audioHash = hash;
		++audioLevels.revision;
	}
	return audioLevels;
}

const HostScreenRects &BuildScreenRects()
{
	return BuildScreenRectsFrom(HostEntityList(), HostSpriteRefList());
}

// Derives a linear map from ground coordinates to screen pixels by sampling three tiles, then uses
// it to place a rectangle for each visible sprite. The result and its list are valid until the
// next build.
const HostScreenRects &BuildScreenRectsFrom(std::span<const HostEntity> entities, std::span<const HostSpriteRef> sprites)
{
	rectList.clear();
	screenRects = {};
	const Player *player = LocalPlayer();
	if (player == nullptr || !IsGameRunningEmbedded())
		return screenRects;

	const ViewPlacement view = CurrentViewPlacement();
	const Point tile { player->position.tile.x, player->position.tile.y };
	// The hero's tile and its neighbours in x and y are enough to fix the map: each difference
	// gives the screen movement for one tile step.
	const Point p0 = GetScreenPositionOfTile(tile);
	const Point p1 = GetScreenPositionOfTile({ tile.x + 1, tile.y });
	const Point p2 = GetScreenPositionOfTile({ tile.x, tile.y + 1 });
	const float scale = static_cast<float>(view.zoom) / 4;
	// Shifts the tile's position to the point treated as its centre, then applies the zoom and the
	// view offset. The half-tile terms below count on this shift.
	const auto screenX = [&](Point p) { return static_cast<float>(p.x + 32) * scale + static_cast<float>(view.offsetX); };
	const auto screenY = [&](Point p) { return static_cast<float>(p.y - 16) * scale + static_cast<float>(view.offsetY); };
	const float x0 = screenX(p0);
	const float y0 = screenY(p0);
	HostScreenRects &r = screenRects;
	r.inLevel = 1;
	r.viewScale = scale;
	r.ax = screenX(p1) - x0;
	r.bx = screenX(p2) - x0;
	r.ay = screenY(p1) - y0;
	r.by = screenY(p2) - y0;
	const float vx = static_cast<float>(tile.x) + 0.5F;
	const float vy = static_cast<float>(tile.y) + 0.5F;
	// Solves the offset so that the centre of the hero's tile lands on (x0, y0). With ax 32, bx
	// -32, tile (10, 6) and x0 320, cx is 320 - 336 + 208 = 192.
	r.cx = x0 - vx * r.ax - vy * r.bx;
	r.cy = y0 - vx * r.ay - vy * r.by;
	r.width = GetScreenWidth();
	r.height = GetScreenHeight();

	for (const HostSpriteRef &sprite : sprites) {
		const auto entity = std::find_if(entities.begin(), entities.end(), [&](const HostEntity &e) { return e.id == sprite.id; });
		// Sprites without an entity in the list get no rectangle, nor do hidden entities and
		// corpses.
		if (entity == entities.end() || (entity->flags & HostEntityFlagHidden) != 0 || entity->kind == CorpseKind)
			continue;
		// Width and height are read from bytes 2 to 5, so fewer than 6 bytes cannot be used.
		if (sprite.frameData == nullptr || sprite.dataSize < 6)
			continue;
		const float w = ClxReadU16(sprite.frameData + 2);
		const float h = ClxReadU16(sprite.frameData + 4);
		// The entity's ground plane is x and z, so z takes the place of the tile's y.
		const float sx = r.ax * entity->x + r.bx * entity->z + r.cx;
		const float sy = r.ay * entity->x + r.by * entity->z + r.cy;
		// The rectangle is centred on the ground point and ends 16 scaled pixels below it. A 96 x
		// 128 sprite at (320, 240) and scale 1 gets left 272 and top 128, so its bottom is at 256.
		rectList.push_back({ entity->id, RoundToInt(sx - w * scale / 2), RoundToInt(16 * scale + sy - h * scale), RoundToInt(w * scale),
		    RoundToInt(h * scale), sx, sy });
	}
	// Taken after the last insertion, because a growing vector may move its storage.
	r.rects = rectList.empty() ? nullptr : rectList.data();
	r.rectCount = rectList.size();
	return r;
}

// The parameter is the visibility, the opposite of the function's name. An unchanged state returns
// early without a redraw; without a running game the state is stored and no redraw is requested.
void SetClassicHudHidden(bool visible)
{
	const bool hidden = !visible;
	if (hidden == ClassicHudHidden)
		return;
	ClassicHudHidden = hidden;
	if (IsGameRunningEmbedded())
		GetMenuServices().RedrawEverything();
}

// Returns whether the toggle took place, not the new running state.
bool ToggleRunFlag()
{
	Player *player = LocalPlayer();
	if (player == nullptr || !IsGameRunningEmbedded() || MultiplayerFlag || player->IsDead() || !*OptionsInstance().Gameplay.enableRun)
		return false;
	player->_pRunning = !player->_pRunning;
	GetMenuServices().RedrawEverything();
	return true;
}

} // namespace morvellian

using namespace morvellian;

extern "C" const AudioLevels *HostGetAudioLevels()
{
	return &BuildAudioLevels();
}

extern "C" int32_t HostGetInfoString(char *buffer, uint32_t capacity)
{
	if (buffer == nullptr || capacity == 0)
		return 0;
	// The text is emptied before the game check, so the host reads an empty string rather than old
	// content when the call gives up.
	buffer[0] = '\0';
	if (!IsGameRunningEmbedded())
		return 0;
	// With the classic HUD hidden, the hover text is brought up to date here before it is copied.
	if (ClassicHudHidden)
		UpdateInfoBoxText();
	CopyUtf8Truncated(buffer, HoverInfoText.text, capacity);
	return static_cast<int32_t>(HoverInfoText.colour);
}

extern "C" void HostGetHeroStatus(HeroStatus *status)
{
	if (status != nullptr)
		BuildHeroStatus(*status);
}

extern "C" uint32_t HostGetKillCount()
{
	if (!IsGameRunningEmbedded())
		return 0;
	uint32_t kills = 0;
	// Negative counters count as 0, so the cast cannot turn them into huge numbers.
	for (const int32_t count : MonsterKillCounts)
		kills += static_cast<uint32_t>(std::max(count, 0));
	return kills;
}

extern "C" bool HostGetLevelTrigger(int32_t index, int32_t *kind, int32_t *x, int32_t *y, int32_t *level)
{
	if (kind == nullptr || x == nullptr || y == nullptr || level == nullptr || !IsGameRunningEmbedded())
		return false;
	// The list's capacity also limits the index, in case the count is larger. The outputs are
	// written only after this check.
	if (index < 0 || index >= std::min(TriggerCount, MaxTriggers))
		return false;
	const Trigger &trigger = TriggerList[index];
	*kind = trigger.kind;
	*x = trigger.x;
	*y = trigger.y;
	*level = trigger.level;
	return true;
}

extern "C" bool HostGetHireling(int32_t index, HostHireling *record)
{
	const std::span<const HirelingSlot> slots = GetHirelingSlots();
	if (record == nullptr || !IsGameRunningEmbedded() || index < 0 || static_cast<size_t>(index) >= slots.size())
		return false;
	const HirelingSlot &slot = slots[static_cast<size_t>(index)];
	*record = {};
	record->id = slot.id;
	record->owner = slot.owner;
	record->playerIndex = slot.playerIndex;
	record->hirelingClass = slot.hirelingClass;
	record->order = slot.order;
	record->seatStamp = slot.seatStamp;
	record->orderTarget = slot.orderTarget;
	record->orderX = slot.orderX;
	record->orderY = slot.orderY;
	return true;
}

extern "C" bool HostGetPanelStatus(HostPanelStatus *status, uint32_t size)
{
	const Player *hero = LocalPlayer();
	// The size must match exactly, so a host built with a different record layout is refused
	// before anything is written.
	if (status == nullptr || size != sizeof(HostPanelStatus) || hero == nullptr || !IsGameRunningEmbedded())
		return false;
	*status = {};
	status->version = 1;
	status->statPoints = hero->_pStatPts;
	for (int i = 0; i < 4; ++i)
		status->baseAttributes[i] = GetBaseAttributeValue(*hero, static_cast<CharacterAttribute>(i));
	status->readySpell = hero->_pReadySpell;
	status->readySpellType = hero->_pReadySpellType;
	status->automapShown = OpenPanels.automap ? 1 : 0;
	status->automapType = static_cast<uint8_t>(CurrentAutomapType);
	status->automapScale = static_cast<int16_t>(AutomapScale);
	status->automapOffsetX = AutomapOffset.x;
	status->automapOffsetY = AutomapOffset.y;
	status->questLogOpen = OpenPanels.questLog ? 1 : 0;
	// Limited by the record's array as well as by the log, so surplus quests are left out and the
	// count matches the ids copied.
	const size_t quests = std::min(QuestLog.entries.size(), std::size(status->questLogIds));
	status->questLogCount = static_cast<uint8_t>(quests);
	for (size_t i = 0; i < quests; ++i)
		status->questLogIds[i] = static_cast<uint8_t>(QuestLog.entries[i]);
	status->questLogSelected = static_cast<int8_t>(QuestLog.selected);
	status->questTextShown = OpenPanels.questText ? 1 : 0;
	status->questTextId = QuestTextId;
	status->goldSplitOpen = OpenPanels.goldDrop ? 1 : 0;
	status->goldSplitMaximum = OpenPanels.goldDrop ? GoldSplitMaximum() : 0;
	// An empty hand is reported as index -1, since 0 could be a real item index.
	status->heldItemIndex = hero->_pHeldItem.isEmpty() ? -1 : hero->_pHeldItem.IDidx;
	status->heldItemValue = hero->_pHeldItem.isEmpty() ? 0 : hero->_pHeldItem.value;
	std::copy(std::begin(hero->_pInvGrid), std::end(hero->_pInvGrid), std::begin(status->inventoryGrid));
	status->chatLogOpen = OpenPanels.ChatHistoryOpen ? 1 : 0;
	status->chatRowsShown = static_cast<int32_t>(ChatHistoryShownRows().size());
	// Companion slots 1 and 2 go to array places 0 and 1; an inactive slot reports -1 instead of
	// an order.
	for (int slot = 1; slot <= 2; ++slot)
		status->companionOrders[slot - 1] = IsCompanionSlotActive(slot) ? static_cast<int32_t>(CompanionOrders[static_cast<size_t>(slot)].kind) : -1;
	return true;
}

extern "C" bool HostGetChatHistoryRow(int32_t index, char *buffer, uint32_t capacity)
{
	if (buffer == nullptr || capacity == 0)
		return false;
	buffer[0] = '\0';
	if (!IsGameRunningEmbedded() || index < 0)
		return false;
	// The rows are fetched anew on each call, so an index below an earlier chatRowsShown can still
	// fail if the history has changed since.
	const std::vector<ChatHistoryRow> rows = ChatHistoryShownRows();
	if (static_cast<size_t>(index) >= rows.size())
		return false;
	CopyUtf8Truncated(buffer, rows[static_cast<size_t>(index)].text, capacity);
	return true;
}

extern "C" bool HostGetHeroItemName(int32_t location, char *buffer, uint32_t capacity)
{
	if (buffer == nullptr || capacity == 0)
		return false;
	buffer[0] = '\0';
	Player *player = LocalPlayer();
	if (player == nullptr || !IsGameRunningEmbedded())
		return false;
	const Item *item = ItemAtInventoryLocation(*player, location);
	if (item == nullptr || item->isEmpty())
		return false;
	CopyUtf8Truncated(buffer, std::string_view(item->getName()), capacity);
	return true;
}

extern "C" bool HostGetMonsterName(uint32_t entityId, char *buffer, uint32_t capacity)
{
	if (buffer == nullptr || capacity == 0)
		return false;
	buffer[0] = '\0';
	// Monster entity ids are kind 1 in the top byte and the monster's index + 1 below.
	const uint32_t index = entityId & 0xFFFFFF;
	// The index is still one-based here, so a value equal to the table size is valid: id
	// 0x01000003 names Monsters[2].
	if ((entityId >> 24) != 1 || index == 0 || index > Monsters.size() || !IsGameRunningEmbedded())
		return false;
	CopyUtf8Truncated(buffer, MonsterShownName(Monsters[index - 1]), capacity);
	return true;
}

extern "C" const HostUiStatus *HostGetUiStatus()
{
	return &BuildHostUiStatus();
}

extern "C" const HostScreenRects *HostGetScreenRects()
{
	return &BuildScreenRects();
}

extern "C" bool HostGetGameStatus(HostGameStatus *status, uint32_t size)
{
	if (status == nullptr || size != sizeof(HostGameStatus))
		return false;
	*status = GetHostGameStatus();
	// The record has been filled even when this is false; outside embedding it then holds the
	// version alone.
	return EmbeddedFlag;
}

extern "C" bool HostToggleRun()
{
	return ToggleRunFlag();
}

extern "C" void HostSetClassicHudVisible(uint8_t visible)
{
	SetClassicHudHidden(visible != 0);
}
