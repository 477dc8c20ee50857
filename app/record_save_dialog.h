#pragma once
// The save dialog "导出" of the test record: the proposed file name, the file types with
// "Excel文件(*.xls)" chosen, and the name completed as the record will be written (see
// recordFileFor) before Qt asks whether an existing file is to be replaced. Qt's own dialog,
// not the desktop's, so that its texts follow Qt's translations.

#include <QFileDialog>
#include <QString>

#include "radiotest/record_export.h"

namespace txfile {

class RecordSaveDialog final : public QFileDialog {
  Q_OBJECT

 public:
  RecordSaveDialog(QWidget* parent, const QString& proposedName);

  // Once accepted: where the record goes and in which format.
  RecordFile chosenFile() const;

 public slots:
  void accept() override;
};

}  // namespace txfile
