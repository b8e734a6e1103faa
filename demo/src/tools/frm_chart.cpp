#include "tools/frm_chart.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include "forms/file_choice.h"
#include "forms/form_support.h"
#include "forms/message_box.h"

namespace {
constexpr int kMinutes[] = {1, 2, 5, 10};
constexpr double kMsPerMinute = 60'000;
constexpr int kPanPixels = 40;
constexpr double kZoomStep = 1.5;

const QColor kColours[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                           QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                           QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f)};

// Drag a rectangle to zoom, the arrow keys pan; either tells the chart.
class ChartView : public QChartView {
 public:
  ChartView(QChart* chart, QWidget* parent, std::function<void()> moved)
      : QChartView(chart, parent), moved_(std::move(moved)) {
    setRubberBand(QChartView::RectangleRubberBand);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    pressedAt_ = event->position().toPoint();
    QChartView::mousePressEvent(event);
  }
  // A drag zooms in (left button) or out (right button); a click does nothing.
  void mouseReleaseEvent(QMouseEvent* event) override {
    QChartView::mouseReleaseEvent(event);
    if ((event->position().toPoint() - pressedAt_).manhattanLength() > QApplication::startDragDistance()) moved_();
  }
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Left: chart()->scroll(-kPanPixels, 0); break;
      case Qt::Key_Right: chart()->scroll(kPanPixels, 0); break;
      case Qt::Key_Up: chart()->scroll(0, kPanPixels); break;
      case Qt::Key_Down: chart()->scroll(0, -kPanPixels); break;
      case Qt::Key_Plus: chart()->zoom(kZoomStep); break;
      case Qt::Key_Minus: chart()->zoom(1 / kZoomStep); break;
      default: QChartView::keyPressEvent(event); return;
    }
    moved_();
  }

 private:
  std::function<void()> moved_;
  QPoint pressedAt_;
};
}  // namespace

FrmChart::FrmChart(std::vector<ChannelKey> channels, QWidget* parent) : ChildForm(parent) {
  setObjectName(QStringLiteral("FrmChart"));
  QStringList names;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    Series s;
    s.key = channels[i];
    s.colour = kColours[i % std::size(kColours)];
    series_.push_back(std::move(s));
    names << channelName(channels[i]);
  }
  setCaption(QStringLiteral("Plot: ") + names.join(QStringLiteral(", ")));
  buildControls();
  redrawTimer_.setInterval(kRedrawMs);
  connect(&redrawTimer_, &QTimer::timeout, this, &FrmChart::redraw);
  redrawTimer_.start();
}

FrmChart::~FrmChart() = default;

void FrmChart::buildControls() {
  chart_ = new QChart;
  chart_->setObjectName(QStringLiteral("Chart"));
  chart_->legend()->setAlignment(Qt::AlignBottom);
  view_ = new ChartView(chart_, this, [this] { userMoved(); });
  view_->setObjectName(QStringLiteral("ChartView"));
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setMinimumSize(640, 360);

  auto* bar = new QHBoxLayout;
  BtnPause = form_support::button(this, "BtnPause", QStringLiteral("&Pause"));
  BtnPause->setCheckable(true);
  connect(BtnPause, &QPushButton::toggled, this, &FrmChart::BtnPause_Click);
  ComboWindow = new QComboBox(this);
  ComboWindow->setObjectName(QStringLiteral("ComboWindow"));
  for (int minutes : kMinutes) ComboWindow->addItem(QStringLiteral("last %1 min").arg(minutes));
  connect(ComboWindow, &QComboBox::currentIndexChanged, this, &FrmChart::redraw);
  const std::pair<const char*, QString> buttons[] = {{"BtnZoomIn", QStringLiteral("Zoom +")},
                                                     {"BtnZoomOut", QStringLiteral("Zoom -")},
                                                     {"BtnPanLeft", QStringLiteral("<")},
                                                     {"BtnPanRight", QStringLiteral(">")},
                                                     {"BtnSaveImage", QStringLiteral("&Save image")}};
  const std::array<void (FrmChart::*)(), 5> handlers{&FrmChart::BtnZoomIn_Click, &FrmChart::BtnZoomOut_Click,
                                                     &FrmChart::BtnPanLeft_Click, &FrmChart::BtnPanRight_Click,
                                                     &FrmChart::BtnSaveImage_Click};
  bar->addWidget(BtnPause);
  bar->addWidget(ComboWindow);
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    QPushButton* button = form_support::button(this, buttons[i].first, buttons[i].second);
    connect(button, &QPushButton::clicked, this, handlers[i]);
    bar->addWidget(button);
  }
  bar->addStretch(1);

  auto* column = new QVBoxLayout(this);
  column->addLayout(bar);
  column->addWidget(view_, 1);
}

