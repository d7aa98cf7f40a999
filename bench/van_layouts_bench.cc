// Table-driven layouts against hand-written ones: one credit approval message and one
// credit frame, each also written straight with snprintf/memcpy as the baseline.
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_util.h"
#include "platform/clock.h"
#include "terminal/service/response_frames.h"
#include "terminal/service/van_messages.h"

int main() {
  // 1207 spaces with fields placed at offsets 0 and 79. The hand-written message reads fixed
  // offsets up to 1197 with width 10, and 1197 + 10 = 1207, so every read stays inside the string.
  std::string request(1207, ' ');
  request.replace(0, 41, "S0123456789003000050000000004545000000500");
  request.replace(79, 14, "POS00001123456");
  // The raw frame copies from offsets up to 189 + 6 = 195, inside these 200 characters.
  std::string answer(200, ' ');
  answer.replace(0, 17, "0196\x02IB1234567890");
  answer.replace(35, 11, "O2405061042");
  // A fixed clock, so every build of the message sees the same time.
  platform::ManualClock clock(1717000000123);
  ordovan::VanInputs in;
  in.card_data = "9410123412341234=2512";
  in.message_code = "NA";
  in.entry = 'O';
  in.pin_block_code = "AA";

  std::string message;
  // Every run adds its result into this volatile, so no run's work can be dropped as unused.
  volatile size_t sink = 0;
  auto ours_message = [&] {
    sink = sink + static_cast<size_t>(ordovan::BuildVanMessage(request, in, clock, &message));
  };
  char raw[4096];
  auto raw_message = [&] {
    const char* r = request.c_str();
    int n = std::snprintf(
        raw, sizeof raw,
        "0000\x02%.2s%.10s%.8s%.6sSP02%c%-37.37s\x1c%.2s%.9s%.9s\x1d%.9sAA0000000000000000"
        "%.6s%.13s%c%.40s%.20s%.10s%.4s %c %c\x03\r",
        "NA", r + 2, r + 79, r + 87, 'O', "9410123412341234=2512", r + 12, r + 14, r + 23, r + 32,
        r + 93, r + 100, r[99], r + 113, r + 1177, r + 1197, r + 59, ' ', 'B');
    // Writes the length without the 4-digit prefix over the leading "0000": for n = 300 it writes
    // "0296". The size of 5 leaves room for a terminating NUL at raw[4], which the next line
    // overwrites with STX again.
    std::snprintf(raw, 5, "%04d", n - 4);
    raw[4] = '\x02';
    sink = sink + static_cast<size_t>(n);
  };
  auto ours_frame = [&] {
    sink = sink + ordovan::CreditFrame(answer, false, "03", "9410123412341234=2512").size();
  };
  auto raw_frame = [&] {
    // A 248-byte frame of spaces filled at fixed offsets. The card number keeps only its first six
    // digits and stars; the last byte comes from answer[188].
    std::string f(248, ' ');
    std::memcpy(f.data(), "SA", 2);
    std::memcpy(f.data() + 2, answer.data() + 7, 10);
    std::memcpy(f.data() + 12, "0000", 4);
    std::memcpy(f.data() + 16, "03", 2);
    std::memcpy(f.data() + 18, "941012**********", 16);
    std::memcpy(f.data() + 38, answer.data() + 36, 10);
    std::memcpy(f.data() + 48, answer.data() + 78, 8);
    std::memcpy(f.data() + 60, answer.data() + 86, 51);
    std::memcpy(f.data() + 111, answer.data() + 155, 2);
    std::memcpy(f.data() + 113, answer.data() + 46, 16);
    std::memcpy(f.data() + 145, answer.data() + 62, 16);
    std::memcpy(f.data() + 177, answer.data() + 157, 18);
    std::memcpy(f.data() + 209, answer.data() + 175, 13);
    std::memcpy(f.data() + 241, answer.data() + 189, 6);
    f[247] = answer[188];
    sink = sink + f.size();
  };
  // Each pair is timed raw first, then tables. Both ratios are printed with "sanity
  // (microseconds)" in place of a bound.
  bench::Timing base = bench::Measure(raw_message, 200, 200);
  bench::Timing ours = bench::Measure(ours_message, 200, 200);
  bench::PrintRatio("credit message: tables vs hand-written snprintf", ours.Median(), base.Median(),
                    "sanity (microseconds)");
  base = bench::Measure(raw_frame, 200, 200);
  ours = bench::Measure(ours_frame, 200, 200);
  bench::PrintRatio("credit frame: tables vs hand-written memcpy", ours.Median(), base.Median(),
                    "sanity (microseconds)");
  return 0;
}
