/*
 * Decides whether replicated maintenance sheets and settings are acceptable, and derives the
 * reduced form of a deleted sheet and the identifier of a project's settings. Sheets stay free
 * JSON, so the checks look keys up by name and test the type before reading a value; keys without
 * a rule pass in a live sheet. Small predicates on bytes, characters and hash digits carry the
 * limits, and the sheet and settings validators share the hash and control-character ones. Nothing
 * is stored between calls.
 */
#include "protocol/maintenance.hpp"

#include "domain/json/compile_apart.hpp"

#include <algorithm>

#include "domain/json/member.hpp"
#include "domain/text.hpp"

namespace qv::protocol {
namespace {

constexpr std::size_t kMaxPosteIdBytes = 64;
constexpr std::size_t kMaxAuthorBytes = 100;
constexpr std::size_t kMaxTimeBytes = 64;
// Both the tombstone builder and the deleted branch of the validator use this list, so what one
// copies is what the other allows.
constexpr std::array<std::string_view, 4> kIdentityKeys = {"typeId", "posteId", "createdBy", "createdAt"};

using ::qv::json::member;

std::string text_of(const nlohmann::json& sheet, std::string_view key) {
  const nlohmann::json* v = member(sheet, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// A present text of 1 to `max` bytes.
bool bounded_text(const nlohmann::json* v, std::size_t max) {
  // The type test must come first: get_ref throws when the value is not a string.
  if (!v || !v->is_string()) return false;
  const auto& s = v->get_ref<const std::string&>();
  return !s.empty() && s.size() <= max;
}

// Absent, null, or a text of at most `max` bytes.
bool optional_text(const nlohmann::json* v, std::size_t max) {
  if (!v || v->is_null()) return true;
  return v->is_string() && v->get_ref<const std::string&>().size() <= max;
}

// Takes decoded code points, not bytes: "É" is C3 89 in UTF-8, and its second byte would wrongly
// fall in the 7F to 9F range.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Number of characters when no control character is held; nullopt otherwise (or on invalid UTF-8).
std::optional<std::size_t> chars_without_controls(std::string_view s) {
  // Counts code points, so "é" is one although it takes two bytes. Empty text gives 0, which
  // differs from nullopt.
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    auto d = text::decode_utf8_at(s, pos);
    if (!d || is_control(d->code)) return std::nullopt;
    pos += d->length;
    ++count;
  }
  return count;
}

bool is_footer_key(std::string_view key) {
  if (key.empty() || key.size() > kMaxFooterKeyBytes) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
  });
}

}  // namespace

bool is_maintenance_sheet_type(std::string_view type_id) {
  return std::find(kMaintenanceSheetTypes.begin(), kMaintenanceSheetTypes.end(), type_id) !=
         kMaintenanceSheetTypes.end();
}

