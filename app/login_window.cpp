/*
 * Builds the login dialog from its form, sizes it in dialog units, fixes that size, centres it on
 * the primary screen and colours the refusal line dark red. OK sends both fields out through
 * loginRequested and leaves the window open; Cancel hides the window first and then signals.
 */
#include "app/login_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScreen>

#include "app/dialog_units.h"
#include "host/host_box_texts.h"
#include "ui_login_window.h"

namespace txfile {

CLogin::CLogin(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui_(new Ui::LoginWindow) {
  ui_->setupUi(this);
  ui_->refusalLabel->setText(QString::fromUtf8(kLoginRefusedText.data(),
                                               static_cast<qsizetype>(kLoginRefusedText.size())));
  applyDialogUnits(this, shellDialogFont());
  // Taken after applyDialogUnits, so the fixed size is the one the dialog units produced.
  setFixedSize(size());
  setModal(false);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centres the window's rectangle on the screen's usable area; without a primary screen the
    // window keeps the place Qt gives it.
    move(screen->availableGeometry().center() - rect().center());
  }
  ui_->refusalLabel->hide();
  QPalette warning = ui_->refusalLabel->palette();
  warning.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x00));
  ui_->refusalLabel->setPalette(warning);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &CLogin::reject);
  connect(ui_->okButton, &QPushButton::clicked, this, &CLogin::accept);
}

CLogin::~CLogin() = default;

void CLogin::showEmpty() {
  ui_->userEdit->clear();
  ui_->passwordEdit->clear();
  ui_->refusalLabel->hide();
  show();
}

void CLogin::showRefusal() {
  ui_->refusalLabel->show();
}

QLineEdit* CLogin::userEdit() const {
  return ui_->userEdit;
}
QLineEdit* CLogin::passwordEdit() const {
  return ui_->passwordEdit;
}
QPushButton* CLogin::okButton() const {
  return ui_->okButton;
}
QLabel* CLogin::refusalLine() const {
  return ui_->refusalLabel;
}

void CLogin::accept() {
  // Not QDialog::accept(): the window stays until the host has answered.
  ui_->refusalLabel->hide();  // this request has not been refused
  emit loginRequested(ui_->userEdit->text(), ui_->passwordEdit->text());
}

void CLogin::reject() {
  hide();
  emit cancelled();
}

}  // namespace txfile
