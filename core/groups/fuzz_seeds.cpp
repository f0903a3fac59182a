// Writes the seed corpora of the group engine's fuzz targets into core/groups/fuzz: snapshot
// texts, and messages for bob's engine of fuzz_fixture.h (a message and a leave proposal to
// receive, a commit with its Welcome, a KeyPackage to add). Built on demand only:
//   cmake --build build --target groups_fuzz_seeds && build/core/groups/groups_fuzz_seeds core/groups/fuzz
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/groups/fuzz_fixture.h"

using namespace gornbrim;
using namespace gornbrim::groups;

namespace {

void write(const std::string &path, std::uint8_t selector, ByteView bytes) {
  std::ofstream out(path, std::ios::binary);
  if (selector != 0xff) out.put(static_cast<char>(selector));
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

ByteView view_of(std::string_view text) { return ByteView(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()); }

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: groups_fuzz_seeds <core/groups/fuzz>\n");
    return 2;
  }
  std::string dir = argv[1];
  const auto &t = fuzzing::three();
  write(dir + "/snapshot/bob", 0xff, t.bob.span());
  write(dir + "/snapshot/shape", 0xff, view_of(R"({"device":"d-1","public":[3,9],"values":[[[0],[7,7]],[[0,1],[]]]})"));
  write(dir + "/snapshot/array_form", 0xff, view_of(R"( ["d",[1],[[[0],[1]]]] )"));

  Engine alice = std::move(*Engine::restore(t.alice.span(), fuzzing::clock_at));
  Engine carol = std::move(*Engine::restore(t.carol.span(), fuzzing::clock_at));
  Engine dave = std::move(*Engine::create("dave", fuzzing::clock_at));
  write(dir + "/receive/application", 0, *alice.encrypt(fuzzing::group_id, view_of("{\"t\":\"hello\"}")));
  write(dir + "/receive/proposal", 0, *carol.leave(fuzzing::group_id));
  Bytes kp = (*dave.key_packages(1))[0];
  auto added = alice.add_members(fuzzing::group_id, {kp}, {Member{"dave", dave.identity_key()}});
  write(dir + "/receive/commit", 0, added->commit);
  write(dir + "/receive/welcome", 1, *added->welcome);
  write(dir + "/receive/key_package", 2, kp);
  return 0;
}
