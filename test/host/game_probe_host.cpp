// A test host program: skarvendel_host with the real core and one more system at the end of every frame,
// which prints what a player sees of the game answering: "probe: hero at X,Y" whenever the local hero
// stands on a new tile and "probe: ui 0xFLAGS" whenever the set of open panels and menus changes. The
// core is parked between host frames, so its records are read while it does not run.
//
// With SKARVENDEL_PROBE_TOWN=1 it also prints "probe: town JSON" whenever the hero's gold and items, the
// town's stocks, the open store screen or the party change, and it wears the hero's gear first (once in
// the town): the weapon's durability is halved, a staff's charges spent to 1, and the first inventory item
// with durability becomes an unidentified magic item, so that the town's smith, witch and storyteller
// have work. It reports the hand, the pointer (in the core's screen points), the shared stash and the
// screen points of the stash's first cell, its withdraw button and each inventory entry's first cell, so
// that a script can click them.
//
// With SKARVENDEL_PROBE_INFO=1 it prints "probe: info JSON" whenever the info box text the host reads, the
// quest text box or the streamed speech change; every monster type then counts 30 kills, so that the
// info lines of a hovered monster go as far as its life.
//
// With SKARVENDEL_PROBE_HD=PREFIX it writes, for each level on which the HD frame record (`HostGetHdFrame`)
// first lists tile layers, PREFIX-LEVEL.json (the frame's size, the shown palette, the HD tile layers and
// their images) and PREFIX-LEVEL.frame (the classic 8-bit frame, width x height bytes without padding), then
// prints "probe: hd LEVEL PREFIX-LEVEL".
//
// With SKARVENDEL_PROBE_HD_SPRITES=PREFIX it writes, for the first HD frame record with a sprite occlusion
// mask with the hero on a new tile (at most 60), PREFIX-N.json (the core tick, the frame's size, the hero's tile,
// class, graphic code, mode, facing and animation, the town people's types, tiles and animations, the
// host's HD sprite frames (`HostGetHdSpriteFrames`), the sprite layers with their images), PREFIX-N.frame (the classic 8-bit frame) and PREFIX-N.mask (the sprites'
// occlusion mask, u16 little-endian, width x height), then prints "probe: hd-sprites N PREFIX-N".
//
// With SKARVENDEL_PROBE_HD_WORLD=PREFIX it writes, in the dungeon, for HD frame records with a sprite occlusion
// mask at least 3 core ticks apart (at most 400), PREFIX-N.json (the core tick, the frame's size, the hero's
// tile and mode, the active monsters' types, tiles, modes, life and animation frames, the active objects' types,
// frames, tiles and door states and whether their sprites are loaded, the floor items' and corpses' tiles, the
// host's HD sprite frames, the sprite layers with their images), PREFIX-N.frame and PREFIX-N.mask as above, then
// prints "probe: hd-world N PREFIX-N". In the 3D view, which has no HD frame, it writes the JSON alone.
//
// With SKARVENDEL_PROBE_MODELS=1 it prints "probe: hero model SOURCE ASSET" once the local hero is drawn with
// a model, naming the model source and the model's asset path.
//
// With SKARVENDEL_PROBE_HD_SHOT=PREFIX it waits, on each level the hero enters, until the game has been
// shown for 60 frames and, in the HD 2D mode, the HD frame record has tile, sprite and interface layers,
// then writes PREFIX-LEVEL.json (the whole HD frame record of that tick: every layer
// with its drawing parameters, the images they use and the sizes of the three maps), PREFIX-LEVEL.rgba
// (the classic RGBA frame the host composes over, width x height x 4 bytes), PREFIX-LEVEL.tiles,
// .sprites and .owners (the maps, u16 little-endian) and asks for a screenshot of the window of the same
// frame, PREFIX-LEVEL.png; once that is saved it prints "probe: hd-shot LEVEL PREFIX-LEVEL".
//
// With SKARVENDEL_PROBE_HD_TOUR=PREFIX the hero visits the levels of SKARVENDEL_PROBE_HD_LEVELS (a comma
// list whose first entry is the level it starts on) in turn. On each, once the level has shown for 30 frames,
// the HD frame record lists tile and interface layers and the host has composed that record, it writes the
// record and the classic frame as the screenshot probe below does (PREFIX-LEVEL.json, .rgba, .tiles,
// .sprites, .owners) with the host's own composition of the record over the classic frame
// (PREFIX-LEVEL.hd, RGBA) and every image the host decoded for it (PREFIX-LEVEL-ID.texture, RGBA of the
// size the JSON gives; an image the host refused has none) and, in a window, saves a screenshot of the frame
// drawn from that composition (PREFIX-LEVEL.png), then prints "probe: hd-tour LEVEL PREFIX-LEVEL". On the
// level SKARVENDEL_PROBE_HD_AUTOMAP names it then opens the automap, writes the next composed record the same
// way as PREFIX-LEVEL-automap ("probe: hd-tour LEVEL PREFIX-LEVEL-automap") and closes it. Then it sends the
// hero to the next level of the list; after the last it prints "probe: hd-tour done".
//
// With SKARVENDEL_PROBE_HD_UI=PREFIX it opens the inventory and the character panel and writes, for the
// first HD frame record that lists interface layers with both open, PREFIX.json (the frame's size, the
// interface layers in record order with their images, and the interface owner map as a flat list) and
// PREFIX.frame (the classic 8-bit frame), then prints "probe: hd-ui PREFIX".
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include "app/frame/core_frame.hpp"
#include "app/interface/hd2d/hd2d.hpp"
#include "app/world/entities/clips.hpp"
#include "app/world/entities/visuals.hpp"
#include "app/world/entity_index.hpp"
#include "app/host/host_plugin.hpp"
#include "app/frame/scene_state.hpp"
#include "app/tools/script/script.hpp"
#include "engine/back_buffer.hpp"
#include "engine/render/screenshot.hpp"
#include "app/host/program/core_args.hpp"
#include "game/game_loop.hpp"
#include "towners/towners.hpp"
#include "view/animation.hpp"
#include "host_interface/host_api.hpp"
#include "automap/automap.hpp"
#include "inventory/inventory_panel.hpp"
#include "player_actions/level_changes.hpp"
#include "floor/floor_items.hpp"
#include "levels/level_grids.hpp"
#include "monsters/monster.hpp"
#include "objects/object.hpp"
#include "sound/effects.hpp"
#include "inventory/stash_panel.hpp"
#include "store_screen/store_screen.hpp"
#include "item_generation/town_stock.hpp"
#include "panels/panel_layout.hpp"
#include "panels/panel_state.hpp"
#include "players/companion_party.hpp"
#include "players/player.hpp"
#include "players/player_inventory.hpp"
#include "players/player_modes.hpp"
#include "render/ui_canvas.hpp"
#include "stash/stash.hpp"
#include "app/host/program/runner.hpp"

