#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace q7700sim::testing {

RackConfig oneMmRack(const std::string& address, std::vector<ModuleConfig> modules) {
  RackConfig rack;
  MmConfig mm;
  mm.address = address;
  mm.modules = std::move(modules);
  rack.mms.push_back(mm);
  return rack;
}

SimRig::SimRig(std::vector<ModuleConfig> modules, int addressIndex, bool asPoweredUp)
    : address(loopbackAddress(addressIndex)),
      sim(std::make_unique<Simulator>(oneMmRack(address, std::move(modules)), time)) {
  if (!asPoweredUp) clearResetFlagsAsHost(*sim);
}

bool SimRig::unanswered(const Bytes& command) const {
  // An MM no-op with sequence bits 2: the answer starts AF.
  const Bytes marker{0xAF, 0x03, 0xFF};
  client.send(address, 10000, command);
  client.send(address, 10000, marker);
  const std::optional<Datagram> first = client.receive();
  return first && first->bytes.size() == 3 && first->bytes[0] == 0xAF;
}

std::optional<FrameReply> SimRig::frame(std::uint8_t port, const Bytes& commands) const {
  Bytes frame;
  frame.reserve(commands.size() + 2);
  frame.push_back(port);
  frame.push_back(static_cast<std::uint8_t>(commands.size() + 2));
  frame.insert(frame.end(), commands.begin(), commands.end());
  const std::optional<Bytes> answer = ask(frame);
  if (!answer || answer->size() < 3) return std::nullopt;
  return FrameReply{(*answer)[0], (*answer)[1], (*answer)[2], Bytes(answer->begin() + 3, answer->end()),
                    answer->size()};
}

Bytes SimRig::run(std::uint8_t port, const Bytes& commands, std::uint8_t status, std::uint8_t statusMask) const {
  const std::optional<FrameReply> reply = frame(port, commands);
  EXPECT_TRUE(reply.has_value()) << "no answer for port " << int(port);
  if (!reply) return {0xEE};
  EXPECT_EQ(reply->port, port);
  EXPECT_EQ(reply->length, reply->size) << "length byte of port " << int(port);
  EXPECT_EQ(reply->status & statusMask, status) << "status of port " << int(port);
  return reply->data;
}

void HookGate::waitHere() {
  std::unique_lock<std::mutex> g(lock_);
  arrived_ = true;
  changed_.notify_all();
  changed_.wait_for(g, std::chrono::seconds(10), [this] { return open_; });
}

bool HookGate::awaitArrival() {
  std::unique_lock<std::mutex> g(lock_);
  return changed_.wait_for(g, std::chrono::seconds(10), [this] { return arrived_; });
}

void HookGate::open() {
  std::lock_guard<std::mutex> g(lock_);
  open_ = true;
  changed_.notify_all();
}

AnswerLog::AnswerLog(Simulator& sim) : sim_(sim) {
  sim_.setAnswerHook([this](const Incoming&, std::vector<Outgoing> normal) {
    std::lock_guard<std::mutex> g(lock_);
    counts_.push_back(normal.size());
    changed_.notify_all();
    return normal;
  });
}

AnswerLog::~AnswerLog() { sim_.setAnswerHook({}); }

std::vector<std::size_t> AnswerLog::first(std::size_t n) {
  std::unique_lock<std::mutex> g(lock_);
  changed_.wait_for(g, std::chrono::seconds(5), [&] { return counts_.size() >= n; });
  return std::vector<std::size_t>(counts_.begin(), counts_.begin() + static_cast<long>(std::min(n, counts_.size())));
}

}  // namespace q7700sim::testing
