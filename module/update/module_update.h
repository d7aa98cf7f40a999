#ifndef MODULE_UPDATE_MODULE_UPDATE_H_
#define MODULE_UPDATE_MODULE_UPDATE_H_

#include <string>

namespace cardelm {
struct Settings;
}  // namespace cardelm

namespace cardelm::update {

// What KaloUpdate was asked (texts as the caller gave them, CP949).
struct UpdateRequest {
  std::string url;
  std::string app_name;
  std::string app_code;
  std::string app_version;
  std::string dll_version;
  std::string saved_dir;
  bool show = false;
};

// The step texts of the progress window, CP949.
std::string StepText(int step, int outcome = 0);

// Runs one update: the query, the answer, the downloads into temporary files and, once
// every file arrived whole, their renaming into the target folder. Returns the bit set of
// the files replaced (0: nothing to update) or a KALO_ERR_UPDATE_* code; on a failure the
// target folder holds what it held before. The module log gets the steps, the answer and
// each file's result; the file server's account never. With `show` the steps and the
// progress go to the current context's customer display.
int RunModuleUpdate(const UpdateRequest& request, const Settings& settings);

}  // namespace cardelm::update

#endif  // MODULE_UPDATE_MODULE_UPDATE_H_
