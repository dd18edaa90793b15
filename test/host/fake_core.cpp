/*
 * Answers the core's C entry points from one shared State, so that a test decides what the host
 * reads and can look up what the host sent. A test calls reset(), changes fields of state() and
 * then runs host code: getters answer from those fields, while setters and requests are mostly
 * just appended to lists there. Many returned pointers lead straight into State and hold only
 * until the field behind them is changed or reset. Nothing here takes a lock, so calls must not
 * overlap across threads.
 */
#include "fake_core.hpp"

#include <algorithm>
#include <cstring>

namespace fake_core {

// Built on first use, so it is ready even for a caller that runs during static initialisation. The
// object keeps its address for the whole process; reset() replaces its contents, not the object.
State& state() {
  static State s;
  return s;
}

// Starts a test from a known state: recorded calls, answers and icons of an earlier test are gone.
// It then sets up a UI image of four bytes per pixel, all of it marked dirty, and the two raw
// state blocks. Fields a test wants to differ must be set after this call.
void reset(std::uint32_t ui_width, std::uint32_t ui_height) {
  State& s = state();
  s = State{};
  // Widening the first factor makes the whole product a size_t, so large sizes do not wrap at 32
  // bits.
  s.ui_pixels.resize(std::size_t{ui_width} * ui_height * 4);
  // A pattern that differs from byte to byte, so shifted or swapped pixels show up. It starts 1,
  // 14, 27 and wraps at 256: byte 19 is 248, byte 20 is 261 - 256 = 5. The sequence repeats after
  // 256 bytes.
  for (std::size_t i = 0; i < s.ui_pixels.size(); ++i) s.ui_pixels[i] = static_cast<std::uint8_t>(i * 13 + 1);
  s.frame.version = 7;
  s.frame.uiSerial = 1;
  s.frame.uiWidth = ui_width;
  s.frame.uiHeight = ui_height;
  // Taken after the resize, which may move the storage. A test that resizes ui_pixels again has to
  // set this pointer anew.
  s.frame.uiPixels = s.ui_pixels.data();
  s.frame.uiDirtyWidth = ui_width;
  s.frame.uiDirtyHeight = ui_height;
  s.survivors.assign(SurvivorsUiStateSize, 0);
  // The first byte is the layout's version: 6 here, and HostGetSurvivorsUiState writes 5 over it
  // in the copy for the older size.
  s.survivors[0] = 6;
  s.frontend.assign(sizeof(FrontendState), 0);
  // CopyFrontendState succeeds only while this first byte is 1, so a test can change it to have
  // the state refused.
  s.frontend[0] = 1;
}

// Both answers start as the true byte count, so a 2 by 3 icon answers 24 to the size query and to
// the fill. They are stored apart so that a test can change one and make the two calls disagree.
// An icon already under the key is replaced.
void add_icon(std::int32_t key, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t n = width * height * 4;
  state().icons[key] = {width, height, n, n};
}

// Leaves the pixels alone and only moves the dirty rectangle. The serial goes up with it, which
// lets a reader that compares serials notice the change; setting the rectangle by hand would not
// do that.
void set_ui_dirty(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  State& s = state();
  s.frame.uiDirtyX = x;
  s.frame.uiDirtyY = y;
  s.frame.uiDirtyWidth = w;
  s.frame.uiDirtyHeight = h;
  ++s.frame.uiSerial;
}

KeyBindingEntry binding(const char* name, std::uint32_t button, std::uint32_t modifier, bool available) {
  KeyBindingEntry e{};
  // Copies at most one byte less than the field holds. The entry was zeroed above, so the last
  // byte stays zero and a name that is too long is cut but still terminated.
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.button = button;
  e.modifier = modifier;
  e.available = available ? 1 : 0;
  return e;
}

}  // namespace fake_core

