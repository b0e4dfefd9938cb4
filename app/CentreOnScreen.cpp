/*
 * Centres by the outer frame, not the client area, and leaves the window alone without a primary
 * screen.
 */
#include "app/CentreOnScreen.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

void CentreOnScreen(QWidget& Window) {
  if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
    QRect Frame = Window.frameGeometry();
    Frame.moveCenter(Screen->availableGeometry().center());
    Window.move(Frame.topLeft());
  }
}
