/*
 * Lets long work handle pending events at a limited rate and notes when the application is
 * quitting.
 */
#include "app/ApplicationPump.h"

#include <QCoreApplication>
#include <QObject>

TApplicationPump::TApplicationPump() {
  if (QCoreApplication* App = QCoreApplication::instance())
    FQuitConnection = QObject::connect(App, &QCoreApplication::aboutToQuit, [this] { Terminate(); });
}

TApplicationPump::~TApplicationPump() {
  // The connected lambda holds this pointer, so it must not outlive the pump.
  QObject::disconnect(FQuitConnection);
}

void TApplicationPump::ProcessMessages() {
  const bool TooSoon = FInterval.count() > 0 && FSinceLastPump.isValid() && !FSinceLastPump.hasExpired(FInterval.count());
  if (TooSoon) return;
  FSinceLastPump.start();
  QCoreApplication::processEvents();
}
