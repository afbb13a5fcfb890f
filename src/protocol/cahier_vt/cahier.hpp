#pragma once
// `CahierVt`: one VT book of a project, with its cover page, its five numbered pieces (pièce 1
// `references`, pièce 2 `aideMemoire`, pièce 3 `generics`, pièce 4 `fiches`, pièce 5 `reserves`) and the
// visas its signers stored. Reading checks the JSON shape and kinds only; words, lengths, stamps and
// identifiers are judged by the book validation (validation.hpp).

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/closed_set.hpp"
#include "protocol/cahier_vt/fiche.hpp"
#include "protocol/cahier_vt/header.hpp"
#include "protocol/cahier_vt/io.hpp"
#include "protocol/cahier_vt/reserve.hpp"

namespace qv::protocol::cahier_vt {

// The states of a book. The record keeps the word as written; the rules read it once into this (none: a word
// outside the set), so that every decision on it is a checked switch.
enum class BookState : std::uint8_t { kPreparation, kExecution, kClosed, kArchived };
inline constexpr std::array<std::string_view, 4> kBookStateWords = {"preparation", "execution", "closed", "archived"};

constexpr std::optional<BookState> book_state(std::string_view word) {
  return word_in<BookState>(word, kBookStateWords);
}

// A book still worked on (prepared or executed), as against one closed or archived; a word outside the set is
// neither.
constexpr bool worked_on(BookState state) {
  switch (state) {
    case BookState::kPreparation:
    case BookState::kExecution:
      return true;
    case BookState::kClosed:
    case BookState::kArchived:
      return false;
  }
  return false;
}
constexpr bool is_open_state(std::string_view word) {
  const auto state = book_state(word);
  return state && worked_on(*state);
}
constexpr bool is_closed_state(std::string_view word) {
  const auto state = book_state(word);
  return state && !worked_on(*state);
}

// The kinds of a book: a VT book or a book of controls. Read once into this like the state (none: a word
// outside the set).
enum class BookKind : std::uint8_t { kVt, kControles };
inline constexpr std::array<std::string_view, 2> kBookKindWords = {"vt", "controles"};

constexpr std::optional<BookKind> book_kind(std::string_view word) { return word_in<BookKind>(word, kBookKindWords); }

// 17 fields. `kind` ("vt"), `template` ("ig"), `previousEdition` (none) and `signatures` (empty) take
// their defaults when absent, also when cut off the end of the array form, so a book array has 16 or 17
// elements. Only the three optional texts take null; `trashedAt` and `responsible` keep their places in
// the array form. `kind`, `template` and `signatures` are left out on writing when they hold their
// defaults; an absent optional text is written as null.
struct CahierVt {
  std::string kind = "vt";
  std::string template_ = "ig";
  std::string state;
  std::optional<std::string> trashed_at;
  std::string creator;
  std::string creator_name;
  std::optional<std::string> responsible;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> previous_edition;
  Header header;
  std::vector<ReferenceDoc> references;
  std::vector<AideMemoire> aide_memoire;
  std::vector<Fiche> generics;
  std::vector<Fiche> fiches;
  std::vector<Reserve> reserves;
  std::map<std::string, std::string> signatures;  // trigram → visa image as a PNG data URL
  bool operator==(const CahierVt&) const = default;
  static constexpr auto json_record() {
    using namespace qv::json;
    constexpr unsigned kLeftOutWhenDefault = kDefault | kOmitDefault;
    return record("CahierVt", field("kind", &CahierVt::kind, kLeftOutWhenDefault),
                  field("template", &CahierVt::template_, kLeftOutWhenDefault), field("state", &CahierVt::state),
                  field("trashedAt", &CahierVt::trashed_at), field("creator", &CahierVt::creator),
                  field("creatorName", &CahierVt::creator_name), field("responsible", &CahierVt::responsible),
                  field("createdAt", &CahierVt::created_at), field("updatedAt", &CahierVt::updated_at),
                  field("previousEdition", &CahierVt::previous_edition, kDefault), field("header", &CahierVt::header),
                  field("references", &CahierVt::references), field("aideMemoire", &CahierVt::aide_memoire),
                  field("generics", &CahierVt::generics), field("fiches", &CahierVt::fiches),
                  field("reserves", &CahierVt::reserves),
                  field("signatures", &CahierVt::signatures, kLeftOutWhenDefault));
  }
};

QV_CAHIER_VT_RECORD_IO(cahier_vt, CahierVt);

// The `cahier` argument of a command, read from the command's parsed arguments, or from their buffered
// content when the router kept it (a key repeated inside the book is then refused). An argument that is
// absent or does not read gives the shell's argument error text, naming `cahier` and the command.
std::expected<CahierVt, std::string> cahier_vt_from_arg(const nlohmann::json& args, std::string_view command,
                                                        const qv::json::Content* buffered_args = nullptr);

}  // namespace qv::protocol::cahier_vt

// Compiled once, in cahier.cpp.
QV_JSON_COMPILED_APART(qv::protocol::cahier_vt::CahierVt)
