#include "module/update/module_update.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "include/cardelm.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/core/settings.h"
#include "module/display/customer_display.h"
#include "module/update/update_answer.h"
#include "module/update/update_server.h"
#include "module/update/update_transfer.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace cardelm::update {
namespace {

// The answer goes to the log for the service desk, cut to this.
constexpr size_t kLoggedAnswerBytes = 2048;
// Progress reaches the display in steps of this many percent.
constexpr int kProgressStep = 10;

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// The progress window's steps on the customer display; nothing when not asked to show.
class ProgressView {
 public:
  explicit ProgressView(bool show) : display_(show ? Context().display : nullptr) {}
  ~ProgressView() {
    if (display_ != nullptr && shown_) display_->CloseMessage();
  }
  ProgressView(const ProgressView&) = delete;
  ProgressView& operator=(const ProgressView&) = delete;

  // A step's text goes to the log whether or not it is shown.
  void Step(const std::string& text) {
    Log().Line(text);
    Show(text);
  }
  void Percent(const std::string& step_text, const std::string& name, int percent) {
    Show(step_text + " " + name + Printf(" %d%%", percent));
  }

 private:
  void Show(const std::string& text) {
    if (display_ == nullptr) return;
    if (shown_) {
      display_->UpdateMessage(text);
    } else {
      display_->ShowMessage(text);
      shown_ = true;
    }
  }

