#include "app/RadioGroup.h"

#include <QAbstractButton>
#include <QRadioButton>

TRadioGroup::TRadioGroup(QWidget* Parent) : QGroupBox(Parent) {
  FButtons.setExclusive(true);
}

void TRadioGroup::SetItems(const QStringList& Items) {
  for (QAbstractButton* Old : FButtons.buttons()) {
    FButtons.removeButton(Old);
    Old->hide();
    Old->deleteLater();  // owned by this group box as its Qt parent
  }
  for (int I = 0; I < Items.size(); ++I) FButtons.addButton(new QRadioButton(Items[I], this), I);
  PlaceItems();
}

int TRadioGroup::Count() const {
  return static_cast<int>(FButtons.buttons().size());
}

QRadioButton* TRadioGroup::Item(int Index) const {
  return qobject_cast<QRadioButton*>(FButtons.button(Index));
}

void TRadioGroup::SetItemIndex(int Index) {
  if (QAbstractButton* Button = FButtons.button(Index)) {
    Button->setChecked(true);
  } else if (QAbstractButton* Checked = FButtons.checkedButton()) {
    // An exclusive group refuses to uncheck its last button directly.
    FButtons.setExclusive(false);
    Checked->setChecked(false);
    FButtons.setExclusive(true);
  }
}

void TRadioGroup::resizeEvent(QResizeEvent* Event) {
  QGroupBox::resizeEvent(Event);
  PlaceItems();
}

// Below a caption line, the items share the remaining height in equal rows,
// each item centred in its row.
void TRadioGroup::PlaceItems() {
  const int Rows = Count();
  if (Rows == 0) return;
  const int Margin = 8;
  const int Top = fontMetrics().height() + 1;
  const int RowHeight = (height() - Top - 4) / Rows;
  for (int I = 0; I < Rows; ++I) Item(I)->setGeometry(Margin, Top + I * RowHeight, width() - 2 * Margin, RowHeight);
}
