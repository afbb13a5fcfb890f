#include "commands/local_users/account_fields.hpp"

#include <optional>

namespace qv::local_users {
namespace {

// One UTF-8 character at pos: its code point and length, or none when the bytes are not valid UTF-8.
struct Decoded {
  char32_t code;
  std::size_t length;
};

std::optional<Decoded> decode_at(std::string_view s, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(pos);
  if (c < 0x80) return Decoded{c, 1};
  std::size_t len = 0;
  char32_t code = 0;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    code = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    code = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    code = c & 0x07;
  } else {
    return std::nullopt;
  }
  if (pos + len > s.size()) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (byte(pos + i) & 0x3F);
  }
  return Decoded{code, len};
}

// Start of the last character ending at end (exclusive), or none when the byte before end begins no
// valid character.
std::optional<std::pair<std::size_t, char32_t>> decode_before(std::string_view s, std::size_t end) {
  std::size_t start = end;
  for (int i = 0; i < 4 && start > 0; ++i) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) {
      auto d = decode_at(s, start);
      if (!d || start + d->length != end) return std::nullopt;
      return std::pair{start, d->code};
    }
  }
  return std::nullopt;
}

constexpr char32_t kKelvinSign = 0x212A;

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto d = decode_at(text, begin);
    if (!d || !is_unicode_white_space(d->code)) break;
    begin += d->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    auto d = decode_before(text, end);
    if (!d || !is_unicode_white_space(d->second)) break;
    end = d->first;
  }
  return text.substr(begin, end - begin);
}

bool holds_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    auto d = decode_at(text, pos);
    if (!d) {
      ++pos;
      continue;
    }
    if (is_unicode_white_space(d->code)) return true;
    pos += d->length;
  }
  return false;
}

std::string normalise_username(std::string_view text) {
  auto trimmed = trim_white_space(text);
  std::string out;
  out.reserve(trimmed.size());
  for (std::size_t pos = 0; pos < trimmed.size();) {
    auto d = decode_at(trimmed, pos);
    if (!d) {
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
  return name.size() <= kMaxNameBytes && !trim_white_space(name).empty();
}

bool email_acceptable(std::string_view email) {
  if (email.size() > kMaxEmailBytes) return false;
  if (email.empty()) return true;
  return email.find('@') != std::string_view::npos && !holds_white_space(email);
}

bool phone_acceptable(std::string_view phone) { return phone.size() <= kMaxPhoneBytes; }

}  // namespace qv::local_users
