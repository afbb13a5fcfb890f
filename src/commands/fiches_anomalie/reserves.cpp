// Sheets raised from the lifted reserves of a project's VT books: each lifted reserve that no sheet covers
// gets one sheet recording the rework, under an id derived from its book and reserve so that every
// workstation raises the same sheet once.

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "domain/icu.hpp"
#include "knowledge/text_rules.hpp"
#include "commands/cahier_vt/cahier_vt.hpp"
#include "commands/fiches_anomalie/fiches_anomalie.hpp"
#include "database/sql/profile_binding.hpp"
#include "database/sql/sqlite_error.hpp"
#include "database/sql/unreadable_rows.hpp"
#include "database/sync/outbox.hpp"
#include "domain/encoding.hpp"
#include "domain/json/uuid.hpp"
#include "domain/log.hpp"
#include "domain/text.hpp"
#include "domain/time.hpp"
#include "protocol/cahier_vt/acts.hpp"
#include "protocol/cahier_vt/collaboration.hpp"
#include "protocol/fiche_anomalie/rules.hpp"

namespace qv::commands::fiches_anomalie {
namespace {

using database::Connection;
using protocol::cahier_vt::BookKind;
using protocol::cahier_vt::CahierVt;
using protocol::cahier_vt::Reserve;
namespace fa = protocol::fiche_anomalie;

constexpr std::array<std::u32string_view, 10> kPosteKeywords = {U"PRCI", U"PIPC", U"SEI+", U"SEI", U"PRS",
                                                                 U"PAI",  U"CAI",  U"PAR",  U"PRG", U"PMV"};

struct TitlePrefix {
  std::string_view text;
  std::size_t chars;
};
constexpr std::array<TitlePrefix, 4> kTitlePrefixes = {{{"cahier vt poste ", 16},
                                                        {"cahier de contrôles poste ", 26},
                                                        {"cahier poste ", 13},
                                                        {"poste ", 6}}};

std::u32string to_chars(std::string_view s) {
  std::u32string out;
  for (std::size_t pos = 0; pos < s.size();) {
    auto d = text::decode_utf8_at(s, pos);
    if (!d) {
      out.push_back(U'\uFFFD');
      ++pos;
      continue;
    }
    out.push_back(d->code);
    pos += d->length;
  }
  return out;
}

std::string to_utf8(std::u32string_view chars) {
  std::string out;
  for (char32_t c : chars) out += text::encode_utf8(c);
  return out;
}

// Full Unicode case mapping; invalid UTF-8 is mapped character by character as it decodes.
std::string upper(std::string_view s) {
  return ::qv::knowledge::to_upper(to_utf8(to_chars(s)));
}

std::string lower(std::string_view s) {
  return ::qv::knowledge::to_lower(to_utf8(to_chars(s)));
}

bool alnum(char32_t c) { return is_letter_or_digit(c); }
bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Keyword `k` at `i` of `u`, then blanks, at most one "-", blanks, digits and an optional final letter.
std::optional<std::u32string> keyword_at(const std::u32string& u, std::size_t i, std::u32string_view k) {
  if (i + k.size() > u.size() || u.compare(i, k.size(), k) != 0) return std::nullopt;
  std::size_t j = i + k.size();
  while (j < u.size() && u[j] == U' ') ++j;
  if (j < u.size() && u[j] == U'-') ++j;
  while (j < u.size() && u[j] == U' ') ++j;
  if (j >= u.size() || !ascii_digit(u[j])) return std::nullopt;
  const std::size_t start = j;
  while (j < u.size() && ascii_digit(u[j])) ++j;
  if (j < u.size() && u[j] >= U'A' && u[j] <= U'Z' && (j + 1 == u.size() || !alnum(u[j + 1]))) ++j;
  if (j < u.size() && alnum(u[j])) return std::nullopt;
  std::u32string out(k);
  out += U' ';
  out.append(u, start, j - start);
  return out;
}

std::optional<std::string> poste_in(std::string_view text) {
  const std::u32string u = to_chars(upper(text));
  for (std::size_t i = 0; i < u.size(); ++i) {
    if (i > 0 && alnum(u[i - 1])) continue;
    for (std::u32string_view k : kPosteKeywords)
      if (auto found = keyword_at(u, i, k)) return to_utf8(*found);
  }
  return std::nullopt;
}

struct Place {
  std::string installation;
  std::string installation_name;
};

// The first sheet of the book that names the reserve: installations before records within a sheet.
Place find_reserve_installation(const CahierVt& book, const Reserve& reserve) {
  const std::string label = "R" + std::to_string(reserve.number);
  for (const auto& f : book.fiches) {
    const protocol::cahier_vt::Installation* found = nullptr;
    for (const auto& inst : f.installations) {
      const bool by_cell = std::any_of(inst.cells.begin(), inst.cells.end(),
                                       [&](const auto& cell) { return cell.second == label; });
      const bool by_lift = std::any_of(inst.lifted.begin(), inst.lifted.end(),
                                       [&](const auto& lift) { return lift.second == reserve.number; });
      if (by_cell || by_lift) {
        found = &inst;
        break;
      }
    }
    const bool by_record =
        !found && std::any_of(f.records.begin(), f.records.end(), [&](const auto& r) {
          return r.second.value == label || (r.second.lifted_reserve && *r.second.lifted_reserve == reserve.number);
        });
    if (!found && !by_record) continue;
    std::string title = f.template_title;
    if (f.generic_id) {
      auto generic = std::find_if(book.generics.begin(), book.generics.end(),
                                  [&](const auto& g) { return g.id == *f.generic_id; });
      if (generic != book.generics.end()) title = generic->template_title;
    }
    return Place{std::move(title), found ? found->label : f.identification};
  }
  return {};
}

// The stored book with its active acts folded in; none when the book does not read.
std::optional<CahierVt> effective_book(Connection& conn, const std::string& id) {
  auto payload = cahier_vt::stored_cahier_vt_payload(conn, id);
  // Its callers name books they have just read from the same table: a missing row is only guarded against.
  if (!payload || !*payload) return std::nullopt;
  auto book = protocol::cahier_vt::cahier_vt_from_json(**payload);
  if (!book) return std::nullopt;
  // Acts that cannot be read leave the book as stored.
  auto rows = cahier_vt::stored_cahier_vt_act_rows(conn, id);
  if (!rows || rows->empty()) return std::move(*book);
  std::vector<std::string> ids;
  for (const auto& row : *rows) ids.push_back(std::get<0>(row));
  // Acts the platform refused, held back or that were replaced do not count.
  auto refused = database::entities_with_refused_operations(conn, protocol::EntityKind::kCahierVtAct, ids);
  if (!refused) return std::move(*book);
  std::vector<protocol::cahier_vt::Received> acts;
  acts.reserve(rows->size());
  for (const auto& [act_id, text] : *rows) {
    if (std::find(refused->begin(), refused->end(), act_id) != refused->end()) continue;
    auto act = protocol::cahier_vt::received_act_from_json(text);
    if (!act) return std::move(*book);
    acts.push_back(std::move(*act));
  }
  return protocol::cahier_vt::apply_vt_acts(*book, acts);
}

}  // namespace

std::string reprise_fiche_id(std::string_view book_id, std::string_view reserve_id) {
  std::string seed = "fa-reprise:";
  seed.append(book_id);
  seed += ':';
  seed.append(reserve_id);
  const std::string hex = sha256_hex(seed);
  qv::json::Uuid id;
  for (std::size_t i = 0; i < 16; ++i) id.bytes[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  return id.to_string();
}

std::string poste_from_title(std::string_view title) {
  const std::string low = lower(title);
  std::size_t skip = 0;
  for (const TitlePrefix& p : kTitlePrefixes) {
    if (low.starts_with(p.text)) {
      skip = p.chars;
      break;
    }
  }
  // The prefix matched the lower-cased title, whose first characters are the title's own one for one (none of
  // the prefixes' letters comes from a longer lower-casing, and an invalid byte is read as U+FFFD, which no prefix
  // holds): those characters are whole and valid, the end of the title is never met before `skip` of them, and
  // the last one skipped is the prefix's space, which the trim below takes anyway.
  std::size_t pos = 0;
  for (std::size_t n = 0; n < skip && pos < title.size(); ++n) {
    auto d = text::decode_utf8_at(title, pos);
    pos += d ? d->length : 1;
  }
  std::string_view rest = text::trim_white_space(title.substr(pos));
  return rest.empty() ? std::string(title) : std::string(rest);
}

std::string poste_from_cahier(const CahierVt& book) {
  const auto& h = book.header;
  for (const std::string* text : {&h.title, &h.location, &h.perimeter, &h.chantier})
    if (auto found = poste_in(*text)) return *found;
  return poste_from_title(h.title);
}

Candidate reserve_candidate(std::string_view book_id, const CahierVt& book, const Reserve& r, std::string_view poste) {
  // A book of any other kind, a word outside the set too, is read as a VT book.
  const bool checks = protocol::cahier_vt::book_kind(book.kind) == BookKind::kControles;
  const std::string book_label = (checks ? "Cahier de contrôles " : "Cahier VT ") + book.header.title;
  const std::string reserve_label = "R" + std::to_string(r.number);
  const auto& lift = *r.lift;
  const Place place = find_reserve_installation(book, r);

  FicheAnomalie s;
  // Never read as it stands: the one caller, create_fiches_from_reserves, numbers each candidate before its save
  // and puts 0 back when that save is refused.
  s.number = 0;
  s.status = fa::kStatusToSend;
  s.origin = checks ? fa::kOriginChecks : fa::kOriginVt;
  s.poste = poste;
  s.centre = book.header.location;
  s.installation = place.installation;
  s.installation_name = place.installation_name;
  s.subject = text::trim_white_space(r.identification);
  s.description = text::trim_white_space(r.observations);
  s.blocking = r.blocking.value_or(false);
  s.reprise = true;
  s.reserve = fa::ReserveLink{std::string(book_id), r.id, r.number, book_label};
  std::string observation = std::string("Repris ") + (checks ? "contrôles" : "VT") + " — réserve " + reserve_label +
                            " levée (" + book_label + ")";
  const std::string_view note = text::trim_white_space(lift.observations);
  if (!note.empty()) {
    observation += " : ";
    observation += note;
  }
  s.closure = fa::Closure{std::move(observation), fa::Signature{lift.name, lift.function, lift.date, ""}};
  return Candidate{reprise_fiche_id(book_id, r.id), std::move(s)};
}

Result<std::vector<Candidate>> reserve_fiche_candidates(Connection& conn, std::string_view project_id) {
  std::set<std::string> covered;
  auto payloads =
      TRY(conn.query_all<database::Value>("SELECT payload FROM fiches_anomalie WHERE project_id=?1", project_id));
  for (const database::Value& payload : payloads) {
    auto sheet = parse_fa_payload(database::stored_text(payload).value_or(std::string()));
    // A sheet that does not read may cover any reserve: none is taken up until it is repaired, so that no
    // reserve gets a second sheet. The listing names it; the register's export refuses on it.
    if (!sheet) return std::vector<Candidate>{};
    if (sheet->reserve && fa::sheet_status(sheet->status) != fa::SheetStatus::kCancelled)
      covered.insert(sheet->reserve->reserve_id);
  }
  // The books in use, each with the lifted reserves worked out at the last listing since it changed
  // (database/schema/auxiliary/listing_counters.sql): a book whose lifted reserves all have their sheet is not read.
  const auto books = TRY(cahier_vt::project_books_lifted_reserves(conn, project_id));

  std::vector<Candidate> out;
  std::vector<std::pair<std::string, std::string>> worked_out;
  for (const auto& [book_id, kept] : books) {
    std::optional<CahierVt> book;
    std::vector<std::string> lifted_ids;
    if (kept) {
      const auto ids = nlohmann::json::parse(*kept, nullptr, false);
      if (ids.is_array())
        for (const auto& id : ids)
          if (id.is_string()) lifted_ids.push_back(id.get<std::string>());
    } else {
      book = effective_book(conn, book_id);
      nlohmann::json ids = nlohmann::json::array();
      if (book)
        for (const Reserve& r : book->reserves)
          if (r.lift) ids.push_back(r.id);
      worked_out.emplace_back(book_id, ids.dump());
      for (const auto& id : ids) lifted_ids.push_back(id.get<std::string>());
    }
    if (std::all_of(lifted_ids.begin(), lifted_ids.end(), [&](const std::string& id) { return covered.contains(id); }))
      continue;
    if (!book) book = effective_book(conn, book_id);
    if (!book) continue;
    const std::string poste = poste_from_cahier(*book);
    std::vector<const Reserve*> lifted;
    for (const Reserve& r : book->reserves)
      if (r.lift && !covered.contains(r.id)) lifted.push_back(&r);
    std::stable_sort(lifted.begin(), lifted.end(), [](const Reserve* a, const Reserve* b) { return a->number < b->number; });
    for (const Reserve* r : lifted) out.push_back(reserve_candidate(book_id, *book, *r, poste));
  }
  // Both callers (the list and the register's export, through create_fiches_from_reserves) come here outside a
  // transaction; nothing worked out would only commit an empty one. What is kept only saves a later listing work:
  // when it cannot be stored now (a disk that takes no write), the listing answers from what it read, and the next
  // one works it out again and keeps it.
  if (!worked_out.empty() && !conn.in_transaction()) {
    const Status kept = [&]() -> Status {
      auto tx = TRY(conn.transaction());
      for (const auto& [book_id, ids] : worked_out)
        TRY(cahier_vt::keep_lifted_reserves(conn, book_id, ids));
      TRY(tx.commit());
      return {};
    }();
    if (!kept) log::get("quentrovia_studio_lib::commands::fiches_anomalie")
                   ->warn("Lifted reserves not kept for later listings: {}", kept.error().message());
  }
  auto lift_date = [](const Candidate& c) -> std::string_view {
    return c.sheet.closure ? std::string_view(c.sheet.closure->signature.date) : std::string_view();
  };
  std::stable_sort(out.begin(), out.end(),
                   [&](const Candidate& a, const Candidate& b) { return lift_date(a) < lift_date(b); });
  return out;
}

Result<std::vector<Candidate>> create_fiches_from_reserves(Connection& conn, const SessionUser& user,
                                                           std::string_view project_id, ProcessState& process) {
  std::vector<Candidate> candidates = TRY(reserve_fiche_candidates(conn, project_id));
  std::vector<Candidate> refused;
  if (candidates.empty()) return refused;
  // A disk that takes no write now refuses each save (listed unsaved below), the transaction itself (a database that
  // takes no write lock) or its commit (a full disk meeting the pages it adds): the sheets are then raised at a
  // later listing, and this one offers unsaved those not stored.
  std::vector<bool> stored(candidates.size(), false);
  const auto none_saved = [&](const AppError& why) -> Result<std::vector<Candidate>> {
    if (!database::writes_impossible(why)) return fail(why);
    std::vector<Candidate> out;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (stored[i]) continue;
      out.push_back(std::move(candidates[i]));
      out.back().sheet.number = 0;
    }
    return out;
  };
  auto tx = conn.transaction();
  if (!tx) return none_saved(tx.error().to_app_error());
  const std::string me = TRY(database::bound_account_id(conn, user.id));
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Candidate& c = candidates[i];
    stored[i] = TRY(conn.query_row<bool>("SELECT EXISTS(SELECT 1 FROM fiches_anomalie WHERE id=?1)", c.id));
    if (stored[i]) continue;
    c.sheet.number = TRY(next_fa_number(conn, project_id, fa::fa_numbering_class(c.sheet.origin)));
    c.sheet.created_by = me;
    c.sheet.created_at = time::format_rfc3339(process.clock().wall());
    // Each candidate stands alone: a refused save must leave nothing of its own behind while the run goes on.
    TRY(conn.execute("SAVEPOINT fa_candidate"));
    // A new row (no stored sheet): the expected revision is read only for a stored one.
    auto saved = save_fiche_anomalie(conn, user, project_id, c.id, 0, std::nullopt, c.sheet, process);
    if (!saved) {
      TRY(conn.execute("ROLLBACK TO fa_candidate"));
      c.sheet.number = 0;
      refused.push_back(c);
    }
    // Kept for tidiness: the commit releases every savepoint, and ROLLBACK TO goes to the newest of the name.
    TRY(conn.execute("RELEASE fa_candidate"));
  }
  if (auto committed = tx->commit(); !committed) return none_saved(committed.error().to_app_error());
  return refused;
}

}  // namespace qv::commands::fiches_anomalie
