// Card events on the idle readers and the one-command reader utilities.
#include <cstring>
#include <string>

#include "include/cardelm.h"
#include "module/exports/c_edge.h"
#include "module/exports/export_guard.h"
#include "module/readers/card_events.h"
#include "module/readers/reader_utilities.h"
#include "platform/wipe.h"

namespace {

using cardelm::ModulePorts;

using cardelm::CallerString;
using cardelm::Nul;

// The record and a terminator, in the buffer the interface documents for it.
int CopyRecord(int rc, std::string* record, char* out, size_t capacity) {
  // Copies only on success; the CopyOut overload for an owned buffer wipes the record after
  // copying it.
  if (rc > 0) cardelm::CopyOut(record, out, capacity, Nul::kAlways);
  // Wiped again here so that a record filled before a failed result is cleared as well.
  platform::SecureWipe(record);
  return rc;
}

// The documented buffers: the record's width and its terminator.
constexpr size_t kEncryptOut = 552;
// The issuer buffers: 69 bytes for the forms called without field1, and 1093 for the forms that
// take field1 and field6.
constexpr size_t kIssuerOut = 69;
constexpr size_t kIssuerExOut = 1093;
// With Nul::kAlways, each record gets at most capacity minus one bytes: 29 here, and 12 for the
// set-time form.
constexpr size_t kExhaustOut = 30;
constexpr size_t kExhaustSetTimeOut = 13;

// index picks reader 1 or 2, and extended is set by the Ex registrations. Both go, with the
// callback and the module's ports, to RegisterCardEvents.
int Register(const char* name, int index, KaloIcCallback callback, bool extended) {
  return cardelm::GuardExport(name, [&] {
    return cardelm::RegisterCardEvents(ModulePorts(), name, index, callback, extended);
  });
}

// `export_name` guards the call; `name` heads its log lines (the RF forms log under the
// name of the inner check they run).
int Issuer(const char* export_name, const char* name, int index, bool rf, const char* field1,
           const char* data, const char* field6, char* out) {
  return cardelm::GuardExport(export_name, [&] {
    std::string record;
    int rc = cardelm::CardIssuer(ModulePorts(), name, index, rf, field1, CallerString(data), field6,
                                 &record);
    // The buffer size follows field1: a null field1 (the plain forms) gets 69 bytes, and anything
    // else gets 1093.
    return CopyRecord(rc, &record, out, field1 == nullptr ? kIssuerOut : kIssuerExOut);
  });
}

}  // namespace

