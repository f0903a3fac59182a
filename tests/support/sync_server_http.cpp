// start_sync_server for the main build: the vault model behind the protocol test server, reached
// over real HTTP.
#include "tests/support/sync_server.h"
#include "tests/support/test_http.h"
#include "tests/support/test_server.h"

namespace gornbrim::testing {
namespace {

class HttpSyncServer final : public SyncServer {
 public:
  std::string url() const override { return _server.url().toString().toStdString(); }
  std::optional<Answer> exchange(std::string_view method, std::string_view path, std::string_view query,
                                 std::string_view body, std::string_view token,
                                 std::chrono::milliseconds wait) override {
    return http_answer(_server.url(), method, path, query, body, token, wait);
  }
  int sends_on_drop() const override { return HttpTransport::sends_on_drop; }

 private:
  brimgorn::testing::TestServer _server{*this};
};

}  // namespace

std::unique_ptr<SyncServer> start_sync_server() { return std::make_unique<HttpSyncServer>(); }

}  // namespace gornbrim::testing
