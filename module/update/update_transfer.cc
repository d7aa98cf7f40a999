#include "module/update/update_transfer.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "include/cardelm.h"
#include "module/update/update_answer.h"
#include "platform/file_system.h"

namespace cardelm::update {
namespace {

// A folder listing beyond this is not a folder of update files.
constexpr size_t kMaxListingBytes = 1024 * 1024;

struct TextSink {
  std::string* text;
  size_t limit;
  bool overflow = false;
};

size_t WriteText(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TextSink*>(user);
  const size_t n = size * count;
  if (sink->text->size() + n > sink->limit) {
    sink->overflow = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  sink->text->append(data, n);
  return n;
}

struct FileSink {
  CURL* curl;
  platform::WritableFile* file;
  uint64_t written = 0;
  bool failed = false;
  bool overflow = false;
};

// The size the server named with SIZE before sending the file; -1 when it named none.
curl_off_t NamedSize(CURL* curl) {
  curl_off_t size = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
  return size;
}

size_t WriteFile(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  const size_t n = size * count;
  // More than the named size is another file than the one asked for.
  const curl_off_t named = NamedSize(sink->curl);
  if (named >= 0 && sink->written + n > static_cast<uint64_t>(named)) {
    sink->overflow = true;
    return 0;
  }
  if (!sink->file->Append(std::string_view(data, n))) {
    sink->failed = true;
    return 0;
  }
  sink->written += n;
  return n;
}

// What a request delivers that nobody reads: the library's default would print it on stdout.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  const auto& progress = *static_cast<const FtpFetcher::Progress*>(user);
  if (progress && now >= 0 && total > 0) {
    progress(static_cast<uint64_t>(now), static_cast<uint64_t>(total));
  }
  return 0;
}

// Errors that mean the server was never reached, or would not let us in.
bool IsConnectFailure(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_LOGIN_DENIED:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
      return true;
    default:
      return false;
  }
}

std::string Reason(const char* step, CURLcode rc, const char* error_buffer) {
  std::string r = std::string(step) + ": " + curl_easy_strerror(rc);
  if (error_buffer != nullptr && error_buffer[0] != '\0')
    r += std::string(" (") + error_buffer + ")";
  return r;
}

// Each segment of a server path encoded on its own, the "/" between them kept.
std::string EncodePath(std::string_view path) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    out += UrlEncode(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return out;
    out += '/';
    start = slash + 1;
  }
}

// How long one wait for the transfer's sockets may last. The library's own loop waits out a
// whole second on a reused FTP control connection when the passive-mode answer has already
// arrived before it looks (it opens the data connection only at its next timer), three times
// per file; a short cap makes that a few milliseconds.
constexpr int kMaxWaitMs = 5;

// One request on `easy` through `multi`, which keeps the open connections between requests.
CURLcode Perform(CURLM* multi, CURL* easy) {
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      break;
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
      }
      break;
    }
    long timeout = -1;
    curl_multi_timeout(multi, &timeout);
    const int wait = timeout < 0 || timeout > kMaxWaitMs ? kMaxWaitMs : static_cast<int>(timeout);
    if (curl_multi_poll(multi, nullptr, 0, wait, nullptr) != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      break;
    }
  }
  curl_multi_remove_handle(multi, easy);
  return result;
}

}  // namespace

bool StartTransferLibrary() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] { started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return started;
}

int QueryUpdateService(const std::string& url, std::string* answer, std::string* detail) {
  answer->clear();
  if (!StartTransferLibrary()) return KALO_ERR_UPDATE_SOCKET;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return KALO_ERR_UPDATE_SOCKET;
  CURL* h = curl.get();
  char error[CURL_ERROR_SIZE] = {};
  std::string body;
  TextSink sink{&body, kMaxAnswerBytes};
  // Always the server's current answer: a cache between the shop and the service must not
  // hand out yesterday's versions.
  curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers,
                                                                          curl_slist_free_all);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 3L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kQueryConnectTimeoutMs);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, kQueryTimeoutMs);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteText);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(h);
  if (sink.overflow) {
    *detail = "answer longer than " + std::to_string(kMaxAnswerBytes) + " bytes";
    return KALO_ERR_UPDATE_QUERY;
  }
  if (rc != CURLE_OK) {
    *detail = Reason("query", rc, error);
    return KALO_ERR_UPDATE_QUERY;
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    *detail = "HTTP status " + std::to_string(status);
    return KALO_ERR_UPDATE_QUERY;
  }
  answer->reserve(body.size());
  for (char c : body) {
    if (c != '\r' && c != '\n') answer->push_back(c);
  }
  return 1;
}

FtpFetcher::FtpFetcher(const UpdateServer& server) : server_(server) {
  if (!StartTransferLibrary()) return;
  curl_ = curl_easy_init();
  multi_ = curl_multi_init();
}

