#pragma once
// What the lock of a session asks of the families that keep its work in memory: the documents' rendered
// pages. The documents' family, which builds on the accounts, hands its hook in at start
// (commands/all_services.cpp), so that the accounts include no family.

namespace qv::commands::local_users {

struct SessionServices {
  // Drops what was rendered for the session.
  void (*forget_rendered_work)() = nullptr;
};

bool install_session_services(const SessionServices& row);
const SessionServices& session_services();

}  // namespace qv::commands::local_users
