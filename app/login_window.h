#pragma once
// The login window: the operator's user name and password for the host to judge. Modeless and
// owned by the main window, which shows it, empties it, tells it of a refusal and acts on the
// two buttons through the signals.

#include <QDialog>
#include <QString>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
namespace Ui {
class LoginWindow;
}

namespace txfile {

class CLogin final : public QDialog {
  Q_OBJECT

 public:
  explicit CLogin(QWidget* owner);
  ~CLogin() override;

  // Shows the window as new: both fields empty, no refusal line.
  void showEmpty();
  // The host has refused a request: a line under the fields says so, and the fields stay as
  // they are. The line goes with the next request, or when the window is shown anew.
  void showRefusal();
  QLineEdit* userEdit() const;
  QLineEdit* passwordEdit() const;
  QPushButton* okButton() const;
  QLabel* refusalLine() const;

 signals:
  // "确定" or Enter: the window stays open until the host's answer.
  void loginRequested(const QString& userName, const QString& password);
  // "取消" or Esc, after the window has hidden itself.
  void cancelled();

 public slots:
  void accept() override;
  void reject() override;

 private:
  std::unique_ptr<Ui::LoginWindow> ui_;
};

}  // namespace txfile
