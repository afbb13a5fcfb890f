// A binary reply (a stored plan source read back with geo_source) through each front: serve answers the raw
// bytes as an application/octet-stream body, the window and the ipc front write them as Base64 in an envelope
// of their own; failures stay JSON envelopes everywhere.

#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "domain/encoding.hpp"
#include "fronts/serve.hpp"
#include "fronts/window.hpp"
#include "platform/window/window_module.hpp"
#include "startup/config.hpp"
#include "support/ipc_in_process.hpp"
#include "support/ipc_session.hpp"

namespace qv::fronts {
namespace unit_fronts_binary_reply {

using platform::Dispatch;
namespace {

using nlohmann::json;
using test::req;

// A PDF of `size` bytes whose body runs through every byte value, NUL and invalid UTF-8 included.
std::string pdf_of(std::size_t size) {
  std::string out = "%PDF-1.4\n";
  std::uint32_t x = 2463534242u;
  while (out.size() + 6 < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out.push_back(static_cast<char>(x & 0xff));
  }
  return out + "%%EOF\n";
}

class BinaryReply : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ipc.ready());
    auto r = ipc.run({
        req("create_admin", {{"input", json::array({"Alice", "Martin", "admin", "un mot de passe solide"})}}),
        req("login", {{"username", "admin"}, {"password", "un mot de passe solide"}}),
        req("save_project",
            {{"input", {{"name", "Poste 12"}, {"number", "N-1"}, {"status", "active"}, {"details", json::object()}}}}),
    });
    ASSERT_TRUE(r[2].contains("ok")) << r[2].dump();
    project = r[2]["ok"].get<std::string>();
  }

  // Imports `bytes` as a PDF source; answers its id.
  std::string import(const std::string& name, const std::string& bytes) {
    const auto path = ipc.home() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    auto r = ipc.run_one(req("geo_import", {{"projectId", project}, {"path", path.string()}}));
    EXPECT_TRUE(r.contains("ok")) << r.dump();
    return r.contains("ok") ? r["ok"]["id"].get<std::string>() : std::string();
  }
  std::string source_request(const std::string& id, const std::string& expected = {}) const {
    json args = {{"projectId", project}, {"id", id}};
    if (!expected.empty()) args["expectedSha"] = expected;
    return req("geo_source", args).dump();
  }

  test::InProcessIpc ipc;
  startup::AppContext context = startup::generated_context(startup::embedded());
  std::string project;
};

TEST_F(BinaryReply, ServeAnswersTheRawBytesAsAnOctetStream) {
  const std::string small = pdf_of(600);
  const std::string large = pdf_of(3 * 1024 * 1024 + 7);
  const std::string small_id = import("petit.pdf", small);
  const std::string large_id = import("grand.pdf", large);

  ServeFront front(ipc.app, context, ServeOptions{});
  auto port = front.bind();
  ASSERT_TRUE(port) << port.error();
  std::jthread loop([&front] { front.run(); });
  httplib::Client client("127.0.0.1", *port);
  client.set_read_timeout(60, 0);
  const httplib::Headers auth = {{"X-Quentrovia-Secret", front.secret()}};

  struct Case {
    std::string id, expected, bytes;
  };
  for (const auto& c : {Case{small_id, "", small}, Case{large_id, sha256_hex(large), large}}) {
    auto r = client.Post("/ipc", auth, source_request(c.id, c.expected), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(r->body.size(), c.bytes.size());
    EXPECT_TRUE(r->body == c.bytes);
  }

  // A refusal is the usual JSON envelope.
  for (const auto& body : {source_request(small_id, sha256_hex(large)), source_request("inconnue")}) {
    auto r = client.Post("/ipc", auth, body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    EXPECT_TRUE(json::parse(r->body).contains("error")) << r->body;
  }
  // Other commands keep their JSON reply.
  auto r = client.Post("/ipc", auth, req("geo_list", {{"projectId", project}}).dump(), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(r->body, R"({"ok":{"items":[],"unreadable":[]}})");
  front.stop();
}

TEST_F(BinaryReply, TheWindowAndTheIpcLineCarryTheBytesAsBase64) {
  const std::string bytes = pdf_of(70'000);
  const std::string id = import("plan.pdf", bytes);
  auto base64_of = [](const json& v) {
    const auto decoded = base64_decode(v.get<std::string>());
    EXPECT_TRUE(decoded);
    return decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
  };

  // The window: an envelope of its own, {"bytes":…}, so that the page tells it from any JSON value.
  auto no_later = [](std::string) { ADD_FAILURE() << "no later answer expected"; };
  Dispatch d = dispatch_request(ipc.app, context, source_request(id), "quentrovia://app/index.html", no_later);
  EXPECT_EQ(d.kind, Dispatch::Kind::Reply);
  json envelope = json::parse(d.reply);
  ASSERT_EQ(envelope.size(), 1u) << d.reply.substr(0, 100);
  EXPECT_TRUE(base64_of(envelope.at("bytes")) == bytes);
  d = dispatch_request(ipc.app, context, source_request(id, std::string(64, '0')), "quentrovia://app/index.html",
                       no_later);
  EXPECT_EQ(json::parse(d.reply)["error"]["message"], "L’intégrité de la source ne peut pas être confirmée.");

  // One line, {"ok":{"bytes":…}}, decoding to the same bytes.
  const json line = ipc.run_one(json::parse(source_request(id)));
  ASSERT_EQ(line.size(), 1u);
  ASSERT_EQ(line.at("ok").size(), 1u);
  EXPECT_TRUE(base64_of(line["ok"]["bytes"]) == bytes);
}

}  // namespace
}  // namespace unit_fronts_binary_reply
}  // namespace qv::fronts
