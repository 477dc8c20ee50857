#pragma once
// The windows are laid out in dialog units, as their tables give them: the .ui files under
// resources/ hold dialog units, and each form converts them to pixels once after setupUi.

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QRect>
#include <QString>

class QWidget;

namespace txfile {

// A dialog font and its base units: one dialog unit is baseX/4 pixels across and baseY/8
// pixels down, rounded as Windows rounds. The base units are those of the font the layout
// was drawn for, not of the fallback that renders it here: the CJK fallbacks are much taller
// than 宋体 and would stretch every window.
struct DialogFont {
  QFont font;
  int baseX;
  int baseY;

  int x(int du) const { return (du * baseX * 2 + 4) / 8; }
  int y(int du) const { return (du * baseY * 2 + 8) / 16; }
  QRect rect(const QRect& du) const;
};

// "宋体" 9 pt: the main window's font.
DialogFont songtiDialogFont();
// "Microsoft Sans Serif" 9 pt: the pages' font.
DialogFont sansSerifDialogFont();
// "MS Shell Dlg" 8 pt: the login window's font.
DialogFont shellDialogFont();
// "宋体" at any size (the device list uses 13 pt).
QFont songtiFont(int points);

// Gives `form` its dialog font and converts its size and the geometry of its direct children
// from dialog units to pixels. Texts that the fallback fonts render wider than the box keep
// their text but get the room they need; a combo box keeps its own height (its dialog
// height includes the drop-down list).
void applyDialogUnits(QWidget* form, const DialogFont& font);

// Artwork compiled into the program: icon 128, 134, 135, 137 and bitmap 144.
QIcon programIcon();
QIcon resourceIcon(int id);
QPixmap resourceBitmap(int id);

}  // namespace txfile
