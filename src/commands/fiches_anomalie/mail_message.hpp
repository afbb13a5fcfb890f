#pragma once
// One e-mail draft as Internet message text: multipart/mixed, a UTF-8 plain-text body and PDF attachments,
// every part in base64, "X-Unsent: 1" so that the mail program shows it as a message still to send.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::fiches_anomalie {

struct MailAttachment {
  std::string name;          // as the caller has it; cleaned with fa_file_name in the headers
  std::string content_type;  // copied into the part header
  std::span<const std::uint8_t> bytes;
};

// The whole message; a fresh boundary "qvs-fa-" + 32 hexadecimal digits for each call.
std::string build_fa_mail_draft(const std::vector<std::string>& recipients, std::string_view subject,
                                std::string_view body, const std::vector<MailAttachment>& attachments);

// The header form of a text: unchanged when it is printable ASCII, otherwise one RFC 2047 "B" encoded word.
// A control character (CR and LF included) always forces the encoded word, so no header text can start a
// header of its own.
std::string encode_mime_word(std::string_view text);

// Standard base64 cut into lines of 76 characters joined by CR LF, none after the last line.
std::string base64_crlf_lines(std::span<const std::uint8_t> bytes);

}  // namespace qv::fiches_anomalie
