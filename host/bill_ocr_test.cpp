/*
 * Tests reading receipts from both ends. Drawn receipts go through the channel to the real helper,
 * and the answer is matched with the known text and ink position of each line, using an
 * edit-distance error rate that has a test of its own. Shell scripts then take the helper's place
 * to produce the failures a real one rarely shows. The fixture installs the real helper before
 * each test, and a test that needs another installs it again on the same channel.
 */
#include "host/bill_ocr.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTransform>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "host/local_channel_hub.h"
#include "host/ocr/text_recognition.h"
#include "tests/support/host/channel_calls.h"
#include "tests/support/host/receipt.h"
#include "tests/support/temp_dir.h"

namespace brimgorn::host {
namespace {

using testing::callHost;
using testing::DrawnReceipt;

// Recognition takes a second or two; on a busy machine, running side by side, much longer.
constexpr int kReadWaitMs = 120'000;

TEST(TextRecognition, PixelBoxesBecomeFractionsFromTheBottomLeft) {
  struct Case {
    QRect pixels;
    QSize image;
    ocr::Box box;
  };
  // In the second case a box 10 high starts 5 below the top of an image 50 high. Its bottom edge
  // is at 15, leaving 35 beneath it, so y is 35 / 50 = 0.7 and h is 10 / 50 = 0.2.
  for (const Case &c : std::initializer_list<Case>{
           {{0, 0, 100, 50}, {100, 50}, {0, 0, 1, 1}},
           {{10, 5, 30, 10}, {100, 50}, {0.1, 0.7, 0.3, 0.2}},
           // touching the bottom edge: y is 0
           {{50, 40, 50, 10}, {100, 50}, {0.5, 0, 0.5, 0.2}},
           {{0, 0, 1, 1}, {4, 4}, {0, 0.75, 0.25, 0.25}},
       }) {
    const ocr::Box got = ocr::toFractions(c.pixels, c.image);
    EXPECT_DOUBLE_EQ(got.x, c.box.x);
    EXPECT_DOUBLE_EQ(got.y, c.box.y);
    EXPECT_DOUBLE_EQ(got.w, c.box.w);
    EXPECT_DOUBLE_EQ(got.h, c.box.h);
  }
}

// Character error rate, ignoring spaces: edit distance over code points / length of `expected`.
double errorRate(const QString &expected, const QString &got) {
  auto prepare = [](const QString &text) {
    // Composed form first, so that a letter with a separate accent counts as one character, and
    // UCS-4 below, so that a character outside the basic plane is not counted as two.
    QString compact = text.normalized(QString::NormalizationForm_C);
    compact.remove(QLatin1Char(' '));
    return compact.toUcs4();
  };
  const QList<uint> a = prepare(expected), b = prepare(got);
  // One row of the edit-distance table is enough. After round i, row[j] is the number of edits
  // between the first i characters of a and the first j of b; before the first round that is j
  // insertions.
  std::vector<qsizetype> row(size_t(b.size()) + 1);
  for (qsizetype j = 0; j <= b.size(); ++j) row[size_t(j)] = j;
  for (qsizetype i = 1; i <= a.size(); ++i) {
    // Holds the previous round's value at j - 1, which the inner loop has already overwritten in
    // the row by the time it is needed.
    qsizetype diagonal = row[0];
    row[0] = i;
    for (qsizetype j = 1; j <= b.size(); ++j) {
      const qsizetype up = row[size_t(j)];
      // The three choices are dropping a character of a, adding one of b, and pairing the two,
      // which costs nothing when they are equal.
      row[size_t(j)] = std::min({up + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  // An empty expected text gives 0 whatever was read, which avoids dividing by zero.
  return a.isEmpty() ? 0 : double(row[size_t(b.size())]) / double(a.size());
}

TEST(TextRecognition, TheErrorRateCountsEditsWithoutSpaces) {
  EXPECT_DOUBLE_EQ(errorRate("TOTAL 27.84", "TOTAL27.84"), 0);
  EXPECT_DOUBLE_EQ(errorRate("abcd", "abed"), 0.25);
  // The length of the expected text is the divisor, so one added letter is 1 / 4 and not 1 / 5.
  EXPECT_DOUBLE_EQ(errorRate("abcd", "abcde"), 0.25);
  EXPECT_DOUBLE_EQ(errorRate("abcd", "bcd"), 0.25);
  // Decomposed marks count as the precomposed letter.
  EXPECT_DOUBLE_EQ(errorRate(QStringLiteral("Trà đá"), QStringLiteral("Tra\u0300 đa\u0301")), 0);
}

class BillOcrTest : public ::testing::Test {
 protected:
  void SetUp() override { BillOcr::install(_hub.host(), GB_OCR_PATH); }

  QString path(const QString &name) const { return QString::fromStdString((_dir / name.toStdString()).string()); }
  QString save(const QImage &image, const QString &name) const {
    // EXPECT and not ASSERT, since a failing ASSERT returns without a value and so compiles only
    // in functions returning void.
    EXPECT_TRUE(image.save(path(name)));
    return path(name);
  }
  ChannelReply read(const QVariant &arguments) {
    return callHost(_hub, BillOcr::kChannel, "read", arguments, kReadWaitMs);
  }
  ChannelReply read(const QString &file) { return read(QVariantMap{{"path", file}}); }

  // Tesseract may read a line whole or, where the prices stand in a column of their own, in two
  // pieces. So each recognised line belongs to the drawn line whose ink it lies on (within 4 px),
  // every drawn line has its pieces, their boxes together cover its ink within 4 px, their texts
  // together, left to right, hold its amount exactly, and all of them read with at most 3 %
  // character errors, spaces aside.
  static void expectReadBack(const ChannelReply &reply, const DrawnReceipt &receipt) {
    ASSERT_TRUE(reply.isSuccess()) << reply.errorCode().toStdString();
    const QVariantList lines = reply.value().toList();
    const double width = receipt.image.width(), height = receipt.image.height();
    struct Piece {
      QRectF box;
      QString text;
    };
    // Indexed like receipt.lines and receipt.ink, which must therefore run in the same order.
    std::vector<std::vector<Piece>> pieces(size_t(receipt.lines.size()));
    for (const QVariant &value : lines) {
      const QVariantMap line = value.toMap();
      const QString text = line.value("text").toString();
      SCOPED_TRACE(text.toStdString());
      const double conf = line.value("conf").toDouble();
      EXPECT_GT(conf, 0);
      EXPECT_LE(conf, 1);
      // Back into pixels, top-left origin.
      const double x = line.value("x").toDouble(), y = line.value("y").toDouble(), w = line.value("w").toDouble(),
                   h = line.value("h").toDouble();
      // The reverse of the helper's conversion: y + h is the top edge measured from the bottom.
      // With y 0.7, h 0.2 and a height of 50 the top is at 50 - 45 = 5.
      const QRectF box(x * width, height - (y + h) * height, w * width, h * height);
      const auto on = std::find_if(receipt.ink.cbegin(), receipt.ink.cend(),
                                   [&](const QRect &ink) { return QRectF(ink).adjusted(-4, -4, 5, 5).contains(box); });
      // Must stop the check here, because the position found is used as an index on the next line.
      ASSERT_NE(on, receipt.ink.cend()) << "on no drawn line: " << box.x() << "," << box.y() << " " << box.width()
                                        << "x" << box.height();
      pieces[size_t(on - receipt.ink.cbegin())].push_back({box, text});
    }
    QString expected, got;
    for (qsizetype i = 0; i < receipt.lines.size(); ++i) {
      SCOPED_TRACE(receipt.lines[i].text().toStdString());
      std::vector<Piece> &read = pieces[size_t(i)];
      ASSERT_FALSE(read.empty()) << "not read";
      // The answer's order is not relied on: pieces are put in reading order by their left edges
      // before their texts are joined.
      std::sort(read.begin(), read.end(), [](const Piece &a, const Piece &b) { return a.box.left() < b.box.left(); });
      // Starts as a null rectangle, which a union ignores, so the first piece sets the bounds.
      QRectF covered;
      QString text;
      for (const Piece &piece : read) {
        covered |= piece.box;
        text += piece.text + QLatin1Char(' ');
      }
      const QRect &ink = receipt.ink[i];
      EXPECT_NEAR(covered.left(), ink.left(), 4);
      // QRect::right() is the last pixel inside, one less than the edge: a box at 10 that is 30
      // wide has right() 39 and its edge at 40. bottom() works the same way.
      EXPECT_NEAR(covered.right(), ink.right() + 1, 4);
      EXPECT_NEAR(covered.top(), ink.top(), 4);
      EXPECT_NEAR(covered.bottom(), ink.bottom() + 1, 4);
      if (!receipt.lines[i].amount.isEmpty()) {
        // Spaces are removed because the join above adds them and recognition may put one inside
        // an amount. This changes text in place, but the error rate is built from the pieces and
        // is not affected.
        EXPECT_TRUE(text.remove(' ').endsWith(receipt.lines[i].amount))
            << "amount " << receipt.lines[i].amount.toStdString();
      }
      expected += receipt.lines[i].text();
      for (const Piece &piece : read) got += piece.text;
    }
    // Measured over the whole receipt and not line by line, where a single wrong letter in a short
    // line would exceed the limit. With 200 expected characters up to 6 edits pass.
    EXPECT_LE(errorRate(expected, got), 0.03) << got.toStdString();
  }

  static QStringList texts(const QVariantList &lines) {
    QStringList out;
    for (const QVariant &line : lines) out.append(line.toMap().value("text").toString());
    return out;
  }

  gornbrim::testing::TempDir _dir;
  LocalChannelHub _hub;
};

TEST_F(BillOcrTest, EnglishAndVietnameseReceiptsReadBackExactly) {
  for (bool vietnamese : {false, true}) {
    SCOPED_TRACE(vietnamese ? "Vietnamese" : "English");
    const DrawnReceipt receipt = testing::drawReceipt(testing::receiptLines(14, vietnamese), 900, 30);
    expectReadBack(read(save(receipt.image, vietnamese ? "vi.png" : "en.png")), receipt);
  }
}

TEST_F(BillOcrTest, APhotoTaggedAsTurnedReadsUpright) {
  struct Case {
    const char *name;
    int lines, width, pixelSize;
  };
  // The large one is brought down to 2048 pixels on its longest side while it is read; its boxes
  // are fractions all the same.
  for (const Case &c : {Case{"small", 12, 900, 30}, Case{"larger than 2048 pixels", 30, 2300, 60}}) {
    SCOPED_TRACE(c.name);
    const DrawnReceipt receipt = testing::drawReceipt(testing::receiptLines(c.lines, true), c.width, c.pixelSize);
    // Orientation 6: the stored picture is the upright one turned a quarter to the left, and a
    // viewer turns it a quarter to the right.
    const QImage stored = receipt.image.transformed(QTransform().rotate(-90));
    // Encoded into memory first, since the orientation tag is put into the finished JPEG bytes
    // before they reach the disk.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    ASSERT_TRUE(writer.write(stored));
    QFile file(path("turned.jpg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(testing::withExifOrientation(buffer.data(), 6));
    // Closing writes out what is still buffered; the helper is another process and sees only what
    // has reached the file.
    file.close();
    expectReadBack(read(path("turned.jpg")), receipt);
  }
}

TEST_F(BillOcrTest, ABlankImageHasNoLinesAndWhatIsNoImageIsUnreadable) {
  QImage blank(1200, 1600, QImage::Format_RGB32);
  blank.fill(Qt::white);
  const ChannelReply none = read(save(blank, "blank.png"));
  // Finding no text is a success with an empty list, which a caller can tell from a file that
  // could not be read.
  ASSERT_TRUE(none.isSuccess());
  EXPECT_EQ(none.value(), QVariant(QVariantList{}));

  QFile text(path("receipt.png"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("TOTAL 27.84\n");
  text.close();
  // Every one of these is a text under "path", so it passes the argument check and the error comes
  // from the helper's run: no such file, a file that is no image, a folder, and an empty path.
  for (const QString &file :
       {path("missing.png"), path("receipt.png"), QString::fromStdString(_dir.path().string()), QString()}) {
    SCOPED_TRACE(file.toStdString());
    const ChannelReply reply = read(file);
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), "unreadable");
    EXPECT_TRUE(reply.errorMessage().isNull());
    EXPECT_FALSE(reply.errorDetails().isValid());
  }
}

TEST_F(BillOcrTest, TwoReadsAtOnceBothAnswer) {
  const DrawnReceipt english = testing::drawReceipt(testing::receiptLines(8, false), 900, 30);
  const DrawnReceipt vietnamese = testing::drawReceipt(testing::receiptLines(8, true), 900, 30);
  std::optional<ChannelReply> first, second;
  // Both calls are made before the wait, so the second does not depend on the first being
  // answered. Checking each answer against its own receipt also shows that the two are not
  // swapped.
  _hub.app().invokeMethod(BillOcr::kChannel, "read", QVariantMap{{"path", save(english.image, "en.png")}},
                          [&](const ChannelReply &r) { first = r; });
  _hub.app().invokeMethod(BillOcr::kChannel, "read", QVariantMap{{"path", save(vietnamese.image, "vi.png")}},
                          [&](const ChannelReply &r) { second = r; });
  ASSERT_TRUE(testing::waitFor([&] { return first && second; }, kReadWaitMs));
  expectReadBack(*first, english);
  expectReadBack(*second, vietnamese);
}

TEST_F(BillOcrTest, OnlyAMapWithAPathTextIsARead) {
  // No value, a bare text, a map without "path", a number under "path", and a list. None of them
  // may reach the helper, so the reply is not-implemented and not "unreadable".
  for (const QVariant &arguments : {QVariant(), QVariant("receipt.png"), QVariant(QVariantMap{{"file", "receipt.png"}}),
                                    QVariant(QVariantMap{{"path", 7}}), QVariant(QVariantList{"receipt.png"})}) {
    EXPECT_TRUE(read(arguments).isNotImplemented());
  }
  EXPECT_TRUE(callHost(_hub, BillOcr::kChannel, "recognize", QVariantMap{{"path", "receipt.png"}}).isNotImplemented());
}

// Stand-ins for the helper, as shell scripts.
class BillOcrHelperTest : public BillOcrTest {
 protected:
  QString helper(const QString &name, const QByteArray &script) {
    QFile file(path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + script + "\n");
    // Closed before it is run, because Linux refuses to execute a file that is still open for
    // writing.
    file.close();
    // The shell has to read the script as well as the system execute it, so both permissions are
    // needed. Write permission is dropped, so each script in a test should have a name of its own.
    file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    return file.fileName();
  }
};

TEST_F(BillOcrHelperTest, TheHelperGetsThePathAloneAndOneThread) {
  BillOcr::install(
      _hub.host(),
      helper("echo",
             R"(printf '[{"text":"%s %s %s","x":0,"y":0,"w":1,"h":1,"conf":1}]' "$#" "$OMP_THREAD_LIMIT" "$1")"));
  const ChannelReply reply = read(QStringLiteral("-rf; receipt $1.png"));
  ASSERT_TRUE(reply.isSuccess());
  // The first 1 is the argument count and the second the thread limit. The path follows in one
  // piece, with its leading dash, semicolon and dollar sign untouched.
  EXPECT_EQ(reply.value().toList().value(0).toMap().value("text"), "1 1 -rf; receipt $1.png");
}

TEST_F(BillOcrHelperTest, ACrashAFailureAWrongAnswerOrTheTimeLimitAreUnreadable) {
  struct Case {
    const char *name;
    QByteArray script;
    std::chrono::milliseconds limit = BillOcr::kTimeLimit;
  };
  // Each script breaks one condition. "failure" prints a valid answer and then exits with 1, so
  // only the exit code can reject it; "no answer" exits with 0 and fails in the JSON parser; the
  // box case has its x as a text, which is not converted.
  for (const Case &c : std::initializer_list<Case>{
           {"crash", "kill -SEGV $$"},
           {"failure", R"(echo '[]'; exit 1)"},
           {"no answer", "exit 0"},
           {"not a list", R"(echo '{"text":"TOTAL"}')"},
           {"a line without text", R"(echo '[{"x":0,"y":0,"w":1,"h":1,"conf":1}]')"},
           {"a box that is no number", R"(echo '[{"text":"TOTAL","x":"0","y":0,"w":1,"h":1,"conf":1}]')"},
           {"cut short", R"(printf '[{"text":"TOT')"},
           // A good answer, but too late.
           {"the limit", R"(sleep 5; echo '[]')", std::chrono::milliseconds(1000)},
       }) {
    SCOPED_TRACE(c.name);
    // Installing again puts this case's script and limit in place of the previous ones on the same
    // channel.
    BillOcr::install(_hub.host(), helper(c.name, c.script), c.limit);
    const ChannelReply reply = read(QStringLiteral("receipt.png"));
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), "unreadable");
  }
  // This process never starts, so no finished signal comes and the reply has to be sent from the
  // start-failure handler. Without that the read would wait until the test's own limit.
  BillOcr::install(_hub.host(), path("no-such-helper"));
  EXPECT_EQ(read(QStringLiteral("receipt.png")).errorCode(), "unreadable");
}

}  // namespace
}  // namespace brimgorn::host