namespace {

struct Seen {
  std::optional<morvellian::Point> tile;
  std::optional<std::uint32_t> ui;
};

struct Town {
  bool enabled = false;
  bool worn = false;
  std::string last;
};

using Json = nlohmann::json;

struct Info {
  bool enabled = false;
  std::string last;
};

struct HdDump {
  std::string prefix;
  std::set<int> levels;
};

Json item_json(const morvellian::Item& item) {
  return {{"name", std::string(item.getName())},
          {"seed", item.seed},
          {"idx", item.IDidx},
          {"value", item.value},
          {"ivalue", item.ivalue},
          {"dur", item.durability},
          {"maxdur", item.maxDur},
          {"charges", item.charges},
          {"maxcharges", item.maxCharges},
          {"identified", item.identified},
          {"magical", static_cast<int>(item.magical)}};
}

template <int Capacity>
Json stock_json(const morvellian::ItemStock<Capacity>& stock) {
  Json seeds = Json::array();
  for (int i = 0; i < stock.count; ++i) seeds.push_back(stock.items[static_cast<std::size_t>(i)].seed);
  return seeds;
}

// The hero's gear worn as a hero's is after some fighting: see the comment at the top.
void wear_gear(morvellian::Player& hero) {
  using morvellian::BodySlot;
  for (morvellian::Item& item : hero._pEquipment) {
    if (item.isEmpty()) continue;
    if (item.maxCharges > 1) item.charges = 1;
  }
  morvellian::Item& weapon = hero._pEquipment[static_cast<int>(BodySlot::LeftHand)];
  if (!weapon.isEmpty() && weapon.maxDur > 1 && weapon.maxDur != 255) weapon.durability = weapon.maxDur / 2;
  // A new hero's potions start in the belt: the first goes to the inventory to be the unidentified item.
  bool holds_an_item = false;
  for (int k = 0; k < hero._pNumInv; ++k) holds_an_item = holds_an_item || !hero._pInventory[k].isGold();
  for (morvellian::Item& item : hero._pBelt) {
    if (holds_an_item || item.isEmpty()) continue;
    holds_an_item = morvellian::PlaceItemInInventory(hero, item, false);
    if (holds_an_item) item.clear();
  }
  bool marked = false;
  for (int k = 0; k < hero._pNumInv; ++k) {
    morvellian::Item& item = hero._pInventory[k];
    if (item.isGold()) {
      item.value = 5000;
      item.curs = 6;  // the cursor picture of a large pile
    } else if (!marked) {
      item.magical = morvellian::item_quality::Magic;
      item.identified = false;
      marked = true;
    }
  }
  hero._pGold = 0;
  for (int k = 0; k < hero._pNumInv; ++k)
    if (hero._pInventory[k].isGold()) hero._pGold += hero._pInventory[k].value;
}

void probe_town(Town& town, morvellian::Player& hero) {
  if (!town.worn && hero.plrlevel == 0 && hero._pNumInv > 0) {
    wear_gear(hero);
    town.worn = true;
  }
  Json body = Json::array(), inventory = Json::array(), lines = Json::array(), party = Json::array();
  for (const morvellian::Item& item : hero._pEquipment) body.push_back(item.isEmpty() ? Json() : item_json(item));
  // An entry's point is the middle of the first grid cell it covers.
  const morvellian::Point inventory_origin = morvellian::SidePanelOrigin(morvellian::SidePanel::Inventory);
  for (int k = 0; k < hero._pNumInv; ++k) {
    Json entry = item_json(hero._pInventory[k]);
    for (int cell = 0; cell < morvellian::NumInvGridElem; ++cell) {
      if (std::abs(hero._pInvGrid[cell]) != k + 1) continue;
      const morvellian::Rectangle rect = morvellian::InventorySlotRect(morvellian::NumBodySlots + cell);
      entry["at"] = {inventory_origin.x + rect.x + rect.width / 2, inventory_origin.y + rect.y + rect.height / 2};
      break;
    }
    inventory.push_back(std::move(entry));
  }
  Json stash_items = Json::array();
  for (const morvellian::Item& item : morvellian::Stash.items) stash_items.push_back(item.seed);
  const morvellian::Point first_cell = morvellian::GetStashSlotPosition({0, 0});
  const morvellian::Rectangle withdraw = morvellian::StashNavButtonRect(2);
  const morvellian::StoreState& store = morvellian::Store;
  for (std::size_t i = 0; i < store.lines.size(); ++i)
    if (!store.lines[i].text.empty())
      lines.push_back({{"line", i}, {"text", store.lines[i].text}, {"price", store.lines[i].price}});
  for (int slot = 1; slot <= 2; ++slot)
    if (morvellian::IsCompanionSlotActive(slot))
      party.push_back({{"slot", slot}, {"class", morvellian::PlayerTable[static_cast<std::size_t>(slot)]._pClass}});
  const Json state = {
      {"gold", hero._pGold},
      {"body", std::move(body)},
      {"inventory", std::move(inventory)},
      {"stocks",
       {{"smith", stock_json(morvellian::SmithStock)},
        {"premium", stock_json(morvellian::PremiumStock)},
        {"witch", stock_json(morvellian::WitchStock)},
        {"healer", stock_json(morvellian::HealerStock)}}},
      {"store", {{"screen", static_cast<int>(store.activeScreen)}, {"selected", store.selectedLine}, {"lines", lines}}},
      {"party", std::move(party)},
      {"held", hero._pHeldItem.isEmpty() ? Json() : item_json(hero._pHeldItem)},
      {"mouse", {morvellian::MousePosition.x, morvellian::MousePosition.y}},
      {"stash",
       {{"open", morvellian::OpenPanels.StashOpen},
        {"gold", morvellian::Stash.gold},
        {"items", std::move(stash_items)},
        {"withdrawing", morvellian::OpenPanels.goldWithdraw},
        {"first_cell", {first_cell.x + 14, first_cell.y + 14}},
        {"withdraw", {withdraw.x + withdraw.width / 2, withdraw.y + withdraw.height / 2}}}},
  };
  std::string text = state.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text == town.last) return;
  std::printf("probe: town %s\n", text.c_str());
  town.last = std::move(text);
}