QValueAxis* FrmChart::axisFor(const QString& unit) {
  auto it = axes_.find(unit);
  if (it != axes_.end()) return it->second;
  auto* axis = new QValueAxis(chart_);
  axis->setObjectName(QStringLiteral("Axis ") + unit);
  axis->setTitleText(unit.isEmpty() ? QStringLiteral("state") : unit);
  chart_->addAxis(axis, axes_.size() % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
  axes_[unit] = axis;
  return axis;
}

QLineSeries* FrmChart::line(Series& series, std::size_t k) {
  if (timeAxis_ == nullptr) {
    // Made with the first line: a time axis that has no series yet is not drawn once one comes.
    timeAxis_ = new QDateTimeAxis(chart_);
    timeAxis_->setFormat(QStringLiteral("hh:mm:ss"));
    timeAxis_->setTitleText(QStringLiteral("time"));
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
  }
  while (series.pool.size() <= k) {
    auto* added = new QLineSeries(chart_);
    added->setName(channelName(series.key) + (series.unit.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(series.unit)));
    added->setPen(QPen(series.colour, 1.5));
    chart_->addSeries(added);
    added->attachAxis(timeAxis_);
    added->attachAxis(series.axis);
    // The runs after a gap are the same series: one legend entry.
    if (!series.pool.empty())
      for (QLegendMarker* marker : chart_->legend()->markers(added)) marker->setVisible(false);
    series.pool.push_back(added);
  }
  return series.pool[k];
}

void FrmChart::setUnit(Series& series, const QString& unit) {
  QValueAxis* old = series.axis;
  series.unit = unit;
  series.ring.clear();  // values of another unit do not continue the line
  series.axis = axisFor(unit);
  for (QLineSeries* l : series.pool) {
    if (old != nullptr) l->detachAxis(old);
    l->attachAxis(series.axis);
    l->setName(channelName(series.key) + (unit.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(unit)));
  }
  // An axis no series uses any more goes.
  if (old == nullptr || std::any_of(series_.begin(), series_.end(), [old](const Series& s) { return s.axis == old; }))
    return;
  for (auto it = axes_.begin(); it != axes_.end(); ++it) {
    if (it->second != old) continue;
    chart_->removeAxis(old);
    delete old;
    axes_.erase(it);
    break;
  }
}

void FrmChart::addScan(double ms, const std::vector<ScanModule>& modules, double periodMs) {
  // Late by more than a few periods (and a margin for a loaded machine).
  const bool late = periodMs > 0 && latest_ > 0 && ms - latest_ > 3 * periodMs + 1000;
  if (late)
    for (Series& s : series_) s.ring.pushGap(latest_);
  latest_ = ms;
  for (Series& s : series_) {
    const ScanValues::Channel* reading = nullptr;
    for (const ScanModule& module : modules) {
      if (!s.key.sameModule(module) || !module.values->readThisTick()) continue;
      const int index = module.values->find(s.key.channel);
      if (index >= 0) reading = &module.values->channels()[static_cast<std::size_t>(index)];
      break;
    }
    if (reading == nullptr || !std::isfinite(reading->value)) {
      s.ring.pushGap(ms);
      continue;
    }
    if (s.axis == nullptr || reading->unit != s.unit) setUnit(s, reading->unit);
    s.ring.push(ms, reading->value);
  }
}

double FrmChart::windowMs() const { return kMinutes[std::max(0, ComboWindow->currentIndex())] * kMsPerMinute; }

void FrmChart::redraw() {
  if (paused()) return;
  const double t1 = latest_ > 0 ? latest_ : static_cast<double>(QDateTime::currentMSecsSinceEpoch());
  const double t0 = t1 - windowMs();
  const int buckets = std::max(100, static_cast<int>(chart_->plotArea().width()));
  std::map<QValueAxis*, std::pair<double, double>> ranges;
  for (Series& s : series_) {
    if (s.axis == nullptr) continue;  // nothing read yet
    const std::vector<QList<QPointF>> runs = chartLines(s.ring, t0, t1, buckets);
    for (std::size_t k = 0; k < runs.size(); ++k) {
      line(s, k)->replace(runs[k]);
      auto& [lo, hi] = ranges.try_emplace(s.axis, std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest())
                           .first->second;
      for (const QPointF& p : runs[k]) {
        lo = std::min(lo, p.y());
        hi = std::max(hi, p.y());
      }
    }
    for (std::size_t k = runs.size(); k < s.drawn && k < s.pool.size(); ++k) s.pool[k]->clear();
    s.drawn = runs.size();
  }
  if (timeAxis_ == nullptr) return;
  timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t0)),
                      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t1)));
  for (auto& [axis, range] : ranges) {
    const double span = range.second - range.first;
    const double pad = span > 0 ? span * 0.05 : std::max(1e-6, std::abs(range.first) * 0.01 + 0.5);
    axis->setRange(range.first - pad, range.second + pad);
  }
}

std::vector<QLineSeries*> FrmChart::lines(std::size_t series) const {
  const Series& s = series_[series];
  return {s.pool.begin(), s.pool.begin() + static_cast<std::ptrdiff_t>(std::min(s.drawn, s.pool.size()))};
}

bool FrmChart::paused() const { return BtnPause->isChecked(); }

void FrmChart::userMoved() {
  if (!paused()) BtnPause->setChecked(true);
}

void FrmChart::BtnPause_Click(bool nowPaused) {
  BtnPause->setText(nowPaused ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
  if (!nowPaused) {
    chart_->zoomReset();
    redraw();
  }
}

void FrmChart::BtnZoomIn_Click() {
  userMoved();
  chart_->zoom(kZoomStep);
}

void FrmChart::BtnZoomOut_Click() {
  userMoved();
  chart_->zoom(1 / kZoomStep);
}

void FrmChart::BtnPanLeft_Click() {
  userMoved();
  chart_->scroll(-kPanPixels, 0);
}

void FrmChart::BtnPanRight_Click() {
  userMoved();
  chart_->scroll(kPanPixels, 0);
}

void FrmChart::BtnSaveImage_Click() {
  const QString name = FileChoice::save(this, QStringLiteral("Save image"), QStringLiteral("chart.png"),
                                        QStringLiteral("PNG images (*.png)"));
  if (name.isEmpty()) return;
  if (!view_->grab().save(name, "PNG"))
    MessageBox::show(this, QStringLiteral("Save image"), QStringLiteral("Cannot write %1.").arg(name));
}
