/*
 * The kiosk PIN window's design is read from the DESIGN section, but only when CONFIG's
 * KIOSK_CUSTOM_SET is "Y". Each entry is parsed on its own, so a malformed entry only leaves its
 * own default in place. Sizes are clamped into KioskDesign's limits.
 */
#include "terminal/setup/kiosk_design.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace ordovan {
namespace {

// The merchant's styling is where the module reads its own kiosk windows' look from; only
// the switch (KIOSK_CUSTOM_SET) is in CONFIG.
constexpr char kDesignSection[] = "DESIGN";

// Only spaces and tabs are trimmed.
std::string_view Trim(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// A whole number with an optional minus sign, within +-99999999; false otherwise.
bool Number(std::string_view v, int* out) {
  v = Trim(v);
  bool negative = !v.empty() && v.front() == '-';
  if (negative) v.remove_prefix(1);
  // Up to eight digits keeps the value within int range. A lone "-" and a leading "+" are both
  // refused.
  if (v.empty() || v.size() > 8) return false;
  int value = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *out = negative ? -value : value;
  return true;
}

// The result always has at least one part: "" gives one empty part, and "1,,2" gives three.
std::vector<std::string_view> Split(std::string_view v) {
  std::vector<std::string_view> parts;
  while (true) {
    size_t comma = v.find(',');
    parts.push_back(v.substr(0, comma));
    if (comma == std::string_view::npos) break;
    v.remove_prefix(comma + 1);
  }
  return parts;
}

// Exactly three parts, each 0-255 after trimming, are required. "255, 0 ,12" is accepted, while
// "1,2" or "256,0,0" leave the colour unchanged.
void ReadColour(const platform::IniSnapshot& ini, const char* key, Rgb* colour) {
  const std::string_view* v = ini.Find(kDesignSection, key);
  if (v == nullptr) return;
  std::vector<std::string_view> parts = Split(*v);
  int c[3];
  if (parts.size() != 3) return;
  for (int i = 0; i < 3; ++i) {
    if (!Number(parts[i], &c[i]) || c[i] < 0 || c[i] > 255) return;
  }
  *colour = Rgb{static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2])};
}

}  // namespace

KioskDesign LoadKioskDesign(const platform::IniSnapshot& ini) {
  KioskDesign d;
  // The check is case-sensitive: after trimming, "y" does not switch the custom design on.
  const std::string_view* set = ini.Find("CONFIG", "KIOSK_CUSTOM_SET");
  d.custom = set != nullptr && Trim(*set) == "Y";
  if (!d.custom) return d;

  if (const std::string_view* pos = ini.Find(kDesignSection, "KIOSK_PIN_DIALOG_POS")) {
    std::vector<std::string_view> parts = Split(*pos);
    int v[4];
    // All four numbers must parse. Left and top are taken as they stand, while width and height
    // are clamped between kMinSide and kMaxSide.
    bool ok = parts.size() == 4;
    for (int i = 0; ok && i < 4; ++i) ok = Number(parts[i], &v[i]);
    if (ok) {
      d.left = v[0];
      d.top = v[1];
      auto side = [](int s) {
        return s < KioskDesign::kMinSide   ? KioskDesign::kMinSide
               : s > KioskDesign::kMaxSide ? KioskDesign::kMaxSide
                                           : s;
      };
      d.width = side(v[2]);
      d.height = side(v[3]);
    }
  }
  ReadColour(ini, "KIOSK_PIN_BG_COLOR", &d.background);
  ReadColour(ini, "KIOSK_PIN_BTN_COLOR", &d.button);
  ReadColour(ini, "KIOSK_PIN_FONT_COLOR", &d.text);
  ReadColour(ini, "KIOSK_PIN_BTN_FONT_COLOR", &d.button_text);
  if (const std::string_view* font = ini.Find(kDesignSection, "KIOSK_PIN_FONT")) {
    // The last comma splits the entry, so "Gulim, 12" gives face "Gulim" and size 12. Without a
    // comma, the whole value is the face and the size keeps its default. An unparsable size also
    // keeps the default, but the face is still set.
    size_t comma = font->rfind(',');
    std::string_view face = Trim(font->substr(0, comma));
    d.font_face = face.empty() ? "System" : std::string(face);
    int size = 0;
    if (comma != std::string_view::npos && Number(font->substr(comma + 1), &size)) {
      // A size beyond any screen is a typing slip; the window keeps a size it can show.
      d.font_size = size > KioskDesign::kMaxFontSize ? KioskDesign::kMaxFontSize : size;
    }
  }
  return d;
}

// This overload loads the file and then reads it the same way as the snapshot overload.
KioskDesign LoadKioskDesign(const std::string& config_path) {
  return LoadKioskDesign(platform::IniSnapshot::Load(config_path));
}

}  // namespace ordovan
