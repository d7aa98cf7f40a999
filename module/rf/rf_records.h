#ifndef MODULE_RF_RF_RECORDS_H_
#define MODULE_RF_RF_RECORDS_H_

// The opening records of the transit and prepaid services in section RF of the
// configuration file: Base64 of a fixed-width text whose first character says whether the
// opening went through ('O') or not ('X'). A record that is current (opened, for this
// terminal, this pad and this SAM, and for an operating-data record today) makes the next
// call do nothing.

#include <string>
#include <string_view>

namespace cardelm {

// The key of a KaloRfCheckUse type: "T1" TMONEY_START, "T2" TMONEY_OP, "E1" CASHBEE_START,
// "E2" CASHBEE_OP, anything starting with 'Y' PAYON; null for any other.
const char* RfRecordKeyForType(std::string_view type);
// The key of a SAM type's start or operating-data record (sam 'T' or 'E').
const char* SamRecordKey(char sam, bool operating_data);
inline constexpr const char* kPayonKey = "PAYON";

// The stored (Base64) text of `key`; false when the configuration file cannot be read.
bool ReadRfRecordText(const char* key, std::string* text);
// Stores `record` under `key` as Base64. False when the file could not be written.
bool WriteRfRecord(const char* key, std::string_view record);

// The start and operating-data record: "%-1s%-10s%-10s%-16s%-10s%-16s", each field cut to
// its width so the record keeps its shape whatever the pad reports.
struct SamRecord {
  char status = 'X';
  std::string host_field;  // the host's answer at 32..41 (operating data: YYMMDD first)
  std::string terminal_id;
  std::string field_a;  // the pad's device fields
  std::string field_b;
  std::string sam_id;
};
inline constexpr size_t kSamRecordSize = 63;
std::string FormatSamRecord(const SamRecord& r);
// 1 and the fields, or -1 when the text is not a record.
int ParseSamRecord(std::string_view text, SamRecord* out);
// Whether the stored record of `key` is current for `present`: 1, or -1 (none or not a
// record), -2 (not opened), -3 (another terminal), -4 (another pad), -5 (another SAM),
// -6 (an operating-data record of another day). `today` ("YYMMDD") is checked only when
// not empty.
int CheckSamRecord(const char* key, const SamRecord& present, std::string_view today);
int CheckSamRecordText(std::string_view stored_base64, const SamRecord& present,
                       std::string_view today);

// The Payon record: "%-1s%-10s%-10s%-10s%-10s%-8s%-16s".
struct PayonRecord {
  char status = 'X';
  std::string identity;
  std::string terminal_id;
  std::string field_a;
  std::string field_b;
  std::string payon_b;
  std::string payon_c;
};
inline constexpr size_t kPayonRecordSize = 65;
std::string FormatPayonRecord(const PayonRecord& r);
int ParsePayonRecord(std::string_view text, PayonRecord* out);
// 1 when the stored record is opened and names this terminal, pad and reader identity.
int CheckPayonRecordText(std::string_view stored_base64, const PayonRecord& present);

}  // namespace cardelm

#endif  // MODULE_RF_RF_RECORDS_H_
