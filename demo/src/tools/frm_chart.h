// A strip chart of chosen channels over the last minutes, fed by the scan
// (it sends nothing itself). Each series keeps its samples in a ring of
// kRingCapacity; a tick appends one sample per series, and the chart is
// drawn from the rings on a timer of its own, so the scan tick never waits
// for drawing. One value axis per unit; "Pause" freezes the picture (the
// rings go on filling), zoom and pan pause it too, and "Save image" writes
// the chart as a PNG.
#pragma once

#include <QColor>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "forms/child_form.h"
#include "tools/sample_ring.h"
#include "tools/scan_feed.h"

class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLineSeries;
class QPushButton;
class QValueAxis;

class FrmChart : public ChildForm {
  Q_OBJECT
 public:
  // Ten minutes at the fastest scan (1 ms).
  static constexpr std::size_t kRingCapacity = 10 * 60 * 1000;
  static constexpr int kRedrawMs = 250;

  explicit FrmChart(std::vector<ChannelKey> channels, QWidget* parent = nullptr);
  ~FrmChart() override;

  // One scan: a sample (or a gap) per series, at time ms since the epoch.
  // With the scan period, a scan that comes much later than the period says
  // (the window did not scan meanwhile) first ends every line: no line is
  // drawn across a stretch that was not read.
  void addScan(double ms, const std::vector<ScanModule>& modules, double periodMs = 0);
  // Draws the rings' last window now (the timer does it while not paused).
  void redraw();

  bool paused() const;
  std::size_t seriesCount() const { return series_.size(); }
  const SampleRing& ring(std::size_t series) const { return series_[series].ring; }
  // The lines drawn for a series at the last redraw, one per run between gaps.
  std::vector<QLineSeries*> lines(std::size_t series) const;
  QValueAxis* axisOf(std::size_t series) const { return series_[series].axis; }
  QChart* chart() const { return chart_; }

 private slots:
  void BtnPause_Click(bool paused);
  void BtnZoomIn_Click();
  void BtnZoomOut_Click();
  void BtnPanLeft_Click();
  void BtnPanRight_Click();
  void BtnSaveImage_Click();

 private:
  struct Series {
    ChannelKey key;
    QString unit;
    QColor colour;
    SampleRing ring{kRingCapacity};
    QValueAxis* axis = nullptr;
    std::vector<QLineSeries*> pool;  // pool[k] draws the k-th run; only pool[0] is in the legend
    std::size_t drawn = 0;           // runs drawn at the last redraw
  };

  void buildControls();
  QValueAxis* axisFor(const QString& unit);
  void setUnit(Series& series, const QString& unit);
  QLineSeries* line(Series& series, std::size_t k);
  double windowMs() const;
  void userMoved();  // a zoom or pan: the picture stops following

  std::vector<Series> series_;
  std::map<QString, QValueAxis*> axes_;
  double latest_ = 0;
  QChart* chart_ = nullptr;
  QChartView* view_ = nullptr;
  QDateTimeAxis* timeAxis_ = nullptr;
  QPushButton* BtnPause = nullptr;
  QComboBox* ComboWindow = nullptr;
  QTimer redrawTimer_;
};
