#pragma once
// The field rules of a local account: white-space trimming, user-name normalisation and the limits
// tested when an account is created.

#include <string>
#include <string_view>

#include "domain/text.hpp"

namespace qv::commands::local_users {

inline constexpr std::size_t kMinUsernameBytes = 3;
inline constexpr std::size_t kMaxUsernameBytes = 64;
inline constexpr std::size_t kMaxNameBytes = 100;
inline constexpr std::size_t kMaxEmailBytes = 254;
inline constexpr std::size_t kMaxPhoneBytes = 40;

// The text without leading and trailing Unicode white space (invalid UTF-8 is never trimmed).
using text::trim_white_space;

// True when some character of the text is Unicode white space.
bool holds_white_space(std::string_view text);

// Trimmed, then lower-cased. Only ASCII letters and the Kelvin sign (whose lower case is 'k') can give a
// valid name, so other characters are kept as they are: any name holding one is refused anyway.
std::string normalise_username(std::string_view text);

// Every character an ASCII letter, digit, '.', '_' or '-' (the empty text passes: lengths are tested apart).
bool is_valid_username(std::string_view text);

// A normalised user name of 3 to 64 bytes that `is_valid_username` accepts.
bool username_acceptable(std::string_view normalised);

// First or last name: at most 100 bytes as given, not empty once trimmed.
bool person_name_acceptable(std::string_view name);

// At most 254 bytes as given; when not empty, holds '@' and no white space.
bool email_acceptable(std::string_view email);

// At most 40 bytes as given.
bool phone_acceptable(std::string_view phone);

}  // namespace qv::commands::local_users
