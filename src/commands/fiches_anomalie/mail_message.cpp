#include "commands/fiches_anomalie/mail_message.hpp"

#include <time.h>

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "commands/fiches_anomalie/file_names.hpp"
#include "domain/encoding.hpp"
#include "domain/helpers.hpp"
#include "domain/text.hpp"

namespace qv::fiches_anomalie {
namespace {

constexpr std::string_view kCrlf = "\r\n";
// RFC 5322 recommends 78 characters a line; an encoded word holds at most 75 (RFC 2047).
constexpr std::size_t kLineLength = 78;
constexpr std::size_t kEncodedWordLength = 75;
// "=?UTF-8?B?" and "?=" around the base64 of at most this many bytes make 10 + 56 + 2 = 68 characters.
constexpr std::size_t kWordBytes = 42;

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool is_plain_ascii(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || is_control(u)) return false;
  }
  return true;
}

std::string random_hex() {
  std::array<std::uint8_t, 16> b{};
  if (!random_bytes(b)) {
    // Only uniqueness matters here; a fresh identifier's digits will do.
    std::string id = new_id();
    std::erase(id, '-');
    return id;
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  return hex_lower(b);
}

std::string encoded_word(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return "=?UTF-8?B?" + base64_encode({data, bytes.size()}) + "?=";
}

// Printable ASCII folded at its spaces; none when a word cannot fit a line.
std::optional<std::string> fold_ascii(std::string_view text, std::size_t used) {
  std::string out;
  std::size_t line = used;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The next word with the spaces before it.
    std::size_t end = pos;
    while (end < text.size() && text[end] == ' ') ++end;
    while (end < text.size() && text[end] != ' ') ++end;
    const std::string_view piece = text.substr(pos, end - pos);
    if (line + piece.size() > kLineLength && !out.empty() && piece.front() == ' ') {
      // Fold before the space: the space begins the continuation line.
      out += kCrlf;
      line = 0;
    }
    if (line + piece.size() > kLineLength) return std::nullopt;
    out += piece;
    line += piece.size();
    pos = end;
  }
  return out;
}

// RFC 5321 addresses as a mail draft may carry them: ASCII unless marked for SMTPUTF8.
bool address_allowed(std::string_view address, bool smtputf8) {
  for (char c : address) {
    const auto u = static_cast<unsigned char>(c);
    if (is_control(u)) return false;
    if (u >= 0x80 && !smtputf8) return false;
  }
  return true;
}

bool is_atom_text(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || is_control(u)) return false;
    if (std::string_view("()<>[]:;@\\,.\"").find(c) != std::string_view::npos) return false;
  }
  return !text.empty();
}

// The display name of a mailbox: atoms as they are, other ASCII quoted, anything else in encoded words.
std::string display_name(std::string_view name, std::size_t used) {
  if (is_atom_text(name)) {
    if (auto folded = fold_ascii(name, used)) return *folded;
  }
  if (is_plain_ascii(name) && name.size() + used + 2 <= kLineLength) {
    std::string out = "\"";
    for (char c : name) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    return out + "\"";
  }
  return encode_mime_word(name, used);
}

// A file name as a MIME parameter: plain when it is short printable ASCII without quotes, otherwise the
// RFC 2231 form (UTF-8, percent-encoded), cut into numbered continuations so that no line passes 78
// characters; mail programs read it on every platform.
std::string file_parameter(std::string_view key, std::string_view name) {
  bool plain = is_plain_ascii(name) && key.size() + name.size() + 4 <= kLineLength;
  for (char c : name)
    if (c == '"' || c == '\\') plain = false;
  if (plain) return std::string(key) + "=\"" + std::string(name) + "\"";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::vector<std::string> pieces = {"UTF-8''"};
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    const bool unreserved = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                            std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
    std::string encoded = unreserved ? std::string(1, c) : std::string{'%', kHex[u >> 4], kHex[u & 15]};
    if (pieces.back().size() + encoded.size() > 56) pieces.emplace_back();
    pieces.back() += encoded;
  }
  if (pieces.size() == 1) return std::string(key) + "*=" + pieces.front();
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += ";\r\n ";
    out += std::string(key) + "*" + std::to_string(i) + "*=" + pieces[i];
  }
  return out;
}

}  // namespace

