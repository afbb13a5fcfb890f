#include "commands/fiches_anomalie/mail_message.hpp"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "commands/fiches_anomalie/file_names.hpp"
#include "support/temp_dir.hpp"

namespace qv::fiches_anomalie {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(MailMessage, HeaderWordsAreEncodedWhenNotPlainAscii) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"FA VT 12", "FA VT 12"},
      {"", ""},
      {"n°", "=?UTF-8?B?bsKw?="},
      // Control characters would start a header of their own.
      {"a\r\nBcc: x@y", "=?UTF-8?B?YQ0KQmNjOiB4QHk=?="},
      {"tab\there", "=?UTF-8?B?dGFiCWhlcmU=?="},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_mime_word(c.text), c.expected) << c.text;
}

TEST(MailMessage, Base64LinesOf76) {
  EXPECT_EQ(base64_crlf_lines({}), "");
  const std::vector<std::uint8_t> b57(57, 0xff), b58(58, 0xff);
  EXPECT_EQ(base64_crlf_lines(b57), std::string(76, '/'));
  const std::string two = base64_crlf_lines(b58);
  EXPECT_EQ(two.size(), 76u + 2 + 4);
  EXPECT_EQ(two.substr(76, 2), "\r\n");
  EXPECT_TRUE(two.ends_with("/w==")) << two;
}

TEST(MailMessage, LayoutIsExact) {
  const auto pdf = bytes_of("%PDF-");
  const std::string text =
      build_fa_mail_draft({"a@x.fr", "b@y.fr"}, "Objet", "", {{"F/A \"1\".pdf", "application/pdf", pdf}});
  const std::size_t b = text.find("boundary=\"") + 10;
  const std::string boundary = text.substr(b, 39);
  ASSERT_TRUE(boundary.starts_with("qvs-fa-"));
  EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef", 7), std::string::npos);
  const std::string d = "--" + boundary;
  EXPECT_EQ(text, "X-Unsent: 1\r\nMIME-Version: 1.0\r\nTo: a@x.fr, b@y.fr\r\nSubject: Objet\r\n"
                  "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n" +
                  d + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n\r\n" +
                  d + "\r\nContent-Type: application/pdf; name=\"F_A _1_.pdf\"\r\n"
                      "Content-Disposition: attachment; filename=\"F_A _1_.pdf\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n" +
                  d + "--\r\n");
  // Same inputs, another boundary.
  const std::string again =
      build_fa_mail_draft({"a@x.fr", "b@y.fr"}, "Objet", "", {{"F/A \"1\".pdf", "application/pdf", pdf}});
  EXPECT_NE(again, text);
  EXPECT_EQ(build_fa_mail_draft({}, "s", "b", {}).find("To: \r\n"), std::string("X-Unsent: 1\r\nMIME-Version: 1.0\r\n").size());
}

TEST(MailMessage, RecipientsLoseControlCharacters) {
  const std::string text = build_fa_mail_draft({"moe@x.fr\r\nBcc: spy@evil"}, "s", "b", {});
  EXPECT_NE(text.find("To: moe@x.frBcc: spy@evil\r\n"), std::string::npos);
  EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos);
}

// python3's own mail parser reads what the mail programs read: one subject, the attachments' exact bytes.
TEST(MailMessage, ParsesWithPythonsEmailModule) {
  test::TempDir dir;
  std::vector<std::uint8_t> pdf = bytes_of("%PDF-1.4\n");
  for (int i = 0; i < 5000; ++i) pdf.push_back(static_cast<std::uint8_t>(i * 7));
  const std::string text = build_fa_mail_draft({"moe@x.fr"}, "FA VT n°3\r\nBcc: spy@evil", "Bonjour,\n\nCorps é\n",
                                               {{"Fiche é.pdf", "application/pdf", pdf}, {"b.pdf", "application/pdf", {}}});
  const auto eml = dir.path() / "draft.eml";
  const auto attachment = dir.path() / "attachment.bin";
  std::ofstream(eml, std::ios::binary) << text;
  const std::string script = dir.path() / "check.py";
  std::ofstream(script) << R"(import sys, email
from email import policy
msg = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)
assert msg.get_all('Bcc') is None, 'injected header'
assert msg['Subject'] == 'FA VT n°3\r\nBcc: spy@evil', repr(msg['Subject'])
parts = list(msg.iter_parts())
assert parts[0].get_content() == 'Bonjour,\n\nCorps é\n', repr(parts[0].get_content())
assert parts[1].get_filename() == 'Fiche é.pdf', parts[1].get_filename()
open(sys.argv[2], 'wb').write(parts[1].get_content())
assert parts[2].get_content() == b''
print('ok')
)";
  const std::string command = "python3 " + script + " " + eml.string() + " " + attachment.string() + " 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ASSERT_EQ(::pclose(p), 0) << out;
  std::ifstream in(attachment, std::ios::binary);
  const std::vector<std::uint8_t> back((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(back, pdf);
}

TEST(FaFileNames, CleaningDatesAndPdfChecks) {
  const std::pair<std::string, std::string> names[] = {
      {"A/B: 3°", "A_B_ 3°"}, {"", ""}, {"Été-2024_v1.2 x", "Été-2024_v1.2 x"}, {"x²", "x²"},
      {"a\"b\\c\n", "a_b_c_"}, {"P:12/3", "P_12_3"}, {"日本", "日本"}};
  for (const auto& [in, out] : names) EXPECT_EQ(fa_file_name(in), out) << in;

  const std::pair<std::string, std::string> dates[] = {{"2024-03-07", "07/03/2024"}, {"2024-3-7", "07/03/2024"},
                                                       {"2024-03-07T10:00", ""},      {"07/03/2024", ""},
                                                       {"2024-02-30", ""},            {"", ""}};
  for (const auto& [in, out] : dates) EXPECT_EQ(format_fa_date(in), out) << in;

  EXPECT_TRUE(is_mail_pdf(bytes_of("%PDF-")));
  EXPECT_FALSE(is_mail_pdf(bytes_of("%PDF")));
  EXPECT_FALSE(is_mail_pdf(bytes_of("%PDX-1")));
  std::vector<std::uint8_t> big(31'457'280, ' ');
  big[0] = '%', big[1] = 'P', big[2] = 'D', big[3] = 'F', big[4] = '-';
  EXPECT_TRUE(is_mail_pdf(big));
  big.push_back(' ');
  EXPECT_FALSE(is_mail_pdf(big));
}

TEST(FaMailGroups, TheFirstFileHeadsEveryGroup) {
  constexpr std::uint64_t MiB = 1 << 20;
  using Groups = std::vector<std::vector<std::size_t>>;
  struct Case {
    std::vector<std::uint64_t> lengths;
    Groups expected;
  };
  const Case cases[] = {
      {{5}, {{0}}},
      {{MiB, 17 * MiB, MiB}, {{0, 1}, {0, 2}}},             // exactly 18 MiB stays together
      {{MiB, 17 * MiB, 1}, {{0, 1}, {0, 2}}},
      {{19 * MiB, 1, 2, 3}, {{0, 1}, {0, 2}, {0, 3}}},       // a first file over the limit
      {{MiB, MiB, MiB}, {{0, 1, 2}}},
      {{1, 20 * MiB, 20 * MiB}, {{0, 1}, {0, 2}}},           // a lone first file always takes the next
  };
  for (const auto& c : cases) EXPECT_EQ(split_mail_groups(c.lengths), c.expected);
}

}  // namespace
}  // namespace qv::fiches_anomalie
