// IC card reading: the card-reading window, its background form and the single-reader form.
#include <cstring>
#include <string>

#include "include/cardelm.h"
#include "module/core/module_state.h"
#include "module/exports/c_edge.h"
#include "module/exports/export_guard.h"
#include "module/readers/card_reading.h"
#include "module/transport/serial_comm.h"

namespace {

using cardelm::CallerString;

// The documented buffer of the card answer record: 8192 bytes hold every form and its NUL.
constexpr size_t kCardInfoOut = 8192;

// Builds the request shared by every card-reading form; the export's name travels with it.
cardelm::CardInfoCall MakeCall(const char* name, int tran_type, int media_type, const char* trml_id,
                               int amount, bool index_suffix, bool extended) {
  cardelm::CardInfoCall call;
  call.name = name;
  call.media_type = media_type;
  call.request.tran_type = tran_type;
  // The media type is also sent as its decimal text: 0 becomes "0" and 12 becomes "12".
  call.request.media_text = std::to_string(media_type);
  // A null trmlId becomes an empty terminal ID.
  call.request.terminal_id = CallerString(trml_id);
  call.request.amount = amount;
  call.request.index_suffix = index_suffix;
  call.request.extended = extended;
  // Always on for these forms; only the IcInfo path takes auto fallback from the caller.
  call.request.auto_fallback = true;
  return call;
}

// Copies only on success. The CopyOut overload for an owned buffer writes at most 8191 bytes and a
// NUL, then wipes the record.
void CopyRecord(cardelm::SecureBytes& record, int rc, char* out) {
  if (rc > 0) cardelm::CopyOut(&record, out, kCardInfoOut, cardelm::Nul::kAlways);
}

// index_suffix and extended pick the form: false/false for plain and Ex, true/false for Idx,
// true/true for Se. Forms without a mediaType argument pass 0.
int CardInfo(const char* name, int tran_type, int media_type, const char* trml_id, int amount,
             char* out, bool index_suffix, bool extended) {
  return cardelm::GuardExport(name, [&] {
    cardelm::SecureBytes record;
    // RunCardInfo gets the ports and the built call and fills the record; rc is returned unchanged
    // after the copy.
    int rc = cardelm::RunCardInfo(
        cardelm::ModulePorts(),
        MakeCall(name, tran_type, media_type, trml_id, amount, index_suffix, extended), &record);
    CopyRecord(record, rc, out);
    return rc;
  });
}

// Starts a reading that answers through callback instead of a buffer; input_timeout goes along
// with the same call the buffer forms build.
int CardInfoCallback(const char* name, int tran_type, int media_type, const char* trml_id,
                     int amount, int input_timeout, KaloCardInfoCallback callback,
                     bool index_suffix, bool extended) {
  return cardelm::GuardExport(name, [&] {
    return cardelm::StartCardInfoCallback(
        cardelm::ModulePorts(),
        MakeCall(name, tran_type, media_type, trml_id, amount, index_suffix, extended),
        input_timeout, callback);
  });
}

// The direct form: the caller picks the reader and auto fallback, instead of auto fallback always
// being on.
int IcInfo(int index, int auto_fallback, int tran_type, int media_type, const char* trml_id,
           int amount, char* out) {
  // Reader 2 uses the _2nd name, and any other index uses the first reader's name.
  const char* name = index == 2 ? "KaloIcReaderIcInfo_2nd" : "KaloIcReaderIcInfo";
  return cardelm::GuardExport(name, [&] {
    cardelm::SecureBytes record;
    int rc = cardelm::RunIcInfo(cardelm::ModulePorts(), index, auto_fallback, tran_type, media_type,
                                CallerString(trml_id), amount, &record);
    CopyRecord(record, rc, out);
    return rc;
  });
}

}  // namespace

