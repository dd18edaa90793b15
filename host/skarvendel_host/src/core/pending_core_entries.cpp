// Stand-ins of the host interface entries that pending_core_records.hpp declares and the core does not
// provide yet. Each gives the core's answer for "no game runs": nothing copied, no text, no record. The
// host program links them; each goes away when the core defines its entry.
#include "core/pending_core_records.hpp"

extern "C" {

uint32_t HostFindNearestObject(int32_t) { return 0; }

}  // extern "C"
