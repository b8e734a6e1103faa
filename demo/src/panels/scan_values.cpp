/*
 * Stores a panel's readings and stamps them with the link's scan tick, so that old values can be
 * told from current ones.
 */
#include "panels/scan_values.h"

#include "link/mm_link.h"

int ScanValues::find(const QString& name) const {
  for (std::size_t i = 0; i < channels_.size(); ++i)
    if (channels_[i].name == name) return static_cast<int>(i);
  return -1;
}

// Tick 0 counts as never read. The link is kept by address and must outlive its use here.
bool ScanValues::readThisTick() const { return link_ != nullptr && tick_ != 0 && tick_ == link_->scanTicks(); }

void ScanValues::markRead(const MmLink& link) {
  link_ = &link;
  tick_ = link.scanTicks();
}
