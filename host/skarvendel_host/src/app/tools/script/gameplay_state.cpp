#include "app/tools/script/gameplay_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "app/frame/ui_records/ui_records.hpp"
#include "app/frame/core/core_readers.hpp"
#include "app/frame/core/pending_core_records.hpp"
#include "files/utf8.hpp"

namespace skarvendel_host::app::script {

namespace {

constexpr std::uint8_t kHero = 0, kMonster = 1, kTowner = 2, kObject = 3, kItem = 4, kCorpse = 6;

nlohmann::json position(const HostEntity& e) {
  return nlohmann::json::array({f32_json(e.x), f32_json(e.height), f32_json(e.z)});
}

nlohmann::json full_entity(const HostEntity& e) {
  return {{"id", e.id},          {"kind", e.kind},
          {"type", e.type},      {"position", position(e)},
          {"flags", e.flags},    {"dead", (e.flags & HostEntityFlagDead) != 0},
          {"frame", e.frame},    {"frame_count", e.frameCount},
          {"variant", e.variant}};
}

nlohmann::json short_entity(const HostEntity& e) {
  return {{"id", e.id},
          {"type", e.type},
          {"position", position(e)},
          {"flags", e.flags},
          {"dead", (e.flags & HostEntityFlagDead) != 0},
          {"anim", e.animation},
          {"direction", e.direction},
          {"frame", e.frame},
          {"frame_count", e.frameCount}};
}

std::unique_ptr<InteractionSnapshot> interaction_snapshot() {
  auto snapshot = std::make_unique<InteractionSnapshot>();
  std::memset(snapshot.get(), 0, sizeof(InteractionSnapshot));
  if (!FillInteractionSnapshot(snapshot.get(), sizeof(InteractionSnapshot)) || snapshot->version != 1 ||
      snapshot->storeLineCount >= 105)
    return nullptr;
  return snapshot;
}

// The open store screen's lines as the host's store panel would show them.
nlohmann::json store_json() {
  const auto snapshot = interaction_snapshot();
  if (!snapshot || !(snapshot->panelFlags & SnapshotPanelStore)) return nullptr;
  nlohmann::json lines = nlohmann::json::array();
  for (std::uint32_t i = 0; i < snapshot->storeLineCount; ++i) {
    const SnapshotStoreEntry& line = snapshot->storeLines[i];
    lines.push_back({{"line", line.line},
                     {"text", files::lossy_utf8(std::string_view(line.text, strnlen(line.text, sizeof line.text)))},
                     {"price", line.value},
                     {"choosable", line.choosable != 0},
                     {"selected", line.selected != 0}});
  }
  return {{"id", snapshot->storeId}, {"lines", std::move(lines)}};
}

nlohmann::json inventory_json() {
  const auto snapshot = interaction_snapshot();
  if (!snapshot) return nullptr;
  nlohmann::json items = nlohmann::json::array();
  for (std::size_t slot = 0; slot < std::size(snapshot->items); ++slot) {
    const SnapshotItemEntry& item = snapshot->items[slot];
    if (item.iconKey < 0) continue;
    const std::size_t length = strnlen(item.tooltip, sizeof item.tooltip);
    items.push_back({{"slot", slot},
                     {"icon", item.iconKey},
                     {"cell", item.slot},
                     {"quality", item.quality},
                     {"name", files::lossy_utf8(std::string_view(item.tooltip, length))}});
  }
  return {{"tick", snapshot->tick},
          {"flags", snapshot->panelFlags},
          {"gold", static_cast<std::uint32_t>(std::max(0, snapshot->gold))},
          {"items", std::move(items)}};
}

// The names of the local hero's items at inventory locations [first, first + count), with their slots.
nlohmann::json hero_items(std::int32_t first, std::int32_t count) {
  nlohmann::json items = nlohmann::json::array();
  char name[256];
  for (std::int32_t slot = 0; slot < count; ++slot)
    if (HostGetHeroItemName(first + slot, name, sizeof name))
      items.push_back(
          {{"slot", slot}, {"name", files::lossy_utf8(std::string_view(name, strnlen(name, sizeof name)))}});
  return items;
}

// The local hero's vital values (whole points), experience, kills and gold, and the names of what it wears,
// carries and keeps in its belt.
nlohmann::json hero_json(const HeroStatus& hero) {
  if (!(hero.flags & HeroStatusFlagInLevel)) return nullptr;
  return {{"life", hero.life >> 6},       {"max_life", hero.maxLife >> 6},
          {"mana", hero.mana >> 6},       {"max_mana", hero.maxMana >> 6},
          {"level", hero.level},          {"experience", hero.experience},
          {"kills", HostGetKillCount()},  {"gold", static_cast<std::uint32_t>(std::max(0, hero.gold))},
          {"equipped", hero_items(0, 7)}, {"inventory", hero_items(7, 40)},
          {"belt", hero_items(47, 8)}};
}

// The current level's triggers (stairs and entrances): kind, tile and, for a town entrance, its level.
nlohmann::json triggers_json() {
  nlohmann::json triggers = nlohmann::json::array();
  std::int32_t kind = 0, x = 0, y = 0, level = 0;
  for (std::int32_t i = 0; HostGetLevelTrigger(i, &kind, &x, &y, &level); ++i)
    triggers.push_back({{"kind", kind}, {"tile", {x, y}}, {"level", level}});
  return triggers;
}

// The hireling table as this peer holds it (a network game's clients: as the authority's latest world state
// gave it): each record's id, owner, seat (255 at the tavern), class, order and its order's monster and tile.
nlohmann::json hirelings_json() {
  nlohmann::json hirelings = nlohmann::json::array();
  HostHireling h{};
  for (std::int32_t i = 0; HostGetHireling(i, &h); ++i)
    hirelings.push_back({{"id", h.id},
                         {"owner", h.owner},
                         {"seat", h.playerIndex},
                         {"class", h.hirelingClass},
                         {"order", h.order},
                         {"seat_stamp", h.seatStamp},
                         {"target", h.orderTarget},
                         {"tile", {h.orderX, h.orderY}}});
  return hirelings;
}

// The Survivors run's numbers that the peers of a co-op hunt share, as this peer holds them (a client: as the
// last state broadcast it applied gave them): the wave, that broadcast's sequence, the run's co-op flags,
// the local gear status and slot, and each hunter slot's presence, open draft, level, souls and ledger.
nlohmann::json survivors_hunt_json() {
  SurvivorsHuntStatus s{};
  if (!HostGetSurvivorsHunt(&s, sizeof s) || s.version != SurvivorsHuntStatusVersion) return nullptr;
  nlohmann::json hunters = nlohmann::json::array();
  for (std::uint32_t slot = 0; slot < std::size(s.hunters); ++slot) {
    const SurvivorsHunterStatus& h = s.hunters[slot];
    hunters.push_back({{"slot", slot},
                       {"in_run", (h.flags & SurvivorsHunterFlagInRun) != 0},
                       {"draft_open", (h.flags & SurvivorsHunterFlagDraftOpen) != 0},
                       {"level", h.level},
                       {"souls", h.soulExperience},
                       {"ledger", h.ledgerSequence}});
  }
  return {{"wave", s.wave},
          {"broadcast", s.broadcast},
          {"coop_paused", (s.flags & SurvivorsHuntFlagCoopPaused) != 0},
          {"travel_pending", (s.flags & SurvivorsHuntFlagTravelPending) != 0},
          {"run_over", (s.flags & SurvivorsHuntFlagRunOver) != 0},
          {"gear_status", s.gearStatus},
          {"local_slot", s.localSlot},
          {"hunters", std::move(hunters)}};
}

// What the classic panels show and hold: the hero's unspent points and base attributes, the readied
// spell, the automap's view, the quest log's quests and the quest text, the gold-split box, the item in the
// hand, the inventory grid (rows of ten cells), the chat history's shown rows and the companions' orders.
nlohmann::json panels_json() {
  HostPanelStatus p{};
  if (!HostGetPanelStatus(&p, sizeof p) || p.version != 1) return nullptr;
  nlohmann::json quests = nlohmann::json::array();
  for (std::uint32_t i = 0; i < p.questLogCount && i < std::size(p.questLogIds); ++i)
    quests.push_back(p.questLogIds[i]);
  nlohmann::json grid = nlohmann::json::array();
  for (std::size_t row = 0; row < 4; ++row) {
    nlohmann::json cells = nlohmann::json::array();
    for (std::size_t column = 0; column < 10; ++column) cells.push_back(p.inventoryGrid[row * 10 + column]);
    grid.push_back(std::move(cells));
  }
  nlohmann::json chat = nlohmann::json::array();
  char row[512];
  for (std::int32_t i = 0; HostGetChatHistoryRow(i, row, sizeof row); ++i)
    chat.push_back(files::lossy_utf8(std::string_view(row, strnlen(row, sizeof row))));
  auto order = [](std::int32_t kind) { return kind < 0 ? nlohmann::json(nullptr) : nlohmann::json(kind); };
  return {
      {"stat_points", p.statPoints},
      {"attributes", {p.baseAttributes[0], p.baseAttributes[1], p.baseAttributes[2], p.baseAttributes[3]}},
      {"ready_spell", {{"spell", p.readySpell}, {"type", p.readySpellType}}},
      {"automap",
       {{"shown", p.automapShown != 0},
        {"type", p.automapType},
        {"scale", p.automapScale},
        {"offset", {p.automapOffsetX, p.automapOffsetY}}}},
      {"quest_log", {{"open", p.questLogOpen != 0}, {"quests", std::move(quests)}, {"selected", p.questLogSelected}}},
      {"quest_text", p.questTextShown ? nlohmann::json(p.questTextId) : nlohmann::json(nullptr)},
      {"gold_split", p.goldSplitOpen ? nlohmann::json({{"maximum", p.goldSplitMaximum}}) : nlohmann::json(nullptr)},
      {"held", p.heldItemIndex < 0 ? nlohmann::json(nullptr)
                                   : nlohmann::json({{"base", p.heldItemIndex}, {"value", p.heldItemValue}})},
      {"inventory_grid", std::move(grid)},
      {"chat_history", {{"open", p.chatLogOpen != 0}, {"rows", std::move(chat)}}},
      {"companions", {order(p.companionOrders[0]), order(p.companionOrders[1])}}};
}

}  // namespace

nlohmann::json f32_json(float v) { return std::isfinite(v) ? nlohmann::json(static_cast<double>(v)) : nullptr; }

nlohmann::json gameplay_state_json(const SceneState& frame, bool core_attached, bool inventory_wanted,
                                   bool store_wanted) {
  HeroStatus hero{};
  if (core_attached) HostGetHeroStatus(&hero);
  nlohmann::json d;
  d["schema"] = 1;
  d["scope"] = "observed native state; no simulation mutation";
  d["native_core"] = core_attached;
  d["game_tick"] = frame.tick;
  d["in_game"] = frame.in_game != 0;
  d["level"] = frame.level_number;
  d["level_type"] = frame.level_type;
  d["level_revision"] = frame.level_revision;

  const HostEntity* player = nullptr;
  for (const HostEntity& e : frame.entities)
    if (e.flags & HostEntityFlagLocalHero) {
      player = &e;
      break;
    }
  d["player"] = player ? full_entity(*player) : nlohmann::json(nullptr);
  // The hero's animation shows what it does (an attack is animation 2).
  if (player) d["player"]["anim"] = player->animation;
  // Every hero on the level, the local one and those of the other players of a network game.
  nlohmann::json heroes = nlohmann::json::array();
  for (const HostEntity& e : frame.entities)
    if (e.kind == kHero) {
      nlohmann::json hero = short_entity(e);
      hero["local"] = (e.flags & HostEntityFlagLocalHero) != 0;
      heroes.push_back(std::move(hero));
    }
  d["players"] = std::move(heroes);
  nlohmann::json messages = nlohmann::json::array();
  char message[512];
  for (std::int32_t i = 0; core_attached && HostGetPlayerMessage(i, message, sizeof message); ++i)
    messages.push_back(files::lossy_utf8(std::string_view(message, strnlen(message, sizeof message))));
  d["messages"] = std::move(messages);
  // What the panel's description box shows: the text under the pointer and its colour flags.
  if (core_attached) {
    const core::InfoText info = core::read_core_info_text();
    d["info"] = {{"text", files::lossy_utf8(info.text)}, {"flags", info.colour_flags}};
  } else {
    d["info"] = nullptr;
  }
  nlohmann::json doors = nlohmann::json::array(), barrels = nlohmann::json::array(), items = nlohmann::json::array(),
                 monsters = nlohmann::json::array(), corpses = nlohmann::json::array();
  for (const HostEntity& e : frame.entities)
    if (e.kind == kObject && (e.type == 1 || e.type == 2)) doors.push_back(full_entity(e));
  for (const HostEntity& e : frame.entities)
    if (e.kind == kObject && (e.type == 57 || e.type == 58)) barrels.push_back(full_entity(e));
  for (const HostEntity& e : frame.entities)
    if (e.kind == kItem) items.push_back(full_entity(e));
  for (const HostEntity& e : frame.entities) {
    if (e.kind != kMonster) continue;
    const bool dead = (e.flags & HostEntityFlagDead) != 0;
    const bool near = player && std::hypot(e.x - player->x, e.z - player->z) <= 12.0f;
    if (!dead && !near) continue;
    nlohmann::json monster = short_entity(e);
    char name[256];
    // The name as the player reads it (the info box, the camera views' target label).
    monster["name"] = core_attached && HostGetMonsterName(e.id, name, sizeof name)
                          ? nlohmann::json(files::lossy_utf8(std::string_view(name, strnlen(name, sizeof name))))
                          : nlohmann::json(nullptr);
    monsters.push_back(std::move(monster));
  }
  for (const HostEntity& e : frame.entities)
    if (e.kind == kCorpse) corpses.push_back(short_entity(e));
  nlohmann::json towners = nlohmann::json::array();
  for (const HostEntity& e : frame.entities)
    if (e.kind == kTowner) towners.push_back(full_entity(e));
  d["towners"] = std::move(towners);
  d["doors"] = std::move(doors);
  d["barrels"] = std::move(barrels);
  d["items"] = std::move(items);
  d["monsters"] = std::move(monsters);
  d["corpses"] = std::move(corpses);

  d["reachable_closed_door"] = core_attached ? nlohmann::json(HostFindNearestObject(-1)) : nullptr;
  if (core_attached) {
    d["gold"] = static_cast<std::uint32_t>(std::max(0, hero.gold));  // the core shows a negative sum as 0
    d["running"] = (hero.flags & HeroStatusFlagRunning) != 0;
    d["stamina"] = hero.stamina;
    ui_records::Json belt = ui_records::Json::array();
    ui_records::belt_entry_json(hero.belt, belt);
    d["belt"] = nlohmann::json(std::move(belt));
    d["hero"] = hero_json(hero);
  } else {
    d["gold"] = d["running"] = d["stamina"] = d["belt"] = d["hero"] = nullptr;
  }
  HostGameStatus status{};
  if (core_attached && HostGetGameStatus(&status, sizeof status) && status.version == 1)
    d["menu"] = {{"flags", status.flags}, {"music_percent", status.musicVolume}, {"sound_percent", status.soundVolume}};
  else
    d["menu"] = nullptr;
  // The game's difficulty while a level is played (0 Normal, 1 Nightmare, 2 Hell).
  d["difficulty"] = d["menu"].is_null() || (status.flags & HostGameFlagLevel) == 0
                        ? nlohmann::json(nullptr)
                        : nlohmann::json((status.flags & HostGameDifficultyMask) >> HostGameDifficultyShift);
  d["inventory"] = core_attached && inventory_wanted ? inventory_json() : nlohmann::json(nullptr);
  d["store"] = core_attached && store_wanted ? store_json() : nlohmann::json(nullptr);
  d["triggers"] = core_attached ? triggers_json() : nlohmann::json(nullptr);
  d["hirelings"] = core_attached ? hirelings_json() : nlohmann::json(nullptr);
  d["survivors_hunt"] = core_attached ? survivors_hunt_json() : nlohmann::json(nullptr);
  d["panels"] = core_attached ? panels_json() : nlohmann::json(nullptr);
  return d;
}

}  // namespace skarvendel_host::app::script
