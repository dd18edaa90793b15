// Stand-ins of the host interface entries that pending_core_records.hpp declares and the core does not
// provide yet. Each gives the core's answer for "no game runs": nothing copied, no text, no record. The
// host program links them; each goes away when the core defines its entry.
#include "core/pending_core_records.hpp"

extern "C" {

bool HostGetSurvivorsUiState(void*, uint32_t) { return false; }
bool CopyFrontendState(void*, uint32_t) { return false; }
bool SubmitFrontendCommand(uint32_t, uint32_t, uint32_t) { return false; }
void HostSubmitInputChecked(const HostInputRecord*) {}
void HostSubmitLook(const LookInput*) {}
void HostSetCameraZoom(float, int32_t) {}
void HostSetViewProjection(const float*) {}

uint32_t HostGetRenderMode(uint32_t* mode) {
  if (mode) *mode = 0;
  return 0;
}

const HostHdFrame* HostGetHdFrame() { return nullptr; }
const HostSpriteAtlasFrame* HostGetSpriteAtlasFrame() { return nullptr; }

int32_t HostGetInfoString(char* buffer, uint32_t capacity) {
  if (buffer && capacity > 0) buffer[0] = '\0';
  return 0;
}

const char* HostTakeMessage() { return ""; }
const char* HostGetHeroName() { return ""; }
const char* HostGetHdPackDir() { return ""; }
const char* HostGetEquippedItemName(uint32_t, uint32_t) { return ""; }

uint32_t HostGetItemIcon(int32_t, uint8_t*, uint32_t, uint32_t* width, uint32_t* height) {
  if (width) *width = 0;
  if (height) *height = 0;
  return 0;
}

}  // extern "C"
