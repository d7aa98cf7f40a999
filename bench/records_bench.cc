// The record files against the raw file work they sit on, in one run:
//  1. appending a record (today's file named, its size checked for a torn tail, opened,
//     one write, a data sync, closed) against a raw 3199-byte write and fdatasync on a
//     descriptor kept open;
//  2. loading a day of 10,000 records into the rows the history shows against a raw read
//     of the file and the Base64 decoding of every line;
//  3. rendering a signed receipt as the receipt window does (its text, the signature through
//     the module's bitmap export into a private folder, validated and loaded, and the picture
//     drawn) against the export of the same sign data to a file and its QImage load.
// The files live under $TMPDIR (else /tmp): put it on the disk the program home would use.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "include/cardelm.h"
#include "ledger/record_line.h"
#include "ledger/record_store.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "terminal/app/ui/receipt_dlg.h"
#include "terminal/records/history_rows.h"
#include "terminal/records/receipt_signature.h"
#include "terminal/records/receipt_text.h"
#include "tests/support/sign_bitmap.h"
#include "tests/support/temp_home.h"

namespace {

using ordovan::RecordField;

std::string SampleLine(int n) {
  std::array<std::string, ordovan::kRecordFieldCount> v;
  auto set = [&v](RecordField f, std::string s) { v[static_cast<size_t>(f)] = std::move(s); };
  set(RecordField::kKind, n % 5 == 4 ? "1" : "0");
  set(RecordField::kType, "2");
  set(RecordField::kDateTime, "2403311530");
  set(RecordField::kTerminalId, "1234567890");
  set(RecordField::kInstallment, "00");
  set(RecordField::kAmount, "000011000");
  set(RecordField::kServiceCharge, "000000000");
  set(RecordField::kVat, "000001000");
  set(RecordField::kApprovalDate, "240331");
  set(RecordField::kApprovalNumber, std::to_string(30000000 + n));
  set(RecordField::kWcc, "I");
  set(RecordField::kCardNumber, "411111**********");
  set(RecordField::kIssuer, platform::Ko("테스트카드"));
  set(RecordField::kMessage1, "APPROVED");
  set(RecordField::kSignData, std::string(1400, 'S'));
  set(RecordField::kMerchantName, platform::Ko("한국상점"));
  ordovan::RecordValues views;
  for (size_t i = 0; i < views.size(); ++i) views[i] = v[i];
  return ordovan::ComposeRecordLine('0', views);
}

// Sign data of a drawn signature, made by the module as the pad's would be.
std::string SampleSignData() {
  testing_support::SignBitmap bmp;
  std::string& rows = bmp.pixels();
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i] =
        static_cast<char>((testing_support::SignBitmap::kPixelsAt + i) % 7 == 0 ? 0x0F : 0xFF);
  }
  const std::string f = bmp.File();
  char text[KALO_SIGN_TEXT_MAX];
  const int n = KaloGetSignFromData(f.data(), static_cast<int>(f.size()), text);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  // The receipt's picture needs fonts, so a (screenless) application.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  testing_support::TempDir dir;
  platform::ManualClock clock;
  clock.SetLocal(2024, 3, 31, 12, 0);
  const std::string line = SampleLine(1);

  // ---- 1. Append ----
  {
    ordovan::RecordStore store(dir.path() + "/append", clock);
    const std::string raw_path = dir.File("raw_append");
    int fd = open(raw_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    bench::Timing ours, base;
    bool ok = true;
    bench::MeasureInTurns(
        {{[&] { ok = ok && store.Append("1234567890", line) == ordovan::record_result::kOk; },
          &ours},
         {[&] {
            ok = ok && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
                 fdatasync(fd) == 0;
          },
          &base}},
        /*warmup=*/20, /*samples=*/400);
    close(fd);
    if (!ok) {
      std::fprintf(stderr, "append failed\n");
      return 1;
    }
    bench::PrintRatio("Record append vs raw write + fdatasync", ours.Median(), base.Median(),
                      "<= 1.3");
  }

  // ---- 2. A day of 10,000 records into history rows ----
  {
    constexpr int kRecords = 10000;
    ordovan::RecordStore store(dir.path() + "/day", clock);
    std::string day;
    day.reserve(static_cast<size_t>(kRecords) * ordovan::kRecordLineSize);
    for (int i = 0; i < kRecords; ++i) day += SampleLine(i);
    platform::MakeDirs(store.folder());
    const std::string file = store.FileFor("1234567890", "20240331");
    testing_support::WriteFile(file, day);

    bench::Timing ours, base;
    size_t rows = 0;
    std::vector<unsigned char> decoded(ordovan::kRecordBase64Size / 4 * 3);
    size_t checksum = 0;
    bench::MeasureInTurns(
        {{[&] { rows = ordovan::LoadHistoryDay(store, "1234567890", "20240331").size(); }, &ours},
         {[&] {
            std::string text = testing_support::ReadFile(file);
            for (size_t at = 0; at + ordovan::kRecordLineSize <= text.size();
                 at += ordovan::kRecordLineSize) {
              checksum += static_cast<size_t>(EVP_DecodeBlock(
                  decoded.data(), reinterpret_cast<const unsigned char*>(text.data() + at + 1),
                  static_cast<int>(ordovan::kRecordBase64Size)));
            }
          },
          &base}},
        /*warmup=*/2, /*samples=*/25);
    if (rows != kRecords || checksum == 0) {
      std::fprintf(stderr, "day load gave %zu rows\n", rows);
      return 1;
    }
    bench::PrintRatio("Day of 10,000 records into rows vs read + Base64", ours.Median(),
                      base.Median(), "<= 2");
  }

  // ---- 3. A signed receipt's picture ----
  {
    testing_support::TempHome home;
    testing_support::WriteFile(home.Config(), "[CONFIG]\nTYPE=TEST\n");
    const std::string sign = SampleSignData();
    if (sign.empty()) {
      std::fprintf(stderr, "no sign data\n");
      return 1;
    }
    ordovan::Record record = ordovan::ParseRecordLine(SampleLine(2), 0);
    record[RecordField::kSignData] = sign;
    const ordovan::SignBmpWriter writer = ordovan::CardelmSignBmpWriter();
    const std::string bmp_path = home.File("baseline.bmp");
    bench::Timing ours, base;
    bool ok = true;
    bench::MeasureInTurns(
        {{[&] {
            const ordovan::ReceiptText text = ordovan::BuildReceiptText(record);
            const QImage signature = ordovan::ui::SignatureImage(record, writer);
            const QImage picture =
                ordovan::ui::RenderReceipt(QString::fromStdString(platform::Cp949ToUtf8(text.text)),
                                           signature, text.signature);
            ok = ok && !signature.isNull() && !picture.isNull();
          },
          &ours},
         {[&] {
            ok = ok && KaloGetBmpFileFromSign(sign.data(), static_cast<int>(sign.size()),
                                              bmp_path.c_str()) > 0;
            QImage image(QString::fromStdString(bmp_path), "BMP");
            ok = ok && !image.isNull();
          },
          &base}},
        /*warmup=*/20, /*samples=*/300);
    if (!ok) {
      std::fprintf(stderr, "receipt rendering failed\n");
      return 1;
    }
    bench::PrintRatio("Signed receipt rendering vs sign export + QImage load", ours.Median(),
                      base.Median(), "<= 2");

    // Where the receipt's time goes: its parts alone, in turns with each other.
    const ordovan::ReceiptText text = ordovan::BuildReceiptText(record);
    const QString shown = QString::fromStdString(platform::Cp949ToUtf8(text.text));
    const QImage signature = ordovan::ui::SignatureImage(record, writer);
    bench::Timing t_text, t_bitmap, t_export, t_render;
    size_t sink = 0;
    bench::MeasureInTurns(
        {{[&] { sink += ordovan::BuildReceiptText(record).text.size(); }, &t_text},
         {[&] { sink += ordovan::MakeSignatureBitmap(sign, writer).bytes.size(); }, &t_bitmap},
         {[&] {
            sink += static_cast<size_t>(KaloGetBmpFileFromSign(
                sign.data(), static_cast<int>(sign.size()), bmp_path.c_str()));
          },
          &t_export},
         {[&] {
            sink += static_cast<size_t>(
                ordovan::ui::RenderReceipt(shown, signature, text.signature).sizeInBytes());
          },
          &t_render}},
        /*warmup=*/20, /*samples=*/300);
    std::printf(
        "  parts: text %.1f us, signature bitmap %.1f us (of it the export alone %.1f us),"
        " picture %.1f us\n",
        t_text.Median() / 1000, t_bitmap.Median() / 1000, t_export.Median() / 1000,
        t_render.Median() / 1000);
    if (sink == 0) return 1;
  }
  return 0;
}