bool is_logo_hash(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

bool is_valid_repere(std::string_view text) {
  // Any length lost by trimming means white space at an end. Empty text passes this test and the
  // next, so a repere may be empty.
  if (text::trim_white_space(text).size() != text.size()) return false;
  auto chars = chars_without_controls(text);
  return chars && *chars <= kMaxRepereChars;
}

std::optional<std::string_view> validate_fiche_maintenance(const FicheMaintenance& fiche) {
  const nlohmann::json& sheet = fiche.sheet;
  if (!sheet.is_object()) return "fiche de maintenance invalide";
  // Size is measured on the re-serialised text, so the spacing of the received JSON does not
  // count. A length equal to the limit passes.
  const std::string compact = qv::json::to_text(sheet);
  if (compact.size() > kMaxFicheCompactBytes) return "fiche de maintenance trop volumineuse";
  // JSON can write a NUL character only in this escaped form, so one search covers keys and values
  // at any depth.
  if (compact.find("\\u0000") != std::string::npos) return "caractère interdit dans la fiche";
  const nlohmann::json* type = member(sheet, "typeId");
  if (!type || !type->is_string() || !is_maintenance_sheet_type(type->get_ref<const std::string&>())) {
    return "type de fiche de maintenance inconnu";
  }
  if (!bounded_text(member(sheet, "posteId"), kMaxPosteIdBytes)) return "poste de la fiche manquant";
  if (!bounded_text(member(sheet, "createdBy"), kMaxAuthorBytes) ||
      !bounded_text(member(sheet, "createdAt"), kMaxTimeBytes)) {
    return "création de la fiche incomplète";
  }
  // The identity checks above also apply to deleted sheets. As those four keys are then known to
  // be present, an accepted tombstone holds exactly them; even an extra key set to null is
  // refused.
  if (fiche.deleted) {
    for (const auto& [key, value] : sheet.items()) {
      if (std::find(kIdentityKeys.begin(), kIdentityKeys.end(), key) == kIdentityKeys.end()) {
        return "une fiche supprimée ne garde que son identité";
      }
    }
    return std::nullopt;
  }
  const nlohmann::json* repere = member(sheet, "repere");
  if (!repere || !repere->is_string() || !is_valid_repere(repere->get_ref<const std::string&>())) {
    return "repère de l'équipement invalide (80 caractères au plus)";
  }
  const nlohmann::json* logo = member(sheet, "logoHash");
  // Absent or null means no logo, but an empty string fails because a hash needs 64 digits.
  if (logo && !logo->is_null() && (!logo->is_string() || !is_logo_hash(logo->get_ref<const std::string&>()))) {
    return "logo de fiche invalide";
  }
  const nlohmann::json* items = member(sheet, "items");
  const nlohmann::json* releves = member(sheet, "releves");
  const nlohmann::json* identification = member(sheet, "identification");
  // These keys may be absent, but null gets no allowance here, unlike logoHash. Only the container
  // type is checked, not the contents.
  if ((items && !items->is_array()) || (releves && !releves->is_array()) ||
      (identification && !identification->is_object())) {
    return "relevés de la fiche invalides";
  }
  if (!optional_text(member(sheet, "updatedBy"), kMaxAuthorBytes) ||
      !optional_text(member(sheet, "updatedAt"), kMaxTimeBytes)) {
    return "auteur de la modification invalide";
  }
  return std::nullopt;
}

FicheMaintenance maintenance_sheet_tombstone(const nlohmann::json& sheet) {
  FicheMaintenance out{nlohmann::json::object(), true};
  for (std::string_view key : kIdentityKeys) {
    // Absent keys are skipped rather than filled in, so the tombstone of a sheet without createdBy
    // fails validation.
    if (const nlohmann::json* v = member(sheet, key)) out.sheet[std::string(key)] = *v;
  }
  return out;
}

std::string sheet_type_id(const nlohmann::json& sheet) { return text_of(sheet, "typeId"); }
std::string sheet_poste_id(const nlohmann::json& sheet) { return text_of(sheet, "posteId"); }
std::string sheet_repere(const nlohmann::json& sheet) { return text_of(sheet, "repere"); }
std::string sheet_created_by(const nlohmann::json& sheet) { return text_of(sheet, "createdBy"); }
std::string sheet_created_at(const nlohmann::json& sheet) { return text_of(sheet, "createdAt"); }

bool validate_maintenance_settings(const MaintenanceSettings& settings) {
  if (settings.logo_hash && !is_logo_hash(*settings.logo_hash)) return false;
  if (settings.footers.size() > kMaxFooters) return false;
  for (const auto& [key, text] : settings.footers) {
    // Only the form of the key is checked, not membership of the sheet types: "cdv-um71" passes,
    // "CDV" does not.
    if (!is_footer_key(key)) return false;
    auto chars = chars_without_controls(text);
    if (!chars || *chars > kMaxFooterChars) return false;
  }
  return true;
}

qv::json::Uuid maintenance_settings_entity_id(const qv::json::Uuid& project_id) {
  // The mask has 16 characters, one for each identifier byte; a shorter one would be read past its
  // end. Changing it would change the settings identifier of every project.
  constexpr std::string_view kMask = "maintenance-sett";
  qv::json::Uuid out = project_id;
  // A first byte of 00 becomes 6D ("m") and FF becomes 92. Distinct projects always get distinct
  // results.
  for (std::size_t i = 0; i < out.bytes.size(); ++i) out.bytes[i] ^= static_cast<std::uint8_t>(kMask[i]);
  return out;
}

}  // namespace qv::protocol

QV_JSON_COMPILE_APART(qv::protocol::FicheMaintenance)
QV_JSON_COMPILE_APART(qv::protocol::MaintenanceSettings)
