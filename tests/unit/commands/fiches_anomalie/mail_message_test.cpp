/*
 * Builds mail drafts from a fixed envelope and checks them from the smallest piece up: encoded
 * header words, base64 lines, then the whole message byte for byte, and finally as Python's mail
 * parser reads it. The boundary and message identifier change with each draft, so the exact
 * comparison first reads them out of the text. The last tests cover the helpers around a draft:
 * file names, dates, the PDF check and the split of attachments into several mails.
 */
#include "commands/fiches_anomalie/mail_message.hpp"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "commands/fiches_anomalie/file_names.hpp"
#include "domain/encoding.hpp"
#include "domain/text.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::fiches_anomalie {
namespace unit_commands_fiches_anomalie_mail_message {

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

MailEnvelope envelope_to(std::vector<std::string> recipients) {
  MailEnvelope e;
  e.recipients = std::move(recipients);
  e.from_name = "Jean Dupont";
  e.from_address = "jean.dupont@entreprise.fr";
  // The time is taken as UTC: the layout test expects it as 04:17:00 +0000, and the Python script
  // checks the same instant.
  e.date = std::chrono::sys_days{std::chrono::year{2025} / 12 / 18} + std::chrono::hours{4} + std::chrono::minutes{17};
  return e;
}

// A refused draft fails the test and gives an empty string, so the caller carries on without
// reading a missing value. Tests that expect a refusal call build_fa_mail_draft directly.
std::string draft(const MailEnvelope& e, std::string_view subject, std::string_view body,
                  const std::vector<MailAttachment>& attachments) {
  auto text = build_fa_mail_draft(e, subject, body, attachments);
  EXPECT_TRUE(text) << text.error().message();
  return text ? *text : std::string{};
}

// Every line of the message, CR LF removed.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    // Only the CR LF pair ends a line; a lone line feed stays inside it and counts in its length.
    const std::size_t end = text.find("\r\n", pos);
    lines.push_back(text.substr(pos, end - pos));
    // Needed before the step below: adding 2 to npos wraps round to 1 and the loop would start
    // over without end.
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return lines;
}

TEST(MailMessage, HeaderWordsAreEncodedWhenNotPlainAsciiAndFoldedWithin75) {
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
      // Long ASCII folds at its spaces.
      {std::string(60, 'a') + " " + std::string(30, 'b'), std::string(60, 'a') + "\r\n " + std::string(30, 'b')},
  };
  // The 9 is the room already taken on the line, the length of "Subject: ". The last case is 91
  // characters, too long beside it, so it breaks at its space, which then opens the continuation
  // line.
  for (const auto& c : cases) EXPECT_EQ(encode_mime_word(c.text, 9), c.expected) << c.text;

  // A subject of 1,676 characters with accents: many words, none over 75 characters, none splitting a
  // character, and the words decode back to the subject.
  std::string subject;
  while (subject.size() < 3000) subject += "Réserve Ω – câble n°";
  const std::string encoded = encode_mime_word(subject, 9);
  std::string joined;
  for (const auto& line : lines_of(encoded)) {
    std::string_view word = line;
    if (word.starts_with(' ')) word.remove_prefix(1);
    EXPECT_LE(word.size(), 75u);
    // The 9 is charged to continuation lines as well, which leaves 69 characters: a space, 12 for
    // the markers of the word and at most 56 of base64, or 42 bytes of the subject.
    EXPECT_LE(line.size() + 9, 78u);
    ASSERT_TRUE(word.starts_with("=?UTF-8?B?") && word.ends_with("?=")) << word;
    // Drops the ten characters of the opening marker and the two of the closing one.
    const auto decoded = base64_decode(word.substr(10, word.size() - 12));
    ASSERT_TRUE(decoded);
    const std::string piece(decoded->begin(), decoded->end());
    // Each word is decoded on its own, so joining the pieces first would hide a character cut in
    // two.
    EXPECT_TRUE(text::is_valid_utf8(piece)) << "a character split between two words";
    joined += piece;
  }
  EXPECT_EQ(joined, subject);
}

TEST(MailMessage, Base64LinesOf76) {
  EXPECT_EQ(base64_crlf_lines({}), "");
  // 57 bytes fill one line exactly (57 / 3 * 4 = 76) and no line end follows. The 58th byte starts
  // a second line of four characters, two of them padding, after a CR LF.
  const std::vector<std::uint8_t> b57(57, 0xff), b58(58, 0xff);
  EXPECT_EQ(base64_crlf_lines(b57), std::string(76, '/'));
  const std::string two = base64_crlf_lines(b58);
  EXPECT_EQ(two.size(), 76u + 2 + 4);
  EXPECT_EQ(two.substr(76, 2), "\r\n");
  EXPECT_TRUE(two.ends_with("/w==")) << two;
}

