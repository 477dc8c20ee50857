/*
 * Helpers the pages share for handset views. Report lists get a header that sizes its sections in
 * its own font; rows are appended with one item per column, and cells are written or read by
 * index. Handsets are shown as zero-padded numbers and found again by reading column 0, or a
 * child's text, as a decimal number. fillHandsetTree builds the checkable tree that
 * HandsetCheckTree manages.
 */
#include "app/handset_views.h"

#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableWidget>
#include <QTreeWidget>

#include "common/decimal.h"

namespace txfile {
namespace {

// A report list's header never shows a section highlighted, so its sections are measured in
// the font they are drawn in. Qt's own header measures them in bold, in case they are
// highlighted, and that alone loads the bold CJK faces: some 6 MB resident for nothing.
class ReportHeader final : public QHeaderView {
 public:
  explicit ReportHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setHighlightSections(false);
  }

 protected:
  // Measures the section's header text with the header's own font metrics; since highlighting is
  // off, no bold variant is ever needed.
  QSize sectionSizeFromContents(int logicalIndex) const override {
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.section = logicalIndex;
    opt.text = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    opt.fontMetrics = fontMetrics();
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), this);
  }
};

}  // namespace

void setUpReportList(QTableWidget* list, const std::vector<ReportColumn>& columns) {
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setShowGrid(true);
  list->setWordWrap(false);
  list->verticalHeader()->hide();
  // Parented to the list, so the list deletes it. It replaces the default header before the header
  // items and widths are set.
  list->setHorizontalHeader(new ReportHeader(list));
  list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list->setRowCount(0);
  list->setColumnCount(static_cast<int>(columns.size()));
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
    list->setHorizontalHeaderItem(c, new QTableWidgetItem(columns[static_cast<size_t>(c)].title));
    list->setColumnWidth(c, columns[static_cast<size_t>(c)].width);
  }
}

int appendReportRow(QTableWidget* list, const QStringList& texts, const QIcon& icon) {
  int row = list->rowCount();
  list->insertRow(row);
  for (int c = 0; c < list->columnCount(); ++c) {
    // With fewer texts than columns the remaining cells get empty items, so every cell of the row
    // has an item; extra texts are dropped.
    auto* item = new QTableWidgetItem(c < texts.size() ? texts[c] : QString());
    if (c == 0 && !icon.isNull()) item->setIcon(icon);
    list->setItem(row, c, item);
  }
  return row;
}

void setCellText(QTableWidget* list, int row, int column, const QString& text) {
  // Out-of-range cells are ignored rather than adding rows or columns.
  if (row < 0 || row >= list->rowCount() || column < 0 || column >= list->columnCount()) return;
  // A cell without an item yet gets a new one holding the text.
  if (QTableWidgetItem* item = list->item(row, column)) {
    item->setText(text);
  } else {
    list->setItem(row, column, new QTableWidgetItem(text));
  }
}

QString cellText(const QTableWidget* list, int row, int column) {
  const QTableWidgetItem* item = list->item(row, column);
  return item ? item->text() : QString();
}

QString handsetText(int number) {
  // Pads to at least three digits with zeros: 7 gives "007", 123 stays "123" and 1000 gives
  // "1000".
  return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
}

long long decimalPrefix(const QString& text) {
  // The text reaches decimalValue as UTF-8; the parsing rules are those of common/decimal.h.
  return decimalValue(text.toStdString());
}

int rowOfHandset(const QTableWidget* list, int number) {
  for (int row = 0; row < list->rowCount(); ++row) {
    // A linear scan, so when two rows read as the same number the upper one wins.
    if (decimalPrefix(cellText(list, row, 0)) == number) return row;
  }
  return -1;
}

QTreeWidgetItem* fillHandsetTree(QTreeWidget* tree, const std::vector<uint8_t>& numbers) {
  // clear() deletes any earlier root, so a pointer to it, such as HandsetCheckTree's root_, must
  // be replaced by the returned one.
  tree->clear();
  tree->setColumnCount(1);
  auto* root = new QTreeWidgetItem(tree, QStringList{QStringLiteral("无线点菜机")});
  root->setFlags(root->flags() | Qt::ItemIsUserCheckable);
  root->setCheckState(0, Qt::Unchecked);
  for (uint8_t number : numbers) {
    auto* child = new QTreeWidgetItem(root, QStringList{handsetText(number)});
    child->setFlags(child->flags() | Qt::ItemIsUserCheckable);
    child->setCheckState(0, Qt::Unchecked);
  }
  // Expanded so that the children show at once.
  root->setExpanded(true);
  return root;
}

}  // namespace txfile
