#include "protocol/cahier_vt/completeness.hpp"

#include "domain/text.hpp"
#include "protocol/cahier_vt/counts.hpp"

namespace qv::protocol::cahier_vt {

namespace {

using qv::text::blank;

// A row is incomplete when an applicable cell is empty, or when it holds a pointed cell (filled and not
// exactly "NA" as stored) and lacks its name or date: a row pointed "NA" throughout needs no visa.
bool row_incomplete(const std::vector<Section>& sections, const Installation& row) {
  if (count_unpointed_cells(sections, row) > 0) return true;
  bool pointed = false;
  for (const auto& s : sections) {
    for (const auto& op : s.operations) {
      if (!op.applicable) continue;
      auto it = row.cells.find(op.id);
      if (it != row.cells.end() && !blank(it->second) && it->second != "NA") {
        pointed = true;
        break;
      }
    }
    if (pointed) break;
  }
  return pointed && (blank(row.name) || row.date.empty());
}

}  // namespace

std::vector<std::string> cahier_completeness_issues(const CahierVt& book) {
  std::vector<std::string> issues;
  const Signatory& responsible = book.header.responsible;
  if (blank(responsible.name) || responsible.date.empty())
    issues.emplace_back("Page de garde : nom et date du responsable des VT");
  if (book.fiches.empty()) issues.emplace_back("Pièce 4 : aucune fiche de VT");
  for (std::size_t i = 0; i < book.fiches.size(); ++i) {
    const Fiche& f = book.fiches[i];
    const std::string label = "Fiche " + std::to_string(i + 1) + " (" + f.identification + ")";
    // Any sheet that is neither unit nor group is judged as a relevé, a word outside the set too.
    switch (fiche_kind(f.kind).value_or(FicheKind::kReleve)) {
      case FicheKind::kUnit: {
        std::size_t n = count_unpointed_operations(f.sections, f);
        if (n > 0) issues.push_back(label + " : " + std::to_string(n) + " opération(s) non pointée(s)");
        break;
      }
      case FicheKind::kGroup: {
        if (f.installations.empty()) issues.push_back(label + " : aucune installation");
        const Fiche* generic = nullptr;
        if (f.generic_id)
          for (const Fiche& g : book.generics)
            if (g.id == *f.generic_id) {
              generic = &g;
              break;
            }
        if (!generic) continue;
        for (const Installation& row : f.installations)
          if (row_incomplete(generic->sections, row))
            issues.push_back(label + " / " + row.label + " : pointage ou visa incomplet");
        break;
      }
      case FicheKind::kReleve:
      case FicheKind::kGeneric:
        if (f.material.empty()) issues.push_back(label + " : relevé vide");
        break;
    }
  }
  return issues;
}

}  // namespace qv::protocol::cahier_vt
