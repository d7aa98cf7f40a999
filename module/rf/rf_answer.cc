/*
 * Reads contactless reader answer frames by offset and builds the fixed-width records handed to
 * callers. RfStatus, RfKind and RfData read the status byte, the kind byte and the data span. The
 * card-info queries copy fixed-size prefixes of that span. SplitRfCreditAnswer cuts a credit
 * answer into 17 slots, which RfCreditRecord and RfEtcRecord lay out as blank-padded fields,
 * encrypting card-data slots and base64-encoding chip items. Each length check comes before its
 * copy, and buffers holding card data are wiped once appended.
 */
#include "module/rf/rf_answer.h"

#include <cctype>

#include "module/core/codecs.h"
#include "module/rf/rf_codes.h"
#include "module/transport/chip_data.h"
#include "platform/ascii.h"
#include "platform/wipe.h"

namespace cardelm {

namespace ascii = platform::ascii;

namespace {

// A field is kept only when strictly shorter than its slot's entry, so slot 0 takes at most 42
// bytes and the last slot at most 1.
constexpr size_t kCapacity[kRfCreditSlots] = {43, 513,  41, 21, 17, 1025, 1025, 89, 6,
                                              41, 1025, 17, 65, 33, 89,   1025, 2};

// `text` cut or blank-filled to `width`, appended.
void Put(std::string* out, std::string_view text, size_t width) {
  // The output always grows by exactly width.
  text = text.substr(0, width);
  out->append(text);
  out->append(width - text.size(), ' ');
}

// Empty when from lies past the end; otherwise count is clipped to what remains, e.g.
// Part("0002AB", 6, 8) is empty.
std::string_view Part(std::string_view s, size_t from, size_t count) {
  return from < s.size() ? s.substr(from, count) : std::string_view();
}

void PutEncrypted(std::string* out, const std::string& hex, const std::string& key_id) {
  // Without hex or key ID the slot is 512 blanks, so later offsets in the record stay fixed.
  if (hex.empty() || key_id.empty()) {
    out->append(512, ' ');
    return;
  }
  std::string block = BuildEncryptedDataBlock(key_id, hex);
  Put(out, block, 512);
  platform::SecureWipe(&block);
}

}  // namespace

int RfStatus(std::string_view frame) {
  if (frame.size() < 5) return kRfStatusBase;
  // Read unsigned, so status 0x05 gives -2005 and 0xFF gives -2255; a frame under 5 bytes gives
  // -2000.
  const int status = static_cast<unsigned char>(frame[4]);
  return status == 0 ? 1 : kRfStatusBase - status;
}

char RfKind(std::string_view frame) { return frame.size() > 5 ? frame[5] : 0; }

std::string_view RfData(std::string_view frame) {
  if (frame.size() < 7) return {};
  // Drops the ETX and check byte: a 10-byte frame yields offsets 5 to 7. The kind byte is the
  // data's first byte.
  return frame.substr(5, frame.size() - 7);
}

int RfFixedData(std::string_view frame, size_t count, std::string* out) {
  out->clear();
  std::string_view data = RfData(frame);
  if (data.size() < count) return kErrRfCardKind;
  // The copy starts with the kind byte, e.g. 'T' and the next 62 bytes; short data leaves out
  // empty.
  out->assign(data.substr(0, count));
  return static_cast<int>(count);
}

int RfPrepaidCardInfo(std::string_view frame, std::string* out) {
  out->clear();
  switch (RfKind(frame)) {
    case 'T':
      return RfFixedData(frame, 63, out);
    case 'E':
      return RfFixedData(frame, 69, out);
    default:
      return kErrRfCardKind;
  }
}

int RfCommonCardInfo(std::string_view frame, std::string* out) {
  out->clear();
  const char kind = RfKind(frame);
  // One-letter kinds answer with the kind alone, length 1.
  if (kind != 0 && std::string_view("ACDFGJPQVYv").find(kind) != std::string_view::npos) {
    out->assign(1, kind);
    return 1;
  }
  if (kind == 'E') return RfFixedData(frame, 31, out);
  if (kind == 'T') return RfFixedData(frame, 27, out);
  return kErrRfCardKind;
}

bool RfStoreCardSkips(size_t index) {
  // Offsets within the 72-byte card answer, 17 apart.
  return index == 1 || index == 18 || index == 35 || index == 52;
}

bool IsRfChipKind(char kind) {
  return kind != 0 && std::string_view("CQvpj").find(kind) != std::string_view::npos;
}

int SplitRfCreditAnswer(std::string_view frame, RfCreditSlots* slots) {
  // Wiping first means a refused frame, a missing field or an oversized field leaves its slot
  // empty rather than holding earlier data.
  for (std::string& s : *slots) platform::SecureWipe(&s);
  if (frame.empty() || frame[0] != ascii::kStx) return kErrRfCreditNoStx;
  // ETX sits just before the check byte of a whole frame.
  if (frame.size() < 7 || frame[frame.size() - 2] != ascii::kEtx) return kErrRfCreditNoEtx;
  std::string_view data = RfData(frame);
  size_t slot = 0;
  while (slot < slots->size()) {
    const size_t fs = data.find(ascii::kFs);
    std::string_view field = data.substr(0, fs);
    // Fields after the 17th are ignored; an oversized field leaves its slot empty while splitting
    // goes on.
    if (field.size() < kCapacity[slot]) (*slots)[slot].assign(field);
    ++slot;
    if (fs == std::string_view::npos) break;
    data.remove_prefix(fs + 1);
  }
  return 1;
}

std::string RfCreditChipItems(const RfCreditSlots& s) {
  // compare on a slot under four bytes is nonzero, so only slot 15 beginning "0002" gives
  // indicator "01" and item25, its bytes 6 to 13.
  const bool two = s[15].compare(0, 4, "0002") == 0;
  const std::string kind = s[0].substr(0, 1);
  ChipItemValues v;
  v.slot7 = s[10];
  v.slot8 = s[12];
  v.slot9 = s[13];
  v.slot10 = kind;
  v.slot11 = s[11];
  v.block = s[14];
  v.slot13 = " ";
  const std::string_view item25 = Part(s[15], 6, 8);
  ChipItemLead lead;
  lead.item1 = Part(s[9], 0, 12);
  lead.indicator = two ? "01" : "00";
  lead.item25 = two ? &item25 : nullptr;
  return ChipDataItems(v, lead);
}

std::string RfCreditRecord(const RfCreditSlots& s, bool extended) {
  std::string out;
  out.reserve(kRfCreditRecordEx);
  const char kind = s[0].empty() ? 0 : s[0][0];
  const bool chip = IsRfChipKind(kind);
  std::string head = s[0].substr(0, 2);
  // A chip kind implies a non-empty slot 0; its first character is uppercased, e.g. "v1" becomes
  // "V1".
  if (chip) head[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(head[0])));
  // Layout 2 + (512 + 40 + 5) twice + 512 + 40 = 1668; the second block pairs slot 5 with key slot
  // 7.
  Put(&out, head, 2);
  PutEncrypted(&out, s[1], s[3]);
  Put(&out, s[2], 40);
  Put(&out, s[4], 5);
  PutEncrypted(&out, s[5], s[7]);
  Put(&out, s[6], 40);
  Put(&out, s[8], 5);
  if (chip) {
    std::string items = RfCreditChipItems(s);
    std::string b64 = Base64Encode(items);
    Put(&out, b64, 512);
    platform::SecureWipe(&items);
    platform::SecureWipe(&b64);
    out.append(40, ' ');
  } else {
    out.append(512, ' ');
    Put(&out, s[9], 40);
  }
  // extended appends 1024 for 2692: slot 15 for chip cards, slot 10 otherwise.
  if (extended) Put(&out, chip ? s[15] : s[10], 1024);
  return out;
}

