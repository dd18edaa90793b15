#pragma once
// A stand-in for the core's host interface: the entry functions record their calls and answer as the
// test sets them up, so the host's start, driver and overlay can be tested without a game thread.
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/frame/core/pending_core_records.hpp"
#include "host_interface/host_api.hpp"

namespace fake_core {

/// A sound event of the core: the sound `id` played at the gain with no place (music: looped).
inline HostSoundEvent play_event(std::uint32_t id, float gain, bool music = false) {
  HostSoundEvent e{};
  e.id = id;
  e.x = e.y = std::numeric_limits<float>::quiet_NaN();
  e.gain = gain;
  e.music = music ? 1 : 0;
  return e;
}

/// A sound event of the core that stops the sound `id`.
inline HostSoundEvent stop_event(std::uint32_t id) {
  HostSoundEvent e = play_event(id, 0.0f);
  e.stop = 1;
  return e;
}

struct State {
  // HostInit
  bool init_result = true;
  std::optional<std::string> last_error;  // none: HostLastError returns null
  int init_calls = 0;
  std::uint32_t version = 0;
  std::int32_t width = -1, height = -1;
  std::vector<std::string> argv;  // copied during the call
  bool argv_null_terminated = false;
  // HostSetXrActive, in call order, each with the HostInit calls made before it.
  std::vector<std::pair<std::uint8_t, int>> xr_active;
  // HostTick
  int tick_calls = 0;
  std::vector<std::int32_t> elapsed;
  // How far past its next tick's time the core's clock stands (HostTickBacklogMs), and the drops asked.
  std::int32_t tick_backlog_ms = -1;
  int backlog_drops = 0;
  HostTickResult tick_result{1, 0, 0, 0, 0};
  int end_after_ticks = -1;  // ended is set from this tick on (counted from 1)
  // HostGameExitStatus and HostGameEndError once the game ended.
  std::int32_t exit_status = 0;
  std::string end_error;
  // HostGetFrame
  HostFrame frame{};
  std::vector<std::uint8_t> ui_pixels;
  int shutdown_calls = 0;
  // HostGetSoundPath and HostReadAsset: the core's sound paths and the files behind them.
  std::map<std::uint32_t, std::string> sound_paths;
  std::map<std::string, std::vector<std::uint8_t>> assets;
  std::vector<std::string> asset_reads;  // every path HostReadAsset was asked for
  // HostGetSurvivorsUiState: the 3,392-byte record, the sizes the core takes (a 3,384-byte copy gets
  // version 5, as the core writes it) and the sizes asked for.
  std::vector<std::uint8_t> survivors;
  bool survivors_v6 = true, survivors_v5 = true;
  std::vector<std::uint32_t> survivors_sizes;
  // HostPostSurvivorsChoice: every call's (revision, kind, index), and the answer it gets.
  std::vector<std::array<std::uint32_t, 3>> survivors_choices;
  bool survivors_accept = true;
  // CopyFrontendState
  std::vector<std::uint8_t> frontend;
  bool frontend_result = true;
  // SubmitFrontendCommand: every call's (revision, type, index), and the answer it gets.
  std::vector<std::array<std::uint32_t, 3>> frontend_commands;
  bool frontend_accept = false;
  // The input hand-over, in call order.
  std::vector<HostInputRecord> inputs;
  std::vector<LookInput> looks;
  std::vector<std::pair<float, std::int32_t>> zooms;
  std::vector<bool> view_projections;  // whether a matrix was given
  std::uint32_t render_mode = 0;
  std::vector<std::uint32_t> render_mode_sets;  // HostSetRenderMode, in call order; a mode up to 2 applies
  // HD 2D frame and sprite atlas frame
  const HostHdFrame* hd_frame = nullptr;
  const HostSpriteAtlasFrame* atlas_frame = nullptr;
  std::vector<HostHdSpriteFrame> hd_sprite_frames;
  // Texts
  std::string info_text;
  bool info_fills_buffer = false;  // writes the whole buffer without a NUL
  std::int32_t info_flags = 0;
  std::optional<std::string> message, hero_name, hd_dir;
  std::string graphics_report;  // the last text handed to HostSetGraphicsReport
  bool hd_graphics = true;      // an HD pack loaded with its "HD Graphics" option on
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> held_items;  // (entity, hand)
  // HostGetItemIcon: the size it states and the counts of its two answers.
  struct Icon {
    std::uint32_t width = 0, height = 0;
    std::uint32_t size_answer = 0, fill_answer = 0;
  };
  std::map<std::int32_t, Icon> icons;
  // Entity records the test points the frame record at.
  std::vector<HostEntity> entities_for_frame;
  // HostGetPlacements
  PlacementSnapshot placements{};
  int placement_calls = 0;
  // HostGetClassModels
  std::vector<HostClassModel> class_models;
  // HostGetCameraOptions
  ::CameraOptions camera_options{90.0f, 5.0f, 2.8f, 0, 0};
  // HostGetAudioLevels
  AudioLevels audio_levels{1.0f, 1.0f, 1.0f, 1, 1, {0, 0}, 1};
  // What the host sent: stair profiles (kind, run, height), door-model masks and art override modes.
  std::vector<std::array<std::uint32_t, 3>> stair_profiles;
  std::vector<std::uint8_t> mesh_options, art_override_modes;
  std::vector<bool> hd_hero_sprites;  // HostSetHdHeroSprites, in call order
  // Status records and queries.
  HeroStatus hero{};
  std::optional<HostGameStatus> game_status;  // none: HostGetGameStatus refuses
  HostUiStatus ui{};
  HostScreenRects screen_rects{};
  std::vector<ScreenRect> rects;                          // screen_rects.rects points here when set
  std::map<std::int32_t, std::uint32_t> nearest_objects;  // HostFindNearestObject answers, 0 otherwise
  std::vector<std::int32_t> nearest_queries;
  std::vector<std::uint8_t> interaction;  // the 161,456-byte snapshot; empty: FillInteractionSnapshot refuses
  std::uint32_t kills = 0;                // HostGetKillCount
  std::map<std::int32_t, std::string> hero_item_names;                    // HostGetHeroItemName by inventory location
  std::map<std::uint32_t, std::string> monster_names;                     // HostGetMonsterName by entity id
  std::map<std::int32_t, std::string> player_messages;                    // HostGetPlayerMessage by index
  std::vector<std::array<std::int32_t, 4>> triggers;                      // HostGetLevelTrigger: kind, x, y, level
  std::map<std::int32_t, std::array<std::int32_t, 2>> store_line_points;  // HostGetStoreLinePoint
  std::vector<HostHireling> hirelings;                                    // HostGetHireling
  std::optional<SurvivorsHuntStatus> survivors_hunt;                      // HostGetSurvivorsHunt; none: false
  // What the host asked of the interaction commands: each HostSetNativePanels bit word, and each
  // ApplyInteractionCommand as (revision, type, index), answered with `accept_interaction`.
  std::vector<std::uint32_t> native_panels;
  std::vector<std::uint8_t> classic_hud;  // HostSetClassicHudVisible, in call order
  std::vector<std::array<std::int64_t, 3>> interaction_commands;
  std::vector<std::array<float, 2>> interaction_points;  // each command's x, y
  std::vector<std::int32_t> interaction_modifiers;
  bool accept_interaction = true;
  // The pause menu's calls. Requests are recorded and answered with `accept_requests`; the values the
  // queries report change only when a test sets them (as the core's would at its next poll).
  std::vector<bool> host_menu;               // HostSetHostMenu
  std::vector<std::uint32_t> menu_requests;  // HostRequestMenuAction kinds
  bool accept_requests = true;
  std::optional<std::pair<std::int32_t, std::int32_t>> ui_scale;  // (option, fitted); none: the query fails
  std::optional<std::pair<std::uint8_t, std::int32_t>> outlines;  // (on, width)
  // HostGetActionTiming: what it fills, and how often it was called.
  ActionTiming action_timing{};
  int action_timing_calls = 0;
  std::optional<std::uint8_t> show_fps;
  std::vector<std::int32_t> ui_scale_requests;
  std::vector<std::pair<std::uint8_t, std::int32_t>> outline_requests;
  std::vector<std::uint8_t> fps_requests;
  std::vector<std::pair<std::uint32_t, std::int32_t>> volume_requests;    // (channel, percent)
  std::vector<std::pair<std::uint32_t, std::uint8_t>> gameplay_requests;  // (slot, value)
  int toggle_run_calls = 0;
  std::vector<KeyBindingEntry> bindings;
  std::vector<std::array<std::uint32_t, 3>> rebinds;  // (index, button, modifier)
  bool accept_rebinds = true;
  std::vector<CameraOptions> camera_sets;
  std::vector<std::uint32_t> camera_modes;
};

// A binding entry as the core fills it.
KeyBindingEntry binding(const char* name, std::uint32_t button, std::uint32_t modifier = 0, bool available = true);

State& state();
// Resets the state; the frame record gets version 7 and an interface layer of w x h filled by `fill`.
void reset(std::uint32_t ui_width = 8, std::uint32_t ui_height = 4);
// Sets the layer's pixel (x, y) and marks `dirty` as the changed rectangle of the next frame.
void set_ui_dirty(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h);
// An icon whose answers are both width x height x 4.
void add_icon(std::int32_t key, std::uint32_t width, std::uint32_t height);
// Points the frame record at a level mesh of 40-byte vertex records and its RGBA atlas, under a new
// revision; the lists stay the caller's and must outlive the frames that show them.
template <class Vertex>
void show_level(std::uint32_t revision, const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices,
                const std::vector<std::uint8_t>& atlas, std::uint32_t atlas_width, std::uint32_t atlas_height) {
  static_assert(sizeof(Vertex) == 40);
  HostFrame& f = state().frame;
  f.levelRevision = revision;
  f.meshVertices = vertices.data();
  f.meshVertexCount = vertices.size();
  f.meshIndices = indices.data();
  f.meshIndexCount = indices.size();
  f.atlasPixels = atlas.data();
  f.atlasWidth = atlas_width;
  f.atlasHeight = atlas_height;
}

}  // namespace fake_core
