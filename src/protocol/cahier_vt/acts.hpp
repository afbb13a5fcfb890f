#pragma once
// The acts of a shared VT book's log: `Received` (an act as stored and replicated) holds an `Event` (who
// did what on which book, and when), whose `Action` is one of eight kinds of act. `Statement`, `Target`
// and `Lot` are the records that the actions carry. Reading checks keys, shapes and JSON kinds only; the
// act rules (collaboration.hpp) judge the values.
//
// Forms fixed by stored rows, replication payloads and SQL that reads "$.event.action.type":
// - an `Action` is {"type":…,"data":…}, keys in either order (the data kept until the tag is known), or
//   the array [tag, data]; any third key is refused;
// - the data of every action but "statement" is an object only (no array form), and its errors name the
//   variant ("struct variant Action::Withdraw");
// - the data of "statement" is a `Statement`, object or array.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "domain/json/json.hpp"
#include "protocol/cahier_vt/cahier.hpp"
#include "protocol/cahier_vt/io.hpp"
#include "protocol/cahier_vt/reserve.hpp"
#include "protocol/cahier_vt/sheet.hpp"

namespace qv::protocol::cahier_vt {

using ActId = qv::json::Uuid;

// One point of a fiche: the installation is empty for a point of a unit fiche. Ordered by fiche, then
// installation, then operation, bytewise: the order in which points are grouped.
struct Target {
  std::string fiche;
  std::string installation;
  std::string operation;
  bool operator==(const Target&) const = default;
  auto operator<=>(const Target&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Target", field("fiche", &Target::fiche), field("installation", &Target::installation),
                  field("operation", &Target::operation));
  }
};

// A signed pointage stated for one point. `signature` has a default so that a short array reports the
// first element that truly lacks one (`reserveId`, position 4).
struct Statement {
  Target target;
  std::string definition;
  Record record;
  std::optional<std::string> signature;
  std::optional<std::string> reserve_id;
  std::vector<ActId> supersedes;
  bool inherited_column_signature = false;
  bool operator==(const Statement&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return qv::json::record("Statement", field("target", &Statement::target), field("definition", &Statement::definition),
                  field("record", &Statement::record), field("signature", &Statement::signature, kDefault),
                  field("reserveId", &Statement::reserve_id), field("supersedes", &Statement::supersedes),
                  field("inheritedColumnSignature", &Statement::inherited_column_signature, kDefault));
  }
};

// A work share: a fiche, or one installation of it, entrusted to one account.
struct Lot {
  std::string fiche;
  std::optional<std::string> installation;
  std::string assignee;
  std::string assignee_name;
  bool operator==(const Lot&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Lot", field("fiche", &Lot::fiche), field("installation", &Lot::installation),
                  field("assignee", &Lot::assignee), field("assigneeName", &Lot::assignee_name));
  }
};

// A value held through its own allocation (a start act's whole book), compared by value. Copies share
// the allocation until one of them is changed (copy on write): the act index copies every act of the log.
template <class T>
class Boxed {
 public:
  Boxed() : p_(std::make_shared<T>()) {}
  Boxed(T v) : p_(std::make_shared<T>(std::move(v))) {}
  T& operator*() {
    detach();
    return *p_;
  }
  const T& operator*() const { return *p_; }
  T* operator->() {
    detach();
    return p_.get();
  }
  const T* operator->() const { return p_.get(); }
  bool operator==(const Boxed& o) const { return p_ == o.p_ || *p_ == *o.p_; }

 private:
  void detach() {
    if (p_.use_count() > 1) p_ = std::make_shared<T>(std::as_const(*p_));
  }
  std::shared_ptr<T> p_;  // never null but in a moved-from box, which is only assigned to or destroyed
};

// The data of the seven struct variants. kVariant names the variant in type errors.
struct ReserveChange {
  static constexpr std::string_view kVariant = "struct variant Action::ReserveChange";
  Reserve reserve;
  std::vector<ActId> parents;
  bool deleted = false;
  std::string reason;
  bool operator==(const ReserveChange&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("ReserveChange", field("reserve", &ReserveChange::reserve),
                  field("parents", &ReserveChange::parents), field("deleted", &ReserveChange::deleted),
                  field("reason", &ReserveChange::reason, kDefault));
  }
};

struct Start {
  static constexpr std::string_view kVariant = "struct variant Action::Start";
  Boxed<CahierVt> snapshot;
  bool operator==(const Start&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Start", field("snapshot", &Start::snapshot));
  }
};

struct Withdraw {
  static constexpr std::string_view kVariant = "struct variant Action::Withdraw";
  ActId statement;
  std::string reason;
  bool operator==(const Withdraw&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Withdraw", field("statement", &Withdraw::statement), field("reason", &Withdraw::reason));
  }
};

struct Decide {
  static constexpr std::string_view kVariant = "struct variant Action::Decide";
  Target target;
  std::vector<ActId> candidates;
  std::optional<ActId> retained;
  std::optional<std::string> definition;
  std::vector<ActId> replaces;
  std::string reason;
  bool operator==(const Decide&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Decide", field("target", &Decide::target), field("candidates", &Decide::candidates),
                  field("retained", &Decide::retained), field("definition", &Decide::definition),
                  field("replaces", &Decide::replaces), field("reason", &Decide::reason));
  }
};

