/*
 * Reads one PDF version of a project document by OCR and writes the resulting text and extract
 * back to it. One Reading passes through the steps in run_reading, each filling fields that the
 * next ones use: checks, opening, pages, covers, assembly, write-back. The page and cover steps
 * send work to threads through Tasks, while the calling thread alone collects outcomes, saves them
 * and reports progress. A registry shared by the whole process allows one reading per document and
 * carries its cancellation.
 */
#include "commands/collection/reading.hpp"

#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "cloud/central_session.hpp"
#include "commands/collection/page_cache.hpp"
#include "commands/collection/pdf_pages.hpp"
#include "commands/management/management.hpp"
#include "domain/json/json.hpp"
#include "domain/log.hpp"
#include "domain/text.hpp"
#include "database/sql/profile_binding.hpp"
#include "guards/guards.hpp"
#include "guards/scope.hpp"
#include "platform/peers.hpp"
#include "protocol/collection/assembly.hpp"
#include "protocol/collection/reading.hpp"

namespace qv::commands::collection {
namespace {

using nlohmann::json;
namespace pc = protocol::collection;

constexpr std::string_view kReadingLogTarget = "quentrovia_studio_lib::commands::collection";

// An entry exists as long as the reading runs. Cancelling turns its value to false and leaves it
// in place, so a new reading of the document is refused until the stopped one has really ended.
struct Registry {
  std::mutex mutex;
  std::map<std::string, bool, std::less<>> active;  // document id → not cancelled
};
Registry& registry() {
  // Built on the first call, which the language makes safe between threads.
  static Registry r;
  return r;
}

// Work running beside the reading. Each task runs on a thread of its own, so that a reading never waits
// for a worker of the runtime that runs the command itself. A task that throws gives no outcome. Tasks
// still running when the reading ends early are told to make no further attempt, then waited for; their
// outcomes are dropped.
template <class T>
class Tasks {
 public:
  explicit Tasks(std::function<void()> on_abandon) : on_abandon_(std::move(on_abandon)) {}
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;
  // The order matters: the running tasks are told to stop first, otherwise the joins would wait
  // for their full work. Joining is required, since destroying a joinable std::thread ends the
  // process. When each outcome has been collected, running_ is 0 and nothing is cancelled.
  ~Tasks() {
    if (running_ > 0 && on_abandon_) on_abandon_();
    for (auto& [id, thread] : threads_) thread.join();
  }

  // Called by the owner's thread, which alone touches threads_, next_id_ and running_; the task's
  // thread meets it only through Shared. An exception must not leave the thread function, as that
  // would end the process, so it becomes an empty outcome that is queued like the others.
  void spawn(std::function<T()> task) {
    const std::size_t id = next_id_++;
    threads_.emplace(id, std::thread([shared = shared_, id, task = std::move(task)] {
                       std::optional<T> outcome;
                       try {
                         outcome.emplace(task());
                       } catch (...) {
                       }
                       std::lock_guard lock(shared->mutex);
                       shared->done.emplace_back(id, std::move(outcome));
                       shared->ready.notify_one();
                     }));
    // Raised only once the thread exists: if creating it throws, next() is not left waiting for an
    // outcome that cannot come.
    ++running_;
  }
  std::size_t running() const { return running_; }

  // The outcome of the next task to end; none when it ended abnormally.
  std::optional<T> next() {
    std::pair<std::size_t, std::optional<T>> item;
    {
      std::unique_lock lock(shared_->mutex);
      // The condition is tested before sleeping, so an outcome queued before this call is not
      // missed.
      shared_->ready.wait(lock, [this] { return !shared_->done.empty(); });
      item = std::move(shared_->done.front());
      shared_->done.pop_front();
    }
    --running_;
    if (auto it = threads_.find(item.first); it != threads_.end()) {
      // The thread has already queued its outcome, so this join is short. It is done outside the
      // lock, and other tasks can queue theirs meanwhile.
      it->second.join();
      threads_.erase(it);
    }
    return std::move(item.second);
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::pair<std::size_t, std::optional<T>>> done;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::map<std::size_t, std::thread> threads_;
  std::size_t next_id_ = 0;
  std::size_t running_ = 0;
  std::function<void()> on_abandon_;
};

// Everything one reading holds until it ends. Tasks borrow it read-only and are joined before it goes.
struct Reading {
  AppState& state;
  const CollectionPlatform& platform;
  std::string id;
  std::string version_id;
  std::string project_id;
  // Part of the cache key, and compared again in write_back to notice a file replaced during the
  // reading.
  std::string hash;
  std::string version_name;
  CollectionContext ctx;
  // Stays here after the opening, which works on a copy, because complete() gives these bytes to
  // the local OCR.
  std::string bytes;
  std::optional<LoadedPdf> pdf;
  std::uint32_t page_count = 0;

