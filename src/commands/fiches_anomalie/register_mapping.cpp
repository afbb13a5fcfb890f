/*
 * Converts anomaly sheets to register rows and back. On export, the header row and each sheet row
 * are built by position, so both lists must keep the same column order. On import, cells are found
 * by normalised header instead, so columns may be moved or absent. The import rebuilds the signed
 * steps first and then derives the status mostly from them, using the status label only for closed
 * and cancelled sheets.
 */
#include "commands/fiches_anomalie/register_mapping.hpp"

#include "commands/fiches_anomalie/file_names.hpp"

namespace qv::commands::fiches_anomalie {
namespace {

namespace fa = protocol::fiche_anomalie;
using fa::Signature;

const char* kLf = "\n";

// Each text here must normalise to one of kRegisterColumnKeys, or the import will not find its
// column. Line breaks inside a header are harmless because they collapse to a space. A column
// added here also needs its cell at the same place in sheet_row and its width in the workbook
// writer.
std::vector<std::string> header_row(std::string_view company_name) {
  return {"N° FA",
          "Statut",
          std::string("Poste") + kLf + "Centre",
          "Centre",
          "Installation concernée",
          "Nom de l'installation",
          "Doc Ref",
          "Ind",
          "FA bloquante pour avancement des VT",
          "Reprise " + std::string(company_name),
          "Description de l'anomalie",
          "Objet",
          "Adressée par ",
          "Fonction",
          "Date de transmission à la Moetx",
          std::string("AR MOE") + kLf + "Nom",
          std::string("AR MOE") + kLf + "Fonction",
          std::string("AR MOE") + kLf + "Date",
          std::string(kLf) + "Accord étude nécessaire" + kLf + "Oui / Non",
          "Date de l'accord étude",
          "Accord étude par",
          std::string("Accord étude") + kLf + "observations",
          "Décision MOE",
          // The register's established headers, unaccented here; the import folds accents, so either spelling reads back.
          std::string("Cloture") + kLf + "Observation",
          std::string("Cloture") + kLf + "Nom",
          std::string("Cloture") + kLf + "Fonction",
          "Date de clôture ",
          "Origine",
          "Propositions"};
}

// The import looks only at the first letter of these words.
std::string yes_no(bool v) { return v ? "OUI" : "NON"; }

std::vector<std::string> sheet_row(const FicheAnomalie& f) {
  std::vector<std::string> row;
  row.reserve(kRegisterColumnCount);
  // Number 0 is written as an empty cell, and a row with such a cell is not imported.
  row.push_back(f.number == 0 ? std::string{} : std::to_string(f.number));
  row.emplace_back(register_status_label(f.status));
  row.push_back(f.poste);
  row.push_back(f.centre);
  row.push_back(f.installation);
  row.push_back(f.installation_name);
  row.push_back(f.reference_docs);
  row.push_back(f.indice);
  row.push_back(yes_no(f.blocking));
  row.push_back(yes_no(f.reprise));
  row.push_back(f.description);
  row.push_back(f.subject);
  // An absent step still pushes three empty cells; otherwise every later column of the row would
  // shift left.
  const auto step = [&](const std::optional<Signature>& s) {
    row.push_back(s ? s->name : std::string{});
    row.push_back(s ? s->function : std::string{});
    row.push_back(s ? format_fa_date(s->date) : std::string{});
  };
  step(f.sent);
  step(f.acknowledged);
  const auto& d = f.decision;
  // Three states are kept apart: "OUI", "NON", and an empty cell when the question was not
  // answered.
  row.push_back(d && d->study_required ? yes_no(*d->study_required) : std::string{});
  row.push_back(d ? format_fa_date(d->study_date) : std::string{});
  row.push_back(d ? d->study_by : std::string{});
  row.push_back(d ? d->observations : std::string{});
  row.push_back(d ? d->decision : std::string{});
  // The closure has its observation before the name, function and date, so its cells are pushed in
  // that order after the shared step layout no longer fits.
  const auto& c = f.closure;
  row.push_back(c ? c->observation : std::string{});
  row.push_back(c ? c->signature.name : std::string{});
  row.push_back(c ? c->signature.function : std::string{});
  row.push_back(c ? format_fa_date(c->signature.date) : std::string{});
  // Kept so that a register imported back gives each sheet its own numbering class and its proposals.
  row.push_back(f.origin);
  row.push_back(f.proposals);
  return row;
}

// `upper` must be an ASCII capital; the arithmetic gives its small letter, so 'O' accepts "OUI",
// "oui" and "o". Empty text is false.
bool begins_with_letter(std::string_view text, char upper) {
  return !text.empty() && (text[0] == upper || text[0] == upper - 'A' + 'a');
}

// A signed step: present only when it has a name and a readable date.
std::optional<Signature> step_of(std::string name, std::string function, std::string_view date_cell) {
  std::string date = parse_register_date(date_cell);
  // One missing half drops the whole step, including its function: a name with the date "bientôt"
  // gives none. An empty function is accepted.
  if (name.empty() || date.empty()) return std::nullopt;
  return Signature{std::move(name), std::move(function), std::move(date), {}};
}

}  // namespace

// The labels must stay readable by register_status_word, which recognises them by their
// beginnings: "Cloturée" is lowered and folded to "cloturee" and matches "clotur".
std::string_view register_status_label(std::string_view status) {
  const auto read = fa::sheet_status(status);
  // A status that sheet_status does not recognise is shown as still to send.
  if (!read) return "A envoyer";
  switch (*read) {
    case fa::SheetStatus::kAcknowledged:
      return "A/R MOE";
    case fa::SheetStatus::kClosed:
      return "Cloturée";
    case fa::SheetStatus::kSent:
      return "Envoyée";
    case fa::SheetStatus::kCancelled:
      return "Annulée";
    case fa::SheetStatus::kToSend:
      return "A envoyer";
  }
  return "A envoyer";
}

RegisterRows fa_register_rows(const std::vector<FicheAnomalie>& stored, const std::vector<FicheAnomalie>& raised,
                              std::string_view company_name) {
  RegisterRows rows;
  rows.reserve(1 + stored.size() + raised.size());
  // The header is written even when there are no sheets; the workbook writer styles the first row
  // as the header.
  rows.push_back(header_row(company_name));
  for (const auto& f : stored) rows.push_back(sheet_row(f));
  for (const auto& f : raised) rows.push_back(sheet_row(f));
  return rows;
}

std::optional<FicheAnomalie> fa_from_register_row(const std::vector<std::string>& row, const RegisterHeaderMap& map,
                                                  std::string_view acting_id, std::string_view order_number,
                                                  std::string_view created_at) {
  const auto cell = [&](std::string_view key) { return fa_register_cell(row, map, key); };
  // The number is checked before anything else, so blank lines and rows without a usable number
  // are left out early.
  const auto number = read_register_number(cell("n° fa"));
  if (!number) return std::nullopt;

  FicheAnomalie f;
  f.number = *number;
  f.origin = register_origin(cell("origine"));
  f.order_number = std::string(order_number);
  f.centre = cell("centre");
  f.poste = cell("poste centre");
  // The post falls back to the centre, then to a dash, so it is never empty.
  if (f.poste.empty()) f.poste = f.centre;
  if (f.poste.empty()) f.poste = "—";
  f.installation = cell("installation concernee");
  f.installation_name = cell("nom de l'installation");
  f.reference_docs = cell("doc ref");
  f.indice = cell("ind");
  f.description = cell("description de l'anomalie");
  // The description must already be set, because its first line serves as the subject when "Objet"
  // is blank.
  f.subject = register_subject(cell("objet"), f.description);
  f.proposals = cell("propositions");
  f.blocking = begins_with_letter(cell("fa bloquante pour avancement des vt"), 'O');
  // This key matches any "Reprise …" header, whichever company name the file carries. A blank cell
  // reads as false.
  f.reprise = begins_with_letter(cell("reprise korvel"), 'O');
  f.created_by = std::string(acting_id);
  f.created_at = std::string(created_at);
  f.sent = step_of(cell("adressee par"), cell("fonction"), cell("date de transmission a la moetx"));
  f.acknowledged = step_of(cell("ar moe nom"), cell("ar moe fonction"), cell("ar moe date"));

  fa::Decision decision;
  const std::string study = cell("accord etude necessaire oui / non");
  // Any other answer, or none, leaves the value unset rather than false.
  if (begins_with_letter(study, 'O')) decision.study_required = true;
  else if (begins_with_letter(study, 'N')) decision.study_required = false;
  decision.study_date = parse_register_date(cell("date de l'accord etude"));
  decision.study_by = cell("accord etude par");
  decision.observations = cell("accord etude observations");
  decision.decision = cell("decision moe");
  // The first test asks whether an answer exists, not whether it is yes, so a lone "NON" still
  // creates a decision. With all five cells blank or unreadable the sheet has no decision.
  if (decision.study_required || !decision.study_date.empty() || !decision.study_by.empty() ||
      !decision.observations.empty() || !decision.decision.empty()) {
    f.decision = std::move(decision);
  }

  const auto word = fa::sheet_status(register_status_word(cell("statut")));
  // The closing columns are read only when the label says closed; under any other label they are
  // ignored.
  if (word == fa::SheetStatus::kClosed) {
    std::string name = cell("cloture nom");
    // The sender's name stands in for a missing closing name, so `sent` must be filled before this
    // point. The closing date has no such substitute.
    if (name.empty() && f.sent) name = f.sent->name;
    if (auto signature = step_of(std::move(name), cell("cloture fonction"), cell("date de cloture"))) {
      f.closure = fa::Closure{cell("cloture observation"), std::move(*signature)};
    }
  }
  // The first matching case wins. A row labelled "Cloturée" without a readable closing date falls
  // through to its steps, becoming sent if only the sending is signed. Likewise "Envoyée" without
  // a valid sending step ends as to send, and "A envoyer" with a signed acknowledgement ends as
  // acknowledged.
  if (word == fa::SheetStatus::kClosed && f.closure) {
    f.status = std::string(fa::kStatusClosed);
  } else if (word == fa::SheetStatus::kCancelled) {
    f.status = std::string(fa::kStatusCancelled);
    // The register has no column for the reason, so a fixed text is stored.
    f.cancel_reason = "Annulée (reprise du suivi FA)";
  } else if (f.acknowledged) {
    // Acknowledgement is tested before sending because a sheet normally has both steps by then,
    // and the later one must decide.
    f.status = std::string(fa::kStatusAcknowledged);
  } else if (f.sent) {
    f.status = std::string(fa::kStatusSent);
  } else {
    f.status = std::string(fa::kStatusToSend);
  }
  return f;
}

}  // namespace qv::commands::fiches_anomalie
