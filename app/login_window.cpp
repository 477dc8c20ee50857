#include "app/login_window.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "app/dialog_units.h"
#include "ui_login_window.h"

namespace txfile {

CLogin::CLogin(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui_(new Ui::LoginWindow) {
  ui_->setupUi(this);
  applyDialogUnits(this, shellDialogFont());
  setFixedSize(size());
  setModal(false);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  connect(ui_->cancelButton, &QPushButton::clicked, this, &CLogin::reject);
  connect(ui_->okButton, &QPushButton::clicked, this, &CLogin::accept);
}

CLogin::~CLogin() = default;

void CLogin::clearFields() {
  ui_->userEdit->clear();
  ui_->passwordEdit->clear();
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
QPushButton* CLogin::cancelButton() const {
  return ui_->cancelButton;
}

void CLogin::accept() {
  // Not QDialog::accept(): the window stays until the host has answered.
  userName_ = ui_->userEdit->text();
  password_ = ui_->passwordEdit->text();
  emit loginRequested(userName_, password_);
}

void CLogin::reject() {
  hide();
  emit cancelled();
}

}  // namespace txfile