  TilePlan plan;                                 // tile size 842, no limit on the count
  std::map<std::uint32_t, std::uint32_t> tiles;  // tile count per page
  pc::PageCache cache;                           // page → page value
  std::vector<std::uint32_t> failed_pages;

  std::vector<std::pair<std::uint32_t, std::string>> markdowns;  // every page, "" when not read
  std::map<std::uint32_t, json> covers;                          // page → annotation
  std::vector<std::uint32_t> failed_covers;

  void progress(std::string_view phase, std::uint64_t done, std::uint64_t total) const {
    if (!platform.emit) return;
    try {
      platform.emit(kCollectionEvent,
                    ::qv::json::to_text(json{{"done", done}, {"id", id}, {"phase", phase}, {"total", total}}));
    } catch (...) {
      // A failed emission is ignored: the reading goes on.
    }
  }
};

// Copies into `r` all that the later steps need from the store, so that the scope can end here and
// is not kept during the OCR. It runs before the reading is registered: a refused request leaves
// no entry behind.
Status check(Reading& r) {
  auto scope = TRY(guards::enter(r.state, {.writes = true}));
  database::Connection& conn = scope.conn();
  auto loaded = TRY(management::load_project_document(scope, r.id));
  TRY(scope.require_manager());
  // The final dot counts: "200.10" passes, "200" and "2001.1" do not.
  if (!loaded.document.section.starts_with("200.")) return fail(invalid(kNotInputDataMessage));
  auto binding = TRY(database::profile_binding(conn));
  if (!binding) return fail(invalid(management::kOcrNeedsBindingMessage));
  const protocol::DocumentVersion* version = management::find_version(loaded.document, r.version_id);
  if (!version) return fail(invalid(management::kVersionNotFoundMessage));
  if (version->kind != "pdf") return fail(invalid(kNotPdfMessage));
  const auto bytes = TRY(management::version_file_bytes(conn, loaded.project_id, *version));
  // Moved only now, as the line above still needs loaded.project_id to fetch the bytes.
  r.project_id = std::move(loaded.project_id);
  r.hash = version->hash;
  r.version_name = version->name;
  r.bytes.assign(bytes.begin(), bytes.end());
  r.ctx.organization_id = std::move(binding->organization_id);
  r.ctx.project_id = r.project_id;
  r.ctx.version_name = r.version_name;
  r.ctx.document_id = r.id;
  // Holds its own copy of the id. It answers true for an unregistered document, so the context is
  // of use only between registration and the end of the reading.
  r.ctx.stopped = [id = r.id] { return is_collection_stopped(id); };
  return {};
}

// Opens the document and fixes the tile plan of all its pages, on which both the batches and the
// validity of cached rows depend. An exception while opening gets its own message here, rather
// than the general one of read_collection.
Status open(Reading& r) {
  std::optional<Result<LoadedPdf>> opened;
  try {
    opened.emplace(open_collection_pdf(r.bytes));
  } catch (...) {
    return fail(invalid(kOpeningInterruptedMessage));
  }
  if (!*opened) return fail(opened->error());
  r.pdf.emplace(std::move(**opened));
  // Tested before the count is narrowed to 32 bits and before any page is tiled.
  if (r.pdf->page_count() > kMaxCollectionPages) return fail(invalid(kTooManyPagesMessage));
  r.page_count = static_cast<std::uint32_t>(r.pdf->page_count());
  for (std::uint32_t page = 1; page <= r.page_count; ++page) {
    // With the largest possible limit the tile size is not enlarged to reduce the count.
    auto tiles = TRY(page_tiles(*r.pdf, page, kPageTileSize, std::numeric_limits<std::size_t>::max()));
    r.tiles[page] = static_cast<std::uint32_t>(tiles.size());
    r.plan.emplace(page, std::move(tiles));
  }
  return {};
}

// Holds the store just for the load. Rows whose page is absent from `tiles` are deleted too, so
// the map must cover each page whose row is to be kept.
Result<pc::PageCache> load_cache(Reading& r, std::string_view step, const std::map<std::uint32_t, std::uint32_t>& tiles) {
  auto lock = TRY(guards::hold_store_without_session(r.state));
  database::Connection* conn = TRY(connection_of(*lock));
  return load_ocr_page_cache(*conn, r.id, r.hash, step, tiles);
}

// Loads the cached pages, sends the others in batches and saves each batch as soon as it ends, so
// an interruption costs only the batches not yet collected. Pages that fail do not fail the step:
// they are listed in failed_pages, and the step gives up on a definitive error, a run of failed
// batches or a cancellation.
Status page_step(Reading& r) {
  r.cache = TRY(load_cache(r, kPageStep, r.tiles));
  r.progress("pages", r.cache.size(), r.page_count);

  std::vector<std::pair<std::uint32_t, std::size_t>> pending;
  for (const auto& [page, weight] : pc::pages_to_read(1, r.page_count, r.cache, pc::page_weights(r.plan)))
    pending.emplace_back(page, static_cast<std::size_t>(weight));
  std::deque<Batch> batches;
  for (Batch& b : group_pages_into_batches(pending)) batches.push_back(std::move(b));

  std::size_t failed_in_a_row = 0;
  std::optional<OcrBatchError> stop;
  // An early return below destroys `tasks`, which marks the reading as cancelled so that
  // r.ctx.stopped turns true for the batches still running, then joins them.
  Tasks<PageBatchOutcome> tasks([&r] { (void)management_collection_cancel(r.id); });
  auto spawn_more = [&] {
    // After a stop or a cancellation nothing new starts, but the loop below still collects the
    // running batches and saves the pages they bring.
    while (tasks.running() < kMaxTasksInFlight && !is_collection_stopped(r.id) && !stop && !batches.empty()) {
      Batch batch = std::move(batches.front());
      batches.pop_front();
      // The batch belongs to the task, while ctx, plan and pdf are borrowed: the loop must not
      // change these three while tasks run. It writes to cache and failed_pages, which the tasks
      // are not given.
      tasks.spawn([&r, batch = std::move(batch)] { return run_page_batch(r.ctx, batch, r.plan, *r.pdf); });
    }
  };
  spawn_more();
  while (tasks.running() > 0) {
    std::optional<PageBatchOutcome> outcome = tasks.next();
    if (!outcome) return fail(invalid(kReadingInterruptedMessage));
    std::vector<OcrPageRecord> records;
    for (const auto& [page, value] : outcome->pages)
      records.push_back({ocr_engine_id(kPageStep, r.tiles[page]), page, ::qv::json::to_text(value)});
    // Saved before the values are moved into r.cache below, so the pages counted as kept in the
    // messages are already in the store.
    if (!records.empty()) TRY(save_ocr_page_cache(r.state, r.project_id, r.id, r.hash, kPageStep, records));
    // Counts batches that brought failures and no page, in the order they end. One page read sets
    // it back to 0.
    failed_in_a_row = outcome->pages.empty() && !outcome->failures.empty() ? failed_in_a_row + 1 : 0;
    for (const auto& [page, error] : outcome->failures) r.failed_pages.push_back(page);
    for (auto& [page, value] : outcome->pages) r.cache[page] = std::move(value);
    // A definitive error stops at once, another one only from the third fully failed batch in a
    // row: after 2 the reading goes on, at 3 it stops. The first error retained is the one
    // reported.
    if (outcome->error && !stop && (outcome->error->definitive || failed_in_a_row > 2)) stop = outcome->error;
    r.progress("pages", r.cache.size() + r.failed_pages.size(), r.page_count);
    spawn_more();
  }
  // Tested before the cancellation, so that the message gives the cause when both apply.
  if (stop) {
    return fail(invalid("Lecture interrompue : " + stop->message + " Les " + std::to_string(r.cache.size()) +
                        " pages déjà lues sont gardées pour la reprise."));
  }
  if (is_collection_stopped(r.id)) {
    return fail(invalid("Lecture arrêtée : " + std::to_string(r.cache.size()) + " pages sur " +
                        std::to_string(r.page_count) + " lues et gardées pour la reprise."));
  }
  // Batches end in any order, so the page numbers are put back in sequence for the assembly.
  std::sort(r.failed_pages.begin(), r.failed_pages.end());
  return {};
}

// Needs the finished page step, because the cover pages are chosen from the text of the pages.
// Each cover is then read alone, with its own tile plan, and cached under its own step.
Status cover_step(Reading& r) {
  r.markdowns = pc::page_markdowns(1, r.page_count, r.cache);
  const std::vector<std::uint32_t> cover_pages = pc::register_pages(r.markdowns);
  TilePlan cover_plan;
  std::map<std::uint32_t, std::uint32_t> cover_tiles;
  for (std::uint32_t page : cover_pages) {
    auto tiles = TRY(page_tiles(*r.pdf, page, kCoverTileSize, kMaxCoverTiles));
    cover_tiles[page] = static_cast<std::uint32_t>(tiles.size());
    cover_plan.emplace(page, std::move(tiles));
  }
  // A cover row stored for a page that is no longer among the cover pages is deleted by this load.
  r.covers = TRY(load_cache(r, kCoverStep, cover_tiles));
  r.progress("gardes", r.covers.size(), cover_pages.size());

  std::deque<std::uint32_t> pending;
  for (std::uint32_t page : pc::pages_not_cached(cover_pages, r.covers)) pending.push_back(page);
  std::optional<OcrBatchError> stop;
  using CoverOutcome = std::pair<std::uint32_t, OcrResult<json>>;
  // Declared after cover_plan, which the tasks borrow: locals are destroyed in reverse order, so
  // the threads are joined before the plan goes.
  Tasks<CoverOutcome> tasks([&r] { (void)management_collection_cancel(r.id); });
  auto spawn_more = [&] {
    while (tasks.running() < kMaxTasksInFlight && !is_collection_stopped(r.id) && !stop && !pending.empty()) {
      const std::uint32_t page = pending.front();
      pending.pop_front();
      tasks.spawn([&r, &cover_plan, page] { return ocr_cover_batch(r.ctx, page, cover_plan, *r.pdf); });
    }
  };
  spawn_more();
  while (tasks.running() > 0) {
    std::optional<CoverOutcome> outcome = tasks.next();
    if (!outcome) return fail(invalid(kReadingInterruptedMessage));
    auto& [page, answer] = *outcome;
    // Three cases: an error, an answer whose "annotation" is an object, and any other answer,
    // which counts as a failed cover. Unlike in the page step, errors that are not definitive
    // never add up to a stop.
    if (!answer) {
      r.failed_covers.push_back(page);
      if (answer.error().definitive && !stop) stop = answer.error();
    } else if (auto it = answer->is_object() ? answer->find("annotation") : answer->end();
               it != answer->end() && it->is_object()) {
      // The text is made before the annotation is moved into r.covers, since `it` points into the
      // answer itself.
      const OcrPageRecord record{ocr_engine_id(kCoverStep, cover_tiles[page]), page, ::qv::json::to_text(*it)};
      TRY(save_ocr_page_cache(r.state, r.project_id, r.id, r.hash, kCoverStep, {record}));
      r.covers[page] = std::move(*it);
    } else {
      // Nothing is saved for this page, so the cache will not hold it at the next reading.
      r.failed_covers.push_back(page);
    }
    // What is neither waiting nor running is done, cached and failed covers included: of 10 covers
    // with 5 pending and 2 running, 3 are done. next() has already taken the ended task off the
    // count.
    r.progress("gardes", cover_pages.size() - pending.size() - tasks.running(), cover_pages.size());
    spawn_more();
  }
  if (stop) {
    return fail(invalid("Lecture interrompue : " + stop->message +
                        " Les pages déjà lues sont gardées pour la reprise."));
  }
  if (is_collection_stopped(r.id))
    return fail(invalid("Lecture arrêtée : les pages déjà lues sont gardées pour la reprise."));
  std::sort(r.failed_covers.begin(), r.failed_covers.end());
  return {};
}

pc::OcrTextLine parser_line(const platform::ocr::OcrTextLine& l) {
  return {l.text, l.box[0], l.box[1], l.box[2], l.box[3]};
}

// What the write-back stores, prepared without the Store.
struct Completion {
  pc::KeptExtract extract;
  std::string markdown;
};

// Assembles twice: once to find the schematic pages, then again with the words read on them.
// Failed pages and covers are handed over as lists, so the assembly knows of the gaps.
Result<Completion> complete(Reading& r) {
  r.progress("inventaire", 0, 1);
  pc::CollectionInputs in;
  in.page_count = r.page_count;
  in.page_texts = r.markdowns;
  for (const auto& [page, annotation] : r.covers) in.cover_sheets.emplace_back(page, annotation);
  in.failed_cover_pages = r.failed_covers;
  in.unreadable_pages = r.failed_pages;
  in.zones = pc::collection_has_blocks(r.cache);

  // The first extract only tells which pages are schematics: they are read again with positioned lines.
  const std::vector<std::uint32_t> schemas = pc::schema_pages(pc::assemble_collection(in));
  if (!schemas.empty()) {
    r.progress("schemas", 0, schemas.size());
    const auto pdf = std::span(reinterpret_cast<const std::uint8_t*>(r.bytes.data()), r.bytes.size());
    for (std::size_t i = 0; i < schemas.size(); ++i) {
      // A cancellation here skips the remaining schematics but does not refuse the reading: the
      // extract is still assembled with the words obtained so far.
      if (is_collection_stopped(r.id)) break;
      const std::uint32_t page = schemas[i];
      std::vector<platform::ocr::WindowsOcrPageResult> results;
      try {
        // One page per call, so that progress and cancellation are handled between pages. An OCR
        // supplied by the platform takes precedence over the Windows one.
        results = r.platform.local_ocr ? r.platform.local_ocr(pdf, std::span(&page, 1))
                                       : platform::ocr::windows_ocr_pdf_pages(pdf, std::span(&page, 1));
      } catch (...) {
        return fail(invalid(kSchemasInterruptedMessage));
      }
      for (const auto& result : results) {
        // A page the local OCR could not read is only logged and gets no positioned words; an
        // exception, by contrast, ends the reading.
        if (const auto* lines = std::get_if<std::vector<platform::ocr::OcrTextLine>>(&result.lines_or_error)) {
          std::vector<pc::OcrTextLine>& words = in.page_words[result.page];
          words.clear();
          for (const auto& l : *lines) words.push_back(parser_line(l));
        } else {
          log::get(kReadingLogTarget)->warn("Lecture de collection : schéma page {} non lu par l'OCR du poste : {}",
                                     result.page, std::get<std::string>(result.lines_or_error));
        }
      }
      r.progress("schemas", i + 1, schemas.size());
    }
  }
  Completion out;
  // Same inputs as the first assembly, now with page_words filled.
  out.extract = pc::keep_collection_extract(pc::assemble_collection(in));
  out.markdown = pc::collection_markdown(r.markdowns);
  return out;
}

// Loads the document again, because it may have changed during the OCR, and edits a copy: the save
// receives both the document as loaded, with its revision, and the edited one. The markdown file
// and the document that points to it belong to one transaction.
Result<management::OcrDocumentEntry> write_back(Reading& r, const Completion& done) {
  auto scope = TRY(guards::enter(r.state, {.writes = true}));
  database::Connection& conn = scope.conn();
  auto tx = TRY(conn.transaction());
  auto stored = TRY(management::load_project_document(scope, r.id));
  protocol::ProjectDocument next = stored.document;
  protocol::DocumentVersion* version = nullptr;
  for (auto& v : next.versions) {
    if (v.id == r.version_id) {
      version = &v;
      break;
    }
  }
  if (!version) return fail(invalid(management::kVersionNotFoundMessage));
  // The text and the extract describe the bytes read at the start; attached to another file under
  // the same version id, they would be false.
  if (version->hash != r.hash) return fail(invalid(kFileChangedMessage));
  // With no text but white space, the version keeps the text file it already had.
  if (!text::trim_white_space(done.markdown).empty()) {
    const std::string name(text::first_chars(version->name + ".md", 255));
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(done.markdown.data()), done.markdown.size());
    management::StoredFile file = TRY(management::store_document_file(conn, stored.project_id, name, "md", bytes));
    version->text_source_id = file.id;
    version->text_hash = std::move(file.sha256);
  }
  // An extract too large even once reduced is not stored: the text read with it is kept all the same, and the
  // answer says so, rather than refusing the whole write-back on every new reading.
  if (done.extract.extract) {
    const json& extract = *done.extract.extract;
    // A date that was read replaces the existing one, whereas `indice` below only fills a gap.
    if (auto it = extract.find("date"); it != extract.end() && it->is_string() && !it->get<std::string>().empty())
      version->date = it->get<std::string>();
    std::string indice;
    if (auto it = extract.find("indice"); it != extract.end() && it->is_string()) indice = it->get<std::string>();
    indice = std::string(text::first_chars(indice, 40));
    const std::string_view current = text::trim_white_space(version->indice);
    // With "C" read, a current value of "", "?" or " ? " becomes "C", while "B" stays.
    if (!indice.empty() && (current.empty() || current == "?")) version->indice = indice;
    version->extract = extract;
  }
  management::DocumentEntry entry =
      TRY(management::save_project_document(scope, stored.project_id, r.id, stored.revision, &stored.document, next));
  TRY(tx.commit());
  return management::OcrDocumentEntry{std::move(entry.id), entry.revision, std::move(entry.document),
                                      std::move(entry.sync), done.extract.warning};
}

// Any failing step returns at once and skips the rest. The registration must come before the page
// step, since an unregistered document counts as stopped and no batch would be sent. `entry` then
// lives until the return, so the document stays reserved during the write-back as well.
Result<management::OcrDocumentEntry> run_reading(Reading& r) {
  TRY(check(r));
  CollectionReading entry = TRY(register_collection_reading(r.id));
  TRY(open(r));
  TRY(page_step(r));
  TRY(cover_step(r));
  Completion done = TRY(complete(r));
  auto answer = TRY(write_back(r, done));
  r.progress("termine", 1, 1);
  return answer;
}

}  // namespace

// An unknown id counts as stopped, so work that outlived its registration would start nothing
// more.
bool is_collection_stopped(std::string_view document_id) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto it = reg.active.find(document_id);
  return it == reg.active.end() || !it->second;
}

