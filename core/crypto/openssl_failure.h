// Private to core/crypto: the OpenSSL calls the wrappers make with valid arguments fail only when
// OpenSSL cannot allocate, so such a failure is reported as an allocation failure.
#pragma once

#include <new>

namespace gornbrim::crypto::detail {

[[noreturn]] inline void openssl_failed() { throw std::bad_alloc(); }

}  // namespace gornbrim::crypto::detail