void probe_info(Info& info) {
  morvellian::MonsterKillCounts.fill(30);
  std::string text(512, '\0');
  HostGetInfoString(text.data(), static_cast<std::uint32_t>(text.size()));
  text.resize(std::char_traits<char>::length(text.c_str()));
  const Json state = {{"text", std::move(text)},
                      {"quest_text", morvellian::OpenPanels.questText},
                      {"quest_id", morvellian::QuestTextId},
                      {"speech", morvellian::StreamedEffects().size()}};
  std::string line = state.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (line == info.last) return;
  std::printf("probe: info %s\n", line.c_str());
  info.last = std::move(line);
}

Json floats(const float (&values)[4]) { return Json::array({values[0], values[1], values[2], values[3]}); }

// The layers of an HD frame record whose kind `wanted` accepts, with the images they use.
struct LayerDump {
  Json layers = Json::array();
  Json images = Json::object();
};

template <typename Wanted>
LayerDump dump_layers(const HdFrameRecord& record, Wanted wanted) {
  LayerDump dump;
  std::set<int32_t> used;
  for (std::uint32_t i = 0; i < record.layerCount; ++i) {
    const HdLayerRecord& layer = record.layers[i];
    if (!wanted(layer.kind)) continue;
    dump.layers.push_back({{"image", layer.imageId},
                           {"kind", layer.kind},
                           {"index", layer.index},
                           {"source", floats(layer.source)},
                           {"destination", floats(layer.destination)},
                           {"clip", {layer.clip[0], layer.clip[1], layer.clip[2], layer.clip[3]}},
                           {"opacity", layer.opacity}});
    used.insert(layer.imageId);
  }
  for (std::uint32_t i = 0; i < record.imageCount; ++i) {
    const HdImageRecord& image = record.images[i];
    if (!used.contains(image.id)) continue;
    dump.images[std::to_string(image.id)] = {
        {"file", image.filePath}, {"pack", image.packPath}, {"width", image.width}, {"height", image.height}};
  }
  return dump;
}

// The HD tile layers of the level's first HD frame that lists any, with the classic frame beside them.
void probe_hd(HdDump& dump, int level) {
  if (dump.levels.contains(level)) return;
  const HdFrameRecord* record = HostGetHdFrame();
  const SDL_Surface* frame = morvellian::GetBackBufferForReading();
  if (record == nullptr || frame == nullptr || frame->pixels == nullptr) return;
  auto [layers, images] = dump_layers(*record, [](auto kind) { return kind == 0; });
  if (layers.empty()) return;
  Json palette = Json::array();
  for (int i = 0; i < 256 * 4; ++i)
    if (i % 4 != 3) palette.push_back(record->palette[i]);
  const std::string base = dump.prefix + "-" + std::to_string(level);
  std::ofstream pixels(base + ".frame", std::ios::binary);
  for (int y = 0; y < frame->h; ++y)
    pixels.write(static_cast<const char*>(frame->pixels) + static_cast<std::ptrdiff_t>(y) * frame->pitch, frame->w);
  std::ofstream(base + ".json") << Json{{"level", level},
                                        {"width", frame->w},
                                        {"height", frame->h},
                                        {"palette", std::move(palette)},
                                        {"layers", std::move(layers)},
                                        {"images", std::move(images)},
                                        {"tile_map", {record->tileMap.width, record->tileMap.height}}}
                                       .dump();
  dump.levels.insert(level);
  std::printf("probe: hd %d %s\n", level, base.c_str());
}

