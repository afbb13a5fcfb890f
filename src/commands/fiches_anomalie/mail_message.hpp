#pragma once
// One e-mail draft as Internet message text: multipart/mixed, a UTF-8 plain-text body and PDF attachments,
// every part in base64, "X-Unsent: 1" so that the mail program shows it as a message still to send. The
// headers a mail program expects of a message (Date, From, Message-ID) are written, header texts are folded
// into encoded words of at most 75 characters, and no line passes 78 characters.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/app_error.hpp"

namespace qv::fiches_anomalie {

struct MailAttachment {
  std::string name;          // as the caller has it; cleaned with fa_file_name in the headers
  std::string content_type;  // copied into the part header
  std::span<const std::uint8_t> bytes;
};

// Who the draft is from and to, and when it was written.
struct MailEnvelope {
  std::vector<std::string> recipients;
  std::string from_name;     // shown before the address; may be empty
  std::string from_address;  // empty when no address is known: the mail program fills the sender in
  std::chrono::system_clock::time_point date;
  // Addresses may hold UTF-8 (RFC 6531/6532) only in a draft marked for a server that accepts them.
  bool smtputf8 = false;
};

inline constexpr std::string_view kNonAsciiAddressMessage =
    "Adresse de messagerie avec accents ou caractères spéciaux : « {} ». Corrigez les destinataires MOE de la FA.";

// The whole message; a fresh boundary "qvs-fa-" + 32 hexadecimal digits for each call. A recipient address
// that is not ASCII is refused (kNonAsciiAddressMessage) unless the envelope is marked for SMTPUTF8.
Result<std::string> build_fa_mail_draft(const MailEnvelope& envelope, std::string_view subject, std::string_view body,
                                        const std::vector<MailAttachment>& attachments);

// The header form of a text after "<name>: " (`used` characters already on the line): unchanged when it is
// printable ASCII that folds at its spaces within 78 characters a line, otherwise RFC 2047 "B" encoded words
// of at most 75 characters each, cut on character boundaries, one per folded line. A control character (CR
// and LF included) always forces the encoded words, so no header text can start a header of its own.
std::string encode_mime_word(std::string_view text, std::size_t used = 0);

// The RFC 5322 date of an instant, in UTC: "Thu, 18 Dec 2025 04:17:01 +0000".
std::string mail_date(std::chrono::system_clock::time_point t);

// Standard base64 cut into lines of 76 characters joined by CR LF, none after the last line.
std::string base64_crlf_lines(std::span<const std::uint8_t> bytes);

}  // namespace qv::fiches_anomalie
