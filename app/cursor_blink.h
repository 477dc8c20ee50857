#pragma once
// A text cursor blinks for 10 s after the last key press or click and then stays lit, as on
// the common Linux desktops: a login window left waiting all day would otherwise wake the
// program twice a second. The next key press or click makes it blink again.

#include <QObject>
#include <QTimer>

namespace txfile {

class CursorBlinkTimeout final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kTimeoutMs = 10000;

  // Watches the application's input from now on.
  explicit CursorBlinkTimeout(QObject* parent = nullptr);
  ~CursorBlinkTimeout() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void stopBlinking();

  const int flashTime_;
  QTimer timer_;
  bool stopped_ = false;
};

}  // namespace txfile