struct HdUiDump {
  std::string prefix;
  bool done = false;
};

struct HdSpriteDump {
  std::string prefix;
  int written = 0;
  std::optional<morvellian::Point> tile;
};

Json animation_json(const morvellian::AnimationInfo& a) {
  return {{"frame", a.frame},         {"frames", a.frameCount},
          {"tick", a.tickInFrame},    {"ticks_per_frame", a.ticksPerFrame},
          {"spread", a.spreadFrames}, {"frozen", a.frozen}};
}

// The host's HD sprite frames of the current tick: which clip and cell each entity shows.
Json hd_sprite_frames_json() {
  Json sprite_frames = Json::array();
  std::uint32_t count = 0;
  const HostHdSpriteFrame* frames = HostGetHdSpriteFrames(&count);
  for (std::uint32_t i = 0; i < count && frames != nullptr; ++i)
    sprite_frames.push_back({{"entity", frames[i].entityId},
                             {"sheet", frames[i].sheetId},
                             {"cell", {frames[i].cellX, frames[i].cellY, frames[i].cellWidth, frames[i].cellHeight}},
                             {"path", frames[i].path != nullptr ? frames[i].path : ""}});
  return sprite_frames;
}

// Writes BASE.frame (the classic 8-bit frame without padding) and BASE.mask (the sprites' occlusion mask).
void write_frame_and_mask(const std::string& base, const SDL_Surface& frame, const HdMapRecord& map) {
  std::ofstream pixels(base + ".frame", std::ios::binary);
  for (int y = 0; y < frame.h; ++y)
    pixels.write(static_cast<const char*>(frame.pixels) + static_cast<std::ptrdiff_t>(y) * frame.pitch, frame.w);
  std::ofstream mask(base + ".mask", std::ios::binary);
  for (std::size_t i = 0; i < static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height); ++i) {
    const char bytes[2] = {static_cast<char>(map.pixels[i] & 0xFF), static_cast<char>(map.pixels[i] >> 8)};
    mask.write(bytes, 2);
  }
}

// The frame's sprite occlusion mask when the HD frame record has one of the frame's size, else null. A frame
// with queued sprites has the mask, even when every sprite is hidden and left out of the layers.
const HdMapRecord* sprite_map_of(const HdFrameRecord* record, const SDL_Surface* frame) {
  if (record == nullptr || frame == nullptr || frame->pixels == nullptr) return nullptr;
  const HdMapRecord& map = record->spriteMap;
  if (map.pixels == nullptr || map.width != frame->w || map.height != frame->h) return nullptr;
  return &map;
}

struct HdWorldDump {
  std::string prefix;
  int written = 0;
  std::optional<std::uint32_t> tick;
};

