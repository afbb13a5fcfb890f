/*
 * Both readers build a local result while walking their input and return at the first text that
 * does not parse, which discards what was built.
 */
#include "commands/fiches_anomalie/list_readers.hpp"

#include "database/sync/outbox.hpp"
#include "database/sealed/protected_files.hpp"
#include "domain/json/json.hpp"

namespace qv::fiches_anomalie {

Result<std::map<qv::json::Uuid, qv::json::Uuid>> superseded_operation_map(std::vector<std::string> ids,
                                                                          qv::json::Uuid replacing) {
  std::map<qv::json::Uuid, qv::json::Uuid> out;
  for (const std::string& text : ids) {
    auto id = qv::json::Uuid::parse(text);
    if (!id) return fail(AppError::validation(database::kSyncDataInvalidMessage));
    // The key is the parsed identifier, so a repeated one, even in another text form, leaves a
    // single entry.
    out.insert_or_assign(*id, replacing);
  }
  return out;
}

Result<std::vector<reference_protocol::Ns1Row>> read_ns1_row_payloads(
    std::vector<std::pair<reference_protocol::Ns1Row, std::string>> rows) {
  std::vector<reference_protocol::Ns1Row> out;
  out.reserve(rows.size());
  for (auto& [row, text] : rows) {
    auto value = qv::json::parse(text);
    // The reader's description of the fault is not kept: the payload may hold a user's data.
    if (!value) return fail(AppError::storage(database::kDocumentaryStorageMessage));
    row.payload = std::move(*value);
    // Swapping with an empty temporary releases the text's buffer at once, where clear() may keep
    // it; long lists then do not hold every text beside its parsed value.
    std::string().swap(text);
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace qv::fiches_anomalie
