// The anomaly sheet commands through the built program's ipc front: argument failures come back as the
// router's plain text, bodies answer their records.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "support/ipc_session.hpp"

namespace unit_commands_fiches_anomalie_ipc {
namespace {

using nlohmann::json;
using qv::test::req;
using qv::test::TempDir;

// The eight fields are enough for a save to succeed; the others come back filled in, as
// cancelReason does with an empty string. The number sent is 0, and the program assigns the real
// one.
json minimal() {
  return {{"number", 0},      {"status", "a_envoyer"}, {"origin", "VT"},     {"poste", "PRS 12"},
          {"subject", "Relais"}, {"blocking", true},      {"createdBy", "x"}, {"createdAt", "y"}};
}

// Two runs share one directory: the project saved in the first is still there for the second,
// which signs in again before it saves. The second run mixes one good save with four faulty ones,
// so its list also shows what the refusals left behind.
TEST(FaIpc, SaveListAndArgumentFailures) {
  TempDir dir;
  json with_unknown = minimal();
  // Differs from the valid key only by its capital letter, and minimal() already holds `number`,
  // so the only fault is the extra key.
  with_unknown["Number"] = 1;
  auto r = qv::test::run_ipc(
      dir.path(),
      {
          req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
          req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}),
          req("save_project", {{"input", {{"name", "Poste 12"}, {"number", "N-1"}, {"status", "active"},
                                          {"details", json::object()}}}}),
      });
  const std::string project = r.replies.at(2).at("ok");
  // A discarded JSON value is the marker for leaving the `fa` key out altogether. Passing nullptr
  // still writes the key, with a null value, and the two cases must give different errors.
  auto save = [&](json fa) {
    json args = {{"projectId", project}, {"expectedRevision", 0}};
    if (!fa.is_discarded()) args["fa"] = std::move(fa);
    return req("fa_save", args);
  };
  // Replies are read by position below: 0 the login, 1 the good save, 2 the key left out, 3 null,
  // 4 an empty object, 5 the unknown key, 6 the list. A request inserted here shifts these
  // indexes.
  r = qv::test::run_ipc(dir.path(), {
                                        req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}),
                                        save(minimal()),
                                        save(json(json::value_t::discarded)),
                                        save(nullptr),
                                        save(json::object()),
                                        save(with_unknown),
                                        req("fa_list", {{"projectId", project}}),
                                    });
  const json saved = r.replies.at(1).at("ok");
  EXPECT_EQ(saved.at("fa").at("number"), 1);
  EXPECT_EQ(saved.at("revision"), 1);
  // The raw line is compared because parsing into nlohmann::json sorts the keys and would hide the
  // order in which they were written.
  EXPECT_TRUE(r.lines.at(1).starts_with(R"({"ok":{"fa":{"blocking":true,"cancelReason":"",)")) << r.lines.at(1);
  // Argument failures are a bare string under `error`, whereas failures of the command body are an
  // object with a `message`.
  EXPECT_EQ(r.replies.at(2).at("error"), "invalid args `fa` for command `fa_save`: command fa_save missing required key fa");
  EXPECT_EQ(r.replies.at(3).at("error"),
            "invalid args `fa` for command `fa_save`: invalid type: null, expected struct FicheAnomalie");
  EXPECT_EQ(r.replies.at(4).at("error"), "invalid args `fa` for command `fa_save`: missing field `number`");
  // Only the start is compared, so the list of accepted names can grow after `status` without
  // touching this test.
  EXPECT_TRUE(r.replies.at(5).at("error").get<std::string>().starts_with(
      "invalid args `fa` for command `fa_save`: unknown field `Number`, expected one of `number`, `status`, "))
      << r.lines.at(5);
  // Written status first, the faults are still met in the byte order of the keys.
  auto lines = qv::test::run_ipc_lines(
      dir.path(), {req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}).dump(),
                   R"({"command":"fa_save","args":{"projectId":")" + project +
                       R"(","expectedRevision":0,"fa":{"status":2,"cancelReason":1}}})"});
  // Both values have the wrong type, yet cancelReason is reported because "c" sorts before "s".
  // The request is written by hand since a json object would have sorted the keys before sending
  // them.
  EXPECT_EQ(lines.replies.at(1).at("error"),
            "invalid args `fa` for command `fa_save`: invalid type: integer `1`, expected a string");
  // Five saves were sent and one item is listed: a refused save stores no sheet and uses up no
  // number, so the next is 2.
  const json list = r.replies.at(6).at("ok");
  EXPECT_EQ(list.at("items").size(), 1u);
  EXPECT_EQ(list.at("canManage"), true);
  EXPECT_EQ(list.at("nextNumber"), 2);
}