// The monsters, objects and floor items of the level with the sprite layers of HD frames a few ticks apart.
void probe_hd_world(HdWorldDump& dump, const morvellian::Player& hero) {
  if (hero.plrlevel == 0 || dump.written >= 400 || (dump.tick && morvellian::GameTickCount < *dump.tick + 3)) return;
  const HdFrameRecord* record = HostGetHdFrame();
  const SDL_Surface* frame = morvellian::GetBackBufferForReading();
  const HdMapRecord* map = sprite_map_of(record, frame);
  // The 3D view has no HD frame of its own: there only the host's HD sprite frames are dumped.
  const bool world3d = HostGetRenderMode(nullptr) == 0;
  if (record == nullptr || frame == nullptr || (map == nullptr && !world3d)) return;
  auto [layers, images] = dump_layers(*record, [](auto kind) { return kind == 1; });
  dump.tick = morvellian::GameTickCount;
  Json monsters = Json::array();
  for (std::size_t i = 0; i < morvellian::ActiveMonsterCount; ++i) {
    const std::uint32_t index = morvellian::ActiveMonsters[i];
    const morvellian::Monster& monster = morvellian::Monsters[index];
    const morvellian::MonsterTypeRecord* type = monster.typeRecord();
    monsters.push_back({{"index", index},
                        {"type", type != nullptr ? type->name : ""},
                        {"tile", {monster.position.tile.x, monster.position.tile.y}},
                        {"mode", static_cast<int>(monster.mode)},
                        {"life", monster.life},
                        {"frame", monster.anim.frame},
                        {"frames", monster.anim.frameCount}});
  }
  Json objects = Json::array();
  for (int i = 0; i < morvellian::ActiveObjectCount; ++i) {
    const int index = morvellian::ActiveObjects[static_cast<std::size_t>(i)];
    const morvellian::DungeonObject& object = morvellian::Objects[static_cast<std::size_t>(index)];
    objects.push_back({{"index", index},
                       {"type", object.type},
                       {"door", object.isDoor},
                       {"tile", {object.position.x, object.position.y}},
                       {"state", object.param4},
                       {"frame", object.frame},
                       {"sprites", object.sprites.has_value()}});
  }
  Json items = Json::array();
  for (int i = 0; i < morvellian::FloorItems.ActiveFloorItemCount; ++i) {
    const morvellian::Item& item = morvellian::FloorItems.FloorItemSlots[morvellian::FloorItems.ActiveFloorItems[i]];
    items.push_back({{"tile", {item.position.x, item.position.y}}, {"gold", item.isGold()}});
  }
  Json corpses = Json::array();
  for (int x = 0; x < morvellian::MapSize; ++x)
    for (int y = 0; y < morvellian::MapSize; ++y)
      if (morvellian::CorpseMap[x][y] != 0)
        corpses.push_back({{"tile", {x, y}}, {"value", morvellian::CorpseMap[x][y]}});
  const std::string base = dump.prefix + "-" + std::to_string(dump.written);
  if (map != nullptr) write_frame_and_mask(base, *frame, *map);
  std::ofstream(base + ".json") << Json{
      {"tick", morvellian::GameTickCount},
      {"width", frame->w},
      {"height", frame->h},
      {"hero",
       {{"tile", {hero.position.tile.x, hero.position.tile.y}}, {"mode", hero._pMode}, {"level", hero.plrlevel}}},
      {"monsters", std::move(monsters)},
      {"objects", std::move(objects)},
      {"items", std::move(items)},
      {"corpses", std::move(corpses)},
      {"sprite_frames", hd_sprite_frames_json()},
      {"layers", std::move(layers)},
      {"images", std::move(images)}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::printf("probe: hd-world %d %s\n", dump.written, base.c_str());
  dump.written++;
}

// The sprite layers of HD frames on new core ticks, with the classic frame and the occlusion mask.
void probe_hd_sprites(HdSpriteDump& dump, const morvellian::Player& hero) {
  const morvellian::Point tile{hero.position.tile.x, hero.position.tile.y};
  if (dump.written >= 60 || dump.tile == tile) return;
  const HdFrameRecord* record = HostGetHdFrame();
  const SDL_Surface* frame = morvellian::GetBackBufferForReading();
  const HdMapRecord* found = sprite_map_of(record, frame);
  if (found == nullptr) return;
  const HdMapRecord& map = *found;
  auto [layers, images] = dump_layers(*record, [](auto kind) { return kind == 1; });
  dump.tile = tile;
  Json towners = Json::array();
  for (const morvellian::Towner& towner : morvellian::Towners)
    towners.push_back({{"type", static_cast<int>(towner.type)},
                       {"tile", {towner.position.x, towner.position.y}},
                       {"frame", towner.animFrame},
                       {"frames", towner.animFrames},
                       {"tick", towner.animTick},
                       {"delay", towner.animDelay}});
  const std::string base = dump.prefix + "-" + std::to_string(dump.written);
  write_frame_and_mask(base, *frame, map);
  std::ofstream(base + ".json") << Json{{"tick", morvellian::GameTickCount},
                                        {"tick_fraction", morvellian::TickFraction},
                                        {"width", frame->w},
                                        {"height", frame->h},
                                        {"hero",
                                         {{"tile", {hero.position.tile.x, hero.position.tile.y}},
                                          {"class", hero._pClass},
                                          {"gfx", hero._pGfxNum},
                                          {"mode", hero._pMode},
                                          {"dir", hero._pDir},
                                          {"facing", static_cast<int>(morvellian::PlayerFacing(hero))},
                                          {"animation", animation_json(hero._pAnimInfo)}}},
                                        {"towners", std::move(towners)},
                                        {"sprite_frames", hd_sprite_frames_json()},
                                        {"layers", std::move(layers)},
                                        {"images", std::move(images)},
                                        {"sprite_map_area", {map.area[0], map.area[1], map.area[2], map.area[3]}}}
                                       .dump();
  std::printf("probe: hd-sprites %d %s\n", dump.written, base.c_str());
  dump.written++;
}

// The interface layers and owner map of the first HD frame that lists any while both panels are open.
void probe_hd_ui(HdUiDump& dump) {
  if (dump.done) return;
  morvellian::OpenPanels.InventoryOpen = true;
  morvellian::OpenPanels.CharacterPanelOpen = true;
  const HdFrameRecord* record = HostGetHdFrame();
  const SDL_Surface* frame = morvellian::GetBackBufferForReading();
  if (record == nullptr || frame == nullptr || frame->pixels == nullptr) return;
  const HdMapRecord& map = record->interfaceMap;
  if (map.pixels == nullptr || map.width != frame->w || map.height != frame->h) return;
  auto [layers, images] = dump_layers(*record, [](auto kind) { return kind == 2 || kind == 3; });
  if (layers.empty()) return;
  std::ofstream pixels(dump.prefix + ".frame", std::ios::binary);
  for (int y = 0; y < frame->h; ++y)
    pixels.write(static_cast<const char*>(frame->pixels) + static_cast<std::ptrdiff_t>(y) * frame->pitch, frame->w);
  const std::vector<std::uint16_t> owners(map.pixels, map.pixels + static_cast<size_t>(map.width) * map.height);
  std::ofstream(dump.prefix + ".json") << Json{
      {"width", frame->w},
      {"height", frame->h},
      {"layers", std::move(layers)},
      {"images", std::move(images)},
      {"owners", owners}}.dump();
  dump.done = true;
  std::printf("probe: hd-ui %s\n", dump.prefix.c_str());
}

void probe(Seen& seen, Town& town, Info& info, HdDump& hd, HdUiDump& hd_ui, HdSpriteDump& hd_sprites,
           HdWorldDump& hd_world) {
  if (morvellian::Player* hero = morvellian::LocalPlayer(); hero != nullptr && hero->_pActive) {
    const morvellian::Point tile{hero->position.tile.x, hero->position.tile.y};
    if (seen.tile != tile) {
      std::printf("probe: hero at %d,%d\n", tile.x, tile.y);
      seen.tile = tile;
    }
    if (town.enabled) probe_town(town, *hero);
    if (info.enabled) probe_info(info);
    if (!hd.prefix.empty()) probe_hd(hd, hero->plrlevel);
    if (!hd_ui.prefix.empty()) probe_hd_ui(hd_ui);
    if (!hd_sprites.prefix.empty()) probe_hd_sprites(hd_sprites, *hero);
    if (!hd_world.prefix.empty()) probe_hd_world(hd_world, *hero);
  }
  if (const HostUiStatus* status = HostGetUiStatus(); status != nullptr && seen.ui != status->flags) {
    std::printf("probe: ui 0x%x\n", status->flags);
    seen.ui = status->flags;
  }
  std::fflush(stdout);
}

// Prints the local hero's model once it has one.
void probe_hero_model(ecs::World& world, bool& done) {
  using namespace skarvendel_host::app;
  const auto* scene = world.get_resource<SceneState>();
  const auto* index = world.get_resource<entities::EntityIndex>();
  if (done || scene == nullptr || index == nullptr) return;
  for (const HostEntity& e : scene->entities) {
    if (e.kind != 0 || (e.flags & HostEntityFlagLocalHero) == 0) continue;
    const ecs::Entity* shown = index->find(e.id);
    const auto* visual = shown ? world.get<entities::Visual>(*shown) : nullptr;
    const auto* clip = visual && visual->model_root ? world.get<entities::WantedClip>(*visual->model_root) : nullptr;
    if (!clip) return;
    std::printf("probe: hero model %s %s\n", clip->source.c_str(), clip->model.c_str());
    std::fflush(stdout);
    done = true;
  }
}

// How many frames the hero's level has been shown since the hero entered it and the core finished loading
// it (0 while it is not shown).
struct LevelShown {
  std::optional<int> level;
  int frames = 0;
  int count(const skarvendel_host::app::SceneState& scene, int now) {
    if (level != now || scene.in_game == 0 || scene.core_loading != 0) {
      level = now;
      frames = 0;
      return 0;
    }
    return ++frames;
  }
};

// The kinds of the record's layers.
std::set<int> layer_kinds(const HdFrameRecord& record) {
  std::set<int> kinds;
  for (std::uint32_t i = 0; i < record.layerCount; ++i) kinds.insert(record.layers[i].kind);
  return kinds;
}

struct HdShot {
  std::string prefix;
  LevelShown shown;
  std::set<int> done;
};

void write_map(const std::string& path, const HdMapRecord& map) {
  std::ofstream out(path, std::ios::binary);
  if (map.pixels == nullptr) return;
  for (std::size_t i = 0; i < static_cast<std::size_t>(map.width) * static_cast<std::size_t>(map.height); ++i) {
    const char bytes[2] = {static_cast<char>(map.pixels[i] & 0xFF), static_cast<char>(map.pixels[i] >> 8)};
    out.write(bytes, 2);
  }
}

// The whole HD frame record: every layer with its drawing parameters, the images they use, the palette,
// the colour translation tables and the sizes of the three maps.
Json hd_record_json(const HdFrameRecord& record) {
  auto [layers, images] = dump_layers(record, [](auto) { return true; });
  for (std::uint32_t i = 0; i < record.layerCount; ++i) {
    const HdLayerRecord& layer = record.layers[i];
    layers[i]["light"] = layer.light;
    layers[i]["tint"] = floats(layer.tint);
    layers[i]["colour"] = layer.colour;
    layers[i]["flags"] = layer.flags;
    layers[i]["translation"] = layer.translation;
  }
  for (std::uint32_t i = 0; i < record.imageCount; ++i) {
    const HdImageRecord& image = record.images[i];
    if (images.contains(std::to_string(image.id))) images[std::to_string(image.id)]["indexed"] = image.indexed;
  }
  Json palette = Json::array();
  for (int i = 0; i < 256 * 4 && record.palette != nullptr; ++i) palette.push_back(record.palette[i]);
  Json translations = Json::array();
  for (std::uint32_t t = 0; t < record.translationCount; ++t)
    translations.push_back(std::vector<int>(record.translations + t * 256, record.translations + t * 256 + 256));
  const auto size = [](const HdMapRecord& m) { return Json::array({m.width, m.height}); };
  return {{"serial", record.serial},
          {"layers", std::move(layers)},
          {"images", std::move(images)},
          {"palette", std::move(palette)},
          {"translations", std::move(translations)},
          {"tile_map", size(record.tileMap)},
          {"sprite_map", size(record.spriteMap)},
          {"interface_map", size(record.interfaceMap)}};
}

// BASE.json (the record with the frame's level, tick and size), BASE.rgba (the classic RGBA frame the host
// composes over) and the maps BASE.tiles, .sprites and .owners.
void write_hd_record(const std::string& base, const HdFrameRecord& record,
                     const skarvendel_host::core::HostFrameView& view, int level) {
  Json json = hd_record_json(record);
  json["level"] = level;
  json["tick"] = morvellian::GameTickCount;
  json["width"] = view.ui_width;
  json["height"] = view.ui_height;
  std::ofstream(base + ".rgba", std::ios::binary)
      .write(reinterpret_cast<const char*>(view.ui_pixels.data()), static_cast<std::streamsize>(view.ui_pixels.size()));
  write_map(base + ".tiles", record.tileMap);
  write_map(base + ".sprites", record.spriteMap);
  write_map(base + ".owners", record.interfaceMap);
  std::ofstream(base + ".json") << json.dump();
}

// The whole HD frame record of a tick, the classic frame under it and a screenshot of the same frame.
void probe_hd_shot(ecs::World& world, HdShot& shot) {
  using namespace skarvendel_host::app;
  const morvellian::Player* hero = morvellian::LocalPlayer();
  const auto* scene = world.get_resource<SceneState>();
  const auto* frame = world.get_resource<CoreFrame>();
  if (hero == nullptr || !hero->_pActive || scene == nullptr || frame == nullptr || !frame->view) return;
  const int level = hero->plrlevel;
  if (shot.done.contains(level) || shot.shown.count(*scene, level) < 60) return;
  const HdFrameRecord* record = HostGetHdFrame();
  if (record == nullptr) return;
  // In the HD 2D mode the frame waits until the pack's art of every kind shows: the sprites stream in.
  const std::set<int> kinds = layer_kinds(*record);
  if (HostGetRenderMode(nullptr) == 2 && !(kinds.contains(0) && kinds.contains(1) && kinds.contains(2))) return;
  const std::string base = shot.prefix + "-" + std::to_string(level);
  write_hd_record(base, *record, *frame->view, level);
  shot.done.insert(level);
  const ecs::Entity request = world.spawn(engine::Screenshot::primary_window());
  world.add_entity_observer(request, [level, base](ecs::On<engine::ScreenshotCaptured> captured) {
    if (auto saved = engine::save_png(captured->image, base + ".png"); !saved) {
      std::printf("probe: hd-shot failed %s\n", saved.error().c_str());
    } else {
      std::printf("probe: hd-shot %d %s\n", level, base.c_str());
    }
    std::fflush(stdout);
  });
}

struct HdTour {
  std::string prefix;
  std::vector<int> levels;  // still to visit, the current one first
  std::optional<int> automap_level;
  bool screenshots = false;  // each written record gets a screenshot of the window's frame
  LevelShown shown;
  std::optional<std::uint32_t> automap_opened;  // the record's serial when the automap was opened
  bool automap_written = false;
  std::optional<std::uint32_t> written_serial;
  std::shared_ptr<bool> shot_pending = std::make_shared<bool>(false);
};

std::vector<int> level_list(const char* text) {
  std::vector<int> levels;
  std::stringstream in(text != nullptr ? text : "");
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) levels.push_back(std::stoi(item));
  return levels;
}

