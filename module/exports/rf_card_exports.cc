// Contactless card queries: thin wrappers over the RF room.
#include <cstring>
#include <string>
#include <string_view>

#include "include/cardelm.h"
#include "module/exports/c_edge.h"
#include "module/exports/export_guard.h"
#include "module/rf/rf_answer.h"
#include "module/rf/rf_queries.h"
#include "module/transport/serial_comm.h"
#include "platform/wipe.h"

namespace {

// Copies a result of `rc` bytes into a buffer of `capacity` (card data: the work copy is
// wiped).
int CopyOut(int rc, std::string* data, char* out, size_t capacity = cardelm::kAnswerWidth) {
  // Only a positive result is copied, so a zero or negative rc leaves `out` as the caller gave it.
  // The work copy is wiped on every path, success or failure, before the string goes out of scope.
  // No NUL is added, so the caller takes the length from the returned rc.
  if (rc > 0) cardelm::CopyOut(data, out, capacity, cardelm::Nul::kNone);
  platform::SecureWipe(data);
  return rc;
}
// The credit forms' documented buffers.
constexpr size_t kCreditOut = 1668;
// Credit picks the size by export name: only KaloRfCreditCardInfo gets kCreditOut, while the Ex,
// Nt, Se and Idx forms all get kCreditOtherOut.
constexpr size_t kCreditOtherOut = 2692;

// Shared body of the five credit exports. `name` is both the guard's label and the key that picks
// the output size. The plain form passes extended false, port 0, a null speed and reader index 0.
// Se supplies port and speed, and Idx supplies a reader index.
int Credit(const char* name, bool extended, int port, const char* speed, int reader_index,
           const char* terminalNo, const char* cardType, const char* amount, const char* msg1,
           const char* msg2, const char* msg3, char* out) {
  // The export name is passed to GuardExport, and the lambda's int becomes the export's return
  // value.
  return cardelm::GuardExport(name, [&] {
    cardelm::RfCreditRequest r;
    r.name = name;
    r.terminal_no = cardelm::CallerString(terminalNo);
    r.card_type = cardelm::CallerString(cardType);
    r.amount = cardelm::CallerString(amount);
    r.msg1 = cardelm::CallerString(msg1);
    r.msg2 = cardelm::CallerString(msg2);
    r.msg3 = cardelm::CallerString(msg3);
    r.extended = extended;
    r.port = port;
    // `speed` is null for every form except Se, so it goes through CallerString like the other
    // caller strings.
    r.baud = cardelm::CallerString(speed);
    r.reader_index = reader_index;
    // Receives the card answer. CopyOut copies it only on success and wipes it in every case.
    std::string data;
    int rc = cardelm::RfCreditCardInfoQuery(cardelm::ModulePorts(), r, &data);
    // The name's content is compared, not its address. For example, "KaloRfCreditCardInfoNt"
    // differs from the plain name and so gets kCreditOtherOut.
    return CopyOut(rc, &data, out,
                   std::string_view(name) == "KaloRfCreditCardInfo" ? kCreditOut : kCreditOtherOut);
  });
}

}  // namespace

