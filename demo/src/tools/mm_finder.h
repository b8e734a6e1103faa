// Finding MMs on a network: one no-op transaction to every host address of a
// /24, at a bounded rate and with a short time-out, on board sessions of the
// finder's own that are closed again after each address. An MM that answers
// is asked for its firmware, its link status and each linked port's product
// ID and firmware version. Nothing here resets a network, registers a module
// or clears a flag: those change the modules for every host that uses them.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "link/driver.h"

namespace mm_finder {

// The /24 a text names: "10.10.10.0/24", "10.10.10" or any address in it
// ("10.10.10.7"). The result is its first three bytes with the last dot,
// "10.10.10."; nothing for any other text.
std::optional<QString> network(const QString& text);

// One MM that answered.
struct Found {
  QString address;
  std::uint16_t firmware = 0;
  std::uint16_t links = 0;  // bit n: an IOM answers at port n
  std::array<std::int16_t, 16> productIds{};
  std::array<std::uint16_t, 16> versions{};
};

// "1.05" from 0x0105.
QString version(std::uint16_t word);
// "0:7741 v1.02, 3:7785 v1.00", the linked ports.
QString modules(const Found& found);

}  // namespace mm_finder

class MmFinder : public QObject {
  Q_OBJECT
 public:
  // At most one probe is started per step, so the rate stays below 1000 / kStepMs per second.
  static constexpr int kStepMs = 10;
  static constexpr int kTimeoutMs = 200;

  // Sessions firstSession .. firstSession + sessions - 1 of the open driver
  // are the finder's; the application's MMs never use them.
  MmFinder(Driver& driver, int firstSession, int sessions, QObject* parent = nullptr);
  // Waits for probes still out (at most one time-out) and closes their sessions.
  ~MmFinder() override;

  // Sweeps hosts 1 to 254 of prefix ("10.10.10."). False while a sweep runs.
  bool start(const QString& prefix);
  // Starts no further probe; those out are waited for and their sessions closed.
  void cancel();
  bool running() const { return timer_.isActive(); }

  int total() const { return static_cast<int>(addresses_.size()); }
  int done() const { return done_; }
  const std::vector<mm_finder::Found>& found() const { return found_; }

 signals:
  void progress(int done, int total);
  void answered(const mm_finder::Found& found);
  void finished(bool cancelled);

 private:
  struct Probe {
    int hbd = -1;
    QString address;
    Q77_HTRANSACT h = nullptr;  // null: the session is free
  };

  void step();
  bool launch(Probe& probe, const QString& address);
  // Ends a probe whose answer (or time-out) is in, closing its session.
  void complete(Probe& probe);
  void describe(int hbd, mm_finder::Found& found);
  void finish(bool cancelled);

  Driver& driver_;
  std::vector<Probe> probes_;
  std::vector<QString> addresses_;
  std::size_t next_ = 0;
  int done_ = 0;
  bool cancelled_ = false;
  std::vector<mm_finder::Found> found_;
  QTimer timer_;
};
