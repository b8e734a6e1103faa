// The sample statistic on its own: batch results, the sample-size floor, the
// sentinels, non-overlapping batches, overall extremes across batches, and
// the spread of a long batch against a two-pass reference.
#include <QTest>

#include <cmath>
#include <vector>

#include "stats/cls_std_dev.h"

namespace {
struct Result {
  double min, max, mean, stdDev;
};

// A statistic that records every NewResult.
struct Recorded {
  Recorded() {
    noise.setNewResult([this](double lo, double hi, double mean, double sd) { results.push_back({lo, hi, mean, sd}); });
  }
  void add(const std::vector<double>& samples) {
    for (double s : samples) noise.AddSample(s);
  }
  ClsStdDev noise;
  std::vector<Result> results;
};

double referenceStdDev(const std::vector<double>& samples) {
  double sum = 0;
  for (double s : samples) sum += s;
  const double mean = sum / static_cast<double>(samples.size());
  double squares = 0;
  for (double s : samples) squares += (mean - s) * (mean - s);
  return std::sqrt(squares) * 0.6745 / std::sqrt(static_cast<double>(samples.size()) - 1);
}
}  // namespace

class StdDevTest : public QObject {
  Q_OBJECT
 private slots:
  void startsEmptyWithSentinels() {
    Recorded r;
    QCOMPARE(r.noise.SampleSize(), 100);
    QCOMPARE(r.noise.SampleCount(), 0);
    QCOMPARE(r.noise.MinValue(), 1e24);
    QCOMPARE(r.noise.MaxValue(), -1e24);
    QVERIFY(r.results.empty());  // the restart of creation came before the handler
  }

  void batchOfTwo() {
    Recorded r;
    r.noise.setSampleSize(2);
    QCOMPARE(r.results.size(), std::size_t{1});  // the restart's zeros
    r.results.clear();
    r.add({1.0, 3.0});
    QCOMPARE(r.results.size(), std::size_t{1});
    QCOMPARE(r.results[0].min, 1.0);
    QCOMPARE(r.results[0].max, 3.0);
    QCOMPARE(r.results[0].mean, 2.0);
    QCOMPARE(r.results[0].stdDev, 0.6745 * std::sqrt(2.0));
    QVERIFY(std::fabs(r.results[0].stdDev - 0.9539) < 5e-5);
    QCOMPARE(r.noise.SampleCount(), 0);
  }

  void sampleSizeFloor_data() {
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("size");
    QTest::newRow("0") << 0 << 2;
    QTest::newRow("1") << 1 << 2;
    QTest::newRow("negative") << -7 << 2;
    QTest::newRow("2") << 2 << 2;
    QTest::newRow("32") << 32 << 32;
  }
  void sampleSizeFloor() {
    QFETCH(int, asked);
    QFETCH(int, size);
    ClsStdDev noise;
    noise.setSampleSize(asked);
    QCOMPARE(noise.SampleSize(), size);
  }

  void countsWithinABatch() {
    Recorded r;
    r.noise.setSampleSize(32);
    r.add({1, 2, 3, 4, 5});
    QCOMPARE(r.noise.SampleCount(), 5);
    QCOMPARE(r.results.size(), std::size_t{1});
  }

  void batchesDoNotOverlapAndExtremesAccumulate() {
    Recorded r;
    r.noise.setSampleSize(3);
    r.results.clear();
    r.add({10, 20, 30, -5, -5, -5, 7});
    QCOMPARE(r.results.size(), std::size_t{2});
    QCOMPARE(r.results[0].mean, 20.0);
    // The second batch knows nothing of the first.
    QCOMPARE(r.results[1].min, -5.0);
    QCOMPARE(r.results[1].max, -5.0);
    QCOMPARE(r.results[1].mean, -5.0);
    QCOMPARE(r.results[1].stdDev, 0.0);
    QCOMPARE(r.noise.SampleCount(), 1);
    QCOMPARE(r.noise.MinValue(), -5.0);
    QCOMPARE(r.noise.MaxValue(), 30.0);

    // Restart reports zeros and clears the extremes and the batch.
    r.noise.Restart();
    QCOMPARE(r.results.size(), std::size_t{3});
    QCOMPARE(r.results[2].mean, 0.0);
    QCOMPARE(r.noise.SampleCount(), 0);
    QCOMPARE(r.noise.MinValue(), 1e24);
    QCOMPARE(r.noise.MaxValue(), -1e24);
    // A new sample size drops the batch too.
    r.add({1});
    r.noise.setSampleSize(2);
    QCOMPARE(r.noise.SampleCount(), 0);
    QCOMPARE(r.noise.MaxValue(), -1e24);
  }

  void longBatchAgreesWithTwoPass() {
    // Readings near a large value with a small spread, where a sum of squares
    // loses every digit of the spread.
    std::vector<double> samples;
    for (int i = 0; i < 5000; ++i) samples.push_back(1.0e6 + 0.001 * ((i * 7919) % 101 - 50));
    Recorded r;
    r.noise.setSampleSize(static_cast<std::int32_t>(samples.size()));
    r.results.clear();
    r.add(samples);
    QCOMPARE(r.results.size(), std::size_t{1});
    const double expected = referenceStdDev(samples);
    QVERIFY2(std::fabs(r.results[0].stdDev - expected) < 1e-9 * expected,
             qPrintable(QStringLiteral("%1 against %2").arg(r.results[0].stdDev, 0, 'g', 17).arg(expected, 0, 'g', 17)));
  }
};

QTEST_APPLESS_MAIN(StdDevTest)
#include "std_dev_test.moc"
