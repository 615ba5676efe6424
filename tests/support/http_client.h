// A minimal HTTP/1.1 client for tests of our own listeners on 127.0.0.1:
// one request per connection ("Connection: close"), the whole answer read.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vorlux::test {

struct HttpAnswer {
  int status = 0;  // 0: no answer (connection failed)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpRequest {
  std::string method = "GET";
  std::string target = "/";     // sent as is, no encoding
  std::string host;             // empty: "127.0.0.1:<port>"
  std::vector<std::string> extra_headers;  // "Range: bytes=0-1"
  std::string body;
};

HttpAnswer http_request(std::uint16_t port, const HttpRequest& request);

// For an answer that does not end (a stream of events): the raw text read
// until `needle` appears, the connection closes or the limit passes.
std::string http_read_until(std::uint16_t port, const HttpRequest& request, std::string_view needle,
                            std::chrono::milliseconds limit);

}  // namespace vorlux::test
