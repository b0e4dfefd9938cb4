#include "app/EarlyCloseFilter.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// More than the core keyboard mapping gives a key: two groups of two
// levels, and the extra levels some layouts add.
constexpr int MaxSymbols = 8;

xcb_atom_t Atom(xcb_connection_t* Connection, xcb_intern_atom_cookie_t Cookie) {
  xcb_intern_atom_reply_t* Reply = xcb_intern_atom_reply(Connection, Cookie, nullptr);
  const xcb_atom_t Found = Reply ? Reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(Reply);
  return Found;
}

xcb_intern_atom_cookie_t AskAtom(xcb_connection_t* Connection, const char* Name) {
  return xcb_intern_atom(Connection, 0, static_cast<std::uint16_t>(std::strlen(Name)), Name);
}

std::uint32_t IdOf(const QWidget* Window) {
  return Window ? static_cast<std::uint32_t>(Window->internalWinId()) : 0;
}

}  // namespace

TCloseKeys CloseKeysOf(const QKeySequence& Keys) {
  // A sequence of several chords would need the watch to follow it.
  if (Keys.count() != 1) return {};
  const QKeyCombination Chord = Keys[0];
  const int Key = Chord.key();
  // Qt numbers a Latin-1 key by its character, as the key symbol does.
  if (Key < 0x20 || Key > 0xFF) return {};
  TCloseKeys Close;
  Close.Symbol = static_cast<std::uint32_t>(Key);
  const Qt::KeyboardModifiers Held = Chord.keyboardModifiers();
  for (const auto& [Flag, Mask] : {std::pair{Qt::ShiftModifier, ShiftHeld}, std::pair{Qt::ControlModifier, ControlHeld},
                                  std::pair{Qt::AltModifier, AltHeld}, std::pair{Qt::MetaModifier, SuperHeld}})
    if (Held.testFlag(Flag)) Close.Modifiers |= Mask;
  return Close;
}

struct TEarlyCloseFilter::TX11 {
  explicit TX11(xcb_connection_t* Connection) : KeySymbols(xcb_key_symbols_alloc(Connection)) {
    const xcb_intern_atom_cookie_t AskProtocols = AskAtom(Connection, "WM_PROTOCOLS");
    const xcb_intern_atom_cookie_t AskDeleteWindow = AskAtom(Connection, "WM_DELETE_WINDOW");
    Protocols = Atom(Connection, AskProtocols);
    DeleteWindow = Atom(Connection, AskDeleteWindow);
    // The key table is fetched now rather than at the first key press,
    // which may come just as the machine is busiest.
    xcb_key_symbols_get_keysym(KeySymbols, xcb_get_setup(Connection)->min_keycode, 0);
  }
  ~TX11() { xcb_key_symbols_free(KeySymbols); }
  TX11(const TX11&) = delete;
  TX11& operator=(const TX11&) = delete;

  xcb_key_symbols_t* KeySymbols;
  xcb_atom_t Protocols = XCB_ATOM_NONE;
  xcb_atom_t DeleteWindow = XCB_ATOM_NONE;
};

TEarlyCloseFilter::TEarlyCloseFilter(QWidget& Window, const QKeySequence& CloseKeys, std::function<void()> OnClose)
    : FWindow(Window), FOnClose(std::move(OnClose)), FWatch(CloseKeysOf(CloseKeys)) {
  // The offscreen platform may answer as X11 too, without a connection.
  const auto* X11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (QGuiApplication::platformName() != QLatin1String("xcb") || !X11 || !X11->connection()) return;
  FX11 = std::make_unique<TX11>(X11->connection());
  QCoreApplication::instance()->installNativeEventFilter(this);
}

// The base class takes the filter off the application.
TEarlyCloseFilter::~TEarlyCloseFilter() = default;

bool TEarlyCloseFilter::nativeEventFilter(const QByteArray& EventType, void* Message, qintptr*) {
  if (!FX11 || EventType != "xcb_generic_event_t") return false;
  auto* Generic = static_cast<xcb_generic_event_t*>(Message);
  std::array<std::uint32_t, MaxSymbols> Symbols{};
  TWindowEvent Event;
  // The high bit says the event was sent by a client, as a window manager sends a close.
  switch (Generic->response_type & 0x7F) {
    case XCB_KEY_PRESS: {
      const auto* Key = reinterpret_cast<const xcb_key_press_event_t*>(Generic);
      std::size_t Count = 0;
      for (int Column = 0; Column < MaxSymbols; ++Column)
        if (const xcb_keysym_t Symbol = xcb_key_symbols_get_keysym(FX11->KeySymbols, Key->detail, Column))
          Symbols[Count++] = Symbol;
      Event = TWindowEvent::KeyPressOn(Key->event, Key->state, std::span(Symbols.data(), Count));
      break;
    }
    case XCB_CLIENT_MESSAGE: {
      const auto* Client = reinterpret_cast<const xcb_client_message_event_t*>(Generic);
      if (Client->format == 32 && Client->type == FX11->Protocols && Client->data.data32[0] == FX11->DeleteWindow)
        Event = TWindowEvent::CloseRequestOf(Client->window);
      break;
    }
    case XCB_EXPOSE:
      Event = TWindowEvent::ExposeOf(reinterpret_cast<const xcb_expose_event_t*>(Generic)->window);
      break;
    case XCB_MAPPING_NOTIFY:
      xcb_refresh_keyboard_mapping(FX11->KeySymbols, reinterpret_cast<xcb_mapping_notify_event_t*>(Generic));
      return false;
    default:
      return false;
  }
  const QWidget* Box = QApplication::activeModalWidget();
  if (!FWatch.CloseBeforeBoxSeen(Event, IdOf(&FWindow), Box == &FWindow ? 0 : IdOf(Box))) return false;
  FOnClose();
  return true;
}
