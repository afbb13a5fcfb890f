/*
 * Defines in one place the reading and writing of the VT act records that acts.hpp declares.
 */
#include "protocol/cahier_vt/acts.hpp"

#include "domain/json/compile_apart.hpp"

namespace qv::protocol::cahier_vt {

// Name and type on each line must match the declaring line in the header, or the two do not meet
// at link time.
QV_CAHIER_VT_RECORD_IO_DEFINE(vt_target, Target)
QV_CAHIER_VT_RECORD_IO_DEFINE(statement, Statement)
QV_CAHIER_VT_RECORD_IO_DEFINE(lot, Lot)
QV_CAHIER_VT_RECORD_IO_DEFINE(vt_action, Action)
QV_CAHIER_VT_RECORD_IO_DEFINE(vt_event, Event)
QV_CAHIER_VT_RECORD_IO_DEFINE(received_act, Received)
QV_CAHIER_VT_LIST_IO_DEFINE(received_act, Received)

}  // namespace qv::protocol::cahier_vt

// The act index grows by moves, not copies.
static_assert(std::is_nothrow_move_constructible_v<qv::protocol::cahier_vt::Received>);

QV_JSON_COMPILE_APART(qv::protocol::cahier_vt::Action)
QV_JSON_COMPILE_APART(qv::protocol::cahier_vt::Received)