extern "C" {

// Records the arguments before answering, so a test that makes the call fail through init_result
// can still see what was passed. The strings are copied and need not outlive the call.
bool HostInit(const HostInitConfig* config) {
  auto& s = fake_core::state();
  ++s.init_calls;
  s.version = config->contractVersion;
  s.width = config->width;
  s.height = config->height;
  // A second call replaces the arguments of the first instead of adding to them.
  s.argv.clear();
  for (int i = 0; i < config->argc; ++i) s.argv.emplace_back(config->argv[i]);
  // Reads one element past the last argument, as main's argv allows, so the caller's array must
  // have argc + 1 elements.
  s.argv_null_terminated = config->argv[config->argc] == nullptr;
  return s.init_result;
}

std::int32_t HostGameExitStatus() { return fake_core::state().exit_status; }
const char* HostGameEndError() { return fake_core::state().end_error.c_str(); }

// Null means that no error is set, which is different from an error with empty text.
const char* HostLastError() {
  auto& s = fake_core::state();
  return s.last_error ? s.last_error->c_str() : nullptr;
}

// Hands back the prepared result both through `out`, which may be null, and as the return value.
// The elapsed times are kept in call order.
HostTickResult HostTick(int32_t elapsedMs, HostTickResult* out) {
  auto& s = fake_core::state();
  ++s.tick_calls;
  s.elapsed.push_back(elapsedMs);
  // Works on a copy, so the ended flag set below does not stick to the result the test prepared.
  HostTickResult r = s.tick_result;
  // A negative count turns this off. With 3, the third call and those after it report the end;
  // with 0 the first call already does.
  if (s.end_after_ticks >= 0 && s.tick_calls >= s.end_after_ticks) r.ended = 1;
  // The frame's tick follows the number of calls, so the host sees it advance by one per call,
  // whatever time was passed.
  s.frame.tick = static_cast<uint32_t>(s.tick_calls);
  if (out) *out = r;
  return r;
}

void HostShutdown() { ++fake_core::state().shutdown_calls; }

const HostFrame* HostGetFrame() { return &fake_core::state().frame; }

const char* HostGetSoundPath(uint32_t id) {
  auto& paths = fake_core::state().sound_paths;
  auto it = paths.find(id);
  return it == paths.end() ? nullptr : it->second.c_str();
}

// Returns the full size however little was copied, so a caller can ask with a null buffer first
// and then read. An asset of 10 bytes read with capacity 4 copies 4 bytes and returns 10. A
// missing asset gives 0, the same as an empty one.
int32_t HostReadAsset(const char* path, void* buffer, uint32_t capacity) {
  auto& s = fake_core::state();
  // Noted before the lookup, so paths that were not found are listed too.
  s.asset_reads.emplace_back(path);
  auto it = s.assets.find(path);
  if (it == s.assets.end()) return 0;
  if (buffer && capacity) std::memcpy(buffer, it->second.data(), std::min<std::size_t>(capacity, it->second.size()));
  return static_cast<int32_t>(it->second.size());
}
void HostSetAdapterName(const char*) {}

// The size passed in selects the layout, and a test switches the two layouts on or off separately.
// That lets it play a core that knows only one of them.
bool HostGetSurvivorsUiState(void* destination, uint32_t size) {
  auto& s = fake_core::state();
  // Refused sizes are recorded as well, so the order in which the host tries the layouts can be
  // checked.
  s.survivors_sizes.push_back(size);
  const bool taken =
      (size == SurvivorsUiStateSize && s.survivors_v6) || (size == SurvivorsUiStateV5Size && s.survivors_v5);
  if (destination == nullptr || !taken) return false;
  // Needs `survivors` to hold at least `size` bytes; reset() gives it SurvivorsUiStateSize.
  std::memcpy(destination, s.survivors.data(), size);
  // Changes the caller's copy only, so a later request for the other layout still finds the stored
  // version byte.
  if (size == SurvivorsUiStateV5Size) static_cast<std::uint8_t*>(destination)[0] = 5;
  return true;
}

// The choice is recorded even when the answer is a refusal. The token is stored unsigned, so -1
// appears in the list as 4294967295.
bool HostPostSurvivorsChoice(int32_t offerToken, uint32_t kind, uint32_t offerIndex) {
  auto& s = fake_core::state();
  s.survivors_choices.push_back({static_cast<std::uint32_t>(offerToken), kind, offerIndex});
  return s.survivors_accept;
}

bool CopyFrontendState(FrontendState* destination, uint32_t size) {
  auto& s = fake_core::state();
  if (destination == nullptr || size != sizeof(FrontendState) || !s.frontend_result) return false;
  std::memcpy(destination, s.frontend.data(), size);
  // The block has been copied by now, so with another first byte the caller gets false together
  // with a filled destination.
  return s.frontend[0] == 1;
}

bool SubmitFrontendCommand(uint32_t revision, uint32_t type, uint32_t index) {
  auto& s = fake_core::state();
  s.frontend_commands.push_back({revision, type, index});
  return s.frontend_accept;
}

// Stores a copy, so the caller may reuse its record for the next input. The pointer is not tested
// and must not be null.
void HostSubmitInputChecked(const HostInputRecord* record) { fake_core::state().inputs.push_back(*record); }
void HostSubmitLook(const LookInput* look) { fake_core::state().looks.push_back(*look); }
void HostSetCameraZoom(float distance, int32_t mode) { fake_core::state().zooms.emplace_back(distance, mode); }
// Keeps only whether a matrix was given, not its numbers. Null is a valid argument here.
void HostSetViewProjection(const float* matrix) { fake_core::state().view_projections.push_back(matrix != nullptr); }

uint32_t HostGetRenderMode(uint32_t* mode) {
  const std::uint32_t m = fake_core::state().render_mode;
  if (mode) *mode = m;
  return m;
}

void HostSetRenderMode(const uint32_t* mode) {
  if (!mode) return;
  fake_core::state().render_mode_sets.push_back(*mode);
  // Modes above 2 are listed as requested but not taken: after a request for 3, HostGetRenderMode
  // still answers the previous mode.
  if (*mode <= 2) fake_core::state().render_mode = *mode;
}

const HostHdFrame* HostGetHdFrame() { return fake_core::state().hd_frame; }
const HostSpriteAtlasFrame* HostGetSpriteAtlasFrame() { return fake_core::state().atlas_frame; }
// The count is written even when there are no frames; the pointer is then null instead of the
// address of an empty list.
const HostHdSpriteFrame* HostGetHdSpriteFrames(uint32_t* count) {
  auto& frames = fake_core::state().hd_sprite_frames;
  if (count) *count = static_cast<uint32_t>(frames.size());
  return frames.empty() ? nullptr : frames.data();
}

// No panels are open and the chat history is empty in the fake game.
bool HostGetPanelStatus(HostPanelStatus*, uint32_t) { return false; }
bool HostGetChatHistoryRow(int32_t, char*, uint32_t) { return false; }

int32_t HostGetInfoString(char* buffer, uint32_t capacity) {
  auto& s = fake_core::state();
  // Without a buffer only the flags are answered, so capacity is at least 1 from here on and
  // capacity - 1 below cannot wrap.
  if (buffer == nullptr || capacity == 0) return s.info_flags;
  // Fills the buffer to its last byte and writes no terminator, which tests whether the caller
  // bounds the text itself. With the text "ab" and capacity 5 the buffer holds "ababa".
  if (s.info_fills_buffer) {
    for (std::uint32_t i = 0; i < capacity; ++i)
      buffer[i] = s.info_text.empty() ? 'x' : s.info_text[i % s.info_text.size()];
    return s.info_flags;
  }
  // Leaves room for the terminator: "hello" with capacity 4 arrives as "hel".
  const std::size_t n = std::min<std::size_t>(s.info_text.size(), capacity - 1);
  std::memcpy(buffer, s.info_text.data(), n);
  buffer[n] = '\0';
  return s.info_flags;
}

namespace {
// The pointer leads into the optional's own string and is good until a test changes or resets it.
const char* text_or(const std::optional<std::string>& text, const char* none) { return text ? text->c_str() : none; }
// The name a test set for `key`, copied as the core's name entries copy theirs; false (and an empty buffer)
// when none is set.
extern "C++" template <typename Key>
bool copy_name(const std::map<Key, std::string>& names, Key key, char* buffer, uint32_t capacity) {
  if (!buffer || !capacity) return false;
  // Emptied before the lookup, so a caller that ignores the result reads an empty string and not
  // what the buffer held before.
  buffer[0] = '\0';
  const auto found = names.find(key);
  if (found == names.end()) return false;
  const std::size_t n = std::min<std::size_t>(found->second.size(), capacity - 1);
  std::memcpy(buffer, found->second.data(), n);
  buffer[n] = '\0';
  return true;
}
}  // namespace

const char* HostTakeMessage() {
  // The message is removed from the state below, so its text needs a place that outlives the call.
  // The pointer is good until the next call, which overwrites this string and gives "" when no new
  // message was set.
  static std::string taken;
  auto& s = fake_core::state();
  taken = s.message.value_or("");
  s.message.reset();
  return taken.c_str();
}
const char* HostGetHeroName() { return text_or(fake_core::state().hero_name, ""); }
const char* HostGetHdPackDir() { return text_or(fake_core::state().hd_dir, ""); }
bool HostHdGraphicsEnabled() { return fake_core::state().hd_graphics; }
// The text is taken by length and needs no terminator. A null text empties the report, and a new
// report replaces the old one.
void HostSetGraphicsReport(const char* text, uint32_t length) {
  fake_core::state().graphics_report = text == nullptr ? std::string() : std::string(text, length);
}
// The fake's report: the JSON form of the lines it was handed, as one string field.
const char* HostGetGraphicsReportJson() {
  // Keeps the returned text alive until the next call builds a new one.
  static std::string json;
  // The value is the number of newline characters: "a\nb\n" gives {"lines":2}, while "a\nb" gives
  // {"lines":1}.
  json = "{\"lines\":" +
         std::to_string(
             std::count(fake_core::state().graphics_report.begin(), fake_core::state().graphics_report.end(), '\n')) +
         "}";
  return json.c_str();
}

const char* HostGetEquippedItemName(uint32_t entity, uint32_t hand) {
  auto& items = fake_core::state().held_items;
  auto it = items.find({entity, hand});
  return it == items.end() ? nullptr : it->second.c_str();
}

const PlacementSnapshot* HostGetPlacements() {
  // Counted so that a test can check how often the host asks for the placements.
  ++fake_core::state().placement_calls;
  return &fake_core::state().placements;
}
const HostClassModel* HostGetClassModels(uint32_t* count) {
  const auto& models = fake_core::state().class_models;
  if (count) *count = static_cast<uint32_t>(models.size());
  return models.empty() ? nullptr : models.data();
}
void HostGetCameraOptions(CameraOptions* options) {
  if (options) *options = fake_core::state().camera_options;
}
const AudioLevels* HostGetAudioLevels() { return &fake_core::state().audio_levels; }
void HostSetStairProfile(uint32_t kind, uint32_t run, uint32_t height) {
  fake_core::state().stair_profiles.push_back({kind, run, height});
}
void HostSetLevelMeshOption(uint8_t mask) { fake_core::state().mesh_options.push_back(mask); }
void HostSetArtOverrideMode(uint8_t mode) { fake_core::state().art_override_modes.push_back(mode); }
// Stores the number of HostInit calls so far next to the flag. A 0 there shows that the flag was
// set before the core was started.
void HostSetXrActive(uint8_t active) {
  fake_core::state().xr_active.emplace_back(active, fake_core::state().init_calls);
}
void HostSetHdHeroSprites(bool on) { fake_core::state().hd_hero_sprites.push_back(on); }

// Meant to be called twice: with null pixels for the size, then with a buffer to fill. An unknown
// key answers 0 and leaves width and height untouched; for a known key both pointers are written
// without a test and must not be null.
uint32_t HostGetItemIcon(int32_t key, uint8_t* pixels, uint32_t capacity, uint32_t* width, uint32_t* height) {
  auto& icons = fake_core::state().icons;
  auto it = icons.find(key);
  if (it == icons.end()) return 0;
  const auto& icon = it->second;
  *width = icon.width;
  *height = icon.height;
  // A buffer that is too small is treated like a size query: the needed size comes back and no
  // pixel is written.
  if (pixels == nullptr || capacity < icon.size_answer) return icon.size_answer;
  // Fills the whole capacity, not just the icon's own bytes. The key shifts the pattern, so icons
  // can be told apart: key 5 starts 5, 8, 11.
  for (std::uint32_t i = 0; i < capacity; ++i)
    pixels[i] = static_cast<std::uint8_t>(i * 3 + static_cast<std::uint32_t>(key));
  return icon.fill_answer;
}

void HostGetHeroStatus(HeroStatus* status) {
  if (status) *status = fake_core::state().hero;
}
// The kills, item names, store line points and triggers a test set.
uint32_t HostGetKillCount() { return fake_core::state().kills; }
// The test cores keep no game state to save.
uint32_t HostSaveState(uint8_t*, uint32_t) { return 0; }
bool HostLoadState(const uint8_t*, uint32_t) { return false; }
bool HostHashState(const uint8_t*, uint32_t, uint8_t*) { return false; }
bool HostGetHeroItemName(int32_t location, char* buffer, uint32_t capacity) {
  return copy_name(fake_core::state().hero_item_names, location, buffer, capacity);
}
bool HostGetMonsterName(uint32_t entity_id, char* buffer, uint32_t capacity) {
  return copy_name(fake_core::state().monster_names, entity_id, buffer, capacity);
}
bool HostGetPlayerMessage(int32_t index, char* buffer, uint32_t capacity) {
  return copy_name(fake_core::state().player_messages, index, buffer, capacity);
}
// The outputs are written only on success, so a caller's values survive an unknown line.
bool HostGetStoreLinePoint(int32_t line, int32_t* x, int32_t* y) {
  const auto& points = fake_core::state().store_line_points;
  const auto found = points.find(line);
  if (!x || !y || found == points.end()) return false;
  *x = found->second[0];
  *y = found->second[1];
  return true;
}
bool HostGetLevelTrigger(int32_t index, int32_t* kind, int32_t* x, int32_t* y, int32_t* level) {
  const auto& triggers = fake_core::state().triggers;
  // The sign is tested before the cast to an unsigned type, and the outputs stay untouched when
  // the index is outside the list.
  if (!kind || !x || !y || !level || index < 0 || static_cast<std::size_t>(index) >= triggers.size()) return false;
  const auto& t = triggers[static_cast<std::size_t>(index)];
  *kind = t[0];
  *x = t[1];
  *y = t[2];
  *level = t[3];
  return true;
}
bool HostGetHireling(int32_t index, HostHireling* record) {
  const auto& hirelings = fake_core::state().hirelings;
  if (!record || index < 0 || static_cast<std::size_t>(index) >= hirelings.size()) return false;
  *record = hirelings[static_cast<std::size_t>(index)];
  return true;
}
bool HostGetSurvivorsHunt(SurvivorsHuntStatus* status, uint32_t size) {
  const auto& hunt = fake_core::state().survivors_hunt;
  // The size must match the struct exactly, which catches a caller built with another layout. With
  // no hunt set the record is left as it was.
  if (!status || size != sizeof(SurvivorsHuntStatus) || !hunt) return false;
  *status = *hunt;
  return true;
}
bool HostGetGameStatus(HostGameStatus* status, uint32_t size) {
  auto& s = fake_core::state();
  if (!status || size != sizeof(HostGameStatus)) return false;
  *status = s.game_status.value_or(HostGameStatus{1, 0, 0, 0});
  return s.game_status.has_value();
}
const HostUiStatus* HostGetUiStatus() { return &fake_core::state().ui; }
const HostScreenRects* HostGetScreenRects() {
  auto& s = fake_core::state();
  // Set anew on each call, because a test may have added rectangles since and so moved the list's
  // storage.
  s.screen_rects.rects = s.rects.empty() ? nullptr : s.rects.data();
  s.screen_rects.rectCount = s.rects.size();
  return &s.screen_rects;
}
uint32_t HostFindNearestObject(int32_t type) {
  auto& s = fake_core::state();
  // Types without an object are recorded too; they answer 0.
  s.nearest_queries.push_back(type);
  auto it = s.nearest_objects.find(type);
  return it == s.nearest_objects.end() ? 0 : it->second;
}
bool FillInteractionSnapshot(void* snapshot, uint32_t size) {
  auto& s = fake_core::state();
  // The stored bytes must have exactly the size of the struct, so while a test has set none, the
  // answer is false.
  if (!snapshot || size != sizeof(InteractionSnapshot) || s.interaction.size() != size) return false;
  std::memcpy(snapshot, s.interaction.data(), size);
  return true;
}

// Writes to three lists in step: the same index in each describes one command. Refused commands
// are recorded as well.
bool ApplyInteractionCommand(uint32_t revision, uint32_t type, int32_t index, float x, float y, int32_t modifiers) {
  auto& s = fake_core::state();
  s.interaction_commands.push_back({revision, type, index});
  s.interaction_points.push_back({x, y});
  s.interaction_modifiers.push_back(modifiers);
  return s.accept_interaction;
}
void HostSetNativePanels(uint32_t bits) { fake_core::state().native_panels.push_back(bits); }
void HostSetClassicHudVisible(uint8_t visible) { fake_core::state().classic_hud.push_back(visible); }

void HostSetHostMenu(bool host_draws) { fake_core::state().host_menu.push_back(host_draws); }
// accept_requests is shared with the setters for UI scale, outlines, frame rate display, volume
// and gameplay options, so a test refuses or accepts them together.
bool HostRequestMenuAction(uint32_t kind) {
  auto& s = fake_core::state();
  s.menu_requests.push_back(kind);
  return s.accept_requests;
}
bool HostGetUiScale(int32_t* option, int32_t* fitted) {
  const auto& v = fake_core::state().ui_scale;
  if (!v || !option || !fitted) return false;
  *option = v->first;
  *fitted = v->second;
  return true;
}
// Only notes the request. HostGetUiScale goes on giving the prepared pair, as a pending value is
// not applied here; the outline and frame rate setters below work the same way.
bool HostSetPendingUiScale(int32_t value) {
  auto& s = fake_core::state();
  s.ui_scale_requests.push_back(value);
  return s.accept_requests;
}
void HostGetActionTiming(ActionTiming* timing) {
  auto& s = fake_core::state();
  // Counts calls with a null pointer too.
  ++s.action_timing_calls;
  if (timing) *timing = s.action_timing;
}
bool HostGetHoverOutlines(uint8_t* on, int32_t* width) {
  const auto& v = fake_core::state().outlines;
  if (!v || !on || !width) return false;
  *on = v->first;
  *width = v->second;
  return true;
}
bool HostSetPendingHoverOutlines(uint8_t on, int32_t width) {
  auto& s = fake_core::state();
  s.outline_requests.emplace_back(on, width);
  return s.accept_requests;
}
bool HostGetShowFps(uint8_t* value) {
  const auto& v = fake_core::state().show_fps;
  if (!v || !value) return false;
  *value = *v;
  return true;
}
bool HostSetPendingShowFps(uint8_t value) {
  auto& s = fake_core::state();
  s.fps_requests.push_back(value);
  return s.accept_requests;
}
bool HostSetVolumePercent(uint32_t channel, int32_t percent) {
  auto& s = fake_core::state();
  s.volume_requests.emplace_back(channel, percent);
  return s.accept_requests;
}
bool HostSetPendingGameplayOption(uint32_t slot, uint8_t value) {
  auto& s = fake_core::state();
  s.gameplay_requests.emplace_back(slot, value);
  return s.accept_requests;
}
// A fixed tick length, which a test cannot change through the state.
int32_t HostTickMs() { return 50; }
int32_t HostTickBacklogMs() { return fake_core::state().tick_backlog_ms; }
// Really clears the backlog, so HostTickBacklogMs answers 0 afterwards until a test sets it again.
void HostDropTickBacklog() {
  auto& s = fake_core::state();
  ++s.backlog_drops;
  s.tick_backlog_ms = 0;
}
bool HostToggleRun() {
  ++fake_core::state().toggle_run_calls;
  return true;
}
uint32_t HostKeyBindingCount() { return static_cast<uint32_t>(fake_core::state().bindings.size()); }
bool HostGetKeyBinding(uint32_t index, KeyBindingEntry* entry, uint32_t size) {
  const auto& b = fake_core::state().bindings;
  if (!entry || size != sizeof(KeyBindingEntry) || index >= b.size()) return false;
  *entry = b[index];
  return true;
}
// The bindings themselves stay as they are, so HostGetKeyBinding returns the old keys even after
// an accepted request. The answer has its own switch, separate from accept_requests.
bool HostRebindKey(uint32_t index, uint32_t button, uint32_t modifier) {
  auto& s = fake_core::state();
  s.rebinds.push_back({index, button, modifier});
  return s.accept_rebinds;
}
// Takes effect, unlike most setters here: HostGetCameraOptions returns these options from now on.
// The list next to it keeps the history, and a null pointer changes neither.
void HostSetCameraOptions(const CameraOptions* options) {
  if (!options) return;
  auto& s = fake_core::state();
  s.camera_options = *options;
  s.camera_sets.push_back(*options);
}
void HostSetCameraMode(uint32_t mode) { fake_core::state().camera_modes.push_back(mode); }

}  // extern "C"
