#include "module/readers/card_answer.h"

#include <algorithm>
#include <cstdio>

#include "module/transport/chip_data.h"
#include "platform/wipe.h"

namespace cardelm {
namespace {

// Where one window result takes each field from: slot numbers of the final answer, 0 for
// spaces, a negative slot for a fixed text.
struct Sources {
  const char* card_type;  // fixed card type, or null for `type_slot`
  int type_slot;
  int key_slot;  // 0: no encrypted block
  int hex_slot;
  bool chip;
  int number_slot;
  int short_slot;  // 0: spaces
  int additional_slot;
  int extended_slot;  // 0: spaces
};

// Results 1 and 4 by answer code; 2, 3 and 5-8 by result.
Sources SourcesFor(int result, const std::string& code) {
  const bool u1 = code == "U1";
  const bool u2 = code == "U2";
  const bool s5 = code == "S5";
  switch (result) {
    case kCardResultRead:
      if (u1) return {nullptr, 2, 8, 6, false, 3, 4, 7, 9};
      if (u2) return {nullptr, 2, 7, 5, false, 3, 0, 6, 8};
      return {nullptr, 2, 7, 5, false, 3, 8, 6, 9};
    case kCardResultFallbackRead:
      return {"02", 0, 6, 4, true, 2, s5 ? 14 : 0, 5, 0};
    case kCardResultChip:
    case kCardResultChipA0:
      return {"03", 0, 6, 4, true, 2, 14, 5, 0};
    case kCardResultNoBlock:
      return {nullptr, 2, 0, 0, false, 3, 8, 6, 0};
    default:  // 6, 7, 8
      return {"03", 0, 0, 0, false, 3, 8, 6, 0};
  }
}

void Put(SecureBytes* out, int offset, std::string_view text, int width) {
  const int n = std::min<int>(static_cast<int>(text.size()), width);
  for (int i = 0; i < n; ++i) (*out)[offset + i] = text[i];
}

}  // namespace

int BuildCardAnswer(int result, const DeviceResponse& answer, const CardAnswerShape& shape,
                    SecureBytes* out) {
  namespace ca = card_answer;
  if (result < kCardResultRead || result > kCardResultChipA3) return -1;
  const int length = shape.extended       ? kCardAnswerExtendedLength
                     : shape.index_suffix ? kCardAnswerIndexLength
                                          : kCardAnswerLength;
  out->assign(length, ' ');
  const std::string code_result = answer.Field(1);
  Put(out, ca::kResult, code_result, 2);
  // A failed reading carries its result code and nothing else. Results 5 to 8 are told by
  // their own result codes ("A0".."A3") and keep their fields.
  const bool special = result >= kCardResultChipA0;
  if (code_result != "00" && !special) return length;

  const Sources src = SourcesFor(result, answer.Code());
  (*out)[ca::kState] = answer.State() == '\0' ? ' ' : answer.State();
  (*out)[ca::kKind] = answer.Kind() == '\0' ? ' ' : answer.Kind();
  const std::string card_type = src.card_type ? src.card_type : answer.Field(src.type_slot);
  Put(out, ca::kCardType, card_type, 2);
  const std::string_view type2 = std::string_view(card_type).substr(0, 2);
  if (src.key_slot > 0 && type2 != "05" && type2 != "06") {
    const std::string hex = answer.Field(src.hex_slot);
    if (!hex.empty()) {
      std::string block = BuildEncryptedDataBlock(answer.Field(src.key_slot), hex);
      Put(out, ca::kEncrypted, block, 512);
      platform::SecureWipe(&block);
    }
  }
  if (src.chip) Put(out, ca::kChipData, BuildChipDataBlock(answer), 512);
  Put(out, ca::kNumber, answer.Field(src.number_slot), 37);
  if (src.short_slot > 0) Put(out, ca::kShort, answer.Field(src.short_slot), 5);
  if (result == kCardResultChip && !shape.pin_pass.empty()) {
    std::string pass = "PASS";
    pass.append(shape.pin_pass);
    Put(out, ca::kAdditional, pass, 512);
    platform::SecureWipe(&pass);
  } else {
    Put(out, ca::kAdditional, answer.Field(src.additional_slot), 512);
  }
  if (shape.index_suffix) {
    char index[8];
    std::snprintf(index, sizeof index, "%04d", shape.reader_index);
    Put(out, ca::kIndex, index, 4);
  }
  if (shape.extended && src.extended_slot > 0) {
    Put(out, ca::kExtended, answer.Field(src.extended_slot), 1200);
  }
  return length;
}

std::string CardAnswerLogCopy(std::string_view record) {
  namespace ca = card_answer;
  std::string copy(record);
  auto star = [&](size_t from, size_t to_exclusive) {
    for (size_t i = from; i < to_exclusive && i < copy.size(); ++i) copy[i] = '*';
  };
  star(ca::kEncrypted, ca::kNumber);
  star(ca::kNumber + 6, ca::kShort);
  // A number keyed on the reader's keypad travels as "KEYIN" and the number in the
  // additional data: starred after its first six characters like any card number. A reader that
  // leaves the mark out still sends the number there (card type "04").
  if (record.size() >= ca::kAdditional + 5 && record.substr(ca::kAdditional, 5) == "KEYIN") {
    star(ca::kAdditional + 5 + 6, ca::kIndex);
  } else if (record.size() > ca::kAdditional && record.substr(ca::kCardType, 2) == "04") {
    star(ca::kAdditional + 6, ca::kIndex);
  }
  // A scanned text may be a card or point card number as well as a QR payload.
  if (record.size() > ca::kExtended) star(ca::kExtended + 6, record.size());
  // A PIN block the module kept for the caller never goes to the log either.
  if (record.size() >= ca::kAdditional + 4 && record.substr(ca::kAdditional, 4) == "PASS") {
    star(ca::kAdditional + 4, ca::kAdditional + 4 + 16);
  }
  return copy;
}

}  // namespace cardelm
