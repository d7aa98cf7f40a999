// The update window against the simulated TMS over loopback: it follows the blocks, ends
// with the file, and closing it mid-download stops the worker without killing it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <random>

#include "platform/clock.h"
#include "platform/paths.h"
#include "sim/tms/tms_sim.h"
#include "terminal/app/ui/tms_update_dialog.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/app/ui/ui_test_util.h"

namespace ordovan::ui {
namespace {

using testing_ui::Child;
using testing_ui::SaveShot;
using testing_ui::SpinUntil;

class TmsUpdateDialogTest : public ::testing::Test {
 protected:
  // The seeded generator gives the same 20000 pseudo-random bytes on every run. The 4000-byte
  // blocks with 150 ms between them spread the download over several blocks, leaving time to watch
  // the counter and to close the window mid-download.
  void SetUp() override {
    std::mt19937 gen(11);
    std::string data(20000, '\0');
    for (char& c : data) c = static_cast<char>(gen() & 0xFF);
    sim::TmsSimOptions options;
    options.files = {{.name = "ordovan", .data = data}};
    options.block_size = 4000;
    options.block_delay_ms = 150;
    ASSERT_TRUE(sim_.Start(options));
  }
  // The short timeouts, all in milliseconds, make a stalled exchange fail the test quickly.
  TmsClient Client() {
    return TmsClient(
        {.host = "127.0.0.1", .port = sim_.port()}, &log_,
        {.connect_ms = 1000, .enq_ms = 1000, .answer_ms = 3000, .eot_ms = 500, .pause_ms = 10});
  }

  testing_support::TempHome home_;
  ActivityLog log_{home_.path(), platform::DefaultClock()};
  sim::TmsSim sim_;
};

TEST_F(TmsUpdateDialogTest, FollowsTheBlocksAndEndsWithTheFile) {
  TmsClient client = Client();
  TmsUpdateDialog dialog(client, home_.File(".tmpvc"));
  dialog.show();
  auto* counter = Child<QLabel>(&dialog, "counter");
  auto* progress = Child<QProgressBar>(&dialog, "progress");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(Child<QLabel>(&dialog, "text")->text(),
            QStringLiteral("업데이트 할 파일을 검색하고 있습니다."));
  // The counter reads "done/total", so the progress bar must be at 2 and its maximum must equal
  // the total after the slash.
  ASSERT_TRUE(SpinUntil([&] { return counter->text().startsWith(QStringLiteral("2/")); }));
  EXPECT_EQ(progress->value(), 2);
  EXPECT_EQ(progress->maximum(), counter->text().section('/', 1).toInt());
  // Keys that would close a dialog do nothing here.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  QTest::keyClick(&dialog, Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  SaveShot(&dialog, "tms_update_dialog");
  // Waits up to 10 seconds for the download to finish and the window to close itself. The written
  // file must then match the simulator's archive byte for byte.
  ASSERT_TRUE(SpinUntil([&] { return !dialog.isVisible(); }, 10000));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.state(), 1);
  EXPECT_EQ(testing_support::ReadFile(home_.File(".tmpvc")), sim_.Archive());
}

TEST_F(TmsUpdateDialogTest, ClosingMidDownloadStopsTheWorker) {
  TmsClient client = Client();
  TmsUpdateDialog dialog(client, home_.File(".tmpvc"));
  dialog.show();
  auto* counter = Child<QLabel>(&dialog, "counter");
  ASSERT_TRUE(SpinUntil([&] { return !counter->text().isEmpty(); }));
  // Closing must return within a second even though each block takes 150 ms. The download must end
  // as stopped, with no partial file left behind.
  const auto start = std::chrono::steady_clock::now();
  Child<QPushButton>(&dialog, "close")->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(dialog.state(), 0);
  EXPECT_EQ(dialog.download().result, tms_result::kStopped);
  EXPECT_FALSE(platform::FileExists(home_.File(".tmpvc")));
}

}  // namespace
}  // namespace ordovan::ui
