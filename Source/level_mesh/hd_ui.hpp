#pragma once
// The HD interface: while the core runs embedded with an HD pack that holds "hd/ui.txt", the classic
// interface keeps drawing its 8-bit art and this module watches it through `HostRenderHooks`. It keeps
// the sprite identity table (which asset key and frame the bytes at an address came from), follows every
// interface sprite through the offscreen surfaces it is drawn onto, copied, halved or cut from, and keeps
// the layers of the presented surface in an `hd_ui::LayerTracker`, filtered at the end of every frame.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/surface.hpp"
#include "hd_packs/sheet_description.hpp"
#include "hd_packs/ui_layers.hpp"

namespace morvellian {

/// Hides the "HD Graphics" setting, then (once, when the pack holds ui.txt) installs the hooks and loads
/// the index.
void InitHdUi();
/// Reads and parses "hd/ui.txt"; nothing once it was loaded or failed.
void LoadHdUi();
/// The hooks are installed and "HD Graphics" is on.
[[nodiscard]] bool IsHdUiActive();
/// Drops every layer of the tracker (the classic frame was wiped or its target changed).
void RefreshHdUi();
/// The end-of-frame step over the presented frame (the scaled interface surface when it is in use).
void HdUiFinishFrame(const uint8_t *pixels, int pitch, int width, int height);
/// Removes the tracker layers that meet the rectangle (the world view was redrawn there).
void ClearHdUiRect(int32_t x, int32_t y, int32_t width, int32_t height);
/// Drops the layers held for the offscreen surface at the address `key`; nothing when it holds none.
void EraseHdUiCacheEntry(uint64_t key);

[[nodiscard]] const SheetDescription &GetHdUiDescription();
[[nodiscard]] const hd_ui::LayerTracker &GetHdUiTracker();
[[nodiscard]] const std::vector<std::array<uint8_t, 256>> &GetHdUiTranslationTables();

/// Dense ids of asset keys in first-seen order, never reused.
int32_t InternAssetKey(std::string_view key);
[[nodiscard]] int32_t AssetKeyCount();
[[nodiscard]] std::string AssetKeyById(int32_t id);

/// The index's frame list of the asset, null when none (or not loaded).
[[nodiscard]] const std::vector<SheetFrame> *HdUiFramesForAsset(int32_t assetId);
/// The sheet frame that replaces the frame, null when there is none.
[[nodiscard]] const SheetFrame *HdUiFrameFor(int32_t assetId, int32_t frame);

/// A sheet may be shown: a colour sheet always; an indexed sheet only when it is stored lossless (read
/// once per pack selection; a lossy or missing one is reported once).
[[nodiscard]] bool IsHdTextSheetUsable(int32_t sheet);
/// Forgets the indexed-sheet answers (a pack was selected).
void ClearHdTextSheetChecks();
/// A PNG, or a WebP whose image chunk is lossless.
[[nodiscard]] bool IsLosslessImage(std::string_view bytes);

/// Stores a layer on the surface (the tracker for the presented surface): the one entry of every layer.
void AddSurfaceLayer(SDL_Surface *surface, hd_ui::Layer layer, bool carried);
/// Copies of the surface's layers that meet the rectangle (buffer pixels), cut to it and moved by the
/// offset.
[[nodiscard]] std::vector<hd_ui::Layer> LayersInRect(SDL_Surface *surface, const Rectangle &rect, int32_t dx, int32_t dy);

} // namespace morvellian
