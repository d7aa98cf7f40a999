// Card events on the idle readers and the one-command reader utilities.
#include <cstring>
#include <string>

#include "include/cardelm.h"
#include "module/exports/export_guard.h"
#include "module/readers/card_events.h"
#include "module/readers/reader_utilities.h"
#include "platform/wipe.h"

namespace {

using cardelm::ModulePorts;

std::string Text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

// The record and a terminator; the caller's buffer is documented to hold both.
int CopyRecord(int rc, std::string* record, char* out) {
  if (rc > 0 && out != nullptr) {
    std::memcpy(out, record->data(), record->size());
    out[record->size()] = '\0';
  }
  platform::SecureWipe(record);
  return rc;
}

int Register(const char* name, int index, KaloIcCallback callback, bool extended) {
  return cardelm::GuardExport(name, [&] {
    return cardelm::RegisterCardEvents(ModulePorts(), name, index, callback, extended);
  });
}

int Issuer(const char* name, int index, const char* field1, const char* data, const char* field6,
           char* out) {
  return cardelm::GuardExport(name, [&] {
    std::string record;
    int rc = cardelm::CardIssuer(ModulePorts(), name, index, field1, Text(data), field6, &record);
    return CopyRecord(rc, &record, out);
  });
}

}  // namespace

extern "C" {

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
    std::string card = Text(cardData);
    std::string record;
    int rc = cardelm::CardEncrypt(ModulePorts(), card, &record);
    platform::SecureWipe(&card);
    return CopyRecord(rc, &record, out);
  });
}

KALO_API int KALO_CALL KaloIcReaderCardEventStatus(int waitTime) {
  return cardelm::GuardExport("KaloIcReaderCardEventStatus",
                              [&] { return cardelm::CardEventStatus(ModulePorts(), waitTime); });
}

KALO_API int KALO_CALL KaloIcReaderCardIssuer(const char* data, char* out) {
  return Issuer("KaloIcReaderCardIssuer", 1, nullptr, data, nullptr, out);
}
KALO_API int KALO_CALL KaloIcReaderCardIssuerEx(const char* field1, const char* data,
                                                const char* field6, char* out) {
  return Issuer("KaloIcReaderCardIssuerEx", 1, field1 != nullptr ? field1 : "", data,
                field6 != nullptr ? field6 : "", out);
}
KALO_API int KALO_CALL KaloIcReaderCardIssuerIdx(int readerIdx, const char* field1,
                                                 const char* data, const char* field6, char* out) {
  return Issuer("KaloIcReaderCardIssuerIdx", readerIdx, field1 != nullptr ? field1 : "", data,
                field6 != nullptr ? field6 : "", out);
}

KALO_API int KALO_CALL KaloIcReaderCardExhaust(int tranType, int mediaType,
                                               const char* maintainType, const char* backFeeding,
                                               const char* etcData, char* out) {
  return cardelm::GuardExport("KaloIcReaderCardExhaust", [&] {
    std::string record;
    int rc = cardelm::CardExhaust(ModulePorts(), tranType, mediaType, Text(maintainType),
                                  Text(backFeeding), Text(etcData), &record);
    return CopyRecord(rc, &record, out);
  });
}

KALO_API int KALO_CALL KaloIcReaderCardExhaustSetTime(int tranType, int mediaType, int mSecTime,
                                                      const char* mSetValue, const char* etcData,
                                                      char* out) {
  return cardelm::GuardExport("KaloIcReaderCardExhaustSetTime", [&] {
    std::string record;
    int rc = cardelm::CardExhaustSetTime(ModulePorts(), tranType, mediaType, mSecTime,
                                         Text(mSetValue), Text(etcData), &record);
    return CopyRecord(rc, &record, out);
  });
}

}  // extern "C"
