/*
 * Builds the acts that the collaboration tests feed to the checks, in layers: a payload such as a
 * statement or a lift becomes an Action through act_of, event adds id, actor and time, and
 * received wraps the result as a log entry. The account constants tie the layers together, because
 * a statement passes the shape check only when its signer equals the actor of the event.
 */
#pragma once
// Acts for the collaboration tests, made on the fixture book: accounts are UUID texts, every act is well
// formed unless a test spoils it.

#include <cstdint>
#include <string>
#include <vector>

#include "book_fixture.hpp"
#include "protocol/cahier_vt/acts.hpp"
#include "protocol/cahier_vt/collaboration.hpp"

namespace qv::protocol::cahier_vt::testing {

inline const std::string kManager = "11111111-1111-1111-1111-111111111111";
inline const std::string kAgent = "22222222-2222-2222-2222-222222222222";
inline const std::string kOther = "33333333-3333-3333-3333-333333333333";
inline const std::string kAt = "2024-03-05T10:00:00Z";

// The last two bytes hold n, high byte first, so act_id(300) ends in 1 and 44.
inline ActId act_id(unsigned n) {
  ActId id;
  id.bytes[14] = static_cast<std::uint8_t>(n >> 8);
  id.bytes[15] = static_cast<std::uint8_t>(n);
  return id;
}

inline ActId cahier_id() {
  ActId id;
  id.bytes[0] = 0xca;
  return id;
}

inline std::string name_of(const std::string& account) {
  return account == kManager ? "Marie GESTION" : account == kAgent ? "Paul DURAND" : "Luc AUTRE";
}

inline Event event(unsigned n, const std::string& actor, Action action) {
  Event e;
  e.id = act_id(n);
  e.cahier_id = cahier_id();
  e.actor = actor;
  e.actor_name = name_of(actor);
  e.at = kAt;
  e.action = std::move(action);
  return e;
}

inline Received received(Event e, bool late = false) {
  Received r;
  r.event = std::move(e);
  r.late = late;
  return r;
}

// The digest comes from the book passed in, so the statement counts as current until that point
// changes. A point the book lacks gets a filler of 64 characters, which keeps the length that the
// shape check wants.
inline Statement statement_on(const CahierVt& book, const Target& target, const std::string& actor,
                              std::string value = "C") {
  Statement s;
  s.target = target;
  s.definition = vt_definition_json(book, target).value_or(std::string(64, '0'));
  s.record.value = std::move(value);
  s.record.name = name_of(actor);
  s.record.date = "2024-03-05";
  s.record.visa = actor == kManager ? "MGE" : "PDU";
  s.record.signed_by = actor;
  s.record.signed_name = name_of(actor);
  s.record.signed_at = kAt;
  return s;
}

inline Action act_of(auto payload) {
  Action a;
  a.value = std::move(payload);
  return a;
}

inline Lift lift_by(const std::string& account) {
  Lift l;
  l.date = "2024-03-06";
  l.name = name_of(account);
  l.function = "Chef";
  l.visa = "MGE";
  l.signed_by = account;
  l.signed_name = name_of(account);
  l.signed_at = kAt;
  return l;
}

inline const Target kUnitU3{"f-unit", "", "u3"};
inline const Target kUnitU1{"f-unit", "", "u1"};
inline const Target kGroupRow1OpA{"f-group", "row-1", "op-a"};

}  // namespace qv::protocol::cahier_vt::testing
