#pragma once
// What the map proxy needs of the account service: the bearer access token and the device proof of the
// signed-in central account. The account service registers itself as App::central_sessions; until it
// does, the workstation has no central configuration and every request is refused with that error.

#include <string>
#include <string_view>

#include "domain/app_error.hpp"

namespace qv {
struct App;
}

namespace qv::cloud {

inline constexpr std::string_view kCentralConfigurationRequiredMessage = "Configuration centrale requise";
inline constexpr std::string_view kCentralSessionRequiredMessage = "Session centrale requise";

struct CentralCredentials {
  std::string access_token;
  std::string device_proof;
  // The central platform's address from the account settings (empty: none configured).
  std::string platform_base;
};

class CentralSessionSource {
 public:
  virtual ~CentralSessionSource() = default;
  // Refreshes the tokens and checks the session as needed; answers the credentials or the refusal.
  virtual Result<CentralCredentials> central_session(App& app) = 0;
};

// The credentials of the signed-in central account, or its refusal (passed on unchanged by callers).
Result<CentralCredentials> central_session(App& app);

}  // namespace qv::cloud