FtpFetcher::~FtpFetcher() {
  if (curl_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(curl_));
  if (multi_ != nullptr) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

std::string FtpFetcher::UrlFor(const std::string& folder, const std::string& name) const {
  std::string host = server_.host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string url = "ftp://" + host + ":" + std::to_string(server_.port) + "/";
  if (!folder.empty()) url += EncodePath(folder) + "/";
  return url + UrlEncode(name);
}

int FtpFetcher::Fetch(const std::string& server_path, const std::string& name,
                      const std::string& local_path, platform::FileSystem* fs,
                      const Progress& progress, std::string* detail) {
  if (curl_ == nullptr || multi_ == nullptr) return KALO_ERR_UPDATE_SOCKET;
  CURL* h = static_cast<CURL*>(curl_);
  CURLM* multi = static_cast<CURLM*>(multi_);
  // The folder of the path, from the account's home folder on the server.
  std::string_view path = server_path;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const size_t slash = path.rfind('/');
  const std::string folder(slash == std::string_view::npos ? "" : path.substr(0, slash));
  char error[CURL_ERROR_SIZE] = {};

  // Every request starts from the same options; a reset keeps the open control connection.
  auto prepare = [&](const std::string& url) {
    curl_easy_reset(h);
    error[0] = '\0';
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_USERNAME, server_.user.data());
    curl_easy_setopt(h, CURLOPT_PASSWORD, server_.password.data());
    // Explicit TLS whenever the server offers it, asked for as "AUTH TLS" first (the older
    // "AUTH SSL" only when that is refused).
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(h, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    if (!server_.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, server_.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kFtpConnectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, kFtpStallSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kFtpStallSeconds);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, Discard);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
  };

  // 1. The folder's listing must name the file.
  std::string listing;
  TextSink list_sink{&listing, kMaxListingBytes};
  prepare(UrlFor(folder, ""));
  curl_easy_setopt(h, CURLOPT_DIRLISTONLY, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteText);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &list_sink);
  CURLcode rc = Perform(multi, h);
  if (rc != CURLE_OK) {
    *detail = list_sink.overflow ? std::string("listing too long") : Reason("list", rc, error);
    if (rc == CURLE_REMOTE_ACCESS_DENIED || rc == CURLE_REMOTE_FILE_NOT_FOUND) {
      return KALO_ERR_UPDATE_NOT_FOUND;
    }
    return IsConnectFailure(rc) ? KALO_ERR_UPDATE_CONNECT : KALO_ERR_UPDATE_TRANSFER;
  }
  bool listed = false;
  for (size_t start = 0; start < listing.size() && !listed;) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string_view line(listing.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Some servers list with the folder in front.
    listed = line == name || (line.size() > name.size() && line.ends_with(name) &&
                              line[line.size() - name.size() - 1] == '/');
    start = end + 1;
  }
  if (!listed) {
    *detail = "not in the server's folder";
    return KALO_ERR_UPDATE_NOT_FOUND;
  }

  // 2. The copy. The library asks the file's size (SIZE) before it asks for the file; the
  // copy must come to exactly that. A separate size request would cost a round trip more
  // and leave the control connection in a state the library then waits out.
  std::unique_ptr<platform::WritableFile> file = fs->NewWritableFile(local_path, 0644);
  if (!file) {
    *detail = "cannot create the local file";
    return KALO_ERR_UPDATE_LOCAL_FILE;
  }
  FileSink sink{h, file.get()};
  prepare(UrlFor(folder, name));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteFile);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progress);
  rc = Perform(multi, h);
  const curl_off_t named = NamedSize(h);
  if (sink.failed) {
    *detail = "cannot write the local file";
    return KALO_ERR_UPDATE_LOCAL_FILE;
  }
  if (sink.overflow) {
    *detail = "more bytes than the named size " + std::to_string(named);
    return KALO_ERR_UPDATE_TRANSFER;
  }
  if (rc != CURLE_OK) {
    *detail = Reason("copy", rc, error);
    if (rc == CURLE_FTP_COULDNT_RETR_FILE || rc == CURLE_REMOTE_FILE_NOT_FOUND ||
        rc == CURLE_REMOTE_ACCESS_DENIED) {
      return KALO_ERR_UPDATE_REMOTE_OPEN;
    }
    return IsConnectFailure(rc) && sink.written == 0 ? KALO_ERR_UPDATE_CONNECT
                                                     : KALO_ERR_UPDATE_TRANSFER;
  }
  if (named <= 0) {
    *detail = named == 0 ? "size 0 on the server" : "the server names no size";
    return KALO_ERR_UPDATE_NOT_FOUND;
  }
  if (sink.written != static_cast<uint64_t>(named)) {
    *detail = std::to_string(sink.written) + " bytes of " + std::to_string(named);
    return KALO_ERR_UPDATE_TRANSFER;
  }
  if (!file->Sync() || !file->Close()) {
    *detail = "cannot write the local file";
    return KALO_ERR_UPDATE_LOCAL_FILE;
  }
  return 1;
}

}  // namespace cardelm::update
