#pragma once
// `management_collection`: the reading of a collected PDF dossier held by one version of a Management
// document. Every page goes through the platform's OCR in batches (at most four requests in flight), each
// batch's pages are kept in the page cache as they arrive, the cover sheets are read again with their own
// profile, the schematic pages are read once more by the workstation's OCR, and the extract and the Markdown
// of the pages are written back on the version. `management_collection_cancel` stops a reading: the pages
// already read stay cached, and the next reading of the same file starts from them.
//
// The running readings are kept in one process-wide table. An entry lives exactly as long as its reading
// (it is removed by a scope guard, whatever the end), so that a document is never left "déjà en cours".

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "commands/collection/ocr_batches.hpp"
#include "commands/management/ocr_version.hpp"
#include "domain/app_error.hpp"
#include "platform/ocr/ocr_engine.hpp"

namespace qv::commands::collection {

inline constexpr std::string_view kCollectionEvent = "management-collection";
inline constexpr std::uint32_t kMaxCollectionPages = 2000;
inline constexpr std::size_t kMaxTasksInFlight = 4;
inline constexpr float kPageTileSize = 842;
inline constexpr float kCoverTileSize = 1250;
inline constexpr std::size_t kMaxCoverTiles = 8;

inline constexpr std::string_view kNotInputDataMessage =
    "La lecture de collection concerne les PT, DEX et PVI des Données d'entrée.";
inline constexpr std::string_view kNotPdfMessage = "La lecture de collection concerne un PDF.";
inline constexpr std::string_view kAlreadyReadingMessage = "La lecture de ce document est déjà en cours.";
inline constexpr std::string_view kOpeningInterruptedMessage = "Lecture du PDF interrompue.";
inline constexpr std::string_view kTooManyPagesMessage = "Plus de 2 000 pages : découpez le dossier avant la lecture.";
inline constexpr std::string_view kReadingInterruptedMessage = "Lecture interrompue.";
inline constexpr std::string_view kSchemasInterruptedMessage = "Lecture des schémas interrompue.";
inline constexpr std::string_view kFileChangedMessage = "Le fichier a changé pendant la lecture : relancez-la.";

// ---- The table of running readings ----

// Cleared by the cancel; a document without an entry counts as stopped too.
bool is_collection_stopped(std::string_view document_id);
void end_collection_reading(std::string_view document_id);

// The entry of one reading, removed when this goes out of scope.
class CollectionReading {
 public:
  CollectionReading(CollectionReading&& other) noexcept : id_(std::move(other.id_)), active_(other.active_) {
    other.active_ = false;
  }
  CollectionReading& operator=(CollectionReading&&) = delete;
  ~CollectionReading() {
    if (active_) end_collection_reading(id_);
  }
  const std::string& id() const { return id_; }

 private:
  friend Result<CollectionReading> register_collection_reading(std::string_view document_id);
  explicit CollectionReading(std::string id) : id_(std::move(id)) {}
  std::string id_;
  bool active_ = true;
};
// Refused with kAlreadyReadingMessage while the document has an entry (running, or cancelled and finishing).
Result<CollectionReading> register_collection_reading(std::string_view document_id);

// ---- The reading ----

using LocalOcr = std::function<std::vector<platform::ocr::WindowsOcrPageResult>(std::span<const std::uint8_t> pdf,
                                                                                std::span<const std::uint32_t> pages)>;

// The peers and seams of a reading. `ocr` gives the platform session, the documentary server's address and
// the waits between attempts (its identifiers are filled by the reading).
struct CollectionPlatform {
  CollectionContext ocr;
  std::function<void(std::string_view event, std::string payload_json)> emit;  // null: no events
  LocalOcr local_ocr;                                                           // null: the workstation's own
};

// The checks under the Store, the page and cover-sheet steps, the schematic pages and the write-back.
// The answer is the saved document entry; "notice" says when the extract was too large to be kept.
Result<management::OcrDocumentEntry> read_collection(AppState& state, const CollectionPlatform& platform,
                                                     std::string id, std::string version_id);

Result<management::OcrDocumentEntry> management_collection(App& app, std::string id, std::string version_id);
// Always succeeds, also when no reading of the document runs.
Status management_collection_cancel(std::string id);

}  // namespace qv::commands::collection
