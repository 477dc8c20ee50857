#pragma once
// The pages show handsets in report lists (one row per handset, column 0 its number as three
// digits) and in check-box trees under the root "无线点菜机". These helpers build both the
// same way on every page and find a handset's row as the pages' own algorithms do.

#include <QIcon>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>
#include <vector>

class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace txfile {

struct ReportColumn {
  QString title;
  int width;  // pixels
};

// Full-row selection, grid lines, left-aligned columns, no rows, not editable.
void setUpReportList(QTableWidget* list, const std::vector<ReportColumn>& columns);
// Appends a row; cells beyond `texts` stay empty. Returns its index.
int appendReportRow(QTableWidget* list, const QStringList& texts, const QIcon& icon = QIcon());
void setCellText(QTableWidget* list, int row, int column, const QString& text);
QString cellText(const QTableWidget* list, int row, int column);

// "%03d"
QString handsetText(int number);
// A cell's text read as a decimal number (common/decimal.h).
long long decimalPrefix(const QString& text);
// The first row whose column 0 reads as `number`; -1 when none.
int rowOfHandset(const QTableWidget* list, int number);

// Empties the tree and adds the root "无线点菜机" with one child per handset, all unticked
// and shown. Returns the root.
QTreeWidgetItem* fillHandsetTree(QTreeWidget* tree, const std::vector<uint8_t>& numbers);

}  // namespace txfile
