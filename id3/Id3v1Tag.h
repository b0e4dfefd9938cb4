#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "tags/TrackTag.h"

namespace corvane {

// ID3v1 genre numbers with the common extension (80..125); grNone marks a
// file without a tag. The tag's byte is stored unchanged, so values above
// grNone occur.
enum TGenre : std::uint8_t {
  grBlues = 0,
  grClassicRock,
  grCountry,
  grDance,
  grDisco,
  grFunk,
  grGrunge,
  grHipHop,
  grJazz,
  grMetal,
  grNewAge,
  grOldies,
  grOther,
  grPop,
  grRhythmAndBlues,
  grRap,
  grReggae,
  grRock,
  grTechno,
  grIndustrial,
  grAlternative,
  grSka,
  grDeathMetal,
  grPranks,
  grSoundtrack,
  grEuroTechno,
  grAmbient,
  grTripHop,
  grVocal,
  grJazzFunk,
  grFusion,
  grTrance,
  grClassical,
  grInstrumental,
  grAcid,
  grHouse,
  grGame,
  grSoundClip,
  grGospel,
  grNoise,
  grAlternRock,
  grBass,
  grSoul,
  grPunk,
  grSpace,
  grMeditative,
  grInstrumentalPop,
  grInstrumentalRock,
  grEthnic,
  grGothic,
  grDarkwave,
  grTechnoIndustrial,
  grElectronic,
  grPopFolk,
  grEurodance,
  grDream,
  grSouthernRock,
  grComedy,
  grCult,
  grGangsta,
  grTop40,
  grChristianRap,
  grPopFunk,
  grJungle,
  grNativeAmerican,
  grCabaret,
  grNewWave,
  grPsychedelic,
  grRave,
  grShowtunes,
  grTrailer,
  grLoFi,
  grTribal,
  grAcidPunk,
  grAcidJazz,
  grPolka,
  grRetro,
  grMusical,
  grRockAndRoll,
  grHardRock,
  // The common extension beyond the original eighty.
  grFolk = 80,
  grFolkRock,
  grNationalFolk,
  grSwing,
  grFastFusion,
  grBebop,
  grLatin,
  grRevival,
  grCeltic,
  grBluegrass,
  grAvantgarde,
  grGothicRock,
  grProgressiveRock,
  grPsychedelicRock,
  grSymphonicRock,
  grSlowRock,
  grBigBand,
  grChorus,
  grEasyListening,
  grAcoustic,
  grHumour,
  grSpeech,
  grChanson,
  grOpera,
  grChamberMusic,
  grSonata,
  grSymphony,
  grBootyBass,
  grPrimus,
  grPornGroove,
  grSatire,
  grSlowJam,
  grClub,
  grTango,
  grSamba,
  grFolklore,
  grBallad,
  grPowerBallad,
  grRhythmicSoul,
  grFreestyle,
  grDuet,
  grPunkRock,
  grDrumSolo,
  grACapella,
  grEuroHouse,
  grDanceHall = 125,
  grNone = 126,
};

// The 128-byte block at the very end of a file.
using TId3v1Block = std::array<std::uint8_t, 128>;

struct TId3v1Fields {
  std::string SongName, Artist, Album, Year, Comment;
  std::uint8_t Genre = grNone;
};

// Pure parse of a block; no marker gives empty texts and grNone.
TId3v1Fields ParseId3v1Block(const TId3v1Block& Block);

// The fields of the tag at the end of the regular file FileName (links
// followed): no marker gives empty texts and grNone, as does a file too short
// to hold a block. Nothing when the entry is not a regular file or cannot be
// opened or read, and then Errno (when given) says why (0: not a regular
// file, which is never opened). Touches no shared state.
std::optional<TId3v1Fields> ReadId3v1File(const std::string& FileName, int* Errno = nullptr);

// Reads the ID3v1 tag at the end of a file into its properties. As a tag
// reader for the run it fills the tag model instead and keeps its
// properties as they are, so several threads may use it at once.
class TId3v1Tag : public TTagReader {
public:
  TTagOutcome Read(const std::string& Path, TTagDetail Detail) const override;
  TTagOutcome ReadOpened(TOpenedFile File, const std::string& Path, TTagDetail Detail) const override;

  // True when the file was opened and read, with or without a tag; false when
  // it cannot be opened, and then every property keeps its value.
  bool ReadTag(const std::string& FileName);

  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Name);

  const std::string& SongName() const { return FFields.SongName; }
  const std::string& Artist() const { return FFields.Artist; }
  const std::string& Album() const { return FFields.Album; }
  const std::string& Year() const { return FFields.Year; }
  const std::string& Comment() const { return FFields.Comment; }
  TGenre Genre() const { return static_cast<TGenre>(FFields.Genre); }

private:
  std::string FFileName;
  // Genre reads grBlues until the first read.
  TId3v1Fields FFields{{}, {}, {}, {}, {}, grBlues};
};

}  // namespace corvane