TEST(MailMessage, LayoutIsExact) {
  const auto pdf = bytes_of("%PDF-");
  const std::string text = draft(envelope_to({"a@x.fr", "b@y.fr"}), "Objet", "",
                                 {{"F/A \"1\".pdf", "application/pdf", pdf}});
  const std::size_t b = text.find("boundary=\"") + 10;
  // The boundary is 39 characters long: the seven of the prefix, then 32 hexadecimal digits,
  // checked from position 7.
  const std::string boundary = text.substr(b, 39);
  ASSERT_TRUE(boundary.starts_with("qvs-fa-"));
  EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef", 7), std::string::npos);
  const std::size_t m = text.find("Message-ID: <") + 13;
  const std::string id = text.substr(m, text.find('>', m) - m);
  // The identifier takes its domain from the sender's address.
  EXPECT_TRUE(id.ends_with("@entreprise.fr")) << id;
  const std::string d = "--" + boundary;
  // The empty body still leaves its own blank line before the next boundary, and the slash, quotes
  // and only those characters of the file name become "_".
  EXPECT_EQ(text, "X-Unsent: 1\r\nMIME-Version: 1.0\r\nDate: Thu, 18 Dec 2025 04:17:00 +0000\r\n"
                  "From: Jean Dupont\r\n <jean.dupont@entreprise.fr>\r\nTo: a@x.fr,\r\n b@y.fr\r\nSubject: Objet\r\n"
                  "Message-ID: <" + id + ">\r\n"
                  "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n\r\n" +
                  d + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n\r\n" +
                  d + "\r\nContent-Type: application/pdf;\r\n name=\"F_A _1_.pdf\"\r\n"
                      "Content-Disposition: attachment;\r\n filename=\"F_A _1_.pdf\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0=\r\n" +
                  d + "--\r\n");
  // Same inputs, another boundary and another message identifier.
  EXPECT_NE(draft(envelope_to({"a@x.fr", "b@y.fr"}), "Objet", "", {{"F/A \"1\".pdf", "application/pdf", pdf}}), text);
  // No address known: the sender is left to the mail program, the identifier takes a domain of its own.
  MailEnvelope anonymous = envelope_to({});
  // The display name stays set, yet the From line below does not show it: without an address the
  // name is dropped too.
  anonymous.from_address.clear();
  const std::string none = draft(anonymous, "s", "b", {});
  EXPECT_NE(none.find("\r\nFrom: undisclosed-sender:;\r\nTo:\r\n"), std::string::npos) << none;
  EXPECT_NE(none.find("@quentrovia-studio.invalid>\r\n"), std::string::npos);
}

TEST(MailMessage, AddressesMustBeAsciiUnlessMarkedForSmtpUtf8) {
  // The first address is fine; a single bad one refuses the draft, and the message names it.
  auto refused = build_fa_mail_draft(envelope_to({"moe@x.fr", "hélène@chantier.fr"}), "s", "b", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Adresse de messagerie avec accents ou caractères spéciaux : « hélène@chantier.fr ». Corrigez les "
            "destinataires MOE de la FA.");
  MailEnvelope marked = envelope_to({"hélène@chantier.fr"});
  marked.smtputf8 = true;
  EXPECT_NE(draft(marked, "s", "b", {}).find("To: hélène@chantier.fr\r\n"), std::string::npos);
  // A control character is no address, marked or not.
  marked.recipients = {"moe@x.fr\r\nBcc: spy@evil"};
  // The flag lifts the ASCII rule only. A line break in an address would otherwise add a header to
  // the message.
  EXPECT_FALSE(build_fa_mail_draft(marked, "s", "b", {}));
}

