/*
 * Checks and normalises the text of an account's fields before create_admin and create_user store
 * it. User names are rewritten by normalise_username, and its result is what username_acceptable
 * expects; names, e-mail and phone are only tested here, so the caller trims them when storing.
 * Limits count bytes, not characters.
 */
#include "commands/local_users/account_fields.hpp"

#include <optional>

#include "domain/text.hpp"

namespace qv::commands::local_users {
namespace {

constexpr char32_t kKelvinSign = 0x212A;

}  // namespace

bool holds_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    auto d = text::decode_utf8_at(text, pos);
    if (!d) {
      // An invalid byte is stepped over alone, so the scan advances and still finds white space
      // after it.
      ++pos;
      continue;
    }
    if (text::is_white_space(d->code)) return true;
    pos += d->length;
  }
  return false;
}

std::string normalise_username(std::string_view text) {
  auto trimmed = trim_white_space(text);
  std::string out;
  out.reserve(trimmed.size());
  for (std::size_t pos = 0; pos < trimmed.size();) {
    auto d = text::decode_utf8_at(trimmed, pos);
    if (!d) {
      // Kept unchanged: a byte that is not valid UTF-8 is not ASCII either, so is_valid_username
      // refuses the name later.
      out.push_back(trimmed[pos++]);
      continue;
    }
    if (d->code < 0x80) {
      char c = static_cast<char>(d->code);
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else if (d->code == kKelvinSign) {
      out.push_back('k');
    } else {
      out.append(trimmed.substr(pos, d->length));
    }
    pos += d->length;
  }
  return out;
}

bool is_valid_username(std::string_view text) {
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-';
    if (!ok) return false;
  }
  return true;
}

bool username_acceptable(std::string_view normalised) {
  return normalised.size() >= kMinUsernameBytes && normalised.size() <= kMaxUsernameBytes &&
         is_valid_username(normalised);
}

bool person_name_acceptable(std::string_view name) {
  // The size is taken before trimming: 99 letters and two spaces make 101 bytes and are refused.
  return name.size() <= kMaxNameBytes && !trim_white_space(name).empty();
}

bool email_acceptable(std::string_view email) {
  if (email.size() > kMaxEmailBytes) return false;
  if (email.empty()) return true;
  return email.find('@') != std::string_view::npos && !holds_white_space(email);
}

bool phone_acceptable(std::string_view phone) { return phone.size() <= kMaxPhoneBytes; }

}  // namespace qv::commands::local_users
