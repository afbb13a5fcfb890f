/*
 * Pins down what is accepted in the fields of an account. A user name is normalised first and
 * judged afterwards, in two separate calls, while names, e-mail and phone are judged as typed,
 * with their length counted in bytes. No database is needed.
 */
#include <string>

#include <gtest/gtest.h>

#include "commands/local_users/account_fields.hpp"

namespace unit_commands_local_users_account_fields {
namespace lu = qv::commands::local_users;

namespace {

TEST(Username, Normalisation) {
  // `acceptable` judges the normalised name and not the input: " Jean.Dupont " passes because its
  // outer spaces are gone by then. The rows at 2, 3, 64 and 65 characters mark the accepted
  // lengths, 3 to 64.
  struct Case {
    std::string in, out;
    bool acceptable;
  } cases[] = {
      {" Jean.Dupont ", "jean.dupont", true},
      {"\t\u00A0Admin.Local\u3000\n", "admin.local", true},
      {"ABC", "abc", true},
      {"ab", "ab", false},
      {std::string(64, 'x'), std::string(64, 'x'), true},
      {std::string(65, 'x'), std::string(65, 'x'), false},
      {"jean dupont", "jean dupont", false},  // inner space stays
      {"jean@dupont", "jean@dupont", false},
      {"Élodie", "Élodie", false},             // non-ASCII is never valid
      {"\u212Aevin", "kevin", true},           // the Kelvin sign lower-cases to an ASCII k
      {"a_b-c.d09", "a_b-c.d09", true},
      {"\u2003\u2003", "", false},
  };
  for (const auto& c : cases) {
    auto n = lu::normalise_username(c.in);
    EXPECT_EQ(n, c.out) << c.in;
    EXPECT_EQ(lu::username_acceptable(n), c.acceptable) << c.in;
  }
  // This check looks at the characters alone: an empty name and capitals pass it, though the
  // acceptance check refuses an empty name.
  EXPECT_TRUE(lu::is_valid_username(""));
  EXPECT_TRUE(lu::is_valid_username("Jean.Dupont"));
  EXPECT_FALSE(lu::is_valid_username("jean+dupont"));
}

TEST(Fields, Limits) {
  EXPECT_TRUE(lu::person_name_acceptable(" Jean "));
  EXPECT_FALSE(lu::person_name_acceptable("  \u00A0 "));
  EXPECT_TRUE(lu::person_name_acceptable(std::string(100, 'a')));
  EXPECT_FALSE(lu::person_name_acceptable(std::string(101, 'a')));
  EXPECT_FALSE(lu::person_name_acceptable(" " + std::string(100, 'a')));  // bytes counted before trimming

  EXPECT_TRUE(lu::email_acceptable(""));
  EXPECT_TRUE(lu::email_acceptable("jean@exemple.fr"));
  EXPECT_FALSE(lu::email_acceptable("jean.exemple.fr"));
  EXPECT_FALSE(lu::email_acceptable("jean @exemple.fr"));
  EXPECT_FALSE(lu::email_acceptable("jean@exemple.fr\u00A0"));
  // 244 letters and the 10 bytes of "@exemple.f" make 254, the longest accepted; one more letter
  // is refused.
  std::string long_mail = std::string(244, 'a') + "@exemple.f";  // 254 bytes
  ASSERT_EQ(long_mail.size(), 254u);
  EXPECT_TRUE(lu::email_acceptable(long_mail));
  EXPECT_FALSE(lu::email_acceptable(long_mail + "r"));

  EXPECT_TRUE(lu::phone_acceptable(""));
  EXPECT_TRUE(lu::phone_acceptable(std::string(40, '0')));
  EXPECT_FALSE(lu::phone_acceptable(std::string(41, '0')));
}

TEST(Fields, TrimKeepsInvalidUtf8) {
  EXPECT_EQ(lu::trim_white_space("  a b  "), "a b");
  // A stray continuation byte and a cut sequence are not white space, so trimming stops at them
  // and the spaces inside stay.
  EXPECT_EQ(lu::trim_white_space("\x80 x \xC3"), "\x80 x \xC3");
  EXPECT_EQ(lu::trim_white_space("\u0085x\u2029"), "x");
}

}  // namespace

}  // namespace unit_commands_local_users_account_fields
