// Support for the module panel tests: one simulated MM carrying the modules
// under test, the application started on it with one scan run (so the MM
// panel has created the IOM panels), and a log of the command frames the
// simulator receives, split into ports and commands.
#pragma once

#include <QAbstractButton>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "gui_support.h"
#include "panels/iom_panel.h"

namespace panel_test {

using Bytes = std::vector<std::uint8_t>;

using gui_test::module;

// Command frames received on UDP port 10000 while it lives: the datagrams
// gui_test::Traffic records, split into frames.
class WireLog {
 public:
  explicit WireLog(q7700sim::Simulator& sim) : traffic_(sim) {}

  // The commands (opcode and arguments) of every frame to port whose first
  // command is opcode, oldest first. The panels send one command per frame.
  std::vector<Bytes> commands(int port, std::uint8_t opcode);
  // Per datagram that holds frames to port: the commands of those frames,
  // joined in order. A transaction whose actions fill several frames shows
  // as one entry.
  std::vector<Bytes> transactions(int port);
  void clear() { traffic_.clear(); }

 private:
  gui_test::Traffic traffic_;
};

class Bench {
 public:
  explicit Bench(std::vector<q7700sim::ModuleConfig> modules,
                 std::shared_ptr<q7700sim::TimeSource> time = q7700sim::systemTime());

  // False when the application did not come up on the simulated MM.
  bool ready() const { return mm != nullptr; }
  q7700sim::MainModule& device() { return rack.mm(0); }

  // The panel at port, shown as a click on its type label would.
  template <typename Panel>
  Panel* panel(int port) {
    auto* found = qobject_cast<Panel*>(mm->iomPanel(port));
    if (found != nullptr && !found->formVisible()) mm->TogIomVisible(port);
    return found;
  }

  gui_test::Rack rack;
  gui_test::App app;
  Frm7705* mm = nullptr;
  WireLog wire;
};

// A user's click on a check box or option button, on its indicator.
void click(QAbstractButton* button);

// The two resets a panel goes through: its own Reset button and the MM
// panel's network reset (a bool column "networkReset").
void resetRows();
void pressReset(Bench& bench, QWidget* panel, bool networkReset);

// The simulated module's output image as one number, byte 0 lowest.
std::uint64_t outputsOf(q7700sim::MainModule& device, int port);

}  // namespace panel_test

// Columns of the tests' case tables.
Q_DECLARE_METATYPE(panel_test::Bytes)
Q_DECLARE_METATYPE(std::vector<int>)
