/*
 * Stops the text cursor blinking after a quiet spell by setting the application's flash time to 0,
 * and restores the saved flash time on the next key press, click or focus-in. An application-wide
 * event filter restarts the single-shot timer on each such event, and the destructor removes the
 * filter and restores blinking if it is stopped.
 */
#include "app/cursor_blink.h"

#include <QApplication>
#include <QEvent>

namespace txfile {

CursorBlinkTimeout::CursorBlinkTimeout(QObject* parent)
    : QObject(parent), flashTime_(QApplication::cursorFlashTime()) {
  timer_.setSingleShot(true);
  timer_.setInterval(kTimeoutMs);
  connect(&timer_, &QTimer::timeout, this, &CursorBlinkTimeout::stopBlinking);
  qApp->installEventFilter(this);
  timer_.start();
}

CursorBlinkTimeout::~CursorBlinkTimeout() {
  qApp->removeEventFilter(this);
  if (stopped_) QApplication::setCursorFlashTime(flashTime_);
}

bool CursorBlinkTimeout::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::FocusIn:
      if (stopped_) {
        stopped_ = false;
        QApplication::setCursorFlashTime(flashTime_);
      }
      timer_.start();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void CursorBlinkTimeout::stopBlinking() {
  // A flash time of zero or less means the cursor never blinked, so stopped_ stays false and
  // nothing needs restoring.
  if (flashTime_ <= 0) return;
  stopped_ = true;
  QApplication::setCursorFlashTime(0);
}

}  // namespace txfile
