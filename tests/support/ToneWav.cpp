/*
 * Builds a whole WAV in memory, a 44-byte header and then sine samples, little-endian whatever the
 * host's byte order.
 */
#include "ToneWav.h"

#include <cmath>
#include <cstdint>

std::string ToneWav() {
  // The division truncates to 5512 samples, so the data takes 11024 bytes and the RIFF size is
  // 11060.
  constexpr std::uint32_t Rate = 22050, Samples = Rate / 4;
  auto Le = [](std::uint32_t Value, int Bytes) {
    std::string Out;
    for (int I = 0; I < Bytes; ++I) Out += static_cast<char>((Value >> (8 * I)) & 0xFF);
    return Out;
  };
  std::string Wav = "RIFF" + Le(36 + Samples * 2, 4) + "WAVEfmt " + Le(16, 4) + Le(1, 2) + Le(1, 2) + Le(Rate, 4) +
                    Le(Rate * 2, 4) + Le(2, 2) + Le(16, 2) + "data" + Le(Samples * 2, 4);
  for (std::uint32_t I = 0; I < Samples; ++I)
    Wav += Le(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * I / Rate))), 2);
  return Wav;
}
