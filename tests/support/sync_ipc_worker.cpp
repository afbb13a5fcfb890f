// `quentrovia-studio ipc --legacy-migration` with the account service's session stood in for: the platform
// address and the bearer token come from the command line. Used by the tests that kill a program while it
// synchronises; XDG_DATA_HOME and XDG_CACHE_HOME choose its folders as for the program.
//
//   qv_sync_ipc_worker <platform base> <token>   < requests   > replies

#include <iostream>

#include "app/app.hpp"
#include "database/sql/statement_owners.hpp"
#include "app/runtime.hpp"
#include "fronts/ipc_front.hpp"
#include "startup/setup.hpp"
#include "support/central_session_double.hpp"

int main(int argc, char** argv) {
#ifdef QV_SQL_OWNERS
  // Started by a test program, it records its statements for it, as the program does.
  qv::database::statement_owners::start_when_asked();
#endif
  if (argc != 3) {
    std::cerr << "usage: qv_sync_ipc_worker <platform base> <token>\n";
    return 2;
  }
  qv::Runtime runtime(2);
  qv::App app;
  app.runtime = &runtime;
  app.legacy_mode = true;
  qv::test::SessionDouble sessions(argv[1], argv[2]);
  app.central_sessions = &sessions;
  qv::startup::LocalServices services;
  if (auto ready = qv::startup::setup_local_services(app, services); !ready) {
    std::cerr << ready.error() << "\n";
    return 1;
  }
  std::cout << std::unitbuf;
  const int rc = qv::run_ipc(app, std::cin, std::cout);
  runtime.drain();
  return rc;
}
