#ifndef TERMINAL_SERVICE_REVERSED_STORE_H_
#define TERMINAL_SERVICE_REVERSED_STORE_H_

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace ordovan {

class ModuleAccess;

// The last answered approval, kept on disk so that the POS program can still have it
// cancelled (Q0) after the connection that carried it is gone.
struct ReversedEntry {
  std::string tran_key;   // RRT: terminal ID (10), amount (9), approval number (13), date (6)
  std::string request;    // RRQ: the VAN message
  std::string answer;     // RRS: the VAN answer
  std::string auth_info;  // RRA: the reader's authentication information ("" for non-card)
  ~ReversedEntry();
  void Wipe();
};

// Whether the POS program has the answer that is kept: the durable mark RRD beside the entry.
// It lets the terminal program take back, at its next start, an approval whose answer never
// reached the POS program because the program died while delivering it.
enum class Delivery {
  kNone,       // no mark: nothing stored, or an entry written by an older program (left alone)
  kAwaiting,   // "0": saved during a link request whose POS program has not confirmed yet
  kConfirmed,  // "1": the POS program confirmed it (EOT run), or it was no link request
  kSettled,    // "2": not confirmed, but its cancel was refused: nothing more to try
};

// The store file "reversed" in the program home, section VIRTUAL_POS, written and read
// through the module's protected INI access (the values carry card data).
//
// For the handlers of card, cash receipt, point, cash IC and zero-pay requests:
//   auto scope = store.StartRequest();  // at the start of every request
//   ... KaloIcPos ...
//   store.Save(entry);      // after every answer, BEFORE the response goes out
// Save is the one call that keeps an approval safe: it is durable when it returns, and a
// link request's entry stays marked as awaiting the POS program's confirmation until the
// link server has seen the EOT run. An answer sent before Save cannot be taken back if the
// program dies before the POS program confirms it.
//
// The link server brackets every connection with BeginLinkRequest/EndLinkRequest and calls
// MarkDelivered when the EOT run arrives. Requests outside the link (the manual
// transactions) save their entry as confirmed: the operator sees its result on the screen.
class ReversedStore {
 public:
  ReversedStore(ModuleAccess& module, std::string path);

  // Held by a request for as long as it runs: a request that ends without saving leaves the
  // store empty.
  class RequestScope {
   public:
    explicit RequestScope(ReversedStore* store) : store_(store) {}
    RequestScope(RequestScope&& other) noexcept : store_(other.store_) { other.store_ = nullptr; }
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;
    RequestScope& operator=(RequestScope&&) = delete;
    ~RequestScope() {
      if (store_ != nullptr) store_->PayOwedEmptying();
    }

   private:
    ReversedStore* store_;
  };

  // At the start of every card, cash receipt, point, cash IC and zero-pay request: the step
  // set with SetBeforeNewRequest runs first (an entry whose cancel has not got through yet
  // is cancelled before it is replaced), then the store counts as empty. The file is emptied
  // only when the request ends without a Save, or before anything else writes to it: a Save
  // replaces the whole entry in one step, so an emptying before it would only double the
  // writes of every approval. Until then a Load answers an empty entry; a request that failed
  // has its store empty before its answer goes out. A scope not kept ends the request at
  // once.
  RequestScope StartRequest();
  void SetBeforeNewRequest(std::function<void()> step) { before_new_request_ = std::move(step); }
  // Empties the store.
  void Clear();
  // After every answer of those requests, before the response is sent; false when the file
  // could not be written.
  bool Save(const ReversedEntry& entry);
  // The same, marked awaiting whatever the request: an approval whose answer has not reached
  // anyone yet (the host's answer before its acknowledgement, or one whose closing was lost).
  bool SaveAwaiting(const ReversedEntry& entry);
  // What is stored (empty parts when nothing is).
  ReversedEntry Load() const;

  // A link connection begins / has ended (its network cancel included).
  void BeginLinkRequest();
  void EndLinkRequest();
  // True between BeginLinkRequest and EndLinkRequest.
  bool in_link_request() const { return link_request_.load(); }
  // The POS program confirmed the response of the current link request: marks the entry
  // this request saved as delivered. Nothing (and true) when the request saved none.
  bool MarkDelivered();

  // The durable mark as it stands, and a new one for the entry that is there.
  Delivery LoadDelivery() const;
  bool SetDelivery(Delivery delivery);

  const std::string& path() const { return path_; }

 private:
  bool SaveMarked(const ReversedEntry& entry, Delivery mark);
  // Empties the file when a request left the emptying owed.
  void PayOwedEmptying();
  void ClearNow();

  ModuleAccess& module_;
  std::function<void()> before_new_request_;
  std::string path_;
  std::atomic<bool> link_request_{false};
  std::atomic<bool> saved_by_link_request_{false};
  // A request started and neither saved nor had the file emptied yet.
  std::atomic<bool> emptying_owed_{false};
};

// The RRT record: terminal ID padded to 10, amount zero-filled to 9 digits, approval number
// padded to 13, approval date padded to 6 (each cut to its width).
std::string ReversedTranKey(std::string_view terminal_id, long long amount,
                            std::string_view approval_number, std::string_view approval_date);

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_REVERSED_STORE_H_
