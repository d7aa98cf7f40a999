#ifndef TERMINAL_SERVICE_REVERSED_STORE_H_
#define TERMINAL_SERVICE_REVERSED_STORE_H_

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

// The store file "reversed" in the program home, section VIRTUAL_POS, written and read
// through the module's protected INI access (the values carry card data).
class ReversedStore {
 public:
  ReversedStore(ModuleAccess& module, std::string path);

  // At the start of every card, cash receipt, point, cash IC and zero-pay request.
  void Clear();
  // After every answer of those requests; false when the file could not be written.
  bool Save(const ReversedEntry& entry);
  // What is stored (empty parts when nothing is).
  ReversedEntry Load() const;

  const std::string& path() const { return path_; }

 private:
  ModuleAccess& module_;
  std::string path_;
};

// The RRT record: terminal ID padded to 10, amount zero-filled to 9 digits, approval number
// padded to 13, approval date padded to 6 (each cut to its width).
std::string ReversedTranKey(std::string_view terminal_id, long long amount,
                            std::string_view approval_number, std::string_view approval_date);

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_REVERSED_STORE_H_
