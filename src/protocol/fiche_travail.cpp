/*
 * Checks work-sheet payloads and reads the few doc members that other code needs.
 * `validate_work_sheet` settles deletions first, then checks the doc's size, type, authorship
 * texts and logo, and hands the scan to `validate_scan_ref`. The readers at the end test the JSON
 * kind themselves and return an empty result instead of failing, so they do not depend on earlier
 * validation.
 */
#include "protocol/fiche_travail.hpp"

#include "domain/json/member.hpp"
#include "domain/json/uuid.hpp"
#include "domain/time.hpp"

namespace qv::protocol {
namespace {

using nlohmann::json;

using ::qv::json::member;

// Requires a present, non-empty string of at most 500 bytes; the kind is tested first because
// `get_ref` throws on a mismatch.
bool short_text(const json* v) {
  return v && v->is_string() && !v->get_ref<const std::string&>().empty() &&
         v->get_ref<const std::string&>().size() <= 500;
}

bool hex_digits(std::string_view s, bool upper_allowed) {
  if (s.size() != 64) return false;
  for (char c : s) {
    const bool digit = c >= '0' && c <= '9';
    const bool lower = c >= 'a' && c <= 'f';
    const bool upper = c >= 'A' && c <= 'F';
    if (!digit && !lower && !(upper_allowed && upper)) return false;
  }
  return true;
}

}  // namespace

bool is_valid_scan_name(const json& scan) {
  const json* name = member(scan, "name");
  if (!name || !name->is_string()) return false;
  const std::string& n = name->get_ref<const std::string&>();
  if (n.empty() || n.size() > 255) return false;
  // The explicit length 3 keeps the NUL in the searched set; built from the bare literal, the view
  // would stop before it.
  return n.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

bool validate_scan_ref(const json* scan) {
  if (!scan || scan->is_null()) return true;
  if (!scan->is_object()) return false;
  const json* source = member(*scan, "sourceId");
  if (!source || !source->is_string() || !qv::json::Uuid::parse(source->get_ref<const std::string&>())) return false;
  const json* hash = member(*scan, "hash");
  if (!hash || !hash->is_string() || !hex_digits(hash->get_ref<const std::string&>(), false)) return false;
  if (!is_valid_scan_name(*scan)) return false;
  const json* mime = member(*scan, "mime");
  if (!mime || !mime->is_string()) return false;
  const std::string& m = mime->get_ref<const std::string&>();
  if (m != "application/pdf" && m != "image/png" && m != "image/jpeg") return false;
  const json* size = member(*scan, "size");
  // Accepts integers only, so 12.0 is refused even though its value is whole.
  if (!size || !size->is_number_integer()) return false;
  // nlohmann keeps unsigned and signed integers apart. Reading each in its own type stops -1 from
  // wrapping to a huge unsigned number; it reaches the signed branch and fails `n >= 1`.
  if (size->is_number_unsigned()) {
    const auto n = size->get<std::uint64_t>();
    return n >= 1 && n <= kMaxScanBytes;
  }
  const auto n = size->get<std::int64_t>();
  return n >= 1 && n <= static_cast<std::int64_t>(kMaxScanBytes);
}

bool validate_work_sheet(const FicheTravail& sheet) {
  // A deletion carries no content: any doc other than null is refused, and none of the checks
  // below apply.
  if (sheet.deleted) return sheet.doc.is_null();
  const json& doc = sheet.doc;
  if (!doc.is_object()) return false;
  // Measures the serialized text in bytes, so escapes and multi-byte letters count at their
  // written length.
  if (qv::json::to_text(doc).size() > kMaxWorkSheetDocBytes) return false;
  const auto type = work_sheet_doc_type_of(work_sheet_doc_type(doc));
  if (!type) return false;
  switch (*type) {
    case WorkSheetDocType::kFiche: {
      const json* date = member(doc, "date");
      if (!date || !date->is_string() || !time::is_calendar_date(date->get_ref<const std::string&>())) return false;
      break;
    }
    case WorkSheetDocType::kConsignes:
      break;  // its date is optional and not checked
  }
  for (std::string_view key : {"createdBy", "createdAt", "updatedBy", "updatedAt"})
    if (!short_text(member(doc, key))) return false;
  // Absent and null both mean no logo. Unlike the scan's hash, this digest may use upper-case
  // letters.
  if (const json* logo = member(doc, "logoHash"); logo && !logo->is_null()) {
    if (!logo->is_string() || !hex_digits(logo->get_ref<const std::string&>(), true)) return false;
  }
  return validate_scan_ref(member(doc, "scan"));
}

std::string work_sheet_doc_type(const json& doc) {
  const json* type = member(doc, "docType");
  return type && type->is_string() ? type->get<std::string>() : std::string();
}

std::optional<std::string> work_sheet_scan_source_id(const json& doc) {
  const json* scan = member(doc, "scan");
  if (!scan || !scan->is_object()) return std::nullopt;
  const json* source = member(*scan, "sourceId");
  if (!source || !source->is_string()) return std::nullopt;
  auto id = qv::json::Uuid::parse(source->get_ref<const std::string&>());
  if (!id) return std::nullopt;
  // Writing the parsed UUID back gives one spelling for ids that differ only in letter case.
  return id->to_string();
}

}  // namespace qv::protocol
