/*
 * Keeps the SAM and Payon opening records in the RF section of the module's settings file,
 * base64-encoded under fixed keys. Format* lays a record out as fixed-width fields, and Parse*
 * splits text back by the same widths. Check* decodes a stored record, compares it field by field
 * with the present one, and returns a negative code for the first mismatch.
 */
#include "module/rf/rf_records.h"

#include "module/core/codecs.h"
#include "module/core/config_file.h"
#include "module/core/module_context.h"
#include "module/core/secure_buffer.h"
#include "module/rf/rf_text.h"
#include "platform/ini/ini_file.h"
#include "platform/text.h"

namespace cardelm {

namespace {

// Field widths in record order. SAM: status, host_field, terminal_id, field_a, field_b, sam_id, 63
// characters in all. Payon: status, identity, terminal_id, field_a, field_b, payon_b, payon_c, 65
// in all.
constexpr size_t kSamWidths[] = {1, 10, 10, 16, 10, 16};
constexpr size_t kPayonWidths[] = {1, 10, 10, 10, 10, 8, 16};

// Trailing blanks do not count: the fields were blank-filled when stored.
bool Same(std::string_view stored, std::string_view present, size_t width) {
  return platform::TrimRight(stored) == platform::TrimRight(present.substr(0, width));
}

int Decode(std::string_view base64, std::string* text) {
  SecureBytes bytes;
  if (Base64DecodeStrict(base64, &bytes) < 0) return -1;
  text->assign(bytes.data(), bytes.size());
  return 1;
}

}  // namespace

const char* RfRecordKeyForType(std::string_view type) {
  if (type == "T1") return "TMONEY_START";
  if (type == "T2") return "TMONEY_OP";
  if (type == "E1") return "CASHBEE_START";
  if (type == "E2") return "CASHBEE_OP";
  // Any type beginning with 'Y' maps to the single Payon key.
  if (!type.empty() && type[0] == 'Y') return kPayonKey;
  return nullptr;
}

const char* SamRecordKey(char sam, bool operating_data) {
  // Any code other than 'E' falls back to the T-money keys.
  if (sam == 'E') return operating_data ? "CASHBEE_OP" : "CASHBEE_START";
  return operating_data ? "TMONEY_OP" : "TMONEY_START";
}

bool ReadRfRecordText(const char* key, std::string* text) {
  const std::string path = ConfigPath();
  // A missing settings file reads as empty text and still returns true; CheckSamRecord turns that
  // empty text into -1.
  if (!ModuleFiles()->FileExists(path)) {
    text->clear();
    return true;
  }
  *text = platform::GetProfileString(path, "RF", key, "", 4096);
  return true;
}

bool WriteRfRecord(const char* key, std::string_view record) {
  return platform::WriteProfileString(ConfigPath(), "RF", key, Base64Encode(record), ModuleFiles());
}

std::string FormatSamRecord(const SamRecord& r) {
  return std::string(1, r.status) + rf::Fixed(r.host_field, 10) + rf::Fixed(r.terminal_id, 10) +
         rf::Fixed(r.field_a, 16) + rf::Fixed(r.field_b, 10) + rf::Fixed(r.sam_id, 16);
}

int ParseSamRecord(std::string_view text, SamRecord* out) {
  // Shorter text fails with -1; characters beyond the record size are ignored.
  if (text.size() < kSamRecordSize) return -1;
  std::string_view f[6];
  size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    f[i] = text.substr(at, kSamWidths[i]);
    at += kSamWidths[i];
  }
  out->status = f[0][0];
  out->host_field = std::string(f[1]);
  out->terminal_id = std::string(f[2]);
  out->field_a = std::string(f[3]);
  out->field_b = std::string(f[4]);
  out->sam_id = std::string(f[5]);
  return 1;
}

int CheckSamRecordText(std::string_view stored_base64, const SamRecord& present,
                       std::string_view today) {
  std::string text;
  SamRecord stored;
  if (Decode(stored_base64, &text) != 1 || ParseSamRecord(text, &stored) != 1) return -1;
  // Checks run in a fixed order, and the first failure sets the code: -2 for a status other than
  // 'O', -3 terminal, -4 field_a or field_b, -5 SAM id, -6 date. A record whose terminal and
  // field_a both differ returns -3.
  if (stored.status != 'O') return -2;
  if (!Same(stored.terminal_id, present.terminal_id, 10)) return -3;
  if (!Same(stored.field_a, present.field_a, 16) || !Same(stored.field_b, present.field_b, 10)) {
    return -4;
  }
  if (!Same(stored.sam_id, present.sam_id, 16)) return -5;
  // With a non-empty `today`, the first six characters of the stored host_field must equal it; an
  // empty `today` skips this check.
  if (!today.empty() && stored.host_field.compare(0, 6, today) != 0) return -6;
  return 1;
}

int CheckSamRecord(const char* key, const SamRecord& present, std::string_view today) {
  std::string stored;
  // An empty stored value returns -1 without decoding.
  if (!ReadRfRecordText(key, &stored) || stored.empty()) return -1;
  return CheckSamRecordText(stored, present, today);
}

std::string FormatPayonRecord(const PayonRecord& r) {
  return std::string(1, r.status) + rf::Fixed(r.identity, 10) + rf::Fixed(r.terminal_id, 10) +
         rf::Fixed(r.field_a, 10) + rf::Fixed(r.field_b, 10) + rf::Fixed(r.payon_b, 8) +
         rf::Fixed(r.payon_c, 16);
}

int ParsePayonRecord(std::string_view text, PayonRecord* out) {
  if (text.size() < kPayonRecordSize) return -1;
  std::string_view f[7];
  size_t at = 0;
  for (int i = 0; i < 7; ++i) {
    f[i] = text.substr(at, kPayonWidths[i]);
    at += kPayonWidths[i];
  }
  out->status = f[0][0];
  out->identity = std::string(f[1]);
  out->terminal_id = std::string(f[2]);
  out->field_a = std::string(f[3]);
  out->field_b = std::string(f[4]);
  out->payon_b = std::string(f[5]);
  out->payon_c = std::string(f[6]);
  return 1;
}

int CheckPayonRecordText(std::string_view stored_base64, const PayonRecord& present) {
  std::string text;
  PayonRecord stored;
  // Same order as the SAM check, with -5 covering payon_b and payon_c, and no date step.
  if (Decode(stored_base64, &text) != 1 || ParsePayonRecord(text, &stored) != 1) return -1;
  if (stored.status != 'O') return -2;
  if (!Same(stored.terminal_id, present.terminal_id, 10)) return -3;
  if (!Same(stored.field_a, present.field_a, 10) || !Same(stored.field_b, present.field_b, 10)) {
    return -4;
  }
  if (!Same(stored.payon_b, present.payon_b, 8) || !Same(stored.payon_c, present.payon_c, 16)) {
    return -5;
  }
  return 1;
}

}  // namespace cardelm
