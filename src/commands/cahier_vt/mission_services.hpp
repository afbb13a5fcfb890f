#pragma once
// What the VT books need of the families that build on them. From field missions: the check that keeps
// entrusted sheets and books with open missions from being changed, the items agents signed in their
// mission entries, and whether an agent's entry holds a reserve; from the anomaly sheets, those raised from a
// book. Each family owns its tables and hands its own readers in as one row, installed at start
// (commands/all_services.cpp).

#include <string>
#include <string_view>
#include <vector>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "protocol/cahier_vt/cahier.hpp"
#include "protocol/cahier_vt/change.hpp"
#include "protocol/cahier_vt/signatures.hpp"

namespace qv::commands::cahier_vt {

struct MissionServices {
  // The missions' check of a change of the book, over the project's open missions read here once: it passes, or
  // gives the missions' own sentence (answered Forbidden) for a change of a sheet entrusted by an open mission
  // of the project, or the closing or trashing of a book that has one.
  Result<protocol::cahier_vt::ChangeGuard> (*change_guard)(database::Connection& conn, std::string_view project_id,
                                                           std::string_view cahier_id) = nullptr;
  // The items agents signed in their entries on this book.
  Result<protocol::cahier_vt::MissionSignedItems> (*signed_items)(database::Connection& conn,
                                                                  std::string_view cahier_id) = nullptr;
  // Whether an entry of the book by this author holds the reserve.
  Result<bool> (*entry_holds_reserve)(database::Connection& conn, std::string_view cahier_id,
                                      std::string_view author, std::string_view reserve_id) = nullptr;
};

// Installs the row once (start-up); a later call is ignored. False when a hook is missing.
bool install_mission_services(const MissionServices& row);
// The installed row; a hook not installed is a fault of the start, not a case to answer.
const MissionServices& mission_services();

// What a VT book's purge needs from the anomaly sheets, whose family builds on VT books: the sheets raised
// from the book's reserves, which go with it.
struct SheetServices {
  Result<std::vector<std::string>> (*sheets_of_book)(database::Connection& conn, std::string_view cahier_id) =
      nullptr;
};
bool install_sheet_services(const SheetServices& row);
const SheetServices& sheet_services();

}  // namespace qv::commands::cahier_vt
