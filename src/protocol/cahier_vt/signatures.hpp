#pragma once
// Who may sign what in a change of a VT book. Pointage records, installation rows and reserve lifts name
// their signer in `signedBy`; a change is refused when it adds or alters an item signed in another
// account's name (`cahier_signature_forged`), unless an agent signed that very content in a mission
// entry, or when it alters or removes an item another account signed (`cahier_signed_by_other`), but for
// the two ways a reserve lift requires: the pointage that cited the lifted reserve becomes "C", and the
// reopening of that reserve turns such a "C" back to R<n> under the lifter's stamp.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "protocol/cahier_vt/cahier.hpp"
#include "protocol/cahier_vt/rule_codes.hpp"

namespace qv::protocol::cahier_vt {

// The content that agents signed in mission entries for one save of a book. Empty when no mission applies.
struct MissionSignedItems {
  std::set<std::tuple<std::string, std::string, std::string>> pointages;  // sheet id, operation id, pointage form
  std::set<std::pair<std::string, std::string>> rows;                     // sheet id, row form
};

// A text that cites a reserve becomes "R"; any other passes unchanged. Renumbering reserves then changes
// no form.
std::string normalise_reserve_citation(std::string_view text);
// The compact text of the record with its value made citation-free.
std::string pointage_attestation_form(const Record& record);
// The compact text of the row without its label and with every cell made citation-free.
std::string row_attestation_form(const Installation& row);

void attest_pointage(MissionSignedItems& context, std::string_view sheet_id, std::string_view operation_id,
                     const Record& record);
void attest_installation_row(MissionSignedItems& context, std::string_view sheet_id, const Installation& row);
bool is_attested_pointage(const MissionSignedItems& context, std::string_view sheet_id, std::string_view operation_id,
                          const Record& record);
bool is_attested_row(const MissionSignedItems& context, std::string_view sheet_id, const Installation& row);

// Nothing, `CahierRule::kSignatureForged` or `CahierRule::kSignedByOther`. Lifts first, then the VT sheets present in
// both books (pointages, then installation rows); the first refusal wins.
std::optional<CahierRule> check_cahier_signatures(const CahierVt& next, const CahierVt& stored,
                                                  std::string_view actor, const MissionSignedItems& context);

}  // namespace qv::protocol::cahier_vt
