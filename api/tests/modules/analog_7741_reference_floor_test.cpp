// The 7741's calibration readings with a reference word below the floor of
// 32000 counts: the driver raises it to 32000 before it hands the readings
// back and before it scales inputs with it, so a board whose reference reads
// low (or reads nonsense) never blows its scale up. The simulated module's
// calibration answer is replaced word by word with the case's readings.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <mutex>

#include "q7700.h"
#include "support/rack_fixture.h"

namespace {

constexpr std::uint8_t kPort = 0;
constexpr int kWords = 12;  // firmware 2.00 and later: zeros, references, eight sensors
constexpr std::size_t kHeader = 3;  // port, length, status

// The simulated board's factory image records its references as 10.0012 V and 100.015 mV.
constexpr double kRef10V = 10.0012;
constexpr double kRef100mV = 0.100015;

// Replaces the data of the calibration answer of kPort with words.
class CalibrationForger {
 public:
  explicit CalibrationForger(q7700sim::Simulator& simulator) : simulator_(simulator) {
    simulator_.setAnswerHook([this](const q7700sim::Incoming&, std::vector<q7700sim::Outgoing> normal) {
      for (q7700sim::Outgoing& out : normal) forge(out.bytes);
      return normal;
    });
  }
  ~CalibrationForger() { simulator_.setAnswerHook({}); }
  CalibrationForger(const CalibrationForger&) = delete;
  CalibrationForger& operator=(const CalibrationForger&) = delete;

  void answer(const std::array<std::int16_t, kWords>& words) {
    std::lock_guard<std::mutex> lock(mutex_);
    words_ = words;
  }

 private:
  void forge(q7700sim::Bytes& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first frame's port byte carries the sequence bits.
    for (std::size_t at = 0; at + kHeader <= bytes.size() && bytes[at + 1] >= kHeader; at += bytes[at + 1]) {
      const std::uint8_t port = at == 0 ? static_cast<std::uint8_t>(bytes[0] & 0x8F) : bytes[at];
      if (port != kPort || bytes[at + 1] != kHeader + 2 * kWords || at + kHeader + 2 * kWords > bytes.size()) continue;
      for (int w = 0; w < kWords; ++w) {
        const auto word = static_cast<std::uint16_t>(words_[w]);
        bytes[at + kHeader + 2 * w] = static_cast<std::uint8_t>(word & 0xFF);
        bytes[at + kHeader + 2 * w + 1] = static_cast<std::uint8_t>(word >> 8);
      }
    }
  }

  q7700sim::Simulator& simulator_;
  std::mutex mutex_;
  std::array<std::int16_t, kWords> words_{};
};

class Analog7741ReferenceFloor : public q77test::RackTest {
 protected:
  q77test::RackOptions rackOptions() const override {
    q77test::RackOptions options;
    options.modules = {{q77test::moduleAt(kPort, 7741, 0x0200)}};
    return options;
  }

  void SetUp() override {
    q77test::RackTest::SetUp();
    std::array<std::uint8_t, 16> flags{};
    ASSERT_EQ(Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, flags.data(), 1), 0u);
  }

  std::array<std::int16_t, kWords> calibrate(const std::array<std::int16_t, kWords>& answer) {
    CalibrationForger forger(rack().simulator());
    forger.answer(answer);
    std::array<std::int16_t, kWords> handed{};
    Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
    EXPECT_NE(t, nullptr);
    EXPECT_EQ(Q77_Sched7741_GetCalData(t, kPort, handed.data()), 0);
    EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), 0u);
    return handed;
  }
};

// Word order: zero 10 V, reference 10 V, zero 100 mV, reference 100 mV, sensors 0..7.
TEST_F(Analog7741ReferenceFloor, ReferencesBelowTheFloorAreRaisedAndTheRestIsKept) {
  struct Case {
    std::int16_t ref10V, ref100mV;
    std::int16_t kept10V, kept100mV;
  };
  const Case cases[] = {
      {31000, 20000, 32000, 32000},  // both low
      {31999, -5, 32000, 32000},     // just below, and negative
      {32000, 32001, 32000, 32001},  // at the floor, just above
      {32767, 32500, 32767, 32500},  // well above
  };
  for (const Case& c : cases) {
    const std::array<std::int16_t, kWords> answer = {0, c.ref10V, 0, c.ref100mV, 250, 251, 252, 253, 254, 255, 256, 257};
    const std::array<std::int16_t, kWords> handed = calibrate(answer);
    std::array<std::int16_t, kWords> expected = answer;
    expected[1] = c.kept10V;
    expected[3] = c.kept100mV;
    EXPECT_EQ(handed, expected) << "references " << c.ref10V << " and " << c.ref100mV;
  }
}

// Half the floor's span above zero reads half the reference voltage, on both
// ranges, once a low reference has been raised: 16000 / 32000 x 10.0012 V and
// 16000 / 32000 x 100.015 mV; with zero at 100 the span is 31900 counts.
TEST_F(Analog7741ReferenceFloor, ConversionsScaleWithTheRaisedReference) {
  calibrate({0, 12000, 0, 31000, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_NEAR(Q77_7741_AdcCorrect(0, kPort, 16000, 0), 5.0006, 1e-9);
  EXPECT_NEAR(Q77_7741_AdcCorrect(0, kPort, 16000, 1), 0.0500075, 1e-12);
  EXPECT_NEAR(Q77_7741_AdcCorrect(0, kPort, 32000, 0), kRef10V, 1e-9);

  calibrate({100, 1, 100, 1, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_NEAR(Q77_7741_AdcCorrect(0, kPort, 100 + 15950, 0), kRef10V / 2, 1e-9);
  EXPECT_NEAR(Q77_7741_AdcCorrect(0, kPort, 100 + 15950, 1), kRef100mV / 2, 1e-12);
}

}  // namespace
