// KaloUpdate of three 5 MB files (the query to the web service, then the listing, size and
// copy of each file from the FTP server, written under temporary names, synced and renamed)
// against the curl program doing the same query and fetching the same three files from the
// same servers (one process per request, the same explicit-TLS attempt), in the same run. The
// servers are Python's http.server and pyftpdlib on loopback (tests/module/update/update_peers.py).
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "include/cardelm.h"
#include "tests/module/update/update_peers.h"
#include "tests/support/temp_home.h"

extern char** environ;

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

constexpr size_t kFileBytes = 5 * 1024 * 1024;
constexpr char kUser[] = "kalo_app";  // the shipped account: no configuration needed
constexpr char kPassword[] = "q3XRt#Lb%Z";
const char* const kNames[] = {"Ordovan", "libcardelm.so", "libordolink.so"};

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

int RunCurl(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/usr/bin/curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main() {
  TempDir root, home, ours_dir, curl_dir;
  setenv("ORDOVAN_HOME", home.path().c_str(), 1);
  mkdir(root.File("ftp").c_str(), 0755);
  mkdir(root.File("ftp/upd").c_str(), 0755);
  for (unsigned i = 0; i < 3; ++i) {
    WriteFile(root.File(std::string("ftp/upd/") + kNames[i]), RandomBytes(kFileBytes, i + 1));
  }
  WriteFile(root.File("manifest.json"),
            "{\"exe\":{\"version\":\"2.0\",\"path\":\"/upd/Ordovan\"},"
            "\"dll\":{\"version\":\"1.6\",\"path\":\"/upd/libcardelm.so\"},"
            "\"lib\":{\"version\":\"1.6\",\"path\":\"/upd/libordolink.so\"}}");
  testing_support::UpdatePeers peers;
  if (!peers.Start(ORDO_SOURCE_DIR, root.path(), kUser, kPassword)) {
    std::fprintf(stderr, "update peers did not start\n");
    return 1;
  }
  WriteFile(home.File("CardelmCfg.ini"),
            "[CONFIG]\nTYPE=TEST\nLOG=N\n[UPDATE]\nFTP_HOST=127.0.0.1\nFTP_PORT=" +
                std::to_string(peers.ftp_port()) + "\n");

  const std::string url = peers.Url("/update");
  int ours_rc = 0, curl_rc = 0;
  auto ours = [&] {
    ours_rc =
        KaloUpdate(url.c_str(), "POS", "P1", "1.0", "1.5", nullptr, ours_dir.path().c_str(), 0);
  };
  // One curl process per request: curl 7.88 stalls a second before each data connection on an
  // FTP connection it reuses for several URLs, which would flatter the ratio.
  const std::string ftp = "ftp://127.0.0.1:" + std::to_string(peers.ftp_port()) + "/upd/";
  std::vector<std::vector<std::string>> curl_runs = {
      {"curl", "-s", "-f", "-o", "/dev/null",
       url + "?app_name=POS&app_code=P1&exe_version=1.0&dll_version=1.5&lib_version=1.5"}};
  for (const char* name : kNames) {
    curl_runs.push_back({"curl", "-s", "--ssl", "--user", std::string(kUser) + ":" + kPassword,
                         "-o", curl_dir.File(name), ftp + name});
  }
  auto baseline = [&] {
    curl_rc = 0;
    for (const auto& args : curl_runs) curl_rc |= RunCurl(args);
  };

  bench::Timing t_ours, t_curl;
  bench::MeasureInTurns({{ours, &t_ours}, {baseline, &t_curl}}, 1, 9);
  if (ours_rc != (KALO_UPDATE_EXE | KALO_UPDATE_DLL | KALO_UPDATE_LIB) || curl_rc != 0) {
    std::fprintf(stderr, "a run failed: KaloUpdate %d, curl %d\n", ours_rc, curl_rc);
    return 1;
  }
  bench::PrintRatio("KaloUpdate of three 5 MB files vs curl", t_ours.Median(), t_curl.Median(),
                    "<= 1.3");
  return 0;
}
