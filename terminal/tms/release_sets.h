#ifndef TERMINAL_TMS_RELEASE_SETS_H_
#define TERMINAL_TMS_RELEASE_SETS_H_

#include <string>
#include <vector>

namespace ordovan {

// The program's file sets below one root folder (in the program home, so a read-only
// install folder never needs to change):
//
//   root/sets/<release>.<n>/   one whole set of program files each
//   root/current  -> a set     the set the program starts from (a symbolic link)
//   root/previous -> a set     the set before it, or the install folder for the first update
//   root/applied               the release that runs now
//   root/failed                a release that did not start (not downloaded again)
//
// A swap replaces a link by rename, so every moment has a whole current set: a crash leaves
// the old link or the new one. Sets are only ever removed below root/sets.
class ReleaseSets {
 public:
  explicit ReleaseSets(std::string root) : root_(std::move(root)) {}

  // The file a release must hold: the terminal program itself.
  static constexpr char kProgramName[] = "ordovan";

  // Unpacks `archive` into a new set. Refuses it (negative, reason in `why`, nothing left
  // behind) when the archive is unsafe or damaged (see UnpackRelease), lacks the program,
  // or does not match `sha256_hex` when one is given. 1 with the set's folder in `set_dir`.
  int Stage(const std::string& archive, const std::string& release, const std::string& sha256_hex,
            std::string* set_dir, std::string* why);

  // Makes `set_dir` current; the current set (or `installed_dir`, when no set is current
  // yet) becomes previous.
  bool Activate(const std::string& set_dir, const std::string& installed_dir);
  // Makes previous current again (the new set stays on disk until pruned).
  bool RollBack();

  // Resolved folders; empty when the link is missing.
  std::string Current() const;
  std::string Previous() const;
  // The program of the current set, or empty.
  std::string CurrentProgram() const;

  std::string Applied() const;
  bool SetApplied(const std::string& release);
  std::string Failed() const;
  bool SetFailed(const std::string& release);
  // Releases the check should not fetch again.
  std::vector<std::string> Settled() const;

  // Removes sets that are neither current nor previous.
  void Prune();

  const std::string& root() const { return root_; }
  std::string SetsDir() const;

 private:
  bool PointLink(const std::string& name, const std::string& target);
  std::string ReadNote(const char* name) const;
  bool WriteNote(const char* name, const std::string& text);

  std::string root_;
};

namespace stage_result {
inline constexpr int kNoProgram = -88;  // the release lacks the terminal program
inline constexpr int kBadDigest = -89;  // SHA-256 differs from the configured one
inline constexpr int kNoRoom = -90;     // the root could not be written
}  // namespace stage_result

// SHA-256 of a file as lower-case hex; empty when it cannot be read.
std::string FileSha256(const std::string& path);

}  // namespace ordovan

#endif  // TERMINAL_TMS_RELEASE_SETS_H_
