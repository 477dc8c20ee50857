#pragma once
// Lays out a dialog's controls at fixed places computed from dialog units, and lets chosen
// controls follow the dialog's right and bottom edges when it grows: a list grows with the
// window while the buttons beside it keep their places.
//
// Each control has a base rectangle (its place at the dialog's base size) and anchors: the
// edges of the dialog its own edges keep their distance to. Left and top alone (the default)
// keep it in place; right alone moves it with the right edge; left and right stretch it;
// likewise top and bottom. The dialog never gets smaller than its base size, nor smaller than
// a stretched control's minimum size allows.

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

namespace txfile {

class DialogLayout final : public QLayout {
  Q_OBJECT

 public:
  // Installs itself on `form`, whose base size is `base`.
  DialogLayout(QWidget* form, QSize base);
  ~DialogLayout() override;

  // `anchors` from a control's "anchors" property: the words left, top, right, bottom; an
  // empty text means left and top.
  static Qt::Edges parseAnchors(const QString& text);

  // `widget` (a child of the form) at `base`, following the form's edges as `anchors` say.
  void addControl(QWidget* widget, const QRect& base, Qt::Edges anchors);
  // `line` (a child of the form) along the form's bottom, below its base size, as wide as the
  // form and as high as the line's size hint; the base size grows by that height.
  void addLineBelow(QWidget* line);

  QSize baseSize() const { return base_; }

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  struct Control {
    QLayoutItem* item;
    QRect base;
    Qt::Edges anchors;
  };

  QSize base_;
  QList<Control> controls_;
};

}  // namespace txfile
