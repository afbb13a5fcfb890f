/*
 * Emits the out-of-line JSON definitions of the sheet and its four member records, matching the
 * declarations and the compiled-apart codec in the header.
 */
#include "protocol/fiche_anomalie/fiche.hpp"

#include "domain/json/compile_apart.hpp"

#include <utility>

namespace qv::protocol::fiche_anomalie {

QV_RECORD_IO_DEFINE(fiche_anomalie, FicheAnomalie)
QV_RECORD_IO_DEFINE(reserve_link, ReserveLink)
QV_RECORD_IO_DEFINE(decision, Decision)
QV_RECORD_IO_DEFINE(closure, Closure)
QV_RECORD_IO_DEFINE(signature, Signature)

}  // namespace qv::protocol::fiche_anomalie

QV_JSON_COMPILE_APART(qv::protocol::fiche_anomalie::FicheAnomalie)
