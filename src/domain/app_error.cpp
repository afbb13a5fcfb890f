#include "domain/app_error.hpp"

#include <array>

#include <nlohmann/json.hpp>


namespace qv {

std::string_view kind_name(ErrorKind kind) {
  static constexpr std::array<std::string_view, 6> names = {
      "Authentication", "Session", "Forbidden", "Validation", "UpdatePaused", "Storage"};
  return names[static_cast<std::size_t>(kind)];
}

std::string_view AppError::code() const { return kind_name(kind_); }

std::string_view AppError::generic_text() const {
  switch (kind_) {
    case ErrorKind::Authentication: return "Identifiant ou mot de passe incorrect.";
    case ErrorKind::Session: return "Veuillez vous connecter à nouveau.";
    case ErrorKind::Forbidden: return "Accès non autorisé.";
    case ErrorKind::Validation: return "Saisie invalide.";
    case ErrorKind::UpdatePaused: return "Installation en cours.";
    case ErrorKind::Storage: return "Le service local est momentanément indisponible.";
  }
  return "";
}

std::string AppError::diagnostic() const {
  return std::string(code()) + "(" + nlohmann::json(message_).dump() + ")";
}

std::string AppError::to_json_text() const {
  std::string out = R"({"code":")";
  out += code();
  out += R"(","message":)";
  out += nlohmann::json(message_).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out += '}';
  return out;
}

}  // namespace qv
