#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

class QRadioButton;

// A group box holding one column of radio buttons, one per item, spread
// evenly over its height. ItemIndex is the checked item, -1 when none.
class TRadioGroup : public QGroupBox {
  Q_OBJECT

public:
  explicit TRadioGroup(QWidget* Parent = nullptr);

  void SetItems(const QStringList& Items);
  int Count() const;
  QRadioButton* Item(int Index) const;

  int ItemIndex() const { return FButtons.checkedId(); }
  void SetItemIndex(int Index);

protected:
  void resizeEvent(QResizeEvent* Event) override;

private:
  void PlaceItems();

  QButtonGroup FButtons;
};
