#pragma once
// The data of an ITE document (the PDF of a sheet or of a frozen version for preview, export and publication),
// its measurement lines and the summary of a published document. Read from objects (unknown keys skipped) or
// from arrays of the fields in order; written compact, keys in declared order, maps in byte order.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "domain/json/json.hpp"
#include "protocol/ite/calculation.hpp"

namespace qv::protocol::ite {

inline constexpr std::string_view kTemplateId = "ITE_MAINTENANCE";
inline constexpr std::string_view kTemplateVersion = "1.0.5";
inline constexpr std::string_view kDocumentLocale = "fr-FR";

struct DocumentMeasurement {
  double value = 0;
  double min = 0;
  double max = 0;
  std::string unit;
  std::string status;
  bool operator==(const DocumentMeasurement&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    return record("DocumentMeasurement", UnknownKeys::kIgnore, field("value", &DocumentMeasurement::value),
                  field("min", &DocumentMeasurement::min), field("max", &DocumentMeasurement::max),
                  field("unit", &DocumentMeasurement::unit), field("status", &DocumentMeasurement::status));
  }
};

struct IteDocumentData {
  std::string sheet_id;
  std::string project_id;
  std::int64_t source_revision = 0;
  std::int64_t revision = 0;
  std::string document_number;
  IteInputs inputs;
  Calculation calculation;
  std::string author;
  std::string author_id;
  std::map<std::string, DocumentMeasurement> measurements;
  std::optional<std::string> validator;
  std::string created_at;
  std::string source_updated_at;
  std::string template_id;
  std::string template_version;
  std::string locale;
  bool operator==(const IteDocumentData&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    using D = IteDocumentData;
    return record("IteDocumentData", UnknownKeys::kIgnore, field("sheetId", &D::sheet_id),
                  field("projectId", &D::project_id), field("sourceRevision", &D::source_revision),
                  field("revision", &D::revision), field("documentNumber", &D::document_number),
                  field("inputs", &D::inputs), field("calculation", &D::calculation), field("author", &D::author),
                  field("authorId", &D::author_id), field("measurements", &D::measurements),
                  field("validator", &D::validator), field("createdAt", &D::created_at),
                  field("sourceUpdatedAt", &D::source_updated_at), field("templateId", &D::template_id),
                  field("templateVersion", &D::template_version), field("locale", &D::locale));
  }
};

struct DocumentArtifactSummary {
  std::string id;
  std::int64_t revision = 0;
  std::int64_t source_revision = 0;
  std::string document_number;
  std::string template_version;
  std::string sha256;
  std::string created_at;
  bool operator==(const DocumentArtifactSummary&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    using S = DocumentArtifactSummary;
    return record("DocumentArtifactSummary", field("id", &S::id), field("revision", &S::revision),
                  field("sourceRevision", &S::source_revision), field("documentNumber", &S::document_number),
                  field("templateVersion", &S::template_version), field("sha256", &S::sha256),
                  field("createdAt", &S::created_at));
  }
};

qv::json::ReadResult<IteDocumentData> parse_ite_document_data(std::string_view text);
std::string write_ite_document_data(const IteDocumentData& data);

// One measurement line from an entry of the calculation's "measurements"; none when not well formed.
std::optional<DocumentMeasurement> document_measurement_from_value(std::string_view name, const nlohmann::json& entry);
// The lines of every well-formed entry of values["measurements"] (none when it is not an object).
std::map<std::string, DocumentMeasurement> document_measurements(const nlohmann::json& values);

// "ITE-" + the first four characters of the date + "-" + the sheet id without its hyphens.
std::string format_document_number(std::string_view date, std::string_view sheet_id);

}  // namespace qv::protocol::ite
