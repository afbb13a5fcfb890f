#include "protocol/fiche_anomalie/fiche.hpp"

#include "domain/json/compile_apart.hpp"

#include <utility>

#define QV_FICHE_ANOMALIE_IO_DEFINE(name, Type)                                                     \
  ReadResult<Type> name##_from_json(std::string_view text) { return qv::json::from_json<Type>(text); } \
  ReadResult<Type> name##_from_value(nlohmann::json&& value) {                                      \
    return qv::json::from_value<Type>(std::move(value));                                            \
  }                                                                                                 \
  ReadResult<Type> name##_from_value_ref(const nlohmann::json& value) {                             \
    return qv::json::from_value_ref<Type>(value);                                                   \
  }                                                                                                 \
  ReadResult<Type> name##_from_content(qv::json::Content&& content) {                               \
    return qv::json::from_content<Type>(std::move(content));                                        \
  }                                                                                                 \
  std::string name##_to_json(const Type& v) { return qv::json::to_json(v); }                        \
  nlohmann::json name##_to_value(const Type& v) { return qv::json::to_value(v); }

namespace qv::protocol::fiche_anomalie {

QV_FICHE_ANOMALIE_IO_DEFINE(fiche_anomalie, FicheAnomalie)
QV_FICHE_ANOMALIE_IO_DEFINE(reserve_link, ReserveLink)
QV_FICHE_ANOMALIE_IO_DEFINE(decision, Decision)
QV_FICHE_ANOMALIE_IO_DEFINE(closure, Closure)
QV_FICHE_ANOMALIE_IO_DEFINE(signature, Signature)

}  // namespace qv::protocol::fiche_anomalie

QV_JSON_COMPILE_APART(qv::protocol::fiche_anomalie::FicheAnomalie)