  CustomerDisplay* display_;
  bool shown_ = false;
};

struct Download {
  UpdateFile file;
  std::string server_path;
  std::string name;
  std::string temp_path;
  std::string final_path;
  std::string backup_path;  // a copy of the file it replaces, while the set goes in
  bool had_file = false;    // a file stood at final_path before
};

// A temporary name beside the final one, unique across the processes and calls that might
// update the same folder at once; the leading dot keeps it out of a plain listing.
std::string TempPathFor(const std::string& dir, const std::string& name, const char* kind) {
  static std::atomic<unsigned> counter{0};
  return dir + "/." + name + Printf(".%ld.%u.%s", static_cast<long>(getpid()), counter++, kind);
}

void RemoveTemps(const std::vector<Download>& downloads, platform::FileSystem* fs) {
  for (const Download& d : downloads) fs->RemoveFile(d.temp_path);
}

// The process id inside one of our temporary names (".NAME.PID.N.part" or ".old"); 0 when
// the name is not one of ours.
long TempOwner(const std::string& file) {
  if (file.size() < 2 || file[0] != '.') return 0;
  const bool part = file.ends_with(".part"), old = file.ends_with(".old");
  if (!part && !old) return 0;
  const std::string_view rest(file.data(), file.size() - (part ? 5 : 4));
  const size_t n_dot = rest.rfind('.');
  if (n_dot == std::string_view::npos || n_dot == 0) return 0;
  const size_t pid_dot = rest.rfind('.', n_dot - 1);
  if (pid_dot == std::string_view::npos || pid_dot == 0) return 0;
  const std::string_view pid = rest.substr(pid_dot + 1, n_dot - pid_dot - 1);
  const std::string_view n = rest.substr(n_dot + 1);
  auto digits = [](std::string_view t) {
    return !t.empty() && t.size() <= 10 &&
           t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(pid) || !digits(n)) return 0;
  return std::stol(std::string(pid));
}

// What an update that died midway left in the folder: its temporary files, found by their
// owner no longer running (another update of the same folder running now keeps its own).
void SweepLeftovers(const std::string& dir, platform::FileSystem* fs) {
  std::vector<std::string> names;
  if (!fs->ListDir(dir, &names)) return;
  for (const std::string& file : names) {
    const long owner = TempOwner(file);
    if (owner <= 0) continue;
    if (kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
    if (fs->RemoveFile(dir + "/" + file)) Log().Line("Update Leftover removed [" + file + "]");
  }
}

// A copy of the file about to be replaced, so the set can be put back as it was.
bool Backup(Download& d, platform::FileSystem* fs) {
  platform::FileInfo info;
  if (!fs->Stat(d.final_path, &info)) return true;  // nothing there to keep
  std::string content;
  if (!info.regular || !fs->ReadFile(d.final_path, &content)) return false;
  std::unique_ptr<platform::WritableFile> copy =
      fs->NewWritableFile(d.backup_path, info.mode & 07777);
  if (!copy || !copy->Append(content) || !copy->Sync() || !copy->Close()) {
    fs->RemoveFile(d.backup_path);
    return false;
  }
  d.had_file = true;
  return true;
}

// Puts the files renamed so far back as they were: the old copy where there was a file,
// no file where there was none.
void PutBack(const std::vector<Download>& placed, platform::FileSystem* fs) {
  for (const Download& d : placed) {
    const bool back =
        d.had_file ? fs->RenameFile(d.backup_path, d.final_path) : fs->RemoveFile(d.final_path);
    if (!back)
      Log().Error("Update Restore Fail [" + d.final_path + "]", KALO_ERR_UPDATE_LOCAL_FILE);
  }
}

// The answer's paths are UTF-8 (the file server's side); an answer in the local code page
// is taken as that and converted.
bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

int Finish(ProgressView& view, int rc) {
  view.Step(StepText(3, rc));
  return rc;
}

}  // namespace

std::string StepText(int step, int outcome) {
  switch (step) {
    case 1:
      return KO("[1/3] 업데이트할 파일을 검색하고 있습니다.");
    case 2:
      return KO("[2/3] 업데이트할 파일을 다운로드하고 있습니다.");
    default:
      if (outcome > 0) return KO("[3/3] 업데이트할 파일을 다운로드 완료하였습니다.");
      if (outcome == 0) return KO("[3/3] 업데이트할 파일이 없습니다.");
      return KO("[3/3] 업데이트할 파일을 다운로드 실패하였습니다.");
  }
}

int RunModuleUpdate(const UpdateRequest& r, const Settings& settings) {
  if (r.url.empty() || r.app_name.empty() || r.app_code.empty()) return KALO_ERR_UPDATE_ARGS;
  const std::string query =
      BuildQueryUrl(r.url, r.app_name, r.app_code, r.app_version, r.dll_version);
  ProgressView view(r.show);

  // Step 1: which files are newer.
  view.Step(StepText(1));
  Log().Line("Update Query [" + query + "]");
  std::string text, detail;
  int rc = QueryUpdateService(query, &text, &detail);
  if (rc != 1) {
    Log().Error("Update Query Fail [" + detail + "]", rc);
    return Finish(view, rc);
  }
  Log().Line("Update Answer [" + text.substr(0, kLoggedAnswerBytes) + "]");
  UpdateAnswer answer = ParseUpdateAnswer(text);
  if (answer.result_code != 0) {
    Log().Error(Printf("Update Answer Fail [result_code : %d]", answer.result_code),
                KALO_ERR_UPDATE_ANSWER);
    return Finish(view, KALO_ERR_UPDATE_ANSWER);
  }

  // Every wanted file's local name is checked before anything is fetched: a name that
  // would leave the target folder refuses the whole update.
  platform::FileSystem* fs = ModuleFiles();
  std::vector<Download> downloads;
  for (UpdateFile f : kUpdateFiles) {
    if (!answer.Wanted(f)) continue;
    Download d{f, answer.file(f).path, "", "", "", "", false};
    if (!IsUtf8(d.server_path)) d.server_path = platform::Cp949ToUtf8(d.server_path);
    d.name = LocalNameFor(d.server_path);
    bool clash = false;
    for (const Download& other : downloads) clash = clash || other.name == d.name;
    if (d.name.empty() || clash || r.saved_dir.empty()) {
      Log().Error(std::string(FileLogName(f)) + " [refused name : " + d.server_path + "]",
                  KALO_ERR_UPDATE_LOCAL_FILE);
      return Finish(view, KALO_ERR_UPDATE_LOCAL_FILE);
    }
    d.final_path = r.saved_dir + "/" + d.name;
    d.temp_path = TempPathFor(r.saved_dir, d.name, "part");
    d.backup_path = TempPathFor(r.saved_dir, d.name, "old");
    downloads.push_back(std::move(d));
  }
  if (downloads.empty()) return Finish(view, 0);

  UpdateServer server;
  if (!ReadUpdateServer(settings.ini, &server)) {
    Log().Error("Update Server account unreadable", KALO_ERR_UPDATE_CONNECT);
    return Finish(view, KALO_ERR_UPDATE_CONNECT);
  }
  if (!fs->CreateDirs(r.saved_dir)) {
    Log().Error("Update Folder not created [" + r.saved_dir + "]", KALO_ERR_UPDATE_LOCAL_FILE);
    return Finish(view, KALO_ERR_UPDATE_LOCAL_FILE);
  }
  SweepLeftovers(r.saved_dir, fs);

  // Step 2: every file to its temporary name; the first failure ends the update.
  const std::string step2 = StepText(2);
  view.Step(step2);
  Log().Line(Printf("Update Server [%s:%d]", server.host.c_str(), server.port));
  FtpFetcher fetcher(server);
  for (size_t i = 0; i < downloads.size(); ++i) {
    const Download& d = downloads[i];
    int shown = -1;
    auto progress = [&](uint64_t done, uint64_t total) {
      int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
      if (percent == shown) return;
      if (shown >= 0 && percent < shown + kProgressStep && percent != 100) return;
      shown = percent;
      view.Percent(step2, d.name, percent);
    };
    detail.clear();
    rc = fetcher.Fetch(d.server_path, d.name, d.temp_path, fs, progress, &detail);
    const std::string line = std::string(FileLogName(d.file)) + " [" + d.server_path + "]" +
                             (rc == 1 ? "" : " [" + detail + "]");
    Log().Text(line, rc, static_cast<int>(line.size()));
    if (rc != 1) {
      RemoveTemps({downloads.begin(), downloads.begin() + static_cast<long>(i) + 1}, fs);
      return Finish(view, rc);
    }
  }

  // All arrived whole: now they take their places, as a set. The files they replace are
  // copied first; when one cannot take its place, those placed before it go back to what
  // they were (an executable and the module it was built with belong together).
  auto remove_backups = [&] {
    for (const Download& d : downloads) {
      if (d.had_file) fs->RemoveFile(d.backup_path);
    }
  };
  for (Download& d : downloads) {
    if (!Backup(d, fs)) {
      Log().Error("Update Backup Fail [" + d.final_path + "]", KALO_ERR_UPDATE_LOCAL_FILE);
      RemoveTemps(downloads, fs);
      remove_backups();
      return Finish(view, KALO_ERR_UPDATE_LOCAL_FILE);
    }
  }
  int bits = 0;
  for (size_t i = 0; i < downloads.size(); ++i) {
    if (!fs->RenameFile(downloads[i].temp_path, downloads[i].final_path)) {
      Log().Error("Update Rename Fail [" + downloads[i].final_path + "]",
                  KALO_ERR_UPDATE_LOCAL_FILE);
      // Those placed before go back (their copies become the files again; a copy that
      // cannot go back stays beside it); the rest keep their files and lose their copies.
      PutBack({downloads.begin(), downloads.begin() + static_cast<long>(i)}, fs);
      for (size_t k = i; k < downloads.size(); ++k) {
        fs->RemoveFile(downloads[k].temp_path);
        if (downloads[k].had_file) fs->RemoveFile(downloads[k].backup_path);
      }
      fs->SyncDir(r.saved_dir);
      return Finish(view, KALO_ERR_UPDATE_LOCAL_FILE);
    }
    bits |= FileBit(downloads[i].file);
  }
  remove_backups();
  if (!fs->SyncDir(r.saved_dir)) {
    Log().Error("Update Folder not synced [" + r.saved_dir + "]", KALO_ERR_UPDATE_LOCAL_FILE);
  }
  return Finish(view, bits);
}

}  // namespace cardelm::update