// The files of a batch read as {name, bytes} (other keys ignored) or [name, bytes]; the body then checks them.
TEST(FaIpc, PdfAndMailArguments) {
  TempDir dir;
  const json login = req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}});
  // One byte short of the five-byte array used further down, which does get past the PDF check.
  const json short_pdf = json::array({37, 80, 68, 70});
  auto r = qv::test::run_ipc(
      dir.path(),
      {
          req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
          login,
          req("fa_mail_batch", {{"projectId", "p"},
                                {"files", json::array({json::array({"a.pdf", short_pdf}),
                                                       {{"name", "b.pdf"}, {"bytes", short_pdf}, {"size", 4}}})},
                                {"subject", "s"},
                                {"body", "b"}}),
          req("fa_mail_batch", {{"projectId", "p"}, {"files", json::array({"a.pdf"})}, {"subject", "s"}, {"body", "b"}}),
          req("fa_mail_batch",
              {{"projectId", "p"}, {"files", json::array({json::array({"a.pdf"})})}, {"subject", "s"}, {"body", "b"}}),
          req("fa_mail_draft", {{"id", "x"}, {"pdf", short_pdf}, {"fileName", "a"}, {"signer", nullptr}}),
          req("fa_mail_draft", {{"id", "x"}, {"pdf", json::array({37, 80, 68, 70, 45})}, {"fileName", "a"}}),
          req("fa_save_pdf", {{"id", "x"}, {"pdf", "JVBERi0="}, {"fileName", "a"}}),
          req("fa_save_pdf", {{"id", "x"}, {"pdf", short_pdf}, {"fileName", "a"}}),
      });
  // An error object here proves that both spellings of a file were read, with the extra `size` key
  // ignored, and that the refusal came from the check of the contents.
  EXPECT_EQ(r.replies.at(2).at("error").at("message"), "Pièces jointes invalides (PDF attendus).") << r.lines.at(2);
  EXPECT_EQ(r.replies.at(3).at("error"),
            "invalid args `files` for command `fa_mail_batch`: invalid type: string \"a.pdf\", expected struct MailFile")
      << r.lines.at(3);
  EXPECT_EQ(r.replies.at(4).at("error"),
            "invalid args `files` for command `fa_mail_batch`: invalid length 1, expected struct MailFile with 2 elements")
      << r.lines.at(4);
  // No sheet "x" exists, but the bytes are checked before the sheet is looked up, so the PDF error
  // wins. With a fifth byte the next request gets as far as the lookup and fails there instead.
  EXPECT_EQ(r.replies.at(5).at("error").at("message"), "PDF de la FA invalide.") << r.lines.at(5);
  EXPECT_EQ(r.replies.at(6).at("error").at("message"), "FA introuvable.") << r.lines.at(6);
  // The bytes must arrive as an array of numbers; text is refused while the arguments are read,
  // before the body runs.
  EXPECT_TRUE(r.replies.at(7).at("error").get<std::string>().starts_with(
      "invalid args `pdf` for command `fa_save_pdf`: invalid type: string"))
      << r.lines.at(7);
  EXPECT_EQ(r.replies.at(8).at("error").at("message"), "PDF de la FA invalide.") << r.lines.at(8);
}

}  // namespace

}  // namespace unit_commands_fiches_anomalie_ipc
