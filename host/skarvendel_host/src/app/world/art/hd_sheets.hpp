#pragma once
// HD sprite sheets, loaded only while shown entities use them: `stream_hd_sheets` queues the sheets
// wanted this frame, loads at most two at a time in the background and forgets a sheet nobody has wanted
// for 900 frames. A sheet image holds half its file's resolution, its transparent pixels coloured like
// their opaque neighbours (so filtering shows no dark fringes), with up to six mip levels.
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "app/world/art/entity_art.hpp"

namespace skarvendel_host::app::art {

inline constexpr std::uint64_t kSheetForgetFrames = 900;
inline constexpr std::uint64_t kSheetLoadsAtOnce = 2;

// The key has no state and is not queued yet.
bool sheet_wanted(const std::map<SheetKey, SheetState>& states, const std::deque<SheetKey>& queue, const SheetKey& key);

// Each output pixel the alpha-weighted mean of a 2 x 2 block (edges clamped), alpha the block's mean.
std::tuple<std::vector<std::uint8_t>, std::uint32_t, std::uint32_t> downsample_half(std::span<const std::uint8_t> rgba,
                                                                                    std::uint32_t width,
                                                                                    std::uint32_t height);
engine::Image build_sheet_mips(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

// Reads and decodes a sheet file into its image; none (with a warning) when it cannot.
std::optional<engine::Image> load_hd_sheet_task(const std::string& path);
// The width and height a PNG or WebP file's header declares; none when it cannot be read or is neither a PNG
// nor a whole WebP.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_image_size(const std::string& path);
// Reads a PNG or WebP file and decodes it to 8-bit RGBA, or says why not: "cannot be read", "not an image the
// host can decode", a size beyond the pack bounds (hd_packs/pack_layout.hpp, read from the header before
// decoding), the decoder's own text, "not 8-bit RGBA". Thread safe.
std::expected<engine::Image, std::string> read_rgba8_image_file(const std::string& path);

// The system's own frame counter.
struct HdSheetStream {
  std::uint64_t sheet_frame_counter = 0;
};

// One run of the streaming: `shown` are the core ids of the entities shown this frame (roots whose
// visibility is not hidden and whose inherited visibility is on).
void stream_hd_sheets(ecs::World& world, const std::vector<std::uint32_t>& shown);

}  // namespace skarvendel_host::app::art