std::string RfCreditRecordLogCopy(std::string_view record) {
  std::string copy(record.substr(0, 2));
  // The copy keeps the record's length: a 1668-byte record logs as two characters and 1666 stars.
  if (record.size() > 2) copy.append(record.size() - 2, '*');
  return copy;
}

std::string RfEtcRecord(const RfCreditSlots& s, std::string_view yymmdd) {
  std::string out;
  out.reserve(kRfEtcRecord);
  const std::string kind = s[0].substr(0, 1);
  Put(&out, kind, 1);
  Put(&out, s[1], 40);
  Put(&out, s[2], 40);
  // Bytes 18 to 25 take slot 4's first 8 and bytes 40 to 45 the date; equal-count replaces keep
  // the block at 88.
  std::string block(88, ' ');
  const std::string_view item10 = Part(s[4], 0, 8), item13 = Part(yymmdd, 0, 6);
  block.replace(18, item10.size(), item10);
  block.replace(40, item13.size(), item13);
  ChipItemValues v;
  v.slot10 = kind;
  v.block = block;
  std::string items = ChipDataItems(v);
  std::string b64 = Base64Encode(items);
  // 1 + 40 + 40 + 512 = 593, kRfEtcRecord.
  Put(&out, b64, 512);
  platform::SecureWipe(&items);
  platform::SecureWipe(&b64);
  platform::SecureWipe(&block);
  return out;
}

}  // namespace cardelm
