#pragma once
// What the files of a shared VT book's act-log rules share beyond collaboration.hpp: the lookups by id (the
// first entry with an id counts, as everywhere in the log's rules), the definitions of a book's points hashed
// once for a fold, the point states of an index, and the heads of a reserve's changes. For those files alone.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/cahier_vt/collaboration.hpp"

namespace qv::protocol::cahier_vt::detail {

// Whether the text is an RFC 3339 date-time read to the second.
bool is_rfc3339(std::string_view s);
// Whether a statement on `installation` falls in the lot (a lot without installation takes the whole sheet).
bool lot_installation_matches(const Lot& lot, std::string_view installation);
// The first sheet of the book with that id.
Fiche* first_fiche(CahierVt& book, std::string_view id);
const Fiche* first_fiche(const CahierVt& book, std::string_view id);
// A closed or archived book: its pointages are no longer folded from the log.
bool book_closed(const CahierVt& book);

// Index lookups: the first entry with an id counts.
class IdLookup {
 public:
  explicit IdLookup(std::span<const Received> index) {
    for (const auto& r : index) first_.emplace(r.event.id, &r);
  }
  const Received* find(const ActId& id) const {
    auto it = first_.find(id);
    return it == first_.end() ? nullptr : it->second;
  }

 private:
  std::map<ActId, const Received*> first_;
};

// The definitions of one book's points, its fiches and generic sheets looked up by id once (the first of
// an id counts), for the many points of a fold.
class Definitions {
 public:
  explicit Definitions(const CahierVt& book);
  // The hash of the point's canonical definition, as `vt_definition_json` gives it.
  std::optional<std::string> json(const Target& target) const;

 private:
  static const Fiche* find(const std::map<std::string_view, const Fiche*>& m, std::string_view id);
  std::map<std::string_view, const Fiche*> fiches_;
  std::map<std::string_view, const Fiche*> generics_;
};

// One state per point with live statements of the index, ordered by target.
std::vector<PointState> point_states_of_index(const CahierVt& book, std::span<const Received> index);

// The first reserve of the list with that id.
const Reserve* first_reserve(const std::vector<Reserve>& reserves, std::string_view id);
// The changes of one reserve in the log, in log order.
std::vector<const Received*> changes_of(std::span<const Received> log, std::string_view id);
// Those of the changes that no other names as its parent.
std::vector<const Received*> heads_of(const std::vector<const Received*>& changes);

}  // namespace qv::protocol::cahier_vt::detail
