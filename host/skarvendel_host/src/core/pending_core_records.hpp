#pragma once
// The host interface's records and entry functions that the host reads but hostinterface/host_api.hpp
// does not declare yet. When host_api.hpp gains them, this header is replaced by its declarations and
// the host's stand-ins of the missing entries (pending_core_entries.cpp) go away with it.
//
// Layouts are the core's: little-endian, natural alignment; the static_asserts below pin every offset
// the host reads.
#include <cstddef>
#include <cstdint>

#include "hostinterface/host_api.hpp"

extern "C" {

/// One image of the HD 2D frame's table.
struct HostHdImageRecord {
  int32_t id;
  int32_t revision;
  uint8_t kind;     ///< 0 sprite clip sheet, 1 tile page, 2 interface sheet
  uint8_t indexed;  ///< 1 when the pixels are palette indices
  uint16_t reserved0;
  int32_t width;
  int32_t height;
  int32_t reserved1;
  const char* filePath;
  const char* packPath;
};

/// One draw of the HD 2D frame.
struct HostHdLayerRecord {
  int32_t imageId;
  uint8_t kind;  ///< 0 tile, 1 sprite, 2 interface, 3 fill
  uint8_t flags;
  int16_t reserved;
  int32_t index;
  int32_t translation;
  float source[4];
  float destination[4];
  int32_t clip[4];
  float light;
  float opacity;
  float tint[4];
  uint32_t colour;
  float extra;
};

/// A per-pixel map of the HD 2D frame: 16-bit values, width x height, and its area.
struct HostHdMap {
  const uint16_t* pixels;
  uint32_t width;
  uint32_t height;
  int32_t area[4];  ///< x, y, width, height
};

/// The HD 2D frame record of `HostGetHdFrame`, valid until the next tick.
struct HostHdFrame {
  uint32_t serial;
  uint32_t imageGeneration;
  const HostHdImageRecord* images;
  uint32_t imageCount;
  const HostHdLayerRecord* layers;
  uint32_t layerCount;
  HostHdMap tileMap;
  HostHdMap spriteMap;
  HostHdMap interfaceMap;
  const uint8_t* palette;       ///< 256 RGBA entries, or null
  const uint8_t* translations;  ///< translationCount x 256 bytes, or null
  uint32_t translationCount;
  float spriteScale;
};

const HostHdFrame* HostGetHdFrame();
/// The entity id of the nearest object of the type (-1: any closed door) that the local hero can walk to;
/// 0 when there is none or no game runs.
uint32_t HostFindNearestObject(int32_t objectType);

}  // extern "C"

static_assert(sizeof(HostHdImageRecord) == 40 && offsetof(HostHdImageRecord, filePath) == 24);
static_assert(sizeof(HostHdLayerRecord) == 96 && offsetof(HostHdLayerRecord, light) == 64);
static_assert(sizeof(HostHdFrame) == 160);
static_assert(offsetof(HostHdFrame, images) == 8 && offsetof(HostHdFrame, layers) == 24);
static_assert(offsetof(HostHdFrame, tileMap) == 40 && offsetof(HostHdFrame, spriteMap) == 72);
static_assert(offsetof(HostHdFrame, interfaceMap) == 104 && offsetof(HostHdFrame, palette) == 136);
static_assert(offsetof(HostHdFrame, translationCount) == 152 && offsetof(HostHdFrame, spriteScale) == 156);
