#include "app/ApplicationPump.h"

#include <QCoreApplication>
#include <QObject>

TApplicationPump::TApplicationPump() {
  if (QCoreApplication* App = QCoreApplication::instance())
    FQuitConnection = QObject::connect(App, &QCoreApplication::aboutToQuit, [this] { Terminate(); });
}

TApplicationPump::~TApplicationPump() {
  QObject::disconnect(FQuitConnection);
}

void TApplicationPump::ProcessMessages() {
  QCoreApplication::processEvents();
}
