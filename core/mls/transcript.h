// The transcript hashes and the confirmation tag (RFC 9420 section 8.2): each Commit extends the
// confirmed transcript hash by its wire format, content and signature, and the interim hash by
// its confirmation tag. Pure functions.
#pragma once

#include <expected>

#include "core/mls/error.h"
#include "core/mls/messages.h"
#include "core/mls/suite.h"

namespace gornbrim::mls {

struct TranscriptHashes {
  Bytes confirmed;
  Bytes interim;
};

// Hash(interim_before || ConfirmedTranscriptHashInput); content other than a Commit is refused.
std::expected<Bytes, MlsError> confirmed_transcript_hash(const CipherSuite &suite, ByteView interim_before,
                                                         const AuthenticatedContent &commit);
// Hash(confirmed || InterimTranscriptHashInput).
Bytes interim_transcript_hash(const CipherSuite &suite, ByteView confirmed, ByteView confirmation_tag);
// Both, the interim one from the commit's own confirmation tag.
std::expected<TranscriptHashes, MlsError> next_transcript_hashes(const CipherSuite &suite, ByteView interim_before,
                                                                 const AuthenticatedContent &commit);

// MAC(confirmation_key, confirmed_transcript_hash), and its check in constant time.
Bytes confirmation_tag(const CipherSuite &suite, ByteView confirmation_key, ByteView confirmed_transcript_hash);
bool verify_confirmation_tag(const CipherSuite &suite, ByteView confirmation_key, ByteView confirmed_transcript_hash,
                             ByteView tag);

}  // namespace gornbrim::mls
