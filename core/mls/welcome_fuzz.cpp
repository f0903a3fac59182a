// A Welcome against a held KeyPackage: the KeyPackage, its private keys, the signature key and
// the external PSKs of the first passive-client-welcome vector, read from the committed file at
// start. The input is an MLSMessage; a Welcome in it is joined (and its tree checked) as a new
// member would. Whatever joins must hold keys that fit its tree.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "core/mls/group.h"
#include "core/mls/hex_testing.h"

using namespace gornbrim::mls;
namespace crypto = gornbrim::crypto;

namespace {

struct Fixture {
  nlohmann::json v;
  std::optional<HeldKeyPackage> held;
  Bytes signature_seed;
  GroupConfig config;

  Fixture() {
    std::ifstream in(GB_MLS_VECTORS "/passive-client-welcome.json");
    v = nlohmann::json::parse(in)[0];
    auto hex = [&](const char *field) { return testing::hex(v[field].get<std::string>()); };
    KeyPackage kp = std::get<KeyPackage>(decode<MlsMessage>(hex("key_package"))->message);
    Bytes init = hex("init_priv"), encryption = hex("encryption_priv");
    Bytes ref = key_package_ref(CipherSuite::standard(), kp);
    held.emplace(HeldKeyPackage{std::move(kp), std::move(ref),
                                crypto::KeyBox<32>::copy_of(std::span<const std::uint8_t, 32>(init.data(), 32)),
                                crypto::KeyBox<32>::copy_of(std::span<const std::uint8_t, 32>(encryption.data(), 32))});
    signature_seed = hex("signature_priv");
    auto psks = std::make_shared<std::map<Bytes, Bytes>>();
    for (const auto &p : v["external_psks"]) {
      psks->emplace(testing::hex(p["psk_id"].get<std::string>()), testing::hex(p["psk"].get<std::string>()));
    }
    config.external_psk = [psks](ByteView id) -> std::optional<Bytes> {
      auto it = psks->find(Bytes(id.begin(), id.end()));
      if (it == psks->end()) return std::nullopt;
      return it->second;
    };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const Fixture f;
  auto message = decode<MlsMessage>(ByteView(data, size));
  if (!message || !std::holds_alternative<Welcome>(message->message)) return 0;
  const HeldKeyPackage *held[] = {&*f.held};
  auto signer = SigningKey::from_seed(std::span<const std::uint8_t, 32>(f.signature_seed.data(), 32));
  auto group = Group::join(f.config, std::get<Welcome>(message->message), held, std::move(signer));
  if (group && group->tree().root_hash() != group->context().tree_hash) std::abort();
  return 0;
}
