#ifndef MODULE_INPUT_SIGN_PAD_H_
#define MODULE_INPUT_SIGN_PAD_H_

#include <array>
#include <string>
#include <string_view>

#include "module/input/signature_window.h"

namespace cardelm {

class DevicePorts;

// The pad shows at most this many bytes per line.
inline constexpr size_t kPadLineMax = 16;
// Cuts CP949 text to `max` bytes without splitting a double-byte character.
std::string CutCp949(std::string_view text, size_t max);

// A signature on the sign pad: KaloGetSign (the amount line) or KaloGetSignEx (four lines).
struct PadSignRequest {
  bool ex = false;                   // KaloGetSignEx: four lines, four-line signature frame
  int amount = 0;                    // KaloGetSign
  std::array<std::string, 4> lines;  // KaloGetSignEx, CP949
  std::string folder;                // for the BMP ("" = the module's folder)
  std::string file;                  // "" = kalosign.bmp
};

// The whole export: settings, call log, busy flag, port check, the signature window on
// the context's display, the sign data text (Base64) and the BMP file. Returns the text's
// length with the text in `text`, or a code (-162, -81, the window's codes).
int GetPadSignature(DevicePorts& ports, const PadSignRequest& request, std::string* text);

// KaloGetKioskSign: the customer signs on the screen (CustomerDisplay::AskSignature).
// Returns the text length, -84 (cancelled, or no screen), -85 (timed out, or too few
// points), or the BMP writer's -96.
int GetKioskSignature(const std::string& folder, const std::string& file, std::string* text);

// The signature drawn on screen as the 128 x 64 pad-order image: strokes joined by lines.
void RenderSignaturePoints(const std::vector<SignaturePoint>& points,
                           std::array<uint8_t, 1024>* pad_image);

// KaloGetSignPadInfo: the pad's 121 identity bytes. 121, or -162, -81, -86, -87, -88,
// -76 (no answer), -100 (another answer), -167..-169 (malformed answer).
int GetSignPadInfo(DevicePorts& ports, std::string* identity);

// KaloGetSignPadDcc: the customer's currency choice. 1 with the choice byte, or the codes
// above (a read that got nothing gives the sign-pad read codes -1..-4).
struct DccRequest {
  std::array<std::string, 3> lines;
  std::string amount1, amount2;
  int seconds = 0;
};
int GetSignPadDcc(DevicePorts& ports, const DccRequest& request, char* choice);

// KaloSignPadShowMsg: four lines on the pad for `seconds` (1..99). 1, or -162, -81, -86,
// -87, -88.
int SignPadShowMsg(DevicePorts& ports, const std::array<std::string, 4>& lines, int seconds);

}  // namespace cardelm

#endif  // MODULE_INPUT_SIGN_PAD_H_
