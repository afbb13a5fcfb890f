// The NS1 request PDF of a 1,000-line request whose lines carry 20,000-byte notes, portrait and landscape.
//
// BM_Render: render_ns1_request_pdf (wrapping, pagination, title blocks, header bands, traceability, the
// template's font, Flate) against the plainest correct way of putting the same text in a PDF: every text
// drawn unwrapped with the same font in one content stream of one page, assembled on the same template.
// Counters give both medians (ms), their ratio, the pages and the file size.
//
// BM_ExportStoreHold: how long an export holds the store on a file profile (read, line check, render, frozen
// revision and lines, archive, audit, commit) for a 1,000-line request at the request size limit, against the
// same transaction archiving the plain PDF of the same text.

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Must stand before the first qpdf header, which reads it; the value 4 leaves qpdf with
// std::shared_ptr in place of its old PointerHolder class.
#define POINTERHOLDER_TRANSITION 4
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "commands/ns1/commands.hpp"
#include "commands/ns1/ns1.hpp"
#include "commands/ns1/pdf.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "file_profile.hpp"
#include "protocol/ns1/records.hpp"
#include "smoke.hpp"

namespace {

namespace ns1 = qv::commands::ns1;
namespace pn = qv::protocol::ns1;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Repeated as a literal in the last UPDATE of fill, so the two must change together.
constexpr const char* kVersion = "33333333-3333-4333-8333-333333333333";

// Cycles through the words from position `seed`, so neighbouring lines get different text, then
// cuts to `bytes` without leaving a broken UTF-8 character. The result can be one or two bytes
// shorter than asked.
std::string note_of(std::size_t bytes, std::size_t seed) {
  static const char* kWords[] = {"câble", "relais", "poste", "éclisse", "isolée", "voie", "signal", "armoire"};
  std::string out;
  for (std::size_t i = seed; out.size() < bytes; ++i) {
    out += kWords[i % 8];
    out += ' ';
  }
  // The cut may fall inside an accented letter, so trailing continuation bytes go first and then
  // the lead byte. With seed 0, 2 bytes leave "c" plus half of "â", and the result is "c"; 3 bytes
  // hold the whole "â", which is dropped as well, and the result is again "c".
  out.resize(bytes);
  while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
  if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
  return out;
}

// Row `i` has the key "k" + i, the same value fill stores as source_key. Cells 1, 2 and 4 are the
// ones plain_pdf draws, so they must stay filled.
pn::Row make_row(std::size_t i) {
  pn::Row r;
  r.key = "k" + std::to_string(i);
  r.page = 2;
  r.board = 2;
  r.cells = {"Éclisse isolée " + std::to_string(i), "NS1-" + std::to_string(i), "A" + std::to_string(i), "",
             "C-" + std::to_string(i), "2", "0", "", "", "", "", "", ""};
  // One state for each of the 13 cells above; a change in the number of cells must be made here
  // too.
  r.states.assign(13, "value");
  r.raw = r.cells;
  r.marks = {"npa"};
  r.kind = "material";
  r.qualified = true;
  r.family = "Éclissage";
  return r;
}

pn::Request make_request(std::size_t note_bytes, bool landscape) {
  pn::Request r;
  r.reference = "DM-2026-0042";
  r.revision = 3;
  r.project = "Chantier Nord";
  r.company = "SignalCo";
  r.author = "Léa Petit";
  r.post = "PRS Nord";
  r.recipient = "Magasin central";
  r.delivery = "Quai 3";
  r.comment = "Livraison groupée";
  r.columns = {0, 1, 2, 3, 4, 5, 6};
  r.landscape = landscape;
  for (std::size_t i = 0; i < qv::bench::sized<std::size_t>(1000, 50); ++i)
    r.lines.push_back(pn::Line{"row-" + std::to_string(i), std::nullopt, static_cast<std::uint32_t>(1 + i % 5),
                               "Poste " + std::to_string(i % 40), note_of(note_bytes, i), "SAP-" + std::to_string(i),
                               "SAP"});
  return r;
}

// Entry `i` belongs to line `i` of make_request, as plain_pdf pairs the two by index. The number,
// edition, date and 64-character digest repeat what fill stores for the source document.
std::vector<ns1::CheckedLine> checked_lines() {
  std::vector<ns1::CheckedLine> out;
  for (std::size_t i = 0; i < qv::bench::sized<std::size_t>(1000, 50); ++i)
    out.push_back(ns1::CheckedLine{make_row(i), json{{"number", "MT02438"}, {"edition", "E1"}, {"date", "2024-01-01"}},
                                   kVersion, std::string(64, 'a'), json{{"external_forbidden", true}}});
  return out;
}

// Every text of the request unwrapped in one content stream of one page, on the same template's font.
std::vector<std::uint8_t> plain_pdf(const pn::Request& r, const std::vector<ns1::CheckedLine>& checked) {
  ns1::PdfPage page;
  double y = 800;
  auto draw = [&](const std::string& text) {
    (void)ns1::ns1_pdf_text(page, 32, y, 8.5, text);
    // Baselines go down from 800 by 10 to 30, then start again at 800 on the same page. Later
    // texts overprint earlier ones, which is harmless here because only the work of drawing them
    // counts.
    y = y < 40 ? 800 : y - 10;
  };
  draw("Demande de matériel NS1");
  for (const std::string* s : {&r.reference, &r.author, &r.post, &r.company, &r.project, &r.recipient, &r.delivery,
                               &r.comment})
    draw(*s);
  // `checked` must hold at least as many entries as the request has lines, since the index is not
  // tested.
  for (std::size_t i = 0; i < r.lines.size(); ++i) {
    const auto& l = r.lines[i];
    const auto& row = checked[i].row;
    draw(row.cells[1] + " " + row.cells[2] + " " + row.cells[4] + " " + std::to_string(l.quantity) + " " +
         l.destination + " " + l.supply_reference);
    draw("Note : " + l.note);
  }
  const std::string_view base = ns1::ns1_template_pdf();
  QPDF pdf;
  // qpdf reads from this memory without copying it, so the template's bytes must outlive `pdf`.
  pdf.processMemoryFile("template.pdf", base.data(), base.size());
  // The font stays in the document it came from, so its handle can be reused directly, with no
  // copy between files. The template needs a first page that has a font under this name.
  QPDFObjectHandle font =
      QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle().getKey("/Resources").getKey("/Font").getKey(
          "/TrakSans");
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey("/F1", font);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  // Page and tree refer to each other through /Parent and /Kids, so the tree becomes an indirect
  // object while still empty and is filled in afterwards through the same handle.
  QPDFObjectHandle tree = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  QPDFObjectHandle p = QPDFObjectHandle::newDictionary();
  p.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  p.replaceKey("/Parent", tree);
  p.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 595 842]"));
  p.replaceKey("/Resources", resources);
  p.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, ns1::content_stream_text(page)));
  tree.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
  tree.replaceKey("/Kids", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{pdf.makeIndirectObject(p)}));
  tree.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
  QPDFObjectHandle catalog = QPDFObjectHandle::newDictionary();
  catalog.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
  catalog.replaceKey("/Pages", tree);
  // With a new root, the template's own pages can no longer be reached from the trailer. The
  // writer outputs only reachable objects, so the file keeps the font and the single page built
  // here.
  pdf.getTrailer().replaceKey("/Root", pdf.makeIndirectObject(catalog));
  pdf.getTrailer().removeKey("/Info");
  // getAllPages above made qpdf cache the template's pages; after the tree has been replaced by
  // hand, that cache has to be rebuilt.
  pdf.updateAllPagesCache();
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  // Makes the baseline pay for Flate too, as the real render does.
  writer.setCompressStreams(true);
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  // Copied out because the buffer is released when this function returns.
  return std::vector<std::uint8_t>(buffer->getBuffer(), buffer->getBuffer() + buffer->getSize());
}

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Takes a copy, so the caller's samples keep their order. An even count gives the upper of the two
// middle values: {4, 1, 3, 2} gives 3. No samples give 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_Render(benchmark::State& state) {
  const bool landscape = state.range(0) == 1;
  // Request and checked lines are built once, outside the timed spans, and both renderers get the
  // same ones.
  const pn::Request request = make_request(20'000, landscape);
  const auto checked = checked_lines();
  std::vector<double> ours;
  std::vector<double> plain;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto pdf = ns1::render_ns1_request_pdf(request, checked, false);
    // The time is taken before the result is tested, so the span holds the render alone.
    ours.push_back(ms_since(start));
    if (!pdf) {
      state.SkipWithError(pdf.error().message().c_str());
      return;
    }
    bytes = pdf->size();
    start = Clock::now();
    auto baseline = plain_pdf(request, checked);
    plain.push_back(ms_since(start));
    benchmark::DoNotOptimize(baseline);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["ours_ms"] = median(ours);
  state.counters["plain_ms"] = median(plain);
  // A zero baseline median gives a ratio of 0 instead of a division by zero.
  state.counters["ratio_vs_plain"] = median(plain) > 0 ? median(ours) / median(plain) : 0;
}
// Argument 0 is portrait and 1 is landscape; each is a separate run with its own counters.
BENCHMARK(BM_Render)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(3));

