#include "app/dialog_layout.h"

#include <QStringList>
#include <QWidget>
#include <algorithm>

namespace txfile {

DialogLayout::DialogLayout(QWidget* form, QSize base) : QLayout(form), base_(base) {
  setContentsMargins(0, 0, 0, 0);
}

DialogLayout::~DialogLayout() {
  for (const Control& c : controls_) delete c.item;
}

Qt::Edges DialogLayout::parseAnchors(const QString& text) {
  Qt::Edges edges;
  for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    if (word == QLatin1String("left")) edges |= Qt::LeftEdge;
    if (word == QLatin1String("top")) edges |= Qt::TopEdge;
    if (word == QLatin1String("right")) edges |= Qt::RightEdge;
    if (word == QLatin1String("bottom")) edges |= Qt::BottomEdge;
  }
  if (!(edges & (Qt::LeftEdge | Qt::RightEdge))) edges |= Qt::LeftEdge;
  if (!(edges & (Qt::TopEdge | Qt::BottomEdge))) edges |= Qt::TopEdge;
  return edges;
}

void DialogLayout::addControl(QWidget* widget, const QRect& base, Qt::Edges anchors) {
  addChildWidget(widget);
  controls_.append({new QWidgetItem(widget), base, anchors});
  widget->setGeometry(base);
  invalidate();
}

void DialogLayout::addLineBelow(QWidget* line) {
  const QRect place(0, base_.height(), base_.width(), line->sizeHint().height());
  base_.setHeight(base_.height() + place.height());
  addControl(line, place, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
}

void DialogLayout::addItem(QLayoutItem* item) {
  // Only addControl places controls; an item without a place sits at the origin.
  controls_.append({item, QRect(QPoint(0, 0), item->sizeHint()), Qt::LeftEdge | Qt::TopEdge});
}

QLayoutItem* DialogLayout::itemAt(int index) const {
  return index >= 0 && index < controls_.size() ? controls_[index].item : nullptr;
}

QLayoutItem* DialogLayout::takeAt(int index) {
  if (index < 0 || index >= controls_.size()) return nullptr;
  return controls_.takeAt(index).item;
}

int DialogLayout::count() const {
  return static_cast<int>(controls_.size());
}

QSize DialogLayout::sizeHint() const {
  return minimumSize();
}

QSize DialogLayout::minimumSize() const {
  // A stretched control that needs more than its base size makes the form bigger by as much;
  // hidden ones count too, as a page shown later must fit as well.
  QSize grow(0, 0);
  for (const Control& c : controls_) {
    QWidget* w = c.item->widget();
    if (!w) continue;
    const QSize needed = w->minimumSize().expandedTo(w->minimumSizeHint());
    if ((c.anchors & Qt::LeftEdge) && (c.anchors & Qt::RightEdge))
      grow.setWidth(std::max(grow.width(), needed.width() - c.base.width()));
    if ((c.anchors & Qt::TopEdge) && (c.anchors & Qt::BottomEdge))
      grow.setHeight(std::max(grow.height(), needed.height() - c.base.height()));
  }
  return base_ + grow;
}

void DialogLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const int dx = rect.width() - base_.width();
  const int dy = rect.height() - base_.height();
  for (const Control& c : controls_) {
    QRect g = c.base;
    if (c.anchors & Qt::RightEdge) {
      if (c.anchors & Qt::LeftEdge) {
        g.setWidth(std::max(0, g.width() + dx));
      } else {
        g.translate(dx, 0);
      }
    }
    if (c.anchors & Qt::BottomEdge) {
      if (c.anchors & Qt::TopEdge) {
        g.setHeight(std::max(0, g.height() + dy));
      } else {
        g.translate(0, dy);
      }
    }
    g.translate(rect.topLeft());
    // Straight to the widget: a QWidgetItem would trim the rectangle to the style's idea of
    // the widget's layout margins and size policy.
    if (QWidget* w = c.item->widget()) {
      w->setGeometry(g);
    } else {
      c.item->setGeometry(g);
    }
  }
}

}  // namespace txfile
