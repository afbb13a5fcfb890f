#include "commands/fiches_anomalie/mail_message.hpp"

#include <array>

#include "commands/fiches_anomalie/file_names.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"

namespace qv::fiches_anomalie {
namespace {

constexpr std::string_view kCrlf = "\r\n";

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

std::string new_boundary() {
  std::array<std::uint8_t, 16> b{};
  if (!random_bytes(b)) {
    // The boundary need only differ from the message's content; a fresh identifier's digits will do.
    std::string id = new_id();
    std::erase(id, '-');
    return "qvs-fa-" + id;
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  return "qvs-fa-" + hex_lower(b);
}

// Recipients copied as given, except control characters: a CR or LF from a synchronised setting must not
// open a header line of its own.
std::string clean_recipient(std::string_view address) {
  std::string out;
  out.reserve(address.size());
  for (char c : address)
    if (!is_control(static_cast<unsigned char>(c))) out.push_back(c);
  return out;
}

}  // namespace

std::string encode_mime_word(std::string_view text) {
  bool plain = true;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || is_control(u)) {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(text);
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  return "=?UTF-8?B?" + base64_encode({data, text.size()}) + "?=";
}

std::string base64_crlf_lines(std::span<const std::uint8_t> bytes) {
  const std::string encoded = base64_encode(bytes);
  std::string out;
  out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
  for (std::size_t i = 0; i < encoded.size(); i += 76) {
    if (i > 0) out += kCrlf;
    out.append(encoded, i, 76);
  }
  return out;
}

std::string build_fa_mail_draft(const std::vector<std::string>& recipients, std::string_view subject,
                                std::string_view body, const std::vector<MailAttachment>& attachments) {
  const std::string boundary = new_boundary();
  std::string out;
  std::size_t expected = body.size() * 4 / 3 + 1024;
  for (const auto& a : attachments) expected += a.bytes.size() * 4 / 3 + a.bytes.size() / 38 + 512;
  out.reserve(expected);

  out += "X-Unsent: 1\r\nMIME-Version: 1.0\r\nTo: ";
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    if (i > 0) out += ", ";
    out += clean_recipient(recipients[i]);
  }
  out += kCrlf;
  out += "Subject: " + encode_mime_word(subject) + std::string(kCrlf);
  out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";

  out += "--" + boundary + "\r\n";
  out += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  out += base64_crlf_lines({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
  out += kCrlf;

  for (const auto& a : attachments) {
    const std::string name = encode_mime_word(fa_file_name(a.name));
    out += "--" + boundary + "\r\n";
    out += "Content-Type: " + a.content_type + "; name=\"" + name + "\"\r\n";
    out += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += base64_crlf_lines(a.bytes);
    out += kCrlf;
  }
  out += "--" + boundary + "--\r\n";
  return out;
}

}  // namespace qv::fiches_anomalie
