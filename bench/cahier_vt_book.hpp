/*
 * Builds the whole book from loop counters and literals, with no clock or random source, so two
 * calls give equal books. make_cahier_vt fills the header and lists, then the generic sheets, the
 * VT sheets and the reserves, while checklist supplies the sections of both generic and unit
 * sheets. The parts are tied together only by generated ids and numbers: a group sheet cites a
 * generic sheet and its operation ids, and a unit pointage cites a reserve number. A change to a
 * count or an id pattern in one loop must be carried to the loops that cite it.
 */
#pragma once
// The large generated VT book that the VT book benchmarks share: 150 generic sheets, 600 VT sheets
// (unit, group and relevé in turn) and 600 reserves (odd ones lifted), with the cover page and pièces 1
// and 2. It passes the book validation; each unit sheet has one pointage citing an open reserve.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/cahier_vt/cahier.hpp"

namespace qv::bench {

using namespace qv::protocol::cahier_vt;

// Operation numbers run on across the four sections, so an id is unique within its sheet: sheet 7,
// s = 2, o = 3 gives "op-7-23". Sheets stay apart only if callers pass distinct numbers.
inline std::vector<Section> checklist(std::size_t sheet) {
  std::vector<Section> sections(4);
  for (std::size_t s = 0; s < sections.size(); ++s) {
    sections[s].title = "Rubrique " + std::to_string(s + 1) + " — contrôles";
    for (std::size_t o = 0; o < 10; ++o) {
      Operation op{"op-" + std::to_string(sheet) + "-" + std::to_string(s * 10 + o),
                   "Vérifier le serrage des connexions \"bornier\" n°" + std::to_string(o)};
      // The two patterns overlap so that ten operations show each combination: o = 0 has a value
      // only, 1 a tolerance only, 2 neither, 3 both.
      op.value = o % 3 == 0;
      op.tolerance = o % 2 ? "± 5 %" : "";
      sections[s].operations.push_back(std::move(op));
    }
  }
  return sections;
}

inline CahierVt make_cahier_vt() {
  CahierVt b;
  b.state = "execution";
  b.creator = "acc-0";
  b.creator_name = "Marie GESTION";
  b.created_at = "2024-03-01T08:00:00+00:00";
  b.updated_at = "2024-03-02T08:00:00+00:00";
  b.header.title = "Poste d’aiguillage de Lyon-Perrache";
  b.header.number = "VT-2024-017";
  b.header.indice = "B";
  b.header.edition_date = "2024-03-01";
  b.header.establishment = "Entreprise Ferroviaire";
  b.header.perimeter = "Du km 12+400 au km 18+950\nvoies 1 et 2";
  b.header.preparation = {"MARTIN", "Technicien", "2024-03-01", "PMA"};
  b.header.responsible = {"DURAND", "Responsable des VT", "", ""};
  b.header.holders = {Party{"c1", "Titulaire A", std::nullopt},
                      Party{std::nullopt, "Titulaire B", std::string(64, 'a')}};
  // The day is one digit after a literal 0, so i % 9 + 1 keeps it between 01 and 09.
  for (int i = 0; i < 50; ++i)
    b.references.push_back({"ref" + std::to_string(i), "", "Plan de signalisation " + std::to_string(i),
                            "2023-11-0" + std::to_string(i % 9 + 1), "C", ""});
  for (int i = 0; i < 23; ++i)
    b.aide_memoire.push_back(
        {"am" + std::to_string(i), "IN 00" + std::to_string(400 + i), "n°2", "2019-06-01", "Texte du référentiel"});
  for (std::size_t g = 0; g < 150; ++g) {
    Fiche f;
    f.id = "gen" + std::to_string(g);
    f.kind = "generic";
    f.template_ = static_cast<std::uint32_t>(g % 40);
    f.template_title = "Fiche générique";
    f.identification = "Signal " + std::to_string(g);
    f.sections = checklist(g);
    b.generics.push_back(std::move(f));
  }
  for (std::size_t i = 0; i < 600; ++i) {
    Fiche f;
    f.id = "f" + std::to_string(i);
    f.template_ = static_cast<std::uint32_t>(i % 100);
    f.template_title = "Fiche VT";
    f.identification = "Installation " + std::to_string(i);
    f.planned_date = "2024-04-15";
    // Exactly one digit is appended, which keeps the text at the length of a UUID.
    f.created_by = "7c1a2b3c-0000-4000-8000-00000000000" + std::to_string(i % 10);
    switch (i % 3) {
      case 0:
        f.kind = "unit";
        // The offset of 1000 keeps unit operation ids clear of the generic ones, which use sheets
        // 0 to 149.
        f.sections = checklist(1000 + i);
        // Records are keyed by operation id, so the sections must be filled first. The first
        // record is then rewritten: i = 3 cites R8, and i = 597 cites R596, within the 600
        // reserves.
        for (const auto& s : f.sections)
          for (const auto& op : s.operations)
            f.records[op.id] = Record{"C",         "MARTIN", "2024-04-15",  "PMA",
                                      "",          "acc-1",  "Paul MARTIN", "2024-04-15T09:12:00.000Z",
                                      std::nullopt};
        // One pointage per unit sheet cites an open reserve (even numbers are open).
        f.records[f.sections[0].operations[0].id].value = "R" + std::to_string(i % 300 * 2 + 2);
        break;
      case 1:
        f.kind = "group";
        // The cells below reuse i % 150 to name this generic sheet's operations: sheet 151 cites
        // gen1 and fills op-1-0 to op-1-39.
        f.generic_id = "gen" + std::to_string(i % 150);
        for (std::size_t r = 0; r < 10; ++r) {
          Installation row{
              "row" + std::to_string(r), "Signal C" + std::to_string(r), {}, "MARTIN", "2024-04-15", "PMA"};
          // The 40 columns match checklist's 4 sections of 10. Columns 0, 7, 14 and so on to 35
          // read "NA".
          for (std::size_t c = 0; c < 40; ++c)
            row.cells["op-" + std::to_string(i % 150) + "-" + std::to_string(c)] = c % 7 ? "C" : "NA";
          f.installations.push_back(std::move(row));
        }
        break;
      default:
        f.kind = "releve";
        f.material_kind = "new";
        for (std::size_t m = 0; m < 20; ++m)
          f.material.push_back({"m" + std::to_string(m), "Relais Q", "NS1", "Ansaldo", "A", std::to_string(100000 + m),
                                "2010-01-01", "", "Commande", "830000", "12+400", "R" + std::to_string(m), "", "", "",
                                ""});
        f.approval = Signatory{"DURAND", "Responsable", "2024-04-20", "JDU"};
    }
    b.fiches.push_back(std::move(f));
  }
  // Numbers start at 1, so reserve n has the id "res" + n and sits at index n - 1.
  for (std::uint32_t n = 1; n <= 600; ++n) {
    Reserve r{"res" + std::to_string(n),
              n,
              "Câble endommagé au pied du signal " + std::to_string(n),
              "Reprendre la gaine",
              std::nullopt,
              std::nullopt,
              {}};
    if (n % 2)
      r.lift =
          Lift{"2024-05-02", "DURAND", "Responsable", "JDU", "", "acc-2", "Jean DURAND", "2024-05-02T10:00:00.000Z"};
    if (n % 5 == 0) r.photos = {PhotoRef{"0a1b2c3d-0000-4000-8000-000000000001", "IMG_0001.jpg"}};
    b.reserves.push_back(std::move(r));
  }
  return b;
}

}  // namespace qv::bench
