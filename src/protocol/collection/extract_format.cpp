/*
 * Measures the compact JSON text of an extract and, while it exceeds a byte limit, trims its cover
 * sheets through four successive stages. The loop measures before each stage, so an extract that
 * already fits comes back unchanged, and each stage works on what the earlier ones left. The
 * stages reach sheets and lines through two visitors that pass over anything absent or of the
 * wrong JSON type. Nothing is measured after the fourth stage, so the caller has to ask
 * collection_extract_fits for the verdict.
 */
#include "protocol/collection/extract_format.hpp"

#include <string>

#include "domain/json/write.hpp"
#include "domain/text.hpp"

namespace qv::protocol::collection {
namespace {

// The first `n` characters of a JSON string, the empty text for any other value.
std::string cut_text(const nlohmann::json& v, std::size_t n) {
  if (!v.is_string()) return {};
  return std::string(text::first_chars(v.get_ref<const std::string&>(), n));
}

bool is_document(const nlohmann::json& sheet) {
  auto it = sheet.find("nature");
  return it != sheet.end() && it->is_string() && it->get_ref<const std::string&>() == "document";
}

template <class F>
void for_each_sheet(nlohmann::json& extract, F&& f) {
  if (!extract.is_object()) return;
  auto collection = extract.find("collection");
  if (collection == extract.end() || !collection->is_object()) return;
  auto gardes = collection->find("gardes");
  if (gardes == collection->end() || !gardes->is_array()) return;
  for (nlohmann::json& sheet : *gardes) {
    if (sheet.is_object()) f(sheet);
  }
}

template <class F>
void for_each_line(nlohmann::json& sheet, F&& f) {
  auto lignes = sheet.find("lignes");
  if (lignes == sheet.end() || !lignes->is_array()) return;
  for (nlohmann::json& line : *lignes) {
    if (line.is_object()) f(line);
  }
}

void stage(nlohmann::json& extract, int n) {
  for_each_sheet(extract, [n](nlohmann::json& sheet) {
    switch (n) {
      case 1:
        for_each_line(sheet, [](nlohmann::json& line) {
          // A line without a designation reads as null here and leaves with an empty one, so the
          // key exists on every line after this stage.
          line["designation"] = cut_text(line.value("designation", nlohmann::json()), 48);
        });
        break;
      case 2:
        if (is_document(sheet)) {
          for_each_line(sheet, [](nlohmann::json& line) { line["designation"] = ""; });
        }
        break;
      case 3:
        if (is_document(sheet)) {
          auto lignes = sheet.find("lignes");
          // Counted before the array is replaced: a sheet of 12 lines ends with lignesRetirees 12
          // and no lines.
          const std::size_t count = lignes != sheet.end() && lignes->is_array() ? lignes->size() : 0;
          sheet["lignesRetirees"] = count;
          sheet["lignes"] = nlohmann::json::array();
        }
        break;
      default:
        sheet["titre"] = cut_text(sheet.value("titre", nlohmann::json()), 60);
        break;
    }
  });
}

}  // namespace

std::size_t extract_json_bytes(const nlohmann::json& extract) { return json::to_text(extract).size(); }

nlohmann::json serialize_collection_extract(nlohmann::json extract, std::size_t byte_limit) {
  for (int n = 1; n <= 4; ++n) {
    if (extract_json_bytes(extract) <= byte_limit) return extract;
    stage(extract, n);
  }
  return extract;
}

bool collection_extract_fits(const nlohmann::json& extract, std::size_t byte_limit) {
  return extract_json_bytes(extract) <= byte_limit;
}

}  // namespace qv::protocol::collection