std::string encode_mime_word(std::string_view text, std::size_t used) {
  if (is_plain_ascii(text)) {
    if (auto folded = fold_ascii(text, used)) return *folded;
  }
  // Words of whole characters: a character is never split between two encoded words.
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size()) {
      const auto d = text::decode_utf8_at(text, end);
      const std::size_t length = d ? d->length : 1;
      if (end + length - pos > kWordBytes) break;
      end += length;
    }
    if (!out.empty()) out += "\r\n ";
    out += encoded_word(text.substr(pos, end - pos));
    pos = end;
  }
  static_assert(10 + (kWordBytes + 2) / 3 * 4 + 2 <= kEncodedWordLength);
  return out;
}

std::string mail_date(std::chrono::system_clock::time_point t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm parts{};
  if (gmtime_r(&seconds, &parts) == nullptr) parts = std::tm{};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[parts.tm_wday % 7],
                parts.tm_mday, kMonths[parts.tm_mon % 12], parts.tm_year + 1900, parts.tm_hour, parts.tm_min,
                parts.tm_sec);
  return buffer;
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

Result<std::string> build_fa_mail_draft(const MailEnvelope& envelope, std::string_view subject, std::string_view body,
                                        const std::vector<MailAttachment>& attachments) {
  for (const auto& r : envelope.recipients) {
    if (!address_allowed(r, envelope.smtputf8)) {
      std::string message(kNonAsciiAddressMessage);
      message.replace(message.find("{}"), 2, r);
      return fail(AppError::validation(std::move(message)));
    }
  }
  const bool from_known = !envelope.from_address.empty() && address_allowed(envelope.from_address, envelope.smtputf8) &&
                          envelope.from_address.find('@') != std::string::npos;
  const std::string boundary = "qvs-fa-" + random_hex();
  std::string out;
  std::size_t expected = body.size() * 4 / 3 + 2048;
  for (const auto& a : attachments) expected += a.bytes.size() * 4 / 3 + a.bytes.size() / 38 + 512;
  out.reserve(expected);

  out += "X-Unsent: 1\r\nMIME-Version: 1.0\r\n";
  out += "Date: " + mail_date(envelope.date) + std::string(kCrlf);
  if (from_known) {
    std::string from = "From: ";
    if (!envelope.from_name.empty()) from += display_name(envelope.from_name, from.size()) + "\r\n ";
    out += from + "<" + envelope.from_address + ">" + std::string(kCrlf);
  } else {
    // No address known on this workstation: an empty group leaves the sender to the mail program.
    out += "From: undisclosed-sender:;\r\n";
  }
  // One address a line, so that no line grows with the number of recipients.
  out += "To:";
  for (std::size_t i = 0; i < envelope.recipients.size(); ++i) {
    out += i == 0 ? " " : ",\r\n ";
    out += envelope.recipients[i];
  }
  out += kCrlf;
  out += "Subject: " + encode_mime_word(subject, 9) + std::string(kCrlf);
  const std::size_t at = envelope.from_address.find('@');
  const std::string domain = from_known && at != std::string::npos ? envelope.from_address.substr(at + 1)
                                                                   : std::string("quentrovia-studio.invalid");
  out += "Message-ID: <" + random_hex() + "@" + domain + ">\r\n";
  out += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n\r\n";

  out += "--" + boundary + "\r\n";
  out += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  out += base64_crlf_lines({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
  out += kCrlf;

  for (const auto& a : attachments) {
    const std::string name = fa_file_name(a.name);
    out += "--" + boundary + "\r\n";
    out += "Content-Type: " + a.content_type + ";\r\n " + file_parameter("name", name) + "\r\n";
    out += "Content-Disposition: attachment;\r\n " + file_parameter("filename", name) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += base64_crlf_lines(a.bytes);
    out += kCrlf;
  }
  out += "--" + boundary + "--\r\n";
  return out;
}

}  // namespace qv::fiches_anomalie
