#pragma once
// Draws a progress bar behind a list cell's text: the cell keeps its text (and so what
// accessibility reads); the bar is drawn from the fraction held in the cell's progress role.

#include <QStyledItemDelegate>

class QTableWidgetItem;

namespace txfile {

class ProgressCellDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // The fraction done, 0 to 1; no value: no bar.
  static constexpr int kProgressRole = Qt::UserRole + 1;

  using QStyledItemDelegate::QStyledItemDelegate;

  // `sent` of `total`; total 0 takes the bar away.
  static void setProgress(QTableWidgetItem* item, int sent, int total);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

}  // namespace txfile
