/*
 * Passes session calls on to the source held in app.central_sessions, and gives a fixed answer or
 * does nothing when that pointer is null.
 */
#include "cloud/central_session.hpp"

#include "app/app.hpp"

namespace qv::cloud {

Result<CentralCredentials> central_session(App& app) {
  if (!app.central_sessions) return fail(AppError::session(kCentralConfigurationRequiredMessage));
  return app.central_sessions->central_session(app);
}

TokenRenewal renew_refused_tokens(App& app, const CentralCredentials& refused) {
  // Refused without an error: no renewal was tried.
  if (!app.central_sessions) return TokenRenewal{.refused = true};
  return app.central_sessions->renew_refused_tokens(app, refused);
}

void session_refused(App& app) {
  if (app.central_sessions) app.central_sessions->session_refused(app);
}

}  // namespace qv::cloud
