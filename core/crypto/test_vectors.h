// For the tests of core/crypto and core/sync: reads the published vector files of
// core/crypto/testdata. A file is a list of cases; each case is a run of "name = value" or
// "name: value" lines (values in hex where they are bytes); a "COUNT" line or a name the case
// already has starts the next case, and "#" starts a comment line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/hex.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::testing {

struct VectorCase {
  std::map<std::string, std::string, std::less<>> fields;

  bool has(std::string_view name) const { return fields.contains(name); }
  const std::string &text(std::string_view name) const {
    auto it = fields.find(name);
    if (it == fields.end()) ADD_FAILURE() << "vector field missing: " << name;
    static const std::string none;
    return it == fields.end() ? none : it->second;
  }
  std::vector<std::uint8_t> bytes(std::string_view name) const { return from_hex(text(name)); }
};

inline std::vector<VectorCase> read_vectors(std::string_view file) {
  std::ifstream in(source_path(std::string("core/crypto/testdata/") + std::string(file)));
  EXPECT_TRUE(in) << file;
  std::vector<VectorCase> cases(1);
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
  };
  for (std::string line; std::getline(in, line);) {
    std::string_view l = trim(line);
    if (l.starts_with('#')) continue;
    if (l.starts_with("COUNT")) {
      if (!cases.back().fields.empty()) cases.emplace_back();
      continue;
    }
    std::size_t eq = l.find_first_of("=:");
    if (eq == std::string_view::npos) continue;
    std::string name(trim(l.substr(0, eq)));
    if (cases.back().fields.contains(name)) cases.emplace_back();
    cases.back().fields.emplace(std::move(name), std::string(trim(l.substr(eq + 1))));
  }
  if (cases.back().fields.empty()) cases.pop_back();
  return cases;
}

}  // namespace gornbrim::testing
