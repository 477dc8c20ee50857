#pragma once
// Bringing a window in front of the others.

class QWidget;

namespace txfile {

// QWidget::raise() where the platform stacks windows. A platform without windows to stack
// (offscreen, minimal) only warns about raise(); there the window is told of the change of
// its place (ZOrderChange) as raise() would tell it, and nothing more.
void bringToFront(QWidget* window);

}  // namespace txfile
