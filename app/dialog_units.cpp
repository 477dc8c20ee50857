#include "app/dialog_units.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

#include "app/dialog_layout.h"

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

// The base units of the desktop the layout was drawn for: 宋体 9 pt at 96 dots an inch, whose
// Chinese characters are two base units across.
constexpr int kOriginalBaseX = 6;
constexpr int kOriginalBaseY = 12;

// Widens a text control to its text; a right-aligned one grows to the left.
QRect makeRoomForText(const QWidget* w, QRect g) {
  QSize hint = w->sizeHint();
  if (const auto* button = qobject_cast<const QPushButton*>(w)) {
    // A button's own size hint asks for far more than its text needs.
    hint = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()) +
           2 * QSize(1, 1) * (button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2);
  }
  if (hint.width() > g.width()) {
    const auto* label = qobject_cast<const QLabel*>(w);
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
  return g;
}

}  // namespace

QRect DialogFont::rect(const QRect& du) const {
  return QRect(x(du.x()), y(du.y()), x(du.width()), y(du.height()));
}

QMargins DialogFont::originalPixels(const QMargins& pixels) const {
  const auto sx = [this](int px) {
    return (px * baseX * 2 + kOriginalBaseX) / (2 * kOriginalBaseX);
  };
  const auto sy = [this](int px) {
    return (px * baseY * 2 + kOriginalBaseY) / (2 * kOriginalBaseY);
  };
  return QMargins(sx(pixels.left()), sy(pixels.top()), sx(pixels.right()), sy(pixels.bottom()));
}

DialogFont measuredDialogFont(const QFont& font) {
  const QFontMetrics metrics(font);
  // Measured on Chinese characters, which are the texts of these windows: the CJK fonts'
  // Latin letters are wider than half a character and would make every window a third wider
  // than its texts need.
  const int hanzi = metrics.horizontalAdvance(QStringLiteral("汉字"));
  return {font, (hanzi + 2) / 4, metrics.height()};
}

DialogFont songtiDialogFont() {
  return measuredDialogFont(songtiFont(9));
}
DialogFont sansSerifDialogFont() {
  return measuredDialogFont(dialogFont(kSansSerif, 9));
}
DialogFont shellDialogFont() {
  return measuredDialogFont(
      dialogFont(QStringList{QStringLiteral("MS Shell Dlg")} + kSansSerif, 8));
}
QFont songtiFont(int points) {
  return dialogFont(kSongti, points);
}

DialogLayout* applyDialogUnits(QWidget* form, const DialogFont& font) {
  form->setFont(font.font);
  const QSize base(font.x(form->width()), font.y(form->height()));
  auto* layout = new DialogLayout(form, base);
  for (QWidget* w : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    QRect g = font.rect(w->geometry());
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      g.setHeight(combo->sizeHint().height());
    } else if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)) {
      g = makeRoomForText(w, g);
      if (qobject_cast<QLabel*>(w)) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    layout->addControl(w, g, DialogLayout::parseAnchors(w->property("anchors").toString()));
  }
  form->resize(base);
  return layout;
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
