/*
 * Judges window events one at a time against the last box exposed, so they must be fed in server
 * order: once the open box's expose has passed, closes are no longer reported.
 */
#include "app/EarlyClose.h"

#include <algorithm>

namespace {

constexpr std::uint16_t ChordModifiers = ShiftHeld | ControlHeld | AltHeld | SuperHeld;

// Latin-1 key symbols are their characters' codes; a letter's two cases
// are one key.
std::uint32_t Folded(std::uint32_t Symbol) {
  // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case; 'W'
  // (0x57) becomes 'w' (0x77).
  const bool Capital = (Symbol >= 'A' && Symbol <= 'Z') || (Symbol >= 0xC0 && Symbol <= 0xDE && Symbol != 0xD7);
  return Capital ? Symbol + 0x20 : Symbol;
}

}  // namespace

bool TEarlyCloseWatch::CloseBeforeBoxSeen(const TWindowEvent& Event, std::uint32_t Window, std::uint32_t Box) {
  if (Box == 0) return false;
  if (Event.Kind == TWindowEvent::TKind::Exposed) {
    // A box with a different id counts as unseen again, without any reset.
    if (Event.Window == Box) FSeenBox = Box;
    return false;
  }
  if (Box == FSeenBox || Event.Window != Window) return false;
  return Event.Kind == TWindowEvent::TKind::CloseRequest ||
         (Event.Kind == TWindowEvent::TKind::KeyPress && AreCloseKeys(Event));
}

bool TEarlyCloseWatch::AreCloseKeys(const TWindowEvent& Event) const {
  if (FKeys.Symbol == 0 || (Event.Modifiers & ChordModifiers) != FKeys.Modifiers) return false;
  return std::ranges::any_of(Event.Symbols, [this](std::uint32_t Symbol) { return Folded(Symbol) == Folded(FKeys.Symbol); });
}
