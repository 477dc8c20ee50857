#include "app/record_save_dialog.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QStringList>
#include <QTreeView>
#include <algorithm>

namespace txfile {
namespace {

QString qText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

RecordSaveDialog::RecordSaveDialog(QWidget* parent, const QString& proposedName)
    : QFileDialog(parent, QStringLiteral("导出")) {
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  QStringList types;
  for (std::string_view type : kRecordFileTypes) types << qText(type);
  setNameFilters(types);
  selectNameFilter(qText(kXlsFileType));
  selectFile(proposedName);
  // Wide enough for the file list's size, type and date columns to be read whole.
  resize(std::max(width(), 760), std::max(height(), 440));
  if (auto* details = findChild<QTreeView*>(QStringLiteral("treeView")))
    details->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

RecordFile RecordSaveDialog::chosenFile() const {
  const QStringList files = selectedFiles();
  return recordFileFor(selectedNameFilter().toStdString(),
                       files.isEmpty() ? std::string() : files.constFirst().toStdString());
}

void RecordSaveDialog::accept() {
  // The completed name goes into the name field, where Qt's accept() reads it: its question
  // about replacing a file is then asked about the file that will be written. A folder's name
  // is left alone: Qt opens the folder.
  const QStringList files = selectedFiles();
  if (files.size() == 1 && !QFileInfo(files.constFirst()).isDir()) {
    const QString completed = QString::fromStdString(chosenFile().path);
    if (completed != files.constFirst()) {
      // The name field takes a new name only while it has no focus.
      if (QWidget* focused = focusWidget()) focused->clearFocus();
      selectFile(completed);
    }
  }
  QFileDialog::accept();
}

}  // namespace txfile
