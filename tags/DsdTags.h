#pragma once

#include <taglib/audioproperties.h>
#include <taglib/tfile.h>

#include <memory>

namespace TagLib {
class IOStream;
namespace ID3v2 {
class Tag;
}
}  // namespace TagLib

namespace corvane {

// DSD audio as TagLib reads other formats, for the formats this system's
// TagLib does not know. Both keep an ID3v2 tag, which TagLib's own ID3v2
// reader parses once it is found:
// - DSF: the "DSD " chunk at the front gives the metadata's offset (little
//   endian, 0 when there is none); the tag starts there. The "fmt " chunk
//   after it gives the sample rate and count, hence the length.
// - DSDIFF (.dff): a "FRM8" form of type "DSD " whose top-level chunks
//   (each an ID, a big-endian 64-bit size, the data padded to an even
//   length) may include one "ID3 " holding the tag; the "PROP" chunk's
//   "FS  " and "CHNL" and the "DSD " chunk's size give the length.
// Every offset and size is checked against the stream's length before it
// is read: a header pointing past the end, or a chunk running past it, is
// a damaged file (isValid() false), never a read there. A file without a
// tag is valid and has no tag (tag() null), as an untagged file of another
// format gives empty texts.
class TDsdFile : public TagLib::File {
public:
  enum class TKind { Dsf, Dsdiff };
  TDsdFile(TKind Kind, TagLib::IOStream* Stream, bool ReadProperties);
  ~TDsdFile() override;

  TagLib::Tag* tag() const override;
  TagLib::AudioProperties* audioProperties() const override;
  // Reading only: the run never writes a tag.
  bool save() override { return false; }

private:
  void ReadDsf(bool ReadProperties);
  void ReadDsdiff(bool ReadProperties);
  // The ID3v2 tag at Offset, when its header and whole length lie within
  // Limit; else the file is damaged.
  void ReadId3v2At(long Offset, long Limit);

  std::unique_ptr<TagLib::ID3v2::Tag> FTag;
  std::unique_ptr<TagLib::AudioProperties> FProperties;
};

// The two kinds as the reader's format table opens files.
struct TDsfFile : TDsdFile {
  TDsfFile(TagLib::IOStream* Stream, bool ReadProperties, TagLib::AudioProperties::ReadStyle)
      : TDsdFile(TKind::Dsf, Stream, ReadProperties) {}
};
struct TDsdiffFile : TDsdFile {
  TDsdiffFile(TagLib::IOStream* Stream, bool ReadProperties, TagLib::AudioProperties::ReadStyle)
      : TDsdFile(TKind::Dsdiff, Stream, ReadProperties) {}
};

}  // namespace corvane