struct Assign {
  static constexpr std::string_view kVariant = "struct variant Action::Assign";
  Lot lot;
  std::vector<ActId> replaces;
  bool operator==(const Assign&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Assign", field("lot", &Assign::lot), field("replaces", &Assign::replaces));
  }
};

struct Transmit {
  static constexpr std::string_view kVariant = "struct variant Action::Transmit";
  ActId assignment;
  std::vector<ActId> statements;
  bool operator==(const Transmit&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Transmit", field("assignment", &Transmit::assignment),
                  field("statements", &Transmit::statements));
  }
};

struct TakeOver {
  static constexpr std::string_view kVariant = "struct variant Action::TakeOver";
  ActId assignment;
  std::vector<ActId> statements;
  std::string reason;
  bool operator==(const TakeOver&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("TakeOver", field("assignment", &TakeOver::assignment),
                  field("statements", &TakeOver::statements), field("reason", &TakeOver::reason));
  }
};

inline constexpr std::array<std::string_view, 8> kActionTags = {
    "reserve_change", "start", "statement", "withdraw", "decide", "assign", "transmit", "take_over"};

// What an act does. The alternative index is the tag's index in kActionTags.
struct Action {
  std::variant<ReserveChange, Start, Statement, Withdraw, Decide, Assign, Transmit, TakeOver> value;
  bool operator==(const Action&) const = default;
  std::string_view tag() const { return kActionTags[value.index()]; }
  static constexpr auto json_tagged() {
    return qv::json::tagged("Action", "type", "data", &Action::value, kActionTags, qv::json::UnknownKeys::kRefuse);
  }
};

struct Event {
  ActId id;
  ActId cahier_id;
  std::string actor;
  std::string actor_name;
  std::string at;
  Action action;
  bool operator==(const Event&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Event", field("id", &Event::id), field("cahierId", &Event::cahier_id),
                  field("actor", &Event::actor), field("actorName", &Event::actor_name), field("at", &Event::at),
                  field("action", &Event::action));
  }
};

// An act as stored and replicated. `reserveNumber` is left out when none.
struct Received {
  Event event;
  std::string received_at;
  bool late = false;
  std::optional<std::uint32_t> reserve_number;
  bool operator==(const Received&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("Received", field("event", &Received::event), field("receivedAt", &Received::received_at),
                  field("late", &Received::late),
                  field("reserveNumber", &Received::reserve_number, kDefault | kOmitDefault));
  }
};

QV_CAHIER_VT_RECORD_IO(vt_target, Target);
QV_CAHIER_VT_RECORD_IO(statement, Statement);
QV_CAHIER_VT_RECORD_IO(lot, Lot);
QV_CAHIER_VT_RECORD_IO(vt_action, Action);
QV_CAHIER_VT_RECORD_IO(vt_event, Event);
QV_CAHIER_VT_RECORD_IO(received_act, Received);
QV_CAHIER_VT_LIST_IO(received_act, Received);

// The typed views of an act's action; null when the act is of another kind.
template <class A>
const A* action_as(const Received& r) {
  return std::get_if<A>(&r.event.action.value);
}

}  // namespace qv::protocol::cahier_vt

// Compiled once, in acts.cpp.
QV_JSON_COMPILED_APART(qv::protocol::cahier_vt::Action)
QV_JSON_COMPILED_APART(qv::protocol::cahier_vt::Received)

namespace qv::json {

// The struct variants of an action are read from an object only.
template <class T>
struct StructVariantCodec : RecordCodec<T> {
  template <class S>
  static bool read(S& s, T& v) {
    if (s.peek() != Kind::kObject) return s.fail_type(T::kVariant);
    return RecordCodec<T>::read(s, v);
  }
};

template <>
struct Codec<protocol::cahier_vt::ReserveChange> : StructVariantCodec<protocol::cahier_vt::ReserveChange> {};
template <>
struct Codec<protocol::cahier_vt::Start> : StructVariantCodec<protocol::cahier_vt::Start> {};
template <>
struct Codec<protocol::cahier_vt::Withdraw> : StructVariantCodec<protocol::cahier_vt::Withdraw> {};
template <>
struct Codec<protocol::cahier_vt::Decide> : StructVariantCodec<protocol::cahier_vt::Decide> {};
template <>
struct Codec<protocol::cahier_vt::Assign> : StructVariantCodec<protocol::cahier_vt::Assign> {};
template <>
struct Codec<protocol::cahier_vt::Transmit> : StructVariantCodec<protocol::cahier_vt::Transmit> {};
template <>
struct Codec<protocol::cahier_vt::TakeOver> : StructVariantCodec<protocol::cahier_vt::TakeOver> {};

template <class T>
struct Codec<protocol::cahier_vt::Boxed<T>> {
  template <class S>
  static bool read(S& s, protocol::cahier_vt::Boxed<T>& v) {
    return Codec<T>::read(s, *v);
  }
  static void write(Out& o, const protocol::cahier_vt::Boxed<T>& v) { Codec<T>::write(o, *v); }
  static nlohmann::json to_value(const protocol::cahier_vt::Boxed<T>& v) { return Codec<T>::to_value(*v); }
};

}  // namespace qv::json
