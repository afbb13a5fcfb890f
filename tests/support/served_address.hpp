#pragma once
// The address line `serve` prints first ("http://127.0.0.1:<port>/?secret=<hex>"): its port and its secret.

#include <cstdlib>
#include <optional>
#include <string>

namespace qv::test {

struct ServedAddress {
  int port = 0;
  std::string secret;
};

// Nothing when the line is not an address line.
inline std::optional<ServedAddress> served_address(const std::string& line) {
  const auto colon = line.rfind(':'), slash = line.find('/', colon), secret = line.find("secret=");
  if (colon == std::string::npos || slash == std::string::npos || secret == std::string::npos) return std::nullopt;
  return ServedAddress{std::atoi(line.substr(colon + 1, slash - colon - 1).c_str()), line.substr(secret + 7)};
}

}  // namespace qv::test
