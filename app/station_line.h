#pragma once
// The status line along the bottom of the main window: one entry per configured base station,
// with its number, its port and how it is served now ("基站2 COM4 14:31:05起中断，正在重试"),
// and in the entry's tooltip its device, its state in full, the last frame heard, the handsets
// heard through it and its counters. An entry changes when the gateway says its station's
// state has (refresh), and its tooltip is made when someone looks at it: nothing runs while
// nothing changes.
//
// The entries share the line's width: where it is short, an entry's text is cut at its end
// ("基站2 COM4 14:3…") and its station stays readable. Each entry is read by the
// accessibility bus as a label whose name is its whole text and whose description is its
// tooltip, made when asked for.

#include <QStatusBar>
#include <QTimer>
#include <functional>
#include <vector>

namespace txfile {

class Gateway;

class StationEntry final : public QWidget {
  Q_OBJECT

 public:
  // `tip` makes the tooltip when it is asked for.
  StationEntry(std::function<QString()> tip, QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return text_; }
  // The text as the entry shows it: whole, or cut with "…" where the entry is short of room.
  QString shownText() const;
  QString tip() const { return tip_(); }

  QSize sizeHint() const override;         // the whole text
  QSize minimumSizeHint() const override;  // its station, up to the first space, and "…"

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  const std::function<QString()> tip_;
  QString text_;
};

class StationLine final : public QStatusBar {
  Q_OBJECT

 public:
  // `gateway` must outlive the line.
  explicit StationLine(const Gateway& gateway, QWidget* parent = nullptr);

  // An entry for each station the gateway has configured, as it is served now.
  void showStations();
  // The entry of `slot` as its station is served now.
  void refresh(int slot);

  int entryCount() const { return static_cast<int>(entries_.size()); }
  StationEntry* entry(int slot) const { return entries_.at(static_cast<size_t>(slot)); }

 private:
  // A time shown in an entry carries its date once it is not today's: at midnight the entries
  // are made anew, while one shows a time.
  void armDayChange();

  const Gateway& gateway_;
  std::vector<StationEntry*> entries_;
  QTimer dayChange_;
};

}  // namespace txfile
