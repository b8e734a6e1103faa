// The values a module panel read in its last sweep, offered to the strip
// charts and the CSV log. A panel fills them in its SweepAll from what it
// reads anyway, so offering them sends nothing more; it offers them by
// returning its ScanValues from IomPanel::scanValues().
//
//   scan_.setChannels({{"ADC 00", "V"}, ...});  // once, or when the set changes
//   scan_.channel(3).value = volts;            // in SweepAll, after the reads
//   scan_.markRead(link());                    // only when the reads answered
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class MmLink;

class ScanValues {
 public:
  struct Channel {
    QString name;  // unique in the module and kept while the panel lives: "ADC 03"
    QString unit;  // "V", "°C", "counts"; empty for a state (0 or 1)
    double value = 0;  // NaN: no number this tick (beyond the module's range)
  };

  // In the panel's order.
  const std::vector<Channel>& channels() const { return channels_; }
  // The index of the channel called name, or -1.
  int find(const QString& name) const;
  // True when the values were read in the latest scan tick of the panel's MM.
  // False when that tick was skipped (the MM does not answer) or the module's
  // reads failed: the values are then older, and nothing of this tick is to
  // be logged or plotted.
  bool readThisTick() const;

  // ---- For the panel ---------------------------------------------------------
  void setChannels(std::vector<Channel> channels) { channels_ = std::move(channels); }
  Channel& channel(int index) { return channels_[static_cast<std::size_t>(index)]; }
  // The values are this tick's.
  void markRead(const MmLink& link);

 private:
  std::vector<Channel> channels_;
  const MmLink* link_ = nullptr;
  std::uint64_t tick_ = 0;
};
