// Request checks, the wire pieces, the VAN host's inverse, and what is left in freed memory.
#include "module/core/message_security.h"

#include <openssl/evp.h>

#include <atomic>
#include <set>
#include <string>

#include "gtest/gtest.h"
#include "module/core/codecs.h"
#include "module/core/module_state.h"
#include "module/core/rsa_wrap.h"
#include "module/core/seed_cipher.h"
#include "platform/clock.h"
#include "tests/support/temp_home.h"

namespace cardelm {
namespace {

// Paths to the simulator's key files are built from the source-tree root given by the
// ORDO_SOURCE_DIR macro.
std::string SourceDir() { return ORDO_SOURCE_DIR; }
// The simulator's private key plays the VAN host's part: it opens the key blocks that requests are
// sealed with, so each test can check the module's output from the other side.
PkeyPtr SimPrivateKey() {
  return PrivateKeyFromPemFile(SourceDir() + "/sim/van/keys/van_test_private.pem");
}

// A message of the given body behind its four length digits.
std::string WithLength(const std::string& body) {
  // Eight bytes hold up to seven digits and the terminator. A 300-byte body, for example, gives
  // "0300".
  char d[8];
  std::snprintf(d, sizeof d, "%04zu", body.size());
  return d + body;
}
// STX, the two-letter code, ten digits and "VI_KALO 000001" make 27 bytes. Zeros then fill the
// body to body_size - 2, and ETX and CR close it. With secured set, the two bytes at offset 27
// become "SP", which CheckRequest reports as secured, so body_size must be at least 29.
std::string Message(const std::string& code, bool secured, size_t body_size) {
  std::string body = "\x02" + code + "1234567890" + "VI_KALO 000001";
  body.resize(body_size - 2, '0');
  if (secured) body.replace(27, 2, "SP");
  return WithLength(body + "\x03\r");
}

// The cases run through the failures and then two good requests. They are a request that starts
// with the prefix "2", length digits that are not digits or are zero, or missing altogether,
// digits that disagree with the body (41 against 40 bytes), and a one-byte body too short for the
// layout. Two well-formed requests then return 1.
TEST(RequestCheckTest, CodesInOrder) {
  struct Case {
    std::string request;
    int result;
  } cases[] = {
      {"2\x02"
       "0040",
       kErrPrefixed},
      {"00A1" + std::string(40, 'x'), kErrNoLength},
      {"0000", kErrNoLength},
      {"", kErrNoLength},
      {"0041" + std::string(40, 'x'), kErrLengthMismatch},
      {"0001\x02", kErrShortRequest},  // passes the length check, fails the layout test
      {Message("NA", false, 100), 1},
      {Message("ia", true, 100), 1},
  };
  for (const Case& c : cases) {
    RequestLayout layout;
    EXPECT_EQ(CheckRequest(c.request, &layout), c.result) << c.request;
  }
  // One layout object is reused, so the last check shows that each call overwrites it rather than
  // keeping an earlier flag.
  RequestLayout layout;
  CheckRequest(Message("ia", true, 100), &layout);
  EXPECT_TRUE(layout.secured);
  // A lower-case code is kept as sent and still passes the checks.
  EXPECT_EQ(layout.code, "ia");
  CheckRequest(Message("NA", false, 100), &layout);
  // The earlier call set secured; this call clears it.
  EXPECT_FALSE(layout.secured);
}

TEST(RequestCheckTest, FailuresAreLoggedWithTheirCodes) {
  testing_support::TempDir dir;
  // LOG=Y switches logging on, so each failure below must leave a line with its code and the name
  // of the step that failed.
  testing_support::WriteFile(dir.File("CardelmCfg.ini"), "[CONFIG]\nTYPE=TEST\nLOG=Y\n");
  ASSERT_EQ(LoadModuleSettingsFrom(dir.File("CardelmCfg.ini")), 1);
  RequestLayout layout;
  CheckRequest("0000", &layout);
  CheckRequest("0001\x02", &layout);
  PrepareOptions options;
  options.convert_sign = true;
  options.code = "WL";
  WireRequest wire;
  // With convert_sign on, this WL request fails at the sign conversion.
  PrepareRequest(Message("WL", false, 300), options, VanPublicKeyFor("TEST", "").get(), &wire);
  options.convert_sign = false;
  // A null VAN key makes the preparation fail at the key wrap.
  PrepareRequest(Message("NA", false, 300), options, nullptr, &wire);
  // The log file is looked up from the clock's current time, so this reads the file the module has
  // just written.
  std::string log = testing_support::ReadFile(Log().FilePathFor(platform::DefaultClock().Now()));
  // Logging is switched off again so that later tests do not write to this log.
  Log().SetSwitch(false);
  for (const char* line :
       {"[-13 ][-13 ] [MsgPreCheck Error]", "[-1  ][-1  ] [ChkDocSecu Error]",
        "[-30 ][-30 ] [base64_proc Error[3]]", "[-17 ][-17 ] [RequestApproval Error]",
        "[-8  ][-8  ] [makeSeedKey Error]"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST(ExchangeKeyTest, SixteenDigitsFreshEveryTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    SecureBytes key;
    // Each key must be 16 ASCII digits.
    ASSERT_TRUE(MakeExchangeKey(&key));
    std::string k(View(key));
    ASSERT_EQ(k.size(), 16u);
    for (char c : k) ASSERT_TRUE(c >= '0' && c <= '9') << k;
    seen.insert(k);
  }
  // Keys made within the same second must still differ.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(VanKeyTest, BuiltInKeyIsThePublicHalfOfTheSimulatorKey) {
  PkeyPtr pub = PublicKeyFromRsaRef(BuiltInTestVanKey());
  PkeyPtr priv = SimPrivateKey();
  ASSERT_TRUE(pub && priv);
  EXPECT_EQ(EVP_PKEY_eq(pub.get(), priv.get()), 1);
  EXPECT_EQ(EVP_PKEY_get_bits(pub.get()), 1024);
  EXPECT_EQ(VanPublicKeyFor("TEST", "").get(), VanPublicKeyFor("TEST", "").get());  // cached
  EXPECT_EQ(VanPublicKeyFor("REAL", ""), nullptr);  // a live key must be configured
  PkeyPtr from_file = VanPublicKeyFor("REAL", SourceDir() + "/sim/van/keys/van_test_public.pem");
  ASSERT_TRUE(from_file);
  EXPECT_EQ(EVP_PKEY_eq(from_file.get(), pub.get()), 1);
  // A configured path that cannot be read gives no key; it does not fall back to the built-in one.
  EXPECT_EQ(VanPublicKeyFor("REAL", "/nonexistent/key.pem"), nullptr);

  // From settings: the configured file wins, TEST falls back to the built-in key.
  testing_support::TempDir dir;
  const std::string cfg = dir.File("CardelmCfg.ini");
  testing_support::WriteFile(cfg, "[CONFIG]\nTYPE=REAL\n");
  // One Settings object is loaded again in place from the rewritten file.
  Settings s;
  ASSERT_EQ(LoadSettingsFrom(cfg, &s), 1);
  // REAL without a VAN_PUBLIC_KEY entry yields no key.
  EXPECT_EQ(VanPublicKeyFor(s), nullptr);
  testing_support::WriteFile(cfg, "[CONFIG]\nTYPE=REAL\nVAN_PUBLIC_KEY=" + SourceDir() +
                                      "/sim/van/keys/van_test_public.pem\n");
  ASSERT_EQ(LoadSettingsFrom(cfg, &s), 1);
  ASSERT_TRUE(VanPublicKeyFor(s));
  EXPECT_EQ(EVP_PKEY_eq(VanPublicKeyFor(s).get(), pub.get()), 1);
}

TEST(PrepareRequestTest, HostOpensWhatTheModuleSealsAndBack) {
  PkeyPtr pub = VanPublicKeyFor("TEST", "");
  PkeyPtr priv = SimPrivateKey();
  const std::string request = Message("NA", false, 300);
  PrepareOptions options;
  options.code = "NA";

  WireRequest wire;
  ASSERT_EQ(PrepareRequest(request, options, pub.get(), &wire), 1);
  // The 135 bytes are six length digits and then a 129-byte body: the prefix "2" and a 128-byte
  // RSA block. Hence "0001292" as the first seven characters.
  ASSERT_EQ(wire.key_block.size(), 135u);
  EXPECT_EQ(wire.key_block.substr(0, 7), "0001292");
  // The first six digits give the size of what follows them.
  EXPECT_EQ(std::stoi(wire.message.substr(0, 6)), static_cast<int>(wire.message.size() - 6));

  // The host's side: key block, message, answer.
  SecureBytes host_key;
  // The host skips the six length digits and passes the rest, prefix included, to OpenKeyBlock.
  ASSERT_EQ(OpenKeyBlock(priv.get(), std::string_view(wire.key_block).substr(6), &host_key), 1);
  EXPECT_EQ(View(host_key), View(wire.exchange_key));
  SecureBytes plain;
  ASSERT_GT(OpenMessage(View(host_key), std::string_view(wire.message).substr(6), &plain), 0);
  // With the prefix option at its default, the host finds the request behind a "2".
  EXPECT_EQ(View(plain), "2" + request);

  const std::string answer = WithLength("\x02NB1234567890 approved\x03\r");
  std::string sealed;
  ASSERT_EQ(SealResponse(View(host_key), answer, &sealed), 1);
  SecureBytes opened;
  // On success, DecryptResponse returns the length it opened, which must be the answer's full
  // size.
  EXPECT_EQ(DecryptResponse(View(wire.exchange_key), std::string_view(sealed).substr(6), &opened),
            static_cast<int>(answer.size()));
  EXPECT_EQ(View(opened), answer);
  // Another exchange's key cannot open it. The padding check after a wrong key passes by
  // chance about once in 256 tries, so the proof is that the answer never comes out.
  WireRequest other;
  PrepareRequest(request, options, pub.get(), &other);
  EXPECT_NE(View(other.exchange_key), View(wire.exchange_key));
  opened.clear();
  int rc = DecryptResponse(View(other.exchange_key), std::string_view(sealed).substr(6), &opened);
  EXPECT_TRUE(rc < 0 || View(opened) != answer) << rc;
}

TEST(PrepareRequestTest, SizesAndFailures) {
  PkeyPtr pub = VanPublicKeyFor("TEST", "");
  PrepareOptions options;
  WireRequest wire;
  // 15 bytes plus the prefix are one whole block: a full padding block follows.
  ASSERT_EQ(PrepareRequest("0011abcdefghijk", options, pub.get(), &wire), 1);
  // The 16 plain bytes therefore become 32 bytes on the wire.
  EXPECT_EQ(wire.message.substr(0, 6), "000032");
  options.prefix = false;
  ASSERT_EQ(PrepareRequest("0011abcdefghijk", options, pub.get(), &wire), 1);
  // Without the prefix, the 15 bytes fill one block with a single padding byte, which makes 16.
  EXPECT_EQ(wire.message.substr(0, 6), "000016");

  // The framed message must fit the 8192-byte work area.
  options.prefix = true;
  EXPECT_EQ(PrepareRequest(std::string(8174, 'x'), options, pub.get(), &wire), 1);  // 8176 + 6
  // 8175 bytes and the prefix make 8176, a whole number of blocks. A full padding block brings
  // this to 8192, and the six digits push it past the work area.
  EXPECT_EQ(PrepareRequest(std::string(8175, 'x'), options, pub.get(), &wire), kErrEncFrame);
  EXPECT_TRUE(wire.exchange_key.empty());  // a failed preparation keeps no key
  // Without a key to wrap with, the preparation stops at the key wrap.
  EXPECT_EQ(PrepareRequest("0011abcdefghijk", options, nullptr, &wire), kErrKeyWrap);
  options.convert_sign = true;
  options.code = "WL";
  EXPECT_EQ(PrepareRequest(Message("WL", false, 300), options, pub.get(), &wire), kErrSignConvert);
}

TEST(KeyBlockTest, HostRefusesForeignBlocks) {
  PkeyPtr priv = SimPrivateKey();
  SecureBytes key;
  // 128 bytes that are not an RSA block under this key fail to open.
  EXPECT_EQ(OpenKeyBlock(priv.get(), "2" + std::string(128, 'x'), &key), -1);
  // The same happens for a block that is too short or empty.
  EXPECT_EQ(OpenKeyBlock(priv.get(), "2short", &key), -1);
  EXPECT_EQ(OpenKeyBlock(priv.get(), "", &key), -1);
}

// Every secret block handed back to the heap must hold nothing but zeros. The key pool's
// worker frees blocks on its own thread meanwhile, hence the atomics.
std::atomic<int> g_blocks{0};
std::atomic<int> g_dirty{0};
// Counts each block the observer reports and stops at the first nonzero byte, so a block is
// counted as dirty at most once.
void Inspect(const void* data, size_t size) {
  ++g_blocks;
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    if (p[i] != 0) {
      ++g_dirty;
      return;
    }
  }
}

TEST(WipeOnReleaseTest, NoPlaintextOrKeyLeftInFreedBuffers) {
  // The counters are global, so they are reset to count only this test's blocks.
  g_blocks = 0;
  g_dirty = 0;
  SetWipeObserver(&Inspect);
  {
    // All keys, wire pieces and plaintexts are freed when this scope ends, while the observer is
    // still set, so every release is inspected.
    PkeyPtr pub = VanPublicKeyFor("TEST", "");
    PkeyPtr priv = SimPrivateKey();
    std::string request = Message("NA", false, 2000);
    PrepareOptions options;
    WireRequest wire;
    ASSERT_EQ(PrepareRequest(request, options, pub.get(), &wire), 1);
    SecureBytes host_key, plain;
    OpenKeyBlock(priv.get(), std::string_view(wire.key_block).substr(6), &host_key);
    std::string sealed;
    SealResponse(View(host_key), request, &sealed);
    DecryptResponse(View(wire.exchange_key), std::string_view(sealed).substr(6), &plain);
    DecryptResponse("0000000000000000", std::string_view(sealed).substr(6), &plain);  // fails
  }
  // The observer is removed only after the scope has released everything.
  SetWipeObserver(nullptr);
  EXPECT_GE(g_blocks, 4);  // converted copies, keys, plaintexts
  EXPECT_EQ(g_dirty, 0);
}

}  // namespace
}  // namespace cardelm
