#pragma once

#include "app/EarlyClose.h"

#include <QAbstractNativeEventFilter>
#include <QKeySequence>

#include <functional>
#include <memory>

class QWidget;

// The chord of Keys as the X server's events show it; no key when Keys is
// not one chord of a Latin-1 key.
TCloseKeys CloseKeysOf(const QKeySequence& Keys);

// The X server's side of the early-close watch: hands it the server's
// events for Window in the order they come, and a close it keeps never
// reaches the toolkit, which would drop it; OnClose gets it instead. On
// any other window system (Wayland, offscreen) it sees no event.
class TEarlyCloseFilter : public QAbstractNativeEventFilter {
public:
  // CloseKeys: the window's shortcut for closing it.
  TEarlyCloseFilter(QWidget& Window, const QKeySequence& CloseKeys, std::function<void()> OnClose);
  ~TEarlyCloseFilter() override;
  TEarlyCloseFilter(const TEarlyCloseFilter&) = delete;
  TEarlyCloseFilter& operator=(const TEarlyCloseFilter&) = delete;

  bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* Result) override;

private:
  struct TX11;

  QWidget& FWindow;
  std::function<void()> FOnClose;
  TEarlyCloseWatch FWatch;
  std::unique_ptr<TX11> FX11;
};
