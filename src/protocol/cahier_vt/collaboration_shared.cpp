// The shared rules of a VT book's act log: what a required text is (bounded, not blank, no NUL, so that every
// workstation refuses the same text), the sets of act ids ordered by their bytes (so that sets compare alike
// everywhere), and the lookups every other rule of the log goes through, where the first entry with an id
// counts.
#include <algorithm>

#include "domain/text.hpp"
#include "domain/time.hpp"
#include "protocol/cahier_vt/collaboration_parts.hpp"

namespace qv::protocol::cahier_vt {

namespace detail {

bool is_rfc3339(std::string_view s) { return qv::time::parse_rfc3339_seconds(s).has_value(); }

bool lot_installation_matches(const Lot& lot, std::string_view installation) {
  return !lot.installation || *lot.installation == installation;
}

Fiche* first_fiche(CahierVt& book, std::string_view id) {
  for (auto& f : book.fiches)
    if (f.id == id) return &f;
  return nullptr;
}
const Fiche* first_fiche(const CahierVt& book, std::string_view id) {
  for (const auto& f : book.fiches)
    if (f.id == id) return &f;
  return nullptr;
}

bool book_closed(const CahierVt& book) { return is_closed_state(book.state); }

}  // namespace detail

bool check_required_text(std::string_view text, std::size_t max) {
  return text.size() <= max && !qv::text::blank(text) && text.find('\0') == std::string_view::npos;
}

ActIdSet vt_id_set(std::span<const ActId> ids) { return ActIdSet(ids.begin(), ids.end()); }

}  // namespace qv::protocol::cahier_vt
