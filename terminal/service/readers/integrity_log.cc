/*
 * Appends one line per reader check to a daily file under the home's Integrity directory. Write
 * chooses the name and version to log from the reader kind and the result, and takes the date and
 * time from the injected clock. It builds the path with Path and the text with Line, then, holding
 * the mutex, creates the directory and appends. A directory that cannot be created or a file that
 * cannot be opened ends the call with nothing written and no error.
 */
#include "terminal/service/readers/integrity_log.h"

#include <cstdio>
#include <memory>

#include "platform/file_system.h"
#include "platform/paths.h"

namespace ordovan {
namespace {

std::string Padded(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

}  // namespace

// Only the first 8 characters of the stamp are used, so a longer stamp still maps to one file per
// day.
std::string IntegrityLog::Path(const std::string& home, bool rf, const std::string& yyyymmdd) {
  return platform::JoinPath(platform::JoinPath(home, "Integrity"),
                            (rf ? "integrity_rf." : "integrity.") + yyyymmdd.substr(0, 8));
}

std::string IntegrityLog::Line(const platform::LocalTime& at, int result, bool automatic,
                               const std::string& name, const std::string& version) {
  char time_text[16];
  // Each field is reduced modulo its width so the stamp stays 9 digits: hour 7, minute 5, second 3
  // and millisecond 42 give "070503042".
  std::snprintf(time_text, sizeof time_text, "%02d%02d%02d%03d", at.hour % 100, at.minute % 100,
                at.second % 100, at.millisecond % 1000);
  std::string line = time_text;
  // A positive result is S and exactly kIntegrityFailed is F. Every other result is G, including
  // zero, a failed status query and a refused RF swap.
  line += result > 0 ? 'S' : result == kIntegrityFailed ? 'F' : 'G';
  line += automatic ? 'A' : 'M';
  line += Padded(name, 16);
  line += Padded(version, 16);
  line += "\r\n";
  return line;
}

void IntegrityLog::Write(ReaderKind kind, bool automatic, int result,
                         const ReaderIdentity& identity) {
  std::string name, version;
  switch (kind) {
    case ReaderKind::kMain:
      // After a non-positive result the main reader logs a blank name and version and the second
      // reader logs "2nd Reader". The RF reader always logs the identity it was given, which is
      // empty on a failed status query.
      if (result > 0) name = identity.name, version = identity.version;
      break;
    case ReaderKind::kSecond:
      if (result > 0) {
        name = identity.name, version = identity.version;
      } else {
        name = "2nd Reader";
      }
      break;
    case ReaderKind::kRf:
      name = identity.name, version = identity.version;
      break;
  }
  platform::LocalTime now = clock_.Now();
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", now.year % 10000, now.month % 100,
                now.day % 100);
  std::string path = Path(home_, kind == ReaderKind::kRf, date);
  std::string line = Line(now, result, automatic, name, version);
  // The lock covers only the file work, so concurrent writers to the same day's file do not
  // interleave their lines.
  std::lock_guard<std::mutex> lock(mu_);
  platform::FileSystem* fs = platform::DefaultFileSystem();
  if (!fs->CreateDirs(platform::JoinPath(home_, "Integrity"))) return;
  std::unique_ptr<platform::WritableFile> file = fs->NewAppendableFile(path);
  if (!file) return;
  file->Append(line);
  file->Close();
}

}  // namespace ordovan