extern "C" {

// Reader 1, plain form; the _2nd forms below register reader 2 instead.
KALO_API int KALO_CALL KaloRegIcCallback(KaloIcCallback callback) {
  return Register("KaloRegIcCallback", 1, callback, false);
}
KALO_API int KALO_CALL KaloRegIcCallbackEx(KaloIcCallback callback) {
  return Register("KaloRegIcCallbackEx", 1, callback, true);
}
KALO_API int KALO_CALL KaloRegIcCallback_2nd(KaloIcCallback callback) {
  return Register("KaloRegIcCallback_2nd", 2, callback, false);
}
KALO_API int KALO_CALL KaloRegIcCallbackEx_2nd(KaloIcCallback callback) {
  return Register("KaloRegIcCallbackEx_2nd", 2, callback, true);
}

// Unregisters reader 1; the _2nd form below does the same for reader 2.
KALO_API int KALO_CALL KaloUnRegIcCallback(void) {
  return cardelm::GuardExport("KaloUnRegIcCallback", [] {
    return cardelm::UnregisterCardEvents("KaloUnRegIcCallback", 1);
  });
}
KALO_API int KALO_CALL KaloUnRegIcCallback_2nd(void) {
  return cardelm::GuardExport("KaloUnRegIcCallback_2nd", [] {
    return cardelm::UnregisterCardEvents("KaloUnRegIcCallback_2nd", 2);
  });
}

// tranType and mediaType go unchanged to RecallCardEvents for reader 1.
KALO_API int KALO_CALL KaloIcReaderIcRecall(int tranType, int mediaType) {
  return cardelm::GuardExport("KaloIcReaderIcRecall", [&] {
    return cardelm::RecallCardEvents("KaloIcReaderIcRecall", 1, tranType, mediaType);
  });
}
KALO_API int KALO_CALL KaloIcReaderIcRecall_2nd(int tranType, int mediaType) {
  return cardelm::GuardExport("KaloIcReaderIcRecall_2nd", [&] {
    return cardelm::RecallCardEvents("KaloIcReaderIcRecall_2nd", 2, tranType, mediaType);
  });
}

KALO_API int KALO_CALL KaloIcReaderCardEncrypt(const char* cardData, char* out) {
  return cardelm::GuardExport("KaloIcReaderCardEncrypt", [&] {
    // An owned copy of the card data, so it can be wiped once CardEncrypt is done with it,
    // whatever its result.
    std::string card = CallerString(cardData);
    std::string record;
    int rc = cardelm::CardEncrypt(ModulePorts(), card, &record);
    platform::SecureWipe(&card);
    // The 552-byte buffer takes at most 551 record bytes and a NUL.
    return CopyRecord(rc, &record, out, kEncryptOut);
  });
}

// waitTime is passed on unchanged, and the result is the whole answer.
KALO_API int KALO_CALL KaloIcReaderCardEventStatus(int waitTime) {
  return cardelm::GuardExport("KaloIcReaderCardEventStatus",
                              [&] { return cardelm::CardEventStatus(ModulePorts(), waitTime); });
}

KALO_API int KALO_CALL KaloIcReaderCardIssuer(const char* data, char* out) {
  return Issuer("KaloIcReaderCardIssuer", "KaloIcReaderCardIssuer", 1, false, nullptr, data,
                nullptr, out);
}
KALO_API int KALO_CALL KaloIcReaderCardIssuerEx(const char* field1, const char* data,
                                                const char* field6, char* out) {
  // A null field1 or field6 becomes an empty text, so the Ex forms always take the 1093-byte
  // buffer, even when the caller passes null.
  return Issuer("KaloIcReaderCardIssuerEx", "KaloIcReaderCardIssuerEx", 1, false,
                field1 != nullptr ? field1 : "", data, field6 != nullptr ? field6 : "", out);
}
KALO_API int KALO_CALL KaloIcReaderCardIssuerIdx(int readerIdx, const char* field1,
                                                 const char* data, const char* field6, char* out) {
  // The same as the Ex form, except that readerIdx chooses the reader instead of fixing it at 1.
  return Issuer("KaloIcReaderCardIssuerIdx", "KaloIcReaderCardIssuerIdx", readerIdx, false,
                field1 != nullptr ? field1 : "", data, field6 != nullptr ? field6 : "", out);
}
KALO_API int KALO_CALL KaloRfReaderCardIssuer(const char* data, char* out) {
  // Guarded under its own export name, while CardIssuer runs under the inner RF check's name with
  // rf set.
  return Issuer("KaloRfReaderCardIssuer", "KaloInnerRfReaderCardIssuer", 1, true, nullptr, data,
                nullptr, out);
}
KALO_API int KALO_CALL KaloRfReaderCardIssuerEx(const char* field1, const char* data,
                                                const char* field6, char* out) {
  // Shares the inner RF name; it differs from the plain RF form only in field1, field6 and the
  // larger buffer.
  return Issuer("KaloRfReaderCardIssuerEx", "KaloInnerRfReaderCardIssuer", 1, true,
                field1 != nullptr ? field1 : "", data, field6 != nullptr ? field6 : "", out);
}

KALO_API int KALO_CALL KaloIcReaderCardExhaust(int tranType, int mediaType,
                                               const char* maintainType, const char* backFeeding,
                                               const char* etcData, char* out) {
  return cardelm::GuardExport("KaloIcReaderCardExhaust", [&] {
    std::string record;
    // The three texts are copied into owned strings before the device call.
    int rc = cardelm::CardExhaust(ModulePorts(), tranType, mediaType, CallerString(maintainType),
                                  CallerString(backFeeding), CallerString(etcData), &record);
    return CopyRecord(rc, &record, out, kExhaustOut);
  });
}

KALO_API int KALO_CALL KaloIcReaderCardExhaustSetTime(int tranType, int mediaType, int mSecTime,
                                                      const char* mSetValue, const char* etcData,
                                                      char* out) {
  return cardelm::GuardExport("KaloIcReaderCardExhaustSetTime", [&] {
    std::string record;
    // mSecTime goes through as given, and the record is copied out only on a positive result.
    int rc = cardelm::CardExhaustSetTime(ModulePorts(), tranType, mediaType, mSecTime,
                                         CallerString(mSetValue), CallerString(etcData), &record);
    return CopyRecord(rc, &record, out, kExhaustSetTimeOut);
  });
}

}  // extern "C"
