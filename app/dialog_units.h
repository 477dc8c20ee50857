#pragma once
// The windows are laid out in dialog units, as their tables give them: the .ui files under
// resources/ hold dialog units, and each form converts them to pixels once after setupUi.

#include <QFont>
#include <QIcon>
#include <QMargins>
#include <QPixmap>
#include <QRect>
#include <QString>

class QWidget;

namespace txfile {

class DialogLayout;

// A dialog font and its base units: one dialog unit is baseX/4 pixels across and baseY/8 pixels
// down, rounded as Windows rounds. The base units come from the font that really renders the
// texts here (a CJK fallback of 宋体): baseX is half the width of a Chinese character, as in
// the font the layout was drawn for, and baseY the font's line height. So a box drawn for a
// text holds that text, and a control sized for one line of text holds one line of the font it
// shows.
struct DialogFont {
  QFont font;
  int baseX;
  int baseY;

  int x(int du) const { return (du * baseX * 2 + 4) / 8; }
  int y(int du) const { return (du * baseY * 2 + 8) / 16; }
  QRect rect(const QRect& du) const;
  // A distance given in pixels of the desktop the layout was drawn for (宋体 9 pt: 6 x 12
  // base units), in pixels of this font.
  QMargins originalPixels(const QMargins& pixels) const;
};

// Measures `font` for its base units.
DialogFont measuredDialogFont(const QFont& font);
// "宋体" 9 pt: the main window's font.
DialogFont songtiDialogFont();
// "Microsoft Sans Serif" 9 pt: the pages' font.
DialogFont sansSerifDialogFont();
// "MS Shell Dlg" 8 pt: the login window's font.
DialogFont shellDialogFont();
// "宋体" at any size (the device list uses 13 pt).
QFont songtiFont(int points);

// Gives `form` its dialog font, converts its size and the geometry of its direct children from
// dialog units to pixels, and lays them out from then on with a DialogLayout, which keeps them
// there and lets the children whose "anchors" property names the right or bottom edge follow
// the form's edges (app/dialog_layout.h). Texts that the fallback fonts render wider than the
// box keep their text but get the room they need; a combo box keeps its own height (its dialog
// height includes the drop-down list). Returns the layout, owned by `form`.
DialogLayout* applyDialogUnits(QWidget* form, const DialogFont& font);

// Artwork compiled into the program: icon 128, 134, 135, 137 and bitmap 144.
QIcon programIcon();
QIcon resourceIcon(int id);
QPixmap resourceBitmap(int id);

}  // namespace txfile
