// For tests and the vectors tool only: HPKE setup with a given ephemeral key, its intermediate
// values, and a context's sequence number set by hand. Production code never includes this.
#pragma once

#include "core/mls/hpke.h"

namespace gornbrim::mls::hpke::testing {

struct SetupValues {
  Bytes shared_secret;
  Bytes key_schedule_context;
  Bytes secret;
};

// setup_sender with the ephemeral key pair DeriveKeyPair(ikm_e) instead of a fresh one.
std::expected<Sender, MlsError> setup_sender_with_ephemeral(Mode mode, ByteView recipient_public, ByteView info,
                                                            ByteView ikm_e, Psk psk = {},
                                                            const crypto::KeyBox<Nsk> *sender_private = nullptr,
                                                            SetupValues *values = nullptr);
std::expected<Context, MlsError> setup_recipient_traced(Mode mode, ByteView enc, PrivateKeyView recipient_private,
                                                        ByteView info, Psk psk, ByteView sender_public,
                                                        SetupValues *values);

void set_sequence(Context &context, std::uint32_t high, std::uint64_t low);

}  // namespace gornbrim::mls::hpke::testing