extern "C" {

KALO_API int KALO_CALL KaloRfPrepaidCardInfo(char* out) {
  return cardelm::GuardExport("KaloRfPrepaidCardInfo", [&] {
    std::string data;
    // Takes no input. The query writes into `data`, and a positive rc copies it into kAnswerWidth
    // bytes without a NUL.
    return CopyOut(cardelm::RfPrepaidCardInfoQuery(cardelm::ModulePorts(), &data), &data, out);
  });
}

KALO_API int KALO_CALL KaloRfCommonCardInfo(const char* samType, char* out) {
  return cardelm::GuardExport("KaloRfCommonCardInfo", [&] {
    std::string data;
    // The plain form sends -1 as the beep argument, a value the Ex form never sends because it
    // only sends 1 or 0.
    int rc = cardelm::RfCommonCardInfoQuery(cardelm::ModulePorts(), cardelm::CallerString(samType),
                                            -1, &data);
    return CopyOut(rc, &data, out);
  });
}

KALO_API int KALO_CALL KaloRfCommonCardInfoEx(const char* samType, const char* isBeep, char* out) {
  return cardelm::GuardExport("KaloRfCommonCardInfoEx", [&] {
    // Only the exact texts "Y" and "y" give 1; any other text, such as "YES", "1" or an empty one,
    // gives 0.
    const std::string beep = cardelm::CallerString(isBeep);
    std::string data;
    int rc = cardelm::RfCommonCardInfoQuery(cardelm::ModulePorts(), cardelm::CallerString(samType),
                                            beep == "Y" || beep == "y" ? 1 : 0, &data);
    return CopyOut(rc, &data, out);
  });
}

KALO_API int KALO_CALL KaloRfGetSamId(const char* samType, char* out) {
  return cardelm::GuardExport("KaloRfGetSamId", [&] {
    std::string data;
    int rc =
        cardelm::RfGetSamIdQuery(cardelm::ModulePorts(), cardelm::CallerString(samType), &data);
    // The SAM id follows the shared copy rules: copied only on rc > 0, with no NUL, and the work
    // copy is wiped.
    return CopyOut(rc, &data, out);
  });
}

KALO_API int KALO_CALL KaloRfCreditCardInfo(const char* terminalNo, const char* cardType,
                                            const char* amount, const char* msg1, const char* msg2,
                                            const char* msg3, char* out) {
  // The only credit form with extended false and the only one whose output size is kCreditOut.
  return Credit("KaloRfCreditCardInfo", false, 0, nullptr, 0, terminalNo, cardType, amount, msg1,
                msg2, msg3, out);
}
KALO_API int KALO_CALL KaloRfCreditCardInfoEx(const char* terminalNo, const char* cardType,
                                              const char* amount, const char* msg1,
                                              const char* msg2, const char* msg3, char* out) {
  // Ex and Nt pass identical arguments apart from the name, so the query can tell them apart only
  // through r.name.
  return Credit("KaloRfCreditCardInfoEx", true, 0, nullptr, 0, terminalNo, cardType, amount, msg1,
                msg2, msg3, out);
}
KALO_API int KALO_CALL KaloRfCreditCardInfoNt(const char* terminalNo, const char* cardType,
                                              const char* amount, const char* msg1,
                                              const char* msg2, const char* msg3, char* out) {
  return Credit("KaloRfCreditCardInfoNt", true, 0, nullptr, 0, terminalNo, cardType, amount, msg1,
                msg2, msg3, out);
}
KALO_API int KALO_CALL KaloRfCreditCardInfoSe(int port, const char* speed, const char* terminalNo,
                                              const char* cardType, const char* amount,
                                              const char* msg1, const char* msg2, const char* msg3,
                                              char* out) {
  // Port and speed come from the caller; the reader index stays 0.
  return Credit("KaloRfCreditCardInfoSe", true, port, speed, 0, terminalNo, cardType, amount, msg1,
                msg2, msg3, out);
}
KALO_API int KALO_CALL KaloRfCreditCardInfoIdx(int readerIdx, const char* terminalNo,
                                               const char* cardType, const char* amount,
                                               const char* msg1, const char* msg2, const char* msg3,
                                               char* out) {
  // The reader index comes from the caller; port stays 0 and speed null.
  return Credit("KaloRfCreditCardInfoIdx", true, 0, nullptr, readerIdx, terminalNo, cardType,
                amount, msg1, msg2, msg3, out);
}

KALO_API int KALO_CALL KaloRfEmployeeCardInfo(char* out) {
  return cardelm::GuardExport("KaloRfEmployeeCardInfo", [&] {
    std::string data;
    return CopyOut(cardelm::RfEmployeeCardInfoQuery(cardelm::ModulePorts(), &data), &data, out);
  });
}

KALO_API int KALO_CALL KaloRfEmployeeStoreCardInfo(const char* data, char* out) {
  return cardelm::GuardExport("KaloRfEmployeeStoreCardInfo", [&] {
    std::string card;
    // Here `data` is the caller's input text, and the card answer arrives in `card`.
    int rc = cardelm::RfEmployeeStoreCardInfoQuery(cardelm::ModulePorts(),
                                                   cardelm::CallerString(data), &card);
    // A null `out` is accepted: the query still runs and its rc is returned, but the answer is
    // dropped.
    if (rc > 0 && out != nullptr) {
      for (size_t i = 0; i < card.size(); ++i) {
        // Position i of `out` always mirrors position i of `card`. A skipped index leaves the
        // caller's byte there unchanged rather than moving later bytes down. No NUL is written.
        if (!cardelm::RfStoreCardSkips(i)) out[i] = card[i];
      }
    }
    // The answer is wiped whether or not it was copied.
    platform::SecureWipe(&card);
    return rc;
  });
}

KALO_API int KALO_CALL KaloRfEtcCardInfo(const char* terminalNo, const char* samType,
                                         const char* amount, const char* msg1, const char* msg2,
                                         const char* msg3, char* out) {
  return cardelm::GuardExport("KaloRfEtcCardInfo", [&] {
    // Carries terminal, SAM type, amount and the three messages. There is no port or reader-index
    // form of this query.
    cardelm::RfEtcRequest r;
    r.terminal_no = cardelm::CallerString(terminalNo);
    r.sam_type = cardelm::CallerString(samType);
    r.amount = cardelm::CallerString(amount);
    r.msg1 = cardelm::CallerString(msg1);
    r.msg2 = cardelm::CallerString(msg2);
    r.msg3 = cardelm::CallerString(msg3);
    std::string data;
    return CopyOut(cardelm::RfEtcCardInfoQuery(cardelm::ModulePorts(), r, &data), &data, out);
  });
}

KALO_API int KALO_CALL KaloRfCheckUse(const char* recordType, char* out) {
  return cardelm::GuardExport("KaloRfCheckUse", [&] {
    std::string data;
    // Unlike the other queries here, RfCheckUse is called without ModulePorts, with only the
    // record type.
    return CopyOut(cardelm::RfCheckUse(cardelm::CallerString(recordType), &data), &data, out);
  });
}

KALO_API int KALO_CALL KaloRfGetTranCount(const char* samType, int* count) {
  return cardelm::GuardExport("KaloRfGetTranCount", [&] {
    // On failure, or when `count` is null, the caller's *count is left untouched; 0 here is only
    // the local starting value.
    int n = 0;
    int rc =
        cardelm::RfGetTranCountQuery(cardelm::ModulePorts(), cardelm::CallerString(samType), &n);
    // The count is written only after a positive rc, so a caller must check rc before trusting
    // *count.
    if (rc > 0 && count != nullptr) *count = n;
    return rc;
  });
}

KALO_API int KALO_CALL KaloRfGetLastTran(const char* samType, char* out) {
  return cardelm::GuardExport("KaloRfGetLastTran", [&] {
    std::string data;
    return CopyOut(
        cardelm::RfGetLastTranQuery(cardelm::ModulePorts(), cardelm::CallerString(samType), &data),
        &data, out);
  });
}

KALO_API int KALO_CALL KaloRfGetTranIndex(const char* samType, int tranIndex, char* out) {
  return cardelm::GuardExport("KaloRfGetTranIndex", [&] {
    std::string data;
    // tranIndex is passed through unchanged, and the answer follows the shared copy rules.
    return CopyOut(cardelm::RfGetTranIndexQuery(cardelm::ModulePorts(),
                                                cardelm::CallerString(samType), tranIndex, &data),
                   &data, out);
  });
}

KALO_API int KALO_CALL KaloRfGetTranOrder(const char* samType, int tranIndex, char* out) {
  return cardelm::GuardExport("KaloRfGetTranOrder", [&] {
    std::string data;
    // Takes the same arguments as KaloRfGetTranIndex but calls the order query instead of the
    // index query.
    return CopyOut(cardelm::RfGetTranOrderQuery(cardelm::ModulePorts(),
                                                cardelm::CallerString(samType), tranIndex, &data),
                   &data, out);
  });
}

KALO_API int KALO_CALL KaloRfDeleteTran(const char* samType) {
  return cardelm::GuardExport("KaloRfDeleteTran", [&] {
    // Produces no output buffer; the query's result code is the whole answer.
    return cardelm::RfDeleteTranQuery(cardelm::ModulePorts(), cardelm::CallerString(samType));
  });
}

}  // extern "C"
