// Sign files: BMP images and sign data text, converted both ways.
#include <cstring>
#include <string>

#include "include/cardelm.h"
#include "module/core/module_state.h"
#include "module/exports/c_edge.h"
#include "module/exports/export_guard.h"
#include "module/input/sign_codec.h"
#include "module/input/sign_files.h"

namespace {

// Copies `text` and a NUL; the caller's buffer holds KALO_SIGN_TEXT_MAX bytes. A text that
// does not fit is refused (`too_long`), not cut: a cut sign text is another signature.
int CopyOut(std::string text, char* out, int too_long) {
  // The check is >= rather than > because the NUL needs a byte. For example, a text of
  // KALO_SIGN_TEXT_MAX - 1 characters fits, while one of exactly KALO_SIGN_TEXT_MAX is refused.
  if (text.size() >= KALO_SIGN_TEXT_MAX) return too_long;
  const int n = static_cast<int>(text.size());
  cardelm::CopyOut(&text, out, KALO_SIGN_TEXT_MAX, cardelm::Nul::kAlways);
  // Returns the text length without its NUL, so a success result is always positive only when the
  // text is non-empty.
  return n;
}

}  // namespace

extern "C" {

KALO_API int KALO_CALL KaloGetSignFromImage(const char* bmp_path, char* out) {
  return cardelm::GuardExport("KaloGetSignFromImage", [&] {
    // A null buffer is refused before any work. Clearing out[0] means every later error return
    // leaves an empty string behind.
    if (out == nullptr) return KALO_ERR_SIGN_EMPTY;
    out[0] = '\0';
    // Settings are loaded on each call before decoding, and the load's result is not checked here.
    cardelm::LoadModuleSettings();
    std::string text;
    int r = cardelm::SignFromImageFile(cardelm::CallerString(bmp_path), &text);
    // A non-positive r is passed through unchanged. A text too long for the buffer becomes
    // KALO_ERR_SIGN_IMAGE.
    return r > 0 ? CopyOut(text, out, KALO_ERR_SIGN_IMAGE) : r;
  });
}

KALO_API int KALO_CALL KaloGetSignFromData(const char* data, int length, char* out) {
  return cardelm::GuardExport("KaloGetSignFromData", [&] {
    if (out == nullptr) return KALO_ERR_SIGN_EMPTY;
    out[0] = '\0';
    cardelm::LoadModuleSettings();
    // Checked only after `out` has been cleared, so a short-input error still leaves an empty
    // string.
    if (data == nullptr || length <= 0) return KALO_ERR_SIGN_SHORT;
    std::string text;
    // Exactly `length` bytes are read, so `data` need not end in a NUL and may contain NUL bytes.
    int r = cardelm::SignFromData(std::string_view(data, static_cast<size_t>(length)), &text);
    return r > 0 ? CopyOut(text, out, KALO_ERR_SIGN_IMAGE) : r;
  });
}

KALO_API int KALO_CALL KaloGetBmpFileFromSign(const char* sign_data, int length,
                                              const char* bmp_path) {
  return cardelm::GuardExport("KaloGetBmpFileFromSign", [&] {
    cardelm::LoadModuleSettings();
    // The path is checked before the data, so a call where both are missing returns
    // KALO_ERR_SIGN_OPEN.
    if (bmp_path == nullptr || bmp_path[0] == '\0') return KALO_ERR_SIGN_OPEN;
    if (sign_data == nullptr || length <= 0) return KALO_ERR_SIGN_EMPTY;
    return cardelm::BmpFileFromSign(std::string_view(sign_data, static_cast<size_t>(length)),
                                    bmp_path);
  });
}

// Does not load settings, unlike the other sign exports, and returns the path length on success.
KALO_API int KALO_CALL KaloGetSignPath(const char* folder, const char* name, char* out) {
  return cardelm::GuardExport("KaloGetSignPath", [&] {
    if (out == nullptr) return KALO_ERR_SIGN_EMPTY;
    out[0] = '\0';
    // A path the buffer cannot hold could not be opened either.
    return CopyOut(cardelm::SignBmpPath(cardelm::CallerString(folder), cardelm::CallerString(name)),
                   out, KALO_ERR_SIGN_OPEN);
  });
}

KALO_API int KALO_CALL KaloGetSignData(const char* folder, const char* name, char* out) {
  return cardelm::GuardExport("KaloGetSignData", [&] {
    // This export does not clear `out`, so on failure the caller's buffer keeps its old content.
    if (out == nullptr) return KALO_ERR_SIGN_EMPTY;
    cardelm::LoadModuleSettings();
    std::string rows;
    int r = cardelm::SignRowsFromFile(cardelm::CallerString(folder), cardelm::CallerString(name),
                                      &rows);
    // The rows are copied only on success, into exactly KALO_SIGN_IMAGE_BYTES with no NUL.
    if (r > 0) cardelm::CopyOut(&rows, out, KALO_SIGN_IMAGE_BYTES, cardelm::Nul::kNone);
    return r;
  });
}

}  // extern "C"

// Ties the module's codes to the public ones, so an export can return a module result unchanged,
// as KaloGetSignFromImage does with a non-positive r.
static_assert(cardelm::kSignFileOpen == KALO_ERR_SIGN_OPEN &&
                  cardelm::kSignFileEmpty == KALO_ERR_SIGN_EMPTY &&
                  cardelm::kSignFileShort == KALO_ERR_SIGN_SHORT &&
                  cardelm::kSignFileNotBmp == KALO_ERR_SIGN_IMAGE &&
                  cardelm::kSignImageBytes == KALO_SIGN_IMAGE_BYTES,
              "the C interface names the module's own codes");
