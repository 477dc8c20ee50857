/*
 * Picks between really raising a window and only sending it a ZOrderChange event, by the Qt
 * platform's name.
 */
#include "app/window_stacking.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace txfile {

void bringToFront(QWidget* window) {
  const QString platform = QGuiApplication::platformName();
  if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
    window->raise();
    return;
  }
  QEvent changed(QEvent::ZOrderChange);
  QCoreApplication::sendEvent(window, &changed);
}

}  // namespace txfile