// A published version of the 1,000 rows and a stored request over them, its notes as long as the request's
// 2,000,000-byte limit lets them be.
bool fill(qv::bench::FileProfile& p, std::string& request_id) {
  auto& db = *p.db;
  const std::string u = qv::bench::FileProfile::user;
  // The version inserted next refers to ed1 and file1, and its source_sha repeats the file's 64
  // 'a' characters, so these values must change together.
  bool ok = db.execute_batch(
                  "INSERT INTO reference_documents(id,number,title,created_by,created_at,updated_by,updated_at) VALUES"
                  "('doc1','MT02438','NS1','" + u + "','t','" + u + "','t');"
                  "INSERT INTO reference_editions(id,document_id,label,metadata_json,created_by,created_at,updated_by,"
                  "updated_at) VALUES('ed1','doc1','E1','{}','" + u + "','t','" + u + "','t');"
                  "INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,"
                  "original_name,notes,created_by,created_at) VALUES('file1','MT02438','NS1','1','2024-01-01',"
                  "'document','ns1',500,'" + std::string(64, 'a') + "','ns1.pdf','','" + u + "','t');")
                .has_value();
  ok = ok && db.execute("INSERT INTO ns1_versions(id,catalog_id,edition_id,file_id,source_sha,source_snapshot,"
                        "extraction_revision,status,revision,payload,policy,created_by,created_at) VALUES(?1,'ns1',"
                        "'ed1','file1',?2,'{\"number\":\"MT02438\"}',1,'draft',1,'{}','{\"external_forbidden\":true}',?3,'t')",
                        kVersion, std::string(64, 'a'), u)
                 .has_value();
  // One transaction covers the rows, the request and the publication, which avoids a commit per
  // row. After a failure it is left uncommitted and false is returned, so the caller must not go
  // on with the profile.
  ok = ok && db.execute_batch("BEGIN").has_value();
  for (std::size_t i = 0; ok && i < qv::bench::sized<std::size_t>(1000, 50); ++i)
    ok = db.execute("INSERT INTO ns1_rows(id,version_id,material_id,source_key,designation,ns1,marker,code,family,"
                    "search_text,payload) VALUES(?1,?2,NULL,?3,'','','','','','',?4)",
                    "row-" + std::to_string(i), kVersion, "k" + std::to_string(i), pn::to_text(make_row(i)))
             .has_value();
  // 1,000 notes of about 1,700 bytes make 1,700,000 bytes, which leaves some 300,000 for the other
  // fields and the JSON around them.
  pn::Request request = make_request(1'700, false);
  // The id is set before the request is serialised, so the payload and the id column agree.
  request.id = qv::new_id();
  request_id = request.id;
  ok = ok && db.execute("INSERT INTO ns1_requests VALUES(?1,?2,NULL,NULL,?3,?4,'t')", request.id, u, request.revision,
                        pn::to_text(request))
                 .has_value();
  // Publishes only once all rows are in. The catalog row is updated, not inserted, so the profile
  // must already contain it.
  ok = ok && db.execute_batch("UPDATE ns1_versions SET status='published';UPDATE ns1_catalogs SET active_version="
                              "'33333333-3333-4333-8333-333333333333';COMMIT")
                 .has_value();
  return ok;
}

// Each iteration first runs the real export and then the plain transaction on the same database.
// That order matters, because the plain one attaches its file to a revision, and fill creates
// none.
void BM_ExportStoreHold(benchmark::State& state) {
  qv::bench::FileProfile profile("ns1-export");
  std::string request_id;
  if (!profile.ok() || !fill(profile, request_id)) {
    state.SkipWithError("profile not ready");
    return;
  }
  qv::SessionUser session;
  session.id = qv::bench::FileProfile::user;
  session.role = qv::Role::Technician;
  // Read back from the store, so the baseline draws exactly the text that the export reads. The
  // unchecked dereferences rely on fill having succeeded.
  const pn::Request request = *pn::request_from_text(
      *profile.db->query_row<std::string>("SELECT payload FROM ns1_requests WHERE id=?1", request_id));
  const auto checked = checked_lines();
  std::vector<double> ours;
  std::vector<double> plain;
  for (auto _ : state) {
    auto start = Clock::now();
    auto done = ns1::export_ns1_request(*profile.db, session, request_id, true);
    ours.push_back(ms_since(start));
    // Leaving here also protects the plain transaction below, which dereferences a revision id
    // without testing it.
    if (!done) {
      state.SkipWithError(done.error().message().c_str());
      return;
    }
    start = Clock::now();
    {
      auto& db = *profile.db;
      (void)db.execute_batch("BEGIN IMMEDIATE");
      // Rendered between BEGIN IMMEDIATE, which takes SQLite's write lock at once, and COMMIT, so
      // the baseline holds the lock while it draws, too.
      const auto pdf = plain_pdf(request, checked);
      // Any revision will do, as the row only has to refer to an existing one.
      const std::string revision = *db.query_row<std::string>("SELECT id FROM ns1_request_revisions LIMIT 1");
      (void)db.execute("INSERT INTO ns1_exports VALUES(?1,?2,?3,?4,'ns1-a4-6','t','draft')", qv::new_id(), revision,
                       qv::database::as_blob(pdf), qv::sha256_hex(pdf));
      (void)db.execute_batch("COMMIT");
    }
    plain.push_back(ms_since(start));
  }
  state.counters["ours_ms"] = median(ours);
  state.counters["plain_ms"] = median(plain);
  state.counters["ratio_vs_plain"] = median(plain) > 0 ? median(ours) / median(plain) : 0;
}
BENCHMARK(BM_ExportStoreHold)->Unit(benchmark::kMillisecond)->Iterations(qv::bench::iterations(3));

}  // namespace

// Expands to main, so it has to stay outside the anonymous namespace.
BENCHMARK_MAIN();
