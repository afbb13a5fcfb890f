// ns1_export through the router with a save-dialog double, and the "preview" read: the revision frozen once,
// the PDF archived with its SHA-256, the archive reopened and checked, the destination rules and the safe
// write of the chosen file.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <string>

#include <gtest/gtest.h>

#include "commands/ns1/commands.hpp"
#include "domain/encoding.hpp"
#include "router/router.hpp"
#include "support/save_dialog_double.hpp"
#include "support/temp_dir.hpp"
#include "unit/commands/ns1/fixture.hpp"

namespace qv::ns1_test {
namespace unit_commands_ns1_export {

namespace {

namespace fs = std::filesystem;
using platform::SaveDialogChoice;

const std::string kStorage = "Impossible d’effectuer cette opération. Réessayez.";

class Ns1Export : public Ns1Test {
 protected:
  void SetUp() override {
    Ns1Test::SetUp();
    as(kAdmin);
    version = publish(default_rows());
    rows = row_ids(version);  // 12B, A1, A2
    app.state = state.get();
    app.save_dialog = &dialog;
    as(kTech);
    request_id = change_ok("save_request", request({line(rows[1], 2), line(rows[2], 1)}))["id"];
  }
  // The answer as JSON, or "<message>" for a refusal (the argument text for a refused argument).
  json call(const json& args) {
    auto out = router::call_blocking(app, "ns1_export", args);
    if (out) return json::parse(*out);
    if (auto* text = std::get_if<std::string>(&out.error())) return "<" + *text + ">";
    return "<" + std::get<AppError>(out.error()).message() + ">";
  }
  static std::vector<std::uint8_t> bytes_of(const json& answer) { return answer["bytes"].get<std::vector<std::uint8_t>>(); }
  std::string file_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  testing::ScriptedSaveDialog dialog;
  App app;
  test::TempDir dir{"ns1-export"};
  std::string version;
  std::vector<std::string> rows;
  std::string request_id;
};

TEST_F(Ns1Export, FreezesOnceAndArchivesEachExport) {
  const json draft = call({{"id", request_id}, {"draft", true}});
  ASSERT_TRUE(draft.is_object()) << draft;
  EXPECT_EQ(draft.size(), 2u);
  const std::string first = draft["id"];
  const auto pdf = bytes_of(draft);
  EXPECT_EQ(pdf_tool(pdf, "qpdf --check {}").find("No syntax or stream encoding errors") != std::string::npos, true);
  EXPECT_NE(pdf_tool(pdf, "pdftotext {} -").find("BROUILLON"), std::string::npos);
  // The stored digest is the lower-case SHA-256 of the answered bytes.
  EXPECT_EQ(text("SELECT sha256 FROM ns1_exports WHERE id='" + first + "'"), sha256_hex(pdf));
  EXPECT_EQ(text("SELECT status||'|'||template FROM ns1_exports"), "draft|ns1-a4-6");
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='ns1_export_archived' AND entity_id='" + request_id + "'"), 1);
  // The dialog proposed the file and was cancelled: nothing written, the export answered all the same.
  ASSERT_EQ(dialog.requests().size(), 1u);
  EXPECT_EQ(dialog.requests()[0].proposed_name, "Demande_NS1.pdf");
  EXPECT_EQ(dialog.requests()[0].filter_name, "PDF");
  EXPECT_EQ(dialog.requests()[0].extensions, std::vector<std::string>{"pdf"});

  const json final_export = call({{"id", request_id}, {"draft", false}});
  ASSERT_TRUE(final_export.is_object()) << final_export;
  EXPECT_NE(pdf_tool(bytes_of(final_export), "pdftotext {} -").find("DEMANDE INTERNE"), std::string::npos);
  EXPECT_EQ(count("SELECT count(*) FROM ns1_request_revisions"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM ns1_exports"), 2);
  EXPECT_EQ(text("SELECT group_concat(status,',') FROM (SELECT status FROM ns1_exports ORDER BY status)"), "draft,final");
  EXPECT_EQ(text("SELECT group_concat(position||':'||row_id||':'||quantity,',') FROM (SELECT * FROM ns1_request_lines "
                 "ORDER BY position)"),
            "0:" + rows[1] + ":2,1:" + rows[2] + ":1");
  EXPECT_EQ(text("SELECT payload FROM ns1_request_revisions"), text("SELECT payload FROM ns1_requests"));
  const json snapshot = json::parse(text("SELECT snapshot FROM ns1_request_lines WHERE position=0"));
  EXPECT_EQ(snapshot["version"], version);
  EXPECT_EQ(snapshot["row"]["cells"][2], "A1");
  EXPECT_EQ(text("SELECT snapshot FROM ns1_request_lines WHERE position=0").substr(0, 8), R"({"row":{)");

  // Saving the request again raises its revision: the next export freezes a new one.
  change_ok("save_request", request({line(rows[1], 5)}, request_id, 1));
  ASSERT_TRUE(call({{"id", request_id}, {"draft", true}}).is_object());
  EXPECT_EQ(count("SELECT count(*) FROM ns1_request_revisions"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM ns1_request_lines"), 3);

  // "exports" lists them, newest first, for the owner.
  EXPECT_EQ(read_ok("exports", nullptr).size(), 3u);
}

TEST_F(Ns1Export, RefusalsWriteNothing) {
  // A second publication makes the request's rows older: final refused, draft accepted.
  as(kAdmin);
  std::vector<json> next = default_rows();
  for (auto& r : next) r["review_note"] = "nouvelle identité";
  const std::string id = change_ok("import", import_data(extraction(default_rows())))["id"];
  change_ok("review", {{"id", id}, {"revision", 1}, {"extraction", qualified(extraction(next))}});
  change_ok("publish", {{"id", id}, {"revision", 2}, {"comparisonReviewed", true}});
  as(kTech);
  EXPECT_EQ(call({{"id", request_id}, {"draft", false}}), "<" + std::string(kCatalogueChangedMessage) + ">");
  EXPECT_EQ(count("SELECT count(*) FROM ns1_exports"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM ns1_request_revisions"), 0);
  EXPECT_TRUE(call({{"id", request_id}, {"draft", true}}).is_object());

  const std::string empty = change_ok("save_request", request({}))["id"];
  EXPECT_EQ(call({{"id", empty}, {"draft", true}}), "<" + std::string(commands::ns1::kNoLinesMessage) + ">");
  EXPECT_EQ(call({{"id", "nope"}, {"draft", true}}), "<" + kStorage + ">");
  as(kOtherTech);
  EXPECT_EQ(call({{"id", request_id}, {"draft", true}}), "<" + std::string(kOtherOwnerMessage) + ">");
  as(kReader);
  EXPECT_EQ(call({{"id", request_id}, {"draft", true}}), "<" + std::string(kReadOnlyMessage) + ">");
  EXPECT_EQ(count("SELECT count(*) FROM ns1_exports"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='ns1_export_archived'"), 1);

  // The shell reads `id` and `draft` first, even when an archive is named.
  const json missing = call({{"id", request_id}, {"archive", "e"}});
  ASSERT_TRUE(missing.is_string());
  EXPECT_NE(missing.get<std::string>().find("`draft`"), std::string::npos) << missing;
  EXPECT_NE(call({{"id", request_id}, {"draft", "oui"}}).get<std::string>().find("`draft`"), std::string::npos);
}

TEST_F(Ns1Export, ArchiveReopenedAndChecked) {
  const json made = call({{"id", request_id}, {"draft", true}});
  const std::string id = made["id"];
  const json again = call({{"id", "ignored"}, {"draft", false}, {"archive", id}});
  EXPECT_EQ(again, made);
  EXPECT_EQ(count("SELECT count(*) FROM ns1_exports"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='ns1_export_archived'"), 1);
  EXPECT_EQ(call({{"id", request_id}, {"draft", true}, {"archive", nullptr}})["id"].get<std::string>().size(), 36u);

  as(kOtherTech);
  EXPECT_EQ(call({{"id", request_id}, {"draft", true}, {"archive", id}}), "<" + std::string(kPrivateExportMessage) + ">");
  as(kAdmin);
  EXPECT_EQ(call({{"id", request_id}, {"draft", true}, {"archive", id}}), made);
  EXPECT_EQ(call({{"id", request_id}, {"draft", true}, {"archive", "nope"}}), "<" + kStorage + ">");
  exec("DROP TRIGGER ns1_exports_immutable; UPDATE ns1_exports SET pdf=pdf||x'0a' WHERE id='" + id + "'");
  EXPECT_EQ(call({{"id", request_id}, {"draft", true}, {"archive", id}}),
            "<" + std::string(commands::ns1::kTamperedArchiveMessage) + ">");
}

TEST_F(Ns1Export, DestinationRulesAndSafeWrite) {
  const fs::path upper = dir / "Demande.PDF";
  dialog.answer(SaveDialogChoice::chosen(upper));
  const json saved = call({{"id", request_id}, {"draft", true}});
  ASSERT_TRUE(saved.is_object()) << saved;
  const auto pdf = bytes_of(saved);
  EXPECT_EQ(file_text(upper), std::string(pdf.begin(), pdf.end()));

  // An existing file is replaced.
  const fs::path existing = dir / "ancienne.pdf";
  { std::ofstream(existing) << "ancienne version"; }
  dialog.answer(SaveDialogChoice::chosen(existing));
  const json replaced = call({{"id", request_id}, {"draft", true}, {"archive", saved["id"]}});
  EXPECT_EQ(file_text(existing), std::string(pdf.begin(), pdf.end()));
  EXPECT_EQ(replaced["id"], saved["id"]);

  // Refused destinations come after the archive: the export stays and can be saved again.
  for (const char* name : {"demande.txt", "demande", "demande.pdfx", ".pdf"}) {
    dialog.answer(SaveDialogChoice::chosen(dir / name));
    EXPECT_EQ(call({{"id", request_id}, {"draft", true}}), "<" + std::string(commands::ns1::kPdfExtensionMessage) + ">") << name;
    EXPECT_FALSE(fs::exists(dir / name)) << name;
  }
  dialog.answer(SaveDialogChoice::not_local());
  EXPECT_EQ(call({{"id", request_id}, {"draft", true}}), "<" + std::string(commands::ns1::kLocalDestinationMessage) + ">");
  EXPECT_EQ(count("SELECT count(*) FROM ns1_exports"), 6);

  // A copy that cannot be written answers its own message and damages nothing: here the name is taken by a
  // folder, which stays as it was, and no temporary file is left beside it.
  const fs::path folder = dir / "dossier.pdf";
  fs::create_directory(folder);
  { std::ofstream(folder / "dedans.txt") << "x"; }
  dialog.answer(SaveDialogChoice::chosen(folder));
  EXPECT_EQ(call({{"id", request_id}, {"draft", true}}), "<" + std::string(commands::ns1::kCopyFailedMessage) + ">");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(file_text(folder / "dedans.txt"), "x");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 3u);  // Demande.PDF, ancienne.pdf, dossier.pdf
  EXPECT_EQ(count("SELECT count(*) FROM ns1_exports"), 7);
}

// While the dialog waits for the user, other commands reach the store.
class ReadingDialog final : public platform::SaveDialog {
 public:
  explicit ReadingDialog(AppState& state) : state_(state) {}
  Result<platform::SaveDialogChoice> choose(const platform::SaveDialogRequest&) override {
    // A thread of its own, left to finish should the store be held: the test then fails instead of hanging.
    auto done = std::make_shared<std::promise<bool>>();
    auto answered = done->get_future();
    std::thread([this, done] { done->set_value(commands::ns1::ns1_read(state_, "exports", nullptr).has_value()); })
        .detach();
    store_free = answered.wait_for(std::chrono::seconds(5)) == std::future_status::ready && answered.get();
    return platform::SaveDialogChoice::cancelled();
  }
  bool store_free = false;

 private:
  AppState& state_;
};

TEST_F(Ns1Export, StoreReleasedBeforeTheDialog) {
  ReadingDialog reading(*state);
  app.save_dialog = &reading;
  EXPECT_TRUE(call({{"id", request_id}, {"draft", true}}).is_object());
  EXPECT_TRUE(reading.store_free);
}

TEST_F(Ns1Export, PreviewRendersWithoutStoring) {
  const json r = request({line(rows[1], 2)}, request_id, 1);
  auto preview = read_value("preview", {{"request", r}});
  ASSERT_TRUE(preview) << preview.error().diagnostic();
  const auto pdf = preview->get<std::vector<std::uint8_t>>();
  EXPECT_NE(pdf_tool(pdf, "pdftotext {} -").find("BROUILLON"), std::string::npos);
  EXPECT_EQ(count("SELECT count(*) FROM ns1_exports"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM ns1_request_revisions"), 0);
  // The data itself is the request when it has no "request" member; "draft" false runs the final check.
  auto final_pdf = read_value("preview", [&] { json d = r; d["draft"] = false; return d; }());
  ASSERT_TRUE(final_pdf) << final_pdf.error().diagnostic();
  EXPECT_NE(pdf_tool(final_pdf->get<std::vector<std::uint8_t>>(), "pdftotext {} -").find("DEMANDE INTERNE"),
            std::string::npos);
  EXPECT_TRUE(read_value("preview", {{"request", request({})}, {"draft", "non"}}));  // no lines: still a PDF
  EXPECT_EQ(read("preview", {{"request", 3}}), "Validation " + std::string(kBadReadRequestMessage));
  as(kReader);
  EXPECT_EQ(read("preview", {{"request", r}}), "Forbidden " + std::string(kReadOnlyMessage));
}

}  // namespace
}  // namespace unit_commands_ns1_export
}  // namespace qv::ns1_test
