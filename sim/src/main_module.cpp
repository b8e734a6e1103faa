#include <stdexcept>

#include "served_mm.h"

namespace q7700sim {

namespace {

class ServedMainModule final : public MainModule {
 public:
  ServedMainModule(ServedMm& mm, SharedState& shared) : mm_(mm), shared_(shared) {}

  std::string address() const override { return mm_.device.address(); }

  void plug(int port, int model, std::uint16_t firmware) override {
    Guard g(shared_.lock);
    mm_.device.plug(port, model, firmware, {});
  }
  void unplug(int port) override {
    Guard g(shared_.lock);
    mm_.device.unplug(port);
  }
  void swapPorts(int portA, int portB) override {
    Guard g(shared_.lock);
    mm_.device.exchange(portA, portB);
  }
  void setSilent(int port, bool silent) override {
    Guard g(shared_.lock);
    present(port).setSilent(silent);
  }
  bool silent(int port) const override {
    Guard g(shared_.lock);
    const Iom* m = mm_.device.module(port);
    return m != nullptr && m->silent();
  }
  int model(int port) const override {
    Guard g(shared_.lock);
    const Iom* m = mm_.device.module(port);
    return m ? m->model() : 0;
  }
  void setInterlocks(std::uint8_t bits) override {
    Guard g(shared_.lock);
    mm_.device.setInterlocks(bits);
  }
  std::uint8_t interlocks() const override {
    Guard g(shared_.lock);
    return mm_.device.interlocks();
  }
  std::uint16_t linkStatus() const override {
    Guard g(shared_.lock);
    return mm_.device.linkStatus();
  }
  void setStatusFlags(int port, std::uint8_t bits) override { changeStatus(port, bits, true); }
  void clearStatusFlags(int port, std::uint8_t bits) override { changeStatus(port, bits, false); }
  std::uint8_t statusFlags(int port) const override {
    Guard g(shared_.lock);
    if (port == wire::kMmPort) return mm_.device.status();
    const Iom* m = mm_.device.module(port);
    return m ? m->status() : 0;
  }
  std::uint8_t watchdog() const override {
    Guard g(shared_.lock);
    return mm_.device.watchdog();
  }
  void setFaults(const Faults& faults) override {
    // Written so that a NaN, which compares false either way, is refused too.
    const auto probability = [](double p) { return p >= 0 && p <= 1; };
    if (!probability(faults.dropProbability) || !probability(faults.duplicateProbability) || faults.delay.count() < 0)
      throw std::invalid_argument("probabilities must be 0..1 and the delay not negative");
    Guard g(shared_.lock);
    mm_.faults.setFaults(faults);
  }
  Faults faults() const override {
    Guard g(shared_.lock);
    return mm_.faults.faults();
  }
  void setOffline(bool offline) override {
    Guard g(shared_.lock);
    mm_.offline = offline;
  }
  bool offline() const override {
    Guard g(shared_.lock);
    return mm_.offline;
  }
  void setResetTime(std::chrono::milliseconds silence) override {
    if (silence.count() < 0) throw std::invalid_argument("the reset time cannot be negative");
    Guard g(shared_.lock);
    mm_.device.setResetTime(silence);
  }
  void powerCycle(std::chrono::milliseconds off) override {
    if (off.count() < 0) throw std::invalid_argument("the time off cannot be negative");
    Guard g(shared_.lock);
    mm_.device.powerCycle(shared_.time->now(), off);
    mm_.com.powerOn();
  }
  void setAnswersReset(bool on) override {
    Guard g(shared_.lock);
    mm_.device.setAnswersReset(on);
  }
  bool resetting() const override {
    Guard g(shared_.lock);
    return mm_.device.resetting(shared_.time->now());
  }
  void setInputs(int port, const Bytes& image) override {
    Guard g(shared_.lock);
    digital(port).forceInputs(image);
  }
  void wireInputs(int port) override {
    Guard g(shared_.lock);
    digital(port).wireInputs();
  }
  Bytes inputs(int port) const override {
    Guard g(shared_.lock);
    return digital(port).inputs(shared_.time->now());
  }
  Bytes outputs(int port) const override {
    Guard g(shared_.lock);
    return digital(port).outputs();
  }
  void configure(int port, const std::string& key, const std::string& value) override {
    Guard g(shared_.lock);
    present(port).behaviour().configure(key, value, shared_.time->now());
  }
  std::string reading(int port, const std::string& name) const override {
    Guard g(shared_.lock);
    return present(port).behaviour().reading(name, shared_.time->now());
  }
  std::string describe() const override {
    Guard g(shared_.lock);
    std::string s = mm_.device.describe(shared_.time->now());
    if (mm_.offline) s.insert(s.find('\n'), "  (offline)");
    return s + mm_.com.describe();
  }
  ComPortControl& com(int port) override { return mm_.com.port(port); }

 private:
  using Guard = std::lock_guard<std::mutex>;

  void changeStatus(int port, std::uint8_t bits, bool raise) {
    Guard g(shared_.lock);
    if (port == wire::kMmPort) {
      raise ? mm_.device.raiseStatus(bits) : mm_.device.clearStatus(bits);
      return;
    }
    Iom& m = present(port);
    raise ? m.raiseStatus(bits) : m.clearStatus(bits);
  }
  Iom& present(int port) const {
    Iom* m = mm_.device.module(port);
    if (m == nullptr) throw std::invalid_argument("no module at port " + std::to_string(port));
    return *m;
  }
  DigitalIo& digital(int port) const {
    DigitalIo* d = present(port).behaviour().digital();
    if (d == nullptr) throw std::invalid_argument("the module at port " + std::to_string(port) + " has no digital I/O");
    return *d;
  }

  ServedMm& mm_;
  SharedState& shared_;
};

}  // namespace

std::unique_ptr<MainModule> makeMainModule(ServedMm& mm, SharedState& shared) {
  return std::make_unique<ServedMainModule>(mm, shared);
}

}  // namespace q7700sim
