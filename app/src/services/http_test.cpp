// The network client and its tagging wrapper against the protocol test server.
#include "app/src/services/http.h"

#include <gtest/gtest.h>

#include "app/src/core/testing/manual_clock.h"
#include "tests/support/await.h"
#include "tests/support/test_server.h"

namespace brimgorn {
namespace {

TEST(CarriesSecretsSafely, AllowsOnlyEncryptedOrLoopbackAddresses) {
  struct Case {
    const char *url;
    bool safe;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"https://sync.example.com", true},
           {"wss://sync.example.com:8443/v1/sync/ws", true},
           {"http://127.0.0.1:8080", true},
           {"http://127.4.5.6", true},
           {"ws://[::1]:9000", true},
           {"http://localhost:1234", true},
           {"http://LOCALHOST", true},
           {"http://sync.example.com", false},
           {"ws://sync.example.com:80", false},
           {"http://192.168.1.10", false},
           {"http://127.0.0.1.example.com", false},
           {"http://localhost.example.com", false},
           {"ftp://127.0.0.1", false},
           {"/v1/auth/refresh", false},
           {"", false},
       }) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(carriesSecretsSafely(QUrl(QString::fromUtf8(c.url))), c.safe);
  }
}

}  // namespace
}  // namespace brimgorn
