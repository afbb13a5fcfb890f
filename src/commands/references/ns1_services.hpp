#pragma once
// What the library's catalogue needs from the NS1 nomenclature, whose family builds on the library: the
// official NS1 versions a catalogue installs, the local publications it carries, the version in force and the
// links that keep an edition. The NS1 family owns the tables and hands its functions in at start
// (commands/all_services.cpp); each runs inside the caller's transaction.

#include <optional>
#include <string>
#include <string_view>

#include "database/sql/connection.hpp"
#include "domain/app_error.hpp"
#include "reference_protocol/catalog.hpp"

namespace qv::commands::references {

struct Ns1Services {
  // The official NS1 versions, published once their rows are in, and the catalogue's version in force. A
  // locally published NS1 catalogue in force is never replaced here.
  Status (*install_versions)(database::Connection& conn, const reference_protocol::Catalog& catalog) = nullptr;
  // Merges the locally published NS1 versions into the catalogue's NS1 library (in place).
  Status (*collect_publications)(database::Connection& conn, reference_protocol::Catalog& catalog) = nullptr;
  // The NS1 version in force, none before the first.
  Result<std::optional<std::string>> (*active_version)(database::Connection& conn) = nullptr;
  // Whether an NS1 source link names the edition.
  Result<bool> (*edition_linked)(database::Connection& conn, std::string_view edition_id) = nullptr;
};

bool install_ns1_services(const Ns1Services& row);
const Ns1Services& ns1_services();

}  // namespace qv::commands::references
