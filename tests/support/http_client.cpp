/*
 * Sends one request over a new loopback connection and collects the answer as raw text.
 * http_request reads until the connection closes and then splits the text into status, headers and
 * body, while http_read_until returns the unparsed text as soon as it holds the wanted part.
 */
#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace vorlux::test {

HttpAnswer http_request(std::uint16_t port, const HttpRequest& request) {
  HttpAnswer answer;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return answer;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return answer;
  }
  std::string text = request.method + " " + request.target + " HTTP/1.1\r\nHost: " +
                     (request.host.empty() ? "127.0.0.1:" + std::to_string(port) : request.host) +
                     "\r\nConnection: close\r\n";
  for (const auto& h : request.extra_headers) text += h + "\r\n";
  if (!request.body.empty()) text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
  text += "\r\n" + request.body;
  // send may take only part of the text, so the loop goes on from what was sent. MSG_NOSIGNAL
  // makes a closed peer an error return instead of a SIGPIPE that would end the test program.
  for (std::size_t sent = 0; sent < text.size();) {
    const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char buf[65536];
  // Ends when the server closes the connection or on an error; there is no time limit, so the
  // server has to honour "Connection: close".
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<std::size_t>(n));
  ::close(fd);

  const auto head_end = raw.find("\r\n\r\n");
  // Without a complete head the status stays 0, as for a failed connection.
  if (head_end == std::string::npos || raw.size() < 12) return answer;
  // In "HTTP/1.1 200 OK" nine characters precede the status, so this takes "200".
  answer.status = std::stoi(raw.substr(9, 3));
  std::size_t at = raw.find("\r\n") + 2;
  while (at < head_end) {
    const auto eol = raw.find("\r\n", at);
    const std::string line = raw.substr(at, eol - at);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      // A repeated header keeps its last value.
      answer.headers[name] = value;
    }
    at = eol + 2;
  }
  answer.body = raw.substr(head_end + 4);
  return answer;
}

std::string http_read_until(std::uint16_t port, const HttpRequest& request, std::string_view needle,
                            std::chrono::milliseconds limit) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string raw;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // Only the method and the target are taken from the request here.
    const std::string text = request.method + " " + request.target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                             std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The whole text is searched after each read, so a needle split over two reads is still found.
    while (raw.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      raw.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  // The same text comes back on a match, a close or a timeout, so the caller must look for the
  // needle itself.
  return raw;
}

}  // namespace vorlux::test