// Writes the record that the host has composed, with the host's composition and the images it decoded, and
// with the tour's screenshots a screenshot of the window's frame (BASE.png), which it announces once saved.
bool write_composed_record(ecs::World& world, const std::string& base, int level, const HdTour& tour) {
  using namespace skarvendel_host::app;
  const auto* frame = world.get_resource<CoreFrame>();
  const auto* state = world.get_resource<hd2d::HdState>();
  const HdFrameRecord* record = HostGetHdFrame();
  if (frame == nullptr || !frame->view || state == nullptr || !state->scene || record == nullptr ||
      state->scene->frame_tag != record->serial)
    return false;
  const skarvendel_host::core::HostFrameView& view = *frame->view;
  std::vector<std::uint8_t> composed(view.ui_pixels.begin(), view.ui_pixels.end());
  if (!hd2d::hd2d_composite_bands(composed, view.ui_width, view.ui_height, *state->scene, state->cache)) return false;
  write_hd_record(base, *record, view, level);
  std::ofstream(base + ".hd", std::ios::binary)
      .write(reinterpret_cast<const char*>(composed.data()), static_cast<std::streamsize>(composed.size()));
  Json textures = Json::object();
  std::set<std::int32_t> used;
  for (std::uint32_t i = 0; i < record->layerCount; ++i) used.insert(record->layers[i].imageId);
  for (const auto& [id, entry] : state->cache) {
    if (!entry.image || !used.contains(id)) continue;
    std::ofstream(base + "-" + std::to_string(id) + ".texture", std::ios::binary)
        .write(reinterpret_cast<const char*>(entry.image->rgba.data()),
               static_cast<std::streamsize>(entry.image->rgba.size()));
    textures[std::to_string(id)] = {entry.image->own_width, entry.image->own_height};
  }
  std::ofstream(base + ".textures.json") << textures.dump();
  if (!tour.screenshots) {
    std::printf("probe: hd-tour %d %s\n", level, base.c_str());
    std::fflush(stdout);
    return true;
  }
  // The frame drawn from this composition is the one captured; the tour waits for it to be saved.
  *tour.shot_pending = true;
  const ecs::Entity request = world.spawn(engine::Screenshot::primary_window());
  world.add_entity_observer(request,
                            [level, base, pending = tour.shot_pending](ecs::On<engine::ScreenshotCaptured> captured) {
                              if (auto saved = engine::save_png(captured->image, base + ".png"); !saved) {
                                std::printf("probe: hd-tour failed %s\n", saved.error().c_str());
                              } else {
                                std::printf("probe: hd-tour %d %s\n", level, base.c_str());
                              }
                              std::fflush(stdout);
                              *pending = false;
                            });
  return true;
}

