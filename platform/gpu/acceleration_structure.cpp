/*
 * Counts each Blas in the shared statistics as it is made and destroyed, when there are any, and
 * accepts a compaction request only from the NotRequested state, so a repeat is neither accepted
 * nor counted.
 */
#include "gpu/acceleration_structure.hpp"

namespace gpu {

Blas::Blas(BlasDesc desc, std::shared_ptr<AccelerationStructureStats> stats, std::optional<std::uint64_t> raw)
    : desc_(std::move(desc)), stats_(std::move(stats)), raw_(raw) {
  if (stats_) ++stats_->created;
}

Blas::~Blas() {
  if (stats_) ++stats_->destroyed;
}

bool Blas::prepare_compaction() {
  if (!(desc_.flags & AccelerationStructureFlags::AllowCompaction) || compaction_ != Compaction::NotRequested)
    return false;
  compaction_ = Compaction::Pending;
  if (stats_) ++stats_->compaction_requests;
  return true;
}

}  // namespace gpu
