// Ratchet tree decoding and validation. The input is a group id (opaque<V>) followed by a tree in
// the extension form. A tree that decodes must encode back to the same bytes, hash alike when
// read again, and survive validation, resolutions, filtered paths and the changes a commit makes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/mls/ratchet_tree.h"

using namespace gornbrim::mls;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Reader r(ByteView(data, size));
  Bytes group_id = r.opaque_bytes();
  if (!r.ok()) return 0;
  ByteView rest(data + r.position(), size - r.position());
  const CipherSuite suite = CipherSuite::standard();
  auto tree = Tree::decode(suite, rest);
  if (!tree) return 0;
  if (!std::ranges::equal(tree->encode(), rest)) std::abort();
  (void)tree->verify(group_id);
  for (std::uint32_t n = 0; n < tree->node_count(); ++n) (void)tree->resolution(n);
  std::vector<std::uint32_t> members = tree->members();
  for (std::uint32_t m : members) (void)tree->filtered_direct_path(m);
  Bytes hash = tree->root_hash();
  // Changes keep the cached hashes equal to those of the tree read afresh.
  if (!members.empty()) {
    LeafNode leaf = *tree->leaf(members.front());
    tree->add_leaf(leaf);
    if (members.size() > 1) tree->remove_leaf(members.back());
    auto fresh = Tree::decode(suite, tree->encode());
    if (!fresh || fresh->root_hash() != tree->root_hash()) std::abort();
  }
  (void)hash;
  return 0;
}
