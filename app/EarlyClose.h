#pragma once

#include <cstdint>
#include <span>

// Tells a close of the main window that came before a box could be seen.
//
// From the moment a modal box is shown, the toolkit drops every close (the
// title bar's, or the window's close keys) that reaches a window the box
// blocks. But the box is on the screen only once the window system exposes
// it, and on a loaded machine that can take a good fraction of a second:
// a close the user sent in between, with no box in sight, would be lost.
// Such a close is kept. Once the box was exposed, the box keeps the window,
// as it always does.
//
// Events are the X server's, in the order it sent them: window ids, key
// symbols and modifier masks are its own.

// The modifier masks of the core protocol that tell one key chord from another.
inline constexpr std::uint16_t ShiftHeld = 1 << 0;
inline constexpr std::uint16_t ControlHeld = 1 << 2;
inline constexpr std::uint16_t AltHeld = 1 << 3;   // Mod1
inline constexpr std::uint16_t SuperHeld = 1 << 6; // Mod4

struct TCloseKeys {
  // The key's character as its key symbol names it: for Latin-1, its code,
  // in either case. 0 when no key closes the window.
  std::uint32_t Symbol = 0;
  // Which of ShiftHeld, ControlHeld, AltHeld and SuperHeld go with it; the
  // others (Caps Lock, Num Lock, a third level) make no difference.
  std::uint16_t Modifiers = 0;
};

struct TWindowEvent {
  enum class TKind { Other, KeyPress, CloseRequest, Exposed };

  static TWindowEvent KeyPressOn(std::uint32_t Window, std::uint16_t Modifiers, std::span<const std::uint32_t> Symbols) {
    return {TKind::KeyPress, Window, Modifiers, Symbols};
  }
  static TWindowEvent CloseRequestOf(std::uint32_t Window) { return {TKind::CloseRequest, Window, 0, {}}; }
  static TWindowEvent ExposeOf(std::uint32_t Window) { return {TKind::Exposed, Window, 0, {}}; }

  TKind Kind = TKind::Other;
  std::uint32_t Window = 0;
  // A key press: the modifier mask held, and every symbol the key stands
  // for in any group and level (a shortcut's letter works in any layout).
  std::uint16_t Modifiers = 0;
  std::span<const std::uint32_t> Symbols;
};

class TEarlyCloseWatch {
public:
  explicit TEarlyCloseWatch(TCloseKeys Keys) : FKeys(Keys) {}

  // Takes every event in turn. Box: the modal box open now, 0 if none.
  // True when Event asks to close Window while Box is open but was not yet
  // exposed: a close the toolkit would drop though no box could be seen.
  bool CloseBeforeBoxSeen(const TWindowEvent& Event, std::uint32_t Window, std::uint32_t Box);

private:
  bool AreCloseKeys(const TWindowEvent& Event) const;

  TCloseKeys FKeys;
  // The last box the window system exposed.
  std::uint32_t FSeenBox = 0;
};