void end_collection_reading(std::string_view document_id) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  if (auto it = reg.active.find(document_id); it != reg.active.end()) reg.active.erase(it);
}

// The test and the insertion share one lock: of two simultaneous requests for a document, only one
// gets the entry.
Result<CollectionReading> register_collection_reading(std::string_view document_id) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  if (reg.active.contains(document_id)) return fail(invalid(kAlreadyReadingMessage));
  reg.active.emplace(std::string(document_id), true);
  return CollectionReading(std::string(document_id));
}

// Only sets the flag and does not wait for the reading to end. An id without a reading is accepted
// and changes nothing. The task lists call this too when they are abandoned.
Status management_collection_cancel(std::string id) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  if (auto it = reg.active.find(id); it != reg.active.end()) it->second = false;
  return {};
}

Result<management::OcrDocumentEntry> read_collection(AppState& state, const CollectionPlatform& platform,
                                                     std::string id, std::string version_id) {
  // Declared outside the try block, so that it outlives the unwinding of run_reading, during which
  // tasks borrowing it are joined.
  Reading r{.state = state, .platform = platform, .id = std::move(id), .version_id = std::move(version_id)};
  // Brings the session and the peers; check() then adds the fields of this document.
  r.ctx = platform.ocr;
  try {
    return run_reading(r);
  } catch (...) {
    // The entry and the tasks are already released by their scopes.
    return fail(invalid(kReadingInterruptedMessage));
  }
}

Result<management::OcrDocumentEntry> management_collection(App& app, std::string id, std::string version_id) {
  if (!app.state) return fail(AppError::storage(guards::kStoreUnavailableMessage));
  // A local object is enough, as read_collection returns only once its tasks are joined. local_ocr
  // is not set here, so schematics go to the Windows OCR.
  CollectionPlatform platform;
  platform.ocr.session = [&app] { return cloud::central_session(app); };
  platform.ocr.peers = platform::peers_of(app);
  platform.emit = [&app](std::string_view event, std::string payload) { app.emit(event, std::move(payload)); };
  return read_collection(*app.state, platform, std::move(id), std::move(version_id));
}

}  // namespace qv::commands::collection