extern "C" {

KALO_API int KALO_CALL KaloIcReaderCardInfo(int tranType, const char* trmlId, int amount,
                                            char* out) {
  // Plain form: media type 0, no index suffix, not extended.
  return CardInfo("KaloIcReaderCardInfo", tranType, 0, trmlId, amount, out, false, false);
}
KALO_API int KALO_CALL KaloIcReaderCardInfoEx(int tranType, int mediaType, const char* trmlId,
                                              int amount, char* out) {
  // Like the plain form, but the caller gives the media type.
  return CardInfo("KaloIcReaderCardInfoEx", tranType, mediaType, trmlId, amount, out, false, false);
}
KALO_API int KALO_CALL KaloIcReaderCardInfoIdx(int tranType, const char* trmlId, int amount,
                                               char* out) {
  // Like the plain form, but with the index suffix set.
  return CardInfo("KaloIcReaderCardInfoIdx", tranType, 0, trmlId, amount, out, true, false);
}
KALO_API int KALO_CALL KaloIcReaderCardInfoIdxEx(int tranType, int mediaType, const char* trmlId,
                                                 int amount, char* out) {
  return CardInfo("KaloIcReaderCardInfoIdxEx", tranType, mediaType, trmlId, amount, out, true,
                  false);
}
KALO_API int KALO_CALL KaloIcReaderCardInfoSe(int tranType, int mediaType, const char* trmlId,
                                              int amount, char* out) {
  // Sets both the index suffix and extended; this is also the form the prompted export runs.
  return CardInfo("KaloIcReaderCardInfoSe", tranType, mediaType, trmlId, amount, out, true, true);
}

KALO_API int KALO_CALL KaloIcReaderCardInfoSePrompted(int tranType, int mediaType,
                                                      const char* trmlId, int amount,
                                                      const char* msgCard, const char* msgFallback,
                                                      char* out) {
  // Guarded under the Se form's name, and the reading inside runs its own guard under that same
  // name.
  return cardelm::GuardExport("KaloIcReaderCardInfoSe", [&] {
    // Only this process's readings see the prompts, and only until the reading ends.
    cardelm::ScopedCardPrompts prompts(CallerString(msgCard), CallerString(msgFallback));
    // Runs while prompts is still in scope; prompts is destroyed once this call returns.
    return CardInfo("KaloIcReaderCardInfoSe", tranType, mediaType, trmlId, amount, out, true, true);
  });
}

KALO_API int KALO_CALL KaloIcReaderCardInfo_RegCallback(int tranType, const char* trmlId,
                                                        int amount, int input_timeout,
                                                        KaloCardInfoCallback callback) {
  // Registered under the buffer form's name, with the same flags as KaloIcReaderCardInfo.
  return CardInfoCallback("KaloIcReaderCardInfo", tranType, 0, trmlId, amount, input_timeout,
                          callback, false, false);
}
KALO_API int KALO_CALL KaloIcReaderCardInfoEx_RegCallback(int tranType, int mediaType,
                                                          const char* trmlId, int amount,
                                                          int input_timeout,
                                                          KaloCardInfoCallback callback) {
  return CardInfoCallback("KaloIcReaderCardInfoEx", tranType, mediaType, trmlId, amount,
                          input_timeout, callback, false, false);
}
KALO_API int KALO_CALL KaloIcReaderCardInfoIdx_RegCallback(int tranType, const char* trmlId,
                                                           int amount, int input_timeout,
                                                           KaloCardInfoCallback callback) {
  // Same flags as the Idx buffer form: index suffix on, not extended.
  return CardInfoCallback("KaloIcReaderCardInfoIdx", tranType, 0, trmlId, amount, input_timeout,
                          callback, true, false);
}
KALO_API int KALO_CALL KaloIcReaderCardInfoIdxEx_RegCallback(int tranType, int mediaType,
                                                             const char* trmlId, int amount,
                                                             int input_timeout,
                                                             KaloCardInfoCallback callback) {
  return CardInfoCallback("KaloIcReaderCardInfoIdxEx", tranType, mediaType, trmlId, amount,
                          input_timeout, callback, true, false);
}
KALO_API int KALO_CALL KaloIcReaderCardInfoSe_RegCallback(int tranType, int mediaType,
                                                          const char* trmlId, int amount,
                                                          int input_timeout,
                                                          KaloCardInfoCallback callback) {
  // Same flags as the Se buffer form.
  return CardInfoCallback("KaloIcReaderCardInfoSe", tranType, mediaType, trmlId, amount,
                          input_timeout, callback, true, true);
}
KALO_API int KALO_CALL KaloIcReaderCardInfo_UnRegCallback(void) {
  // No reader or form is named, because StopCardInfoCallback takes no arguments.
  return cardelm::GuardExport("KaloIcReaderCardInfo_UnRegCallback",
                              [] { return cardelm::StopCardInfoCallback(); });
}

KALO_API int KALO_CALL KaloIcReaderIcInfo(int isAutoFallback, int tranType, int mediaType,
                                          const char* trmlId, int amount, char* out) {
  // isAutoFallback is passed on exactly as the caller gave it.
  return IcInfo(1, isAutoFallback, tranType, mediaType, trmlId, amount, out);
}
KALO_API int KALO_CALL KaloIcReaderIcInfo_2nd(int isAutoFallback, int tranType, int mediaType,
                                              const char* trmlId, int amount, char* out) {
  // The same reading on reader 2.
  return IcInfo(2, isAutoFallback, tranType, mediaType, trmlId, amount, out);
}

}  // extern "C"
