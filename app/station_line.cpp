/*
 * Shows each configured station as one entry in the status line, its text cut at the end to the
 * width it gets and its tooltip built only when asked for. An accessibility factory, installed
 * once, presents each entry as read-only static text. StationLine creates entries from the
 * gateway's slots in showStations and rewrites them in refresh. Its single-shot timer rewrites
 * every entry just after midnight, and only while some station is lost or back, the states whose
 * text carries a time.
 */
#include "app/station_line.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDateTime>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QtMath>
#include <algorithm>
#include <chrono>

#include "gateway/gateway.h"
#include "link/station_status.h"

namespace txfile {
namespace {

// A label for the accessibility bus: its name the entry's whole text, also where the line
// shows it cut, and its description the tooltip, made when a reader asks for it.
class StationEntryAccessible final : public QAccessibleWidget {
 public:
  explicit StationEntryAccessible(StationEntry* entry)
      : QAccessibleWidget(entry, QAccessible::StaticText) {}

  QString text(QAccessible::Text t) const override {
    const auto* entry = static_cast<const StationEntry*>(widget());
    if (t == QAccessible::Name) return entry->text();
    if (t == QAccessible::Description) return entry->tip();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    return s;
  }
};

// Returns nullptr for every other class, so Qt falls back to its other factories and its own
// interfaces for those objects.
QAccessibleInterface* stationEntryInterface(const QString& className, QObject* object) {
  if (className != QLatin1String(StationEntry::staticMetaObject.className())) return nullptr;
  auto* entry = qobject_cast<StationEntry*>(object);
  return entry ? new StationEntryAccessible(entry) : nullptr;
}

constexpr int kTextMargin = 3;  // pixels left and right of an entry's text

// The width `text` takes, rounded up: a text is cut where it needs a fraction of a pixel more
// than its entry has.
int textWidth(const QWidget* w, const QString& text) {
  // Rounded up so the size hint never offers less than the text needs: an advance of 52.3 pixels
  // gives 53.
  return qCeil(QFontMetricsF(w->font()).horizontalAdvance(text));
}

}  // namespace

StationEntry::StationEntry(std::function<QString()> tip, QWidget* parent)
    : QWidget(parent), tip_(std::move(tip)) {
  // The static local makes the factory install exactly once per process, when the first entry is
  // made, however many follow.
  static const bool installed = [] {
    QAccessible::installFactory(stationEntryInterface);
    return true;
  }();
  (void)installed;
  setContentsMargins(kTextMargin, 0, kTextMargin, 0);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void StationEntry::setText(const QString& text) {
  // Unchanged text returns early: no relayout, no repaint and no NameChanged event for the
  // accessibility bus.
  if (text == text_) return;
  text_ = text;
  // The size hint depends on the text, so the status bar must lay its entries out again.
  updateGeometry();
  update();
  QAccessibleEvent changed(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&changed);
}

QSize StationEntry::sizeHint() const {
  const QMargins m = contentsMargins();
  return QSize(textWidth(this, text_) + m.left() + m.right(), fontMetrics().height());
}

QSize StationEntry::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  // Takes the text up to the first space: "基站2 COM4 14:31:05…" gives "基站2…". A text without a
  // space is kept whole, with "…" added.
  const QString station = text_.section(QLatin1Char(' '), 0, 0) + QStringLiteral("…");
  return QSize(textWidth(this, station) + m.left() + m.right(), fontMetrics().height());
}

bool StationEntry::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    // The tooltip is built at this moment, and rect() hides it once the pointer leaves the entry.
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip(), this, rect());
    return true;
  }
  return QWidget::event(event);
}

QString StationEntry::shownText() const {
  // Elided to the contents width, which excludes the margin on each side.
  return QFontMetricsF(font()).elidedText(text_, Qt::ElideRight, contentsRect().width());
}

void StationEntry::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

StationLine::StationLine(const Gateway& gateway, QWidget* parent)
    : QStatusBar(parent), gateway_(gateway) {
  setSizeGripEnabled(false);
  setAccessibleName(QStringLiteral("基站状态"));
  dayChange_.setSingleShot(true);
  dayChange_.setTimerType(Qt::PreciseTimer);
  connect(&dayChange_, &QTimer::timeout, this, [this] {
    // Each refresh arms the timer again for the following midnight, or stops it.
    for (int k = 0; k < entryCount(); ++k) refresh(k);
  });
}

void StationLine::showStations() {
  // Starting at the current count means a second call only adds entries for slots added since.
  // Each tip lambda keeps its slot number, and entries are never removed.
  for (int k = entryCount(); k < gateway_.stationCount(); ++k) {
    auto* entry = new StationEntry(
        [this, k] {
          return QString::fromStdString(
              stationEntryTip(gateway_.stationStatus(k), gateway_.stationDevice(k),
                              gateway_.handsetsHeardOn(k), std::chrono::system_clock::now()));
        },
        this);
    addWidget(entry);
    entries_.push_back(entry);
  }
  for (int k = 0; k < entryCount(); ++k) refresh(k);
}

void StationLine::refresh(int slot) {
  // A slot without an entry is ignored.
  if (slot < 0 || slot >= entryCount()) return;
  entry(slot)->setText(QString::fromStdString(
      stationEntryText(gateway_.stationStatus(slot), std::chrono::system_clock::now())));
  armDayChange();
}

void StationLine::armDayChange() {
  bool showsTime = false;
  for (int k = 0; k < entryCount() && !showsTime; ++k) {
    const StationService service = gateway_.stationStatus(k).service;
    // The loop stops at the first station whose state shows a time.
    showsTime = service == StationService::kLost || service == StationService::kBack;
  }
  if (!showsTime) {
    dayChange_.stop();
    return;
  }
  const QDateTime now = QDateTime::currentDateTime();
  const QDateTime midnight(now.date().addDays(1), QTime(0, 0));
  // A second after it, so that the new day has begun by every clock.
  dayChange_.start(std::chrono::milliseconds(std::max<qint64>(now.msecsTo(midnight), 0) + 1000));
}

}  // namespace txfile
