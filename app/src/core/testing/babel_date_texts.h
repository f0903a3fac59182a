// The dates test fixture's file of Babel's CLDR date texts: after a "# Babel …" header, one line
// per language, skeleton and day ("vi MMMEd 2024-05-07 T3, 7 thg 5"). Read by every test that
// checks dates against it.
#pragma once

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace brimgorn::testing {

struct BabelDateText {
  QString language;
  QString skeleton;
  QString day;   // "YYYY-MM-DD"
  QString text;  // Babel's text for it
  std::string line;
};

// Every line of the file at `path`; a missing file, header or field fails the test.
inline std::vector<BabelDateText> readBabelDateTexts(const char *path) {
  std::vector<BabelDateText> texts;
  std::ifstream file(path);
  if (!file) {
    ADD_FAILURE() << path << " is missing: run the test through ctest, whose fixture writes it";
    return texts;
  }
  std::string line;
  if (!std::getline(file, line) || !line.starts_with("# Babel ")) {
    ADD_FAILURE() << "no Babel header: " << line;
    return texts;
  }
  while (std::getline(file, line)) {
    const QString text = QString::fromStdString(line);
    const QStringList words = text.split(u' ');
    if (words.size() < 4) {
      ADD_FAILURE() << "a line without its four fields: " << line;
      return {};
    }
    texts.push_back({words[0], words[1], words[2], text.section(u' ', 3), line});
  }
  return texts;
}

}  // namespace brimgorn::testing