// The levels of the tour in turn, each written once the host has composed a record with tiles and interface.
void probe_hd_tour(ecs::World& world, HdTour& tour) {
  using namespace skarvendel_host::app;
  morvellian::Player* hero = morvellian::LocalPlayer();
  const auto* scene = world.get_resource<SceneState>();
  if (tour.levels.empty() || *tour.shot_pending || hero == nullptr || !hero->_pActive || scene == nullptr) return;
  const int level = hero->plrlevel;
  if (level != tour.levels.front() || tour.shown.count(*scene, level) < 30) return;  // on its way, or arriving
  const HdFrameRecord* record = HostGetHdFrame();
  if (record == nullptr) return;
  const std::set<int> kinds = layer_kinds(*record);
  if (!(kinds.contains(0) && kinds.contains(2))) return;
  const std::string base = tour.prefix + "-" + std::to_string(level);
  if (!tour.written_serial) {
    if (!write_composed_record(world, base, level, tour)) return;
    tour.written_serial = record->serial;
    return;
  }
  if (tour.automap_level == level && !tour.automap_written) {
    if (!tour.automap_opened) {
      morvellian::SetAutomapActive(true);
      tour.automap_opened = record->serial;
      return;
    }
    // A record prepared after the automap opened.
    if (record->serial <= *tour.automap_opened + 1 || !write_composed_record(world, base + "-automap", level, tour))
      return;
    tour.automap_written = true;
    return;
  }
  if (tour.automap_opened) morvellian::SetAutomapActive(false);
  tour.levels.erase(tour.levels.begin());
  tour.written_serial.reset();
  tour.automap_opened.reset();
  tour.automap_written = false;
  if (tour.levels.empty()) {
    std::printf("probe: hd-tour done\n");
    std::fflush(stdout);
    return;
  }
  morvellian::StartNewLvl(*hero, morvellian::LevelChangeEvent::NextLevel, tour.levels.front());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace skarvendel_host;
  spdlog::set_default_logger(
      std::make_shared<spdlog::logger>("skarvendel_host", std::make_shared<spdlog::sinks::stderr_color_sink_mt>()));
  std::vector<std::string> args(argv + 1, argv + argc);
  auto options = parse_host_options(args);
  if (!options) {
    std::fprintf(stderr, "game_probe_host: %s\n", options.error().message.c_str());
    return 2;
  }
  if (auto script = app::script::check_script_file(*options); !script) {
    std::fprintf(stderr, "game_probe_host: %s\n", script.error().c_str());
    return 2;
  }
  // The core's own archives lie beside the real host program.
  auto app = build_host_app(*options, SK_HOST_PROGRAM_DIR);
  if (!app) return 1;
  const char* town_probe = std::getenv("SKARVENDEL_PROBE_TOWN");
  const bool town_enabled = town_probe != nullptr && std::string_view(town_probe) == "1";
  const char* info_probe = std::getenv("SKARVENDEL_PROBE_INFO");
  const bool info_enabled = info_probe != nullptr && std::string_view(info_probe) == "1";
  const char* hd_probe = std::getenv("SKARVENDEL_PROBE_HD");
  const std::string hd_prefix = hd_probe != nullptr ? hd_probe : "";
  const char* hd_ui_probe = std::getenv("SKARVENDEL_PROBE_HD_UI");
  const std::string hd_ui_prefix = hd_ui_probe != nullptr ? hd_ui_probe : "";
  const char* hd_sprites_probe = std::getenv("SKARVENDEL_PROBE_HD_SPRITES");
  const std::string hd_sprites_prefix = hd_sprites_probe != nullptr ? hd_sprites_probe : "";
  const char* hd_world_probe = std::getenv("SKARVENDEL_PROBE_HD_WORLD");
  const std::string hd_world_prefix = hd_world_probe != nullptr ? hd_world_probe : "";
  (*app)->add_systems(
      engine::Last,
      [town_enabled, info_enabled, hd_prefix, hd_ui_prefix, hd_sprites_prefix, hd_world_prefix](
          ecs::Local<Seen> seen, ecs::Local<Town> town, ecs::Local<Info> info, ecs::Local<HdDump> hd,
          ecs::Local<HdUiDump> hd_ui, ecs::Local<HdSpriteDump> hd_sprites, ecs::Local<HdWorldDump> hd_world) {
        town->enabled = town_enabled;
        info->enabled = info_enabled;
        hd->prefix = hd_prefix;
        hd_ui->prefix = hd_ui_prefix;
        hd_sprites->prefix = hd_sprites_prefix;
        hd_world->prefix = hd_world_prefix;
        probe(*seen, *town, *info, *hd, *hd_ui, *hd_sprites, *hd_world);
      });
  if (const char* shot_probe = std::getenv("SKARVENDEL_PROBE_HD_SHOT"); shot_probe != nullptr && *shot_probe != '\0')
    (*app)->add_systems(engine::Last, [shot = std::make_shared<HdShot>(HdShot{shot_probe, {}, {}})](ecs::World& world) {
      probe_hd_shot(world, *shot);
    });
  if (const char* tour_probe = std::getenv("SKARVENDEL_PROBE_HD_TOUR"); tour_probe != nullptr && *tour_probe != '\0') {
    auto tour = std::make_shared<HdTour>();
    tour->prefix = tour_probe;
    tour->levels = level_list(std::getenv("SKARVENDEL_PROBE_HD_LEVELS"));
    tour->screenshots = !options->offscreen;
    if (const char* automap = std::getenv("SKARVENDEL_PROBE_HD_AUTOMAP"); automap != nullptr && *automap != '\0')
      tour->automap_level = std::stoi(automap);
    (*app)->add_systems(engine::Last, [tour](ecs::World& world) { probe_hd_tour(world, *tour); });
  }
  const char* models_probe = std::getenv("SKARVENDEL_PROBE_MODELS");
  if (models_probe != nullptr && std::string_view(models_probe) == "1")
    (*app)->add_systems(engine::Last,
                        [done = std::make_shared<bool>(false)](ecs::World& world) { probe_hero_model(world, *done); });
  const engine::AppExit exit = (*app)->run();
  (*app)->world().remove_non_send_resource<app::EmbeddedCore>();
  app->reset();
  if (options->offscreen || options->script) remove_scratch_run_folder();
  return exit.code;
}
