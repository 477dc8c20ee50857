/*
 * Keeps each cell's fraction done in a custom data role and paints it as a translucent highlight
 * bar under the cell's usual text.
 */
#include "app/progress_cell_delegate.h"

#include <QPainter>
#include <QTableWidgetItem>
#include <algorithm>

namespace txfile {

void ProgressCellDelegate::setProgress(QTableWidgetItem* item, int sent, int total) {
  if (!item) return;
  // 30 of 120 stores 0.25 and 150 of 100 is clamped to 1.0; a total of 0 or less clears the role,
  // so paint draws no bar.
  if (total <= 0) {
    item->setData(kProgressRole, QVariant());
  } else {
    item->setData(kProgressRole, std::clamp(static_cast<double>(sent) / total, 0.0, 1.0));
  }
}

void ProgressCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  const QVariant progress = index.data(kProgressRole);
  if (progress.isValid()) {
    QRect bar = option.rect.adjusted(1, 2, -1, -2);
    // Inset 1 px at the sides and 2 px top and bottom, then scaled: a 100 px cell gives a 98 px
    // bar, 24 px wide at 0.25.
    bar.setWidth(static_cast<int>(bar.width() * progress.toDouble()));
    QColor fill = option.palette.color(QPalette::Highlight);
    fill.setAlpha(70);  // light enough to read the text on it
    painter->fillRect(bar, fill);
  }
  // Painted after the bar, so the text sits on top of it.
  QStyledItemDelegate::paint(painter, option, index);
}

}  // namespace txfile
