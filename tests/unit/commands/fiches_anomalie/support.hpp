/*
 * Derives the sheet tests' fixture from the signed-in store and adds two active projects before
 * each test. The helpers write rows with plain SQL on `db`, past the commands, so a test sets up
 * exactly the state it wants. Nothing is bound at first: a test calls `bind` to add the central
 * profile and a grant, and that grant covers `kProject` alone. `sheet` builds a value in memory
 * and stores nothing.
 */
#pragma once
// A signed-in profile database holding one active project, with helpers to bind the workstation, grant a
// role, store VT books and build sheets.

#include <gtest/gtest.h>

#include <string>

#include "commands/fiches_anomalie/fiches_anomalie.hpp"
#include "protocol/cahier_vt/cahier.hpp"
#include "protocol/fiche_anomalie/fiche.hpp"
#include "support/signed_in_store.hpp"

namespace qv::fiches_anomalie_test {

namespace fa = qv::commands::fiches_anomalie;
using qv::protocol::fiche_anomalie::FicheAnomalie;

inline constexpr const char* kProject = "11111111-1111-4111-8111-111111111111";
inline constexpr const char* kOtherProject = "22222222-2222-4222-8222-222222222222";
inline constexpr const char* kUser = "00000000-0000-4000-8000-0000000000a1";
inline constexpr const char* kAccount = "55555555-5555-4555-8555-555555555555";

// Folds a result into one string, so a single equality check covers both outcomes; a success reads
// "ok" whatever value it carries.
template <class T>
std::string message_of(const Result<T>& r) {
  return r ? std::string("ok") : r.error().message();
}

class FaStore : public qv::maps_test::SignedIn {
 protected:
  void SetUp() override {
    // The base goes first, since `add_project` needs the open `db`.
    SignedIn::SetUp();
    add_project(kProject, "active");
    add_project(kOtherProject, "active");
  }
  void add_project(const std::string& id, const std::string& status, const std::string& details = "{}") {
    auto r = db->execute("INSERT INTO projects VALUES(?1,'Poste 12','N-1',NULL,?2,?3,1,?4,'t','t')", id, status,
                         details, std::string(kUser));
    ASSERT_TRUE(r) << r.error().text();
  }
  // The workstation bound to a central profile, with the given role on the project.
  void bind(const std::string& role = "responsable") {
    ASSERT_TRUE(db->execute("INSERT INTO cloud_profile_binding VALUES(1,'prod','iss','sub',?1,"
                            "'66666666-6666-4666-8666-666666666666','dev')",
                            std::string(kAccount)));
    ASSERT_TRUE(db->execute("INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,"
                            "expires_at,role) VALUES(?1,1,1,0,4102444800,?2)",
                            std::string(kProject), role));
  }
  void add_book(const std::string& id, const qv::protocol::cahier_vt::CahierVt& book,
                const std::string& project = kProject) {
    auto r = db->execute("INSERT INTO cahiers_vt VALUES(?1,?2,1,?3,'t')", id, project,
                         qv::protocol::cahier_vt::cahier_vt_to_json(book));
    ASSERT_TRUE(r) << r.error().text();
  }
  // The query must succeed and give a text value, because the result is dereferenced directly.
  std::string text(const std::string& sql) { return *db->query_row<std::string>(sql); }
};

// The author and date are recognisable fillers, so a test can tell whether a command kept them or
// put its own.
inline FicheAnomalie sheet(const std::string& origin = "VT", std::uint32_t number = 0) {
  FicheAnomalie s;
  s.number = number;
  s.status = "a_envoyer";
  s.origin = origin;
  s.poste = "PRS 12";
  s.subject = "Relais défaillant";
  s.created_by = "quelqu’un d’autre";
  s.created_at = "hier";
  return s;
}

}  // namespace qv::fiches_anomalie_test