// python3's own mail parser with its strict policy (any defect raises) reads what the mail programs read: the
// three headers a message needs, one subject however long, lines within RFC 5322's limits, the attachments'
// names and exact bytes.
TEST(MailMessage, ParsesWithPythonsStrictEmailPolicy) {
  test::TempDir dir;
  std::vector<std::uint8_t> pdf = bytes_of("%PDF-1.4\n");
  // The multiplier is odd, so the low byte runs through all 256 values, carriage returns, line
  // feeds and zeros included; any conversion of the attachment as text would show.
  for (int i = 0; i < 5000; ++i) pdf.push_back(static_cast<std::uint8_t>(i * 7));
  // The line break must come back as part of the subject; the script checks both that and the
  // absence of a Bcc header.
  std::string subject = "FA VT n°3\r\nBcc: spy@evil – ";
  while (subject.size() < 1676) subject += "isolement ≥ 100 MΩ – Čapek ";
  const std::string long_name = std::string(120, 'x') + " d’Évry é.pdf";  // its apostrophe cleaned
  MailEnvelope e = envelope_to({"moe@x.fr", "aoa@y.fr"});
  // An unprotected comma would split the name into two senders, so the script compares the whole
  // display name.
  e.from_name = "Hélène d’Arc, VT";
  const std::string text = draft(e, subject, "Bonjour,\n\nCorps é\n",
                                 {{"Fiche é.pdf", "application/pdf", pdf},
                                  {"b.pdf", "application/pdf", {}},
                                  {long_name, "application/pdf", pdf}});
  for (const auto& line : lines_of(text)) EXPECT_LE(line.size(), 78u) << line;
  const auto eml = dir.path() / "draft.eml";
  const auto attachment = dir.path() / "attachment.bin";
  const auto subject_file = dir.path() / "subject.txt";
  std::ofstream(eml, std::ios::binary) << text;
  std::ofstream(subject_file, std::ios::binary) << subject;
  const std::string script = dir.path() / "check.py";
  // The script takes the draft, the file to write the first attachment to, and the expected
  // subject, in that order. A failed assert ends Python with a non-zero status. Part 0 is the
  // body, so the attachments start at part 1.
  std::ofstream(script) << R"(import sys, email
from email import policy
from email.utils import parsedate_to_datetime
msg = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.strict)
assert msg.defects == [], msg.defects
assert msg.get_all('Bcc') is None, 'injected header'
assert msg['Subject'] == open(sys.argv[3], encoding='utf-8', newline='').read(), repr(msg['Subject'])
assert msg['Subject'].defects == ()
assert parsedate_to_datetime(msg['Date']).isoformat() == '2025-12-18T04:17:00+00:00', msg['Date']
assert msg['From'].addresses[0].display_name == 'Hélène d’Arc, VT', msg['From'].addresses
assert msg['From'].addresses[0].addr_spec == 'jean.dupont@entreprise.fr'
assert [a.addr_spec for a in msg['To'].addresses] == ['moe@x.fr', 'aoa@y.fr']
assert msg['Message-ID'].startswith('<') and msg['Message-ID'].endswith('@entreprise.fr>'), msg['Message-ID']
parts = list(msg.iter_parts())
assert parts[0].get_content() == 'Bonjour,\n\nCorps é\n', repr(parts[0].get_content())
assert parts[1].get_filename() == 'Fiche é.pdf', parts[1].get_filename()
assert parts[3].get_filename() == 'x' * 120 + ' d_Évry é.pdf', parts[3].get_filename()
open(sys.argv[2], 'wb').write(parts[1].get_content())
assert parts[2].get_content() == b''
print('ok')
)";
  // Standard error joins standard output so that a Python traceback appears in the failure
  // message.
  const std::string command = "python3 " + script + " " + eml.string() + " " + attachment.string() + " " +
                              subject_file.string() + " 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // The output is read to its end before the close, which waits for Python and returns its exit
  // status.
  ASSERT_EQ(::pclose(p), 0) << out;
  std::ifstream in(attachment, std::ios::binary);
  const std::vector<std::uint8_t> back((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(back, pdf);
}

TEST(FaFileNames, CleaningDatesAndPdfChecks) {
  const std::pair<std::string, std::string> names[] = {
      {"A/B: 3°", "A_B_ 3°"}, {"", ""}, {"Été-2024_v1.2 x", "Été-2024_v1.2 x"}, {"x²", "x²"},
      {"a\"b\\c\n", "a_b_c_"}, {"P:12/3", "P_12_3"}, {"日本", "日本"},
      // Apostrophes, brackets, dashes, commas and signs are replaced, one "_" each; a stray byte too.
      {"Poste d’Évry (2) – n°4, #5", "Poste d_Évry _2_ _ n°4_ _5"}, {"a\xff" "b", "a_b"}};
  // One "_" stands for each character replaced, not for each byte: the three-byte apostrophe gives
  // a single one.
  for (const auto& [in, out] : names) EXPECT_EQ(fa_file_name(in), out) << in;

  // Months and days of one digit are accepted and padded. A time after the date, a date already in
  // the output form, or a day that does not exist gives an empty string.
  const std::pair<std::string, std::string> dates[] = {{"2024-03-07", "07/03/2024"}, {"2024-3-7", "07/03/2024"},
                                                       {"2024-03-07T10:00", ""},      {"07/03/2024", ""},
                                                       {"2024-02-30", ""},            {"", ""}};
  for (const auto& [in, out] : dates) EXPECT_EQ(format_fa_date(in), out) << in;

  EXPECT_TRUE(is_mail_pdf(bytes_of("%PDF-")));
  EXPECT_FALSE(is_mail_pdf(bytes_of("%PDF")));
  EXPECT_FALSE(is_mail_pdf(bytes_of("%PDX-1")));
  // 31,457,280 bytes is 30 MiB and is still accepted; one byte more is refused. Spaces after the
  // five-byte signature suffice, so the check does not look at the PDF's structure.
  std::vector<std::uint8_t> big(31'457'280, ' ');
  big[0] = '%', big[1] = 'P', big[2] = 'D', big[3] = 'F', big[4] = '-';
  EXPECT_TRUE(is_mail_pdf(big));
  big.push_back(' ');
  EXPECT_FALSE(is_mail_pdf(big));
}

// The groups hold positions in the list of lengths, not sizes. File 0 is repeated in each group
// and its size counts towards the limit each time: 1 + 17 MiB reaches 18, so the third file opens
// a new group with file 0 again.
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
}  // namespace unit_commands_fiches_anomalie_mail_message
}  // namespace qv::commands::fiches_anomalie
