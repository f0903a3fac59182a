// Checks core/mls against the published test vectors: the MLS working group's interoperability
// files (JSON, one kind per file, the kind named by the file's base name) and RFC 9180's
// Appendix A in its text layout (hpke*.txt). Entries of other cipher suites are skipped. Used by
// the mls_vectors tool and its tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace gornbrim::mls::vectors {

struct FileReport {
  std::string file;
  std::string kind;
  int passed = 0;
  int failed = 0;
  int skipped = 0;
  // One line per failed entry, naming the entry, the field and the first difference.
  std::vector<std::string> failures;
  // Set when the file could not be checked at all: unreadable, unparsable, or of a kind this
  // build does not know.
  std::string error;

  bool ok() const { return failed == 0 && error.empty(); }
};

// The kind of a file from its base name: "tree-math", "crypto-basics", …, "hpke" for hpke*.txt;
// empty when unknown.
std::string kind_of(const std::filesystem::path &file);
FileReport check_file(const std::filesystem::path &file);
// The kind's checks on text already read (for tests).
FileReport check_text(const std::string &kind, const std::string &text);

}  // namespace gornbrim::mls::vectors
