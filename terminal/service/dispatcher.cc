#include "terminal/service/dispatcher.h"

#include <cstdio>
#include <vector>

#include "terminal/service/activity_log.h"
#include "terminal/service/link_wire.h"
#include "terminal/service/module_access.h"

namespace ordovan {
namespace {

constexpr int kFlagSize = 17;  // configured port values are read into 16 characters
constexpr size_t kSignDataMax = (link::kMaxMessage - 4) / 2;  // hex answer fits the buffer

bool EmptyOrZero(const std::string& s) { return s.empty() || s[0] == '0'; }

}  // namespace

Dispatcher::Dispatcher(ModuleAccess& module, ActivityLog* log) : module_(module), log_(log) {}

void Dispatcher::SetHandler(HandlerGroup group, Handler handler) {
  if (group == HandlerGroup::kCount) return;
  handlers_[static_cast<size_t>(group)] = std::move(handler);
}

void Dispatcher::LoadClientLibraryData() {
  std::string path =
      module_.GetFlag("VIRTUAL_POS", "DLL_PATH", static_cast<int>(kClientFieldMax) + 1);
  std::string info =
      module_.GetFlag("VIRTUAL_POS", "DLL_INFO", static_cast<int>(kClientFieldMax) + 1);
  std::lock_guard<std::mutex> lock(mu_);
  client_path_ = std::move(path);
  client_info_ = std::move(info);
}

std::string Dispatcher::client_path() const {
  std::lock_guard<std::mutex> lock(mu_);
  return client_path_;
}

std::string Dispatcher::client_info() const {
  std::lock_guard<std::mutex> lock(mu_);
  return client_info_;
}

void Dispatcher::SetSignImage(std::string dir, std::string file) {
  std::lock_guard<std::mutex> lock(mu_);
  sign_dir_ = std::move(dir);
  sign_file_ = std::move(file);
}

void Dispatcher::SetSignImageFromSetting(std::string_view sign_path) {
  std::string dir, file;
  SplitSignPath(sign_path, &dir, &file);
  SetSignImage(std::move(dir), std::move(file));
}

void SplitSignPath(std::string_view sign_path, std::string* dir, std::string* file) {
  const size_t cut = sign_path.find_last_of("/\\");
  if (cut == std::string_view::npos) {
    dir->clear();
    file->assign(sign_path);
  } else {
    dir->assign(sign_path.substr(0, cut));
    file->assign(sign_path.substr(cut + 1));
  }
  if (!file->empty() && file->find(".bmp") == std::string::npos) file->append(".bmp");
}

// The families that judge their own sub-codes (C, Y, H, I, R, Z, P) get every code of their
// letter; credit, DK, DN and Q0 are matched exactly. A family without a handler answers -13.
HandlerGroup Dispatcher::GroupOf(std::string_view code) { return HandlerGroupOf(code); }

void Dispatcher::ResolvePorts(ParsedRequest* r) {
  const bool kiosk_given = !r->sign_port.empty() && r->sign_port[0] == 'K';
  // The configured ports, read at once when any field is left to them.
  std::vector<std::string> configured;
  if ((!kiosk_given && (EmptyOrZero(r->sign_port) || EmptyOrZero(r->sign_baud))) ||
      EmptyOrZero(r->reader_port) || EmptyOrZero(r->reader_baud)) {
    static constexpr const char* kPortKeys[] = {"SIGN_PORT", "SIGN_BAUDRATE", "READER_PORT",
                                                "READER_BAUDRATE"};
    configured = module_.GetFlags("CONFIG", kPortKeys, kFlagSize);
  }
  if (kiosk_given) {
    r->kiosk = true;
  } else {
    r->kiosk = false;
    if (EmptyOrZero(r->sign_port)) {
      r->sign_port = configured[0];
      if (!r->sign_port.empty() && r->sign_port[0] == 'K') r->kiosk = true;
    }
    // The kiosk prompts need no pad speed, so a configured "K" leaves it as received.
    if (!r->kiosk && EmptyOrZero(r->sign_baud)) r->sign_baud = configured[1];
  }
  if (EmptyOrZero(r->reader_port)) r->reader_port = configured[2];
  if (EmptyOrZero(r->reader_baud)) r->reader_baud = configured[3];
  kiosk_.store(r->kiosk ? 1 : 0);
}

void Dispatcher::KeepClientLibraryData(const ParsedRequest& r) {
  // Written only when it changed, so a POS program calling in a loop does not rewrite the
  // configuration file on every request. An empty field never erases what is kept.
  std::lock_guard<std::mutex> lock(mu_);
  if (r.has_client_path && !r.client_path.empty() && r.client_path != client_path_) {
    module_.SetFlag("VIRTUAL_POS", "DLL_PATH", r.client_path);
    client_path_ = r.client_path;
  }
  if (r.has_client_info && !r.client_info.empty() && r.client_info != client_info_) {
    module_.SetFlag("VIRTUAL_POS", "DLL_INFO", r.client_info);
    client_info_ = r.client_info;
  }
}

int Dispatcher::Dispatch(std::string_view frame, ParsedRequest* request, std::string* response) {
  response->clear();
  int parsed = ParseRequestFrame(frame, request);
  if (parsed != 0) return parsed;
  KeepClientLibraryData(*request);
  // A status poll uses no device; POS programs send it often, so it skips the four
  // configuration reads of the port resolution.
  if (request->message != "STATUS") ResolvePorts(request);

  HandlerGroup group = GroupOf(request->Code());
  if (group != HandlerGroup::kCount) {
    const Handler& handler = handlers_[static_cast<size_t>(group)];
    if (!handler) return kErrUnknownCode;
    int result = handler(*request, response);
    if (result <= 0) {
      response->clear();
      return result;
    }
    // The POS side's buffer holds 4096 bytes; a longer frame would be cut mid-field there.
    if (response->size() > link::kMaxMessage || response->empty()) {
      if (log_ != nullptr) log_->Write("Response Length Error", static_cast<int>(response->size()));
      response->clear();
      return kErrRequestShort;
    }
    return static_cast<int>(response->size());
  }
  const std::string& m = request->message;
  if (m == "SETPORT") return SetPort(*request, response);
  if (m == "GETSIGN") return GetSign(response);
  if (m == "STATUS") {
    *response = "ST          00001";
    return static_cast<int>(response->size());
  }
  return kErrUnknownCode;
}

int Dispatcher::SetPort(const ParsedRequest& r, std::string* response) {
  const std::pair<const char*, const std::string*> ports[] = {{"SIGN_PORT", &r.sign_port},
                                                              {"SIGN_BAUDRATE", &r.sign_baud},
                                                              {"READER_PORT", &r.reader_port},
                                                              {"READER_BAUDRATE", &r.reader_baud}};
  for (const auto& [key, value] : ports) {
    if (!EmptyOrZero(*value)) module_.SetFlag("CONFIG", key, *value);
  }
  *response = "OO          0000";
  return static_cast<int>(response->size());
}

int Dispatcher::GetSign(std::string* response) {
  std::string dir, file;
  {
    std::lock_guard<std::mutex> lock(mu_);
    dir = sign_dir_;
    file = sign_file_;
  }
  std::string data;
  int n = module_.GetSignData(dir, file, &data);
  if (n <= 0) return n;
  // The hexadecimal answer must fit the response buffer; a larger image is refused, never
  // cut into a picture the POS program would take for the customer's signature.
  if (static_cast<size_t>(n) > data.size() || static_cast<size_t>(n) > kSignDataMax) {
    return kErrRequestShort;
  }
  static const char kHex[] = "0123456789ABCDEF";
  response->reserve(2 * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(data[static_cast<size_t>(i)]);
    response->push_back(kHex[b >> 4]);
    response->push_back(kHex[b & 15]);
  }
  return static_cast<int>(response->size());
}

}  // namespace ordovan
