// The strain-gauge panel's arithmetic without a module: the lost-sample
// count, the adaptive average and the noise figure, pair by pair, against
// figures worked out by hand. Deviations are chosen so the weight
// w = 100 / (|p| + 1) + 1 comes out whole (p = 99 ppm gives 2, 9 ppm gives 11).
#include <QTest>

#include <cmath>

#include "panels/strain_statistics.h"

class StrainStatisticsTest : public QObject {
  Q_OBJECT
 private slots:
  void lostSamples_data() {
    QTest::addColumn<int>("lost");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("sample");
    QTest::addColumn<int>("expected");
    QTest::newRow("the next sample loses none") << 0 << 10 << 11 << 0;
    QTest::newRow("four skipped") << 0 << 10 << 15 << 4;
    QTest::newRow("adds to those lost before") << 5 << 10 << 12 << 6;
    QTest::newRow("a restarted count goes below zero and stops at 0") << 7 << 200 << 3 << 0;
    QTest::newRow("at the limit it no longer grows") << 16000 << 10 << 100 << 16000;
    QTest::newRow("just below the limit it grows past it") << 15999 << 0 << 300 << 16298;
    QTest::newRow("a jump beyond 16 bits stops at 32767") << 100 << 0 << 40000 << 32767;
  }
  void lostSamples() {
    QFETCH(int, lost);
    QFETCH(int, last);
    QFETCH(int, sample);
    QFETCH(int, expected);
    QCOMPARE(strain_statistics::addLost(static_cast<std::int16_t>(lost), last, sample), expected);
  }

  // Scale 1.0, so 1e-6 is one ppm.
  void averageAndNoisePairByPair() {
    strain_statistics::Channel c;
    QCOMPARE(c.average(), 0.0);
    QCOMPARE(c.variation(), 0.0);

    // d = -99e-6, p = -99, w = 2: halfway, 49.5e-6. e = -49.5, e^2 = 2450.25;
    // t = 0 - 2450.25 is not above 100, so a tenth of the way: 245.025.
    c.addPair(99e-6, 1.0);
    QVERIFY(std::fabs(c.average() - 49.5e-6) < 1e-15);
    QVERIFY(std::fabs(c.variation() - std::sqrt(245.025)) < 1e-9);

    // p = -9, w = 11: 49.5e-6 + 9e-6 / 11 = 553.5e-6 / 11. e^2 = 20.25;
    // t = 245.025 - 20.25 = 224.775 is above 100: the variance drops at once to 20.25.
    c.addPair(58.5e-6, 1.0);
    QVERIFY(std::fabs(c.average() - 553.5e-6 / 11) < 1e-15);
    QVERIFY(std::fabs(c.variation() - 4.5) < 1e-9);

    // No deviation: the average stays; t = 20.25, a tenth of the way to 0: 18.225.
    const double before = c.average();
    c.addPair(before, 1.0);
    QCOMPARE(c.average(), before);
    QVERIFY(std::fabs(c.variation() - std::sqrt(18.225)) < 1e-9);

    // A step of 1.0 (10^6 ppm): w = 100 / 1000001 + 1, so the average moves
    // 1000001 / 1000101 of the step at once. e^2 = 2.5e11; a tenth of the way
    // up: 18.225 + (2.5e11 - 18.225) / 10 = 2.5e10 + 16.4025.
    c.addPair(before + 1.0, 1.0);
    QVERIFY(std::fabs(c.average() - (before + 1000001.0 / 1000101.0)) < 1e-12);
    QVERIFY(std::fabs(c.variation() - std::sqrt(2.5e10 + 16.4025)) < 1e-6);
  }

  // The ppm are of the channel's scale: the same p = -99 from half the
  // deviation at scale 0.5 and twice it at scale 2.
  void deviationIsInPpmOfTheScale() {
    strain_statistics::Channel half, twice;
    half.addPair(49.5e-6, 0.5);
    twice.addPair(198e-6, 2.0);
    QVERIFY(std::fabs(half.average() - 24.75e-6) < 1e-15);
    QVERIFY(std::fabs(twice.average() - 99e-6) < 1e-15);
    QVERIFY(std::fabs(half.variation() - std::sqrt(245.025)) < 1e-9);
    QVERIFY(std::fabs(twice.variation() - std::sqrt(245.025)) < 1e-9);
  }

  // A small deviation is smoothed over about 100 pairs: at 0.1 ppm,
  // w = 100 / 1.1 + 1 = 101.1 / 1.1, so the average moves 1.1 / 101.1 of it.
  void smallDeviationsMoveTheAverageAHundredthOfTheWay() {
    strain_statistics::Channel c;
    c.addPair(1e-7, 1.0);
    QVERIFY(std::fabs(c.average() - 1e-7 * 1.1 / 101.1) < 1e-18);
  }
};

QTEST_APPLESS_MAIN(StrainStatisticsTest)
#include "strain_statistics_test.moc"
