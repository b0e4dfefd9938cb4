/*
 * Supplies Qt's accessibility layer with its own interfaces for three kinds of widget. Installing
 * registers Factory, which Qt then asks by class name when it needs an interface for an object; a
 * null answer leaves the object to Qt's defaults. Counters are plain labels, so a dynamic property
 * tells them apart: DescribeCounter stores the caption there, Factory tests for it and
 * TCounterAccessible reads the caption back.
 */
#include "app/Accessibility.h"

#include "app/WaitingGradient.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <QVariant>

namespace {

// The property on a counter that holds its caption label.
constexpr char CaptionProperty[] = "corvaneCounterCaption";

class TWindowAccessible : public QAccessibleWidget {
public:
  explicit TWindowAccessible(QWidget* Window) : QAccessibleWidget(Window, QAccessible::Window) {}
};

class TBusyBarAccessible : public QAccessibleWidget {
public:
  explicit TBusyBarAccessible(TWaitingGradient* Bar) : QAccessibleWidget(Bar, QAccessible::ProgressBar) {}

  QAccessible::State state() const override {
    QAccessible::State State = QAccessibleWidget::state();
    State.busy = static_cast<const TWaitingGradient*>(widget())->Animating();
    return State;
  }
};

class TCounterAccessible : public QAccessibleWidget {
public:
  explicit TCounterAccessible(QLabel* Counter) : QAccessibleWidget(Counter, QAccessible::StaticText) {}

  QString text(QAccessible::Text Kind) const override {
    if (Kind != QAccessible::Name) return QAccessibleWidget::text(Kind);
    const auto* Counter = static_cast<const QLabel*>(widget());
    const auto* Caption = qobject_cast<const QLabel*>(Counter->property(CaptionProperty).value<QObject*>());
    QString Name = Caption ? Caption->text() : QString();
    // The caption's own colon goes first, so "Files:" with the value 12 reads "Files: 12" and,
    // while the counter is blank, just "Files".
    if (Name.endsWith(':')) Name.chop(1);
    if (!Counter->text().isEmpty()) Name += QStringLiteral(": ") + Counter->text();
    return Name;
  }
};

QAccessibleInterface* Factory(const QString& ClassName, QObject* Object) {
  // The cast below is valid only for widgets.
  if (!Object || !Object->isWidgetType()) return nullptr;
  auto* Widget = static_cast<QWidget*>(Object);
  if (ClassName == QLatin1String("TForm1")) return new TWindowAccessible(Widget);
  if (ClassName == QLatin1String("TWaitingGradient"))
    return new TBusyBarAccessible(static_cast<TWaitingGradient*>(Widget));
  // Qt keeps an interface once it has made one, so the property must be set before the label is
  // first queried.
  if (ClassName == QLatin1String("QLabel") && Object->property(CaptionProperty).isValid())
    return new TCounterAccessible(static_cast<QLabel*>(Widget));
  return nullptr;
}

}  // namespace

void InstallAccessibleInterfaces() {
  static const bool Installed = [] {
    QAccessible::installFactory(&Factory);
    return true;
  }();
  (void)Installed;
}

void DescribeCounter(QLabel* Counter, QLabel* Caption) {
  Counter->setProperty(CaptionProperty, QVariant::fromValue<QObject*>(Caption));
  Caption->setBuddy(Counter);
}
