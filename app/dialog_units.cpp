#include "app/dialog_units.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

// Resources of a static library are registered by hand.
static void initShellResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(txfile);
    return true;
  }();
  (void)done;
}

namespace txfile {
namespace {

QFont dialogFont(const QStringList& families, int points) {
  QFont f;
  f.setFamilies(families);
  f.setPointSize(points);
  return f;
}

const QStringList kSongti{QStringLiteral("宋体"), QStringLiteral("SimSun"),
                          QStringLiteral("Noto Serif CJK SC")};
const QStringList kSansSerif{QStringLiteral("Microsoft Sans Serif"),
                             QStringLiteral("Noto Sans CJK SC")};

// Widens a text control to its text; a right-aligned one grows to the left.
void makeRoomForText(QWidget* w) {
  QSize hint = w->sizeHint();
  QRect g = w->geometry();
  if (hint.width() > g.width()) {
    auto* label = qobject_cast<QLabel*>(w);
    if (label && (label->alignment() & Qt::AlignRight)) {
      g.setLeft(g.right() + 1 - hint.width());
    } else {
      g.setWidth(hint.width());
    }
  }
  if (hint.height() > g.height()) {
    int grow = hint.height() - g.height();
    g.adjust(0, -grow / 2, 0, grow - grow / 2);
  }
  w->setGeometry(g);
}

}  // namespace

QRect DialogFont::rect(const QRect& du) const {
  return QRect(x(du.x()), y(du.y()), x(du.width()), y(du.height()));
}

DialogFont songtiDialogFont() {
  return {songtiFont(9), 6, 12};
}
DialogFont sansSerifDialogFont() {
  return {dialogFont(kSansSerif, 9), 6, 14};
}
DialogFont shellDialogFont() {
  return {dialogFont(QStringList{QStringLiteral("MS Shell Dlg")} + kSansSerif, 8), 6, 13};
}
QFont songtiFont(int points) {
  return dialogFont(kSongti, points);
}

void applyDialogUnits(QWidget* form, const DialogFont& font) {
  form->setFont(font.font);
  form->resize(font.x(form->width()), font.y(form->height()));
  for (QWidget* w : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    w->setGeometry(font.rect(w->geometry()));
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      combo->resize(combo->width(), combo->sizeHint().height());
    } else if (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w)) {
      makeRoomForText(w);
      if (qobject_cast<QLabel*>(w)) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
  }
}

QIcon programIcon() {
  initShellResources();
  QIcon icon;
  icon.addFile(QStringLiteral(":/txfile/icon128_16.png"));
  icon.addFile(QStringLiteral(":/txfile/icon128_32.png"));
  icon.addFile(QStringLiteral(":/txfile/icon128.png"));
  return icon;
}

QIcon resourceIcon(int id) {
  if (id == 128) return programIcon();
  initShellResources();
  return QIcon(QStringLiteral(":/txfile/icon%1.png").arg(id));
}

QPixmap resourceBitmap(int id) {
  initShellResources();
  return QPixmap(QStringLiteral(":/txfile/bitmap%1.png").arg(id));
}

}  // namespace txfile
