// Tag texts as the readers take them: bytes read as UTF-8 or Windows-1252,
// whole or cut at a field's end, and an ID3v1 block's naming fields.
#include "tags/TagLibFields.h"
#include "tags/TagText.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  (void)corvane::ToUtf8FromTagText(Text, corvane::TTagTextEnd::Complete);
  (void)corvane::ToUtf8FromTagText(Text, corvane::TTagTextEnd::MayBeCut);
  (void)corvane::TagFieldText(Text.substr(0, 30));
  corvane::TId3v1Block Block{};
  std::memcpy(Block.data(), Data, Size < Block.size() ? Size : Block.size());
  (void)corvane::FieldsOfId3v1(Block, Size > 0 ? std::optional<int>(Data[0]) : std::nullopt);
  return 0;
}
