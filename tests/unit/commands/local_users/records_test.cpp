/*
 * Checks how JSON input for a new user or a first registration is turned into a record, or into an
 * error text. Both readers take an object with named fields or an array in fixed order, and return
 * either the record or a plain string. The error strings are compared in full, because callers see
 * them: the ipc front puts them after its own "invalid args" wording.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/local_users/records.hpp"

namespace unit_commands_local_users_records {
namespace lu = qv::commands::local_users;
using nlohmann::json;

namespace {

// The unknown field "extra" is ignored, and empty email and phone stay empty strings. The readers
// check only shape and type: a password of one character is read without complaint, so the length
// rule has to be applied afterwards.
TEST(Records, ObjectAndArrayFormsReadAlike) {
  auto obj = lu::read_new_user(json::parse(R"({"firstName":"Jean","lastName":"Dupont","username":"jdupont",
      "password":"mot de passe long","role":"reader","email":"","phone":"","extra":[1,2]})"));
  auto arr = lu::read_new_user(json::parse(R"(["Jean","Dupont","jdupont","mot de passe long","reader","",""])"));
  ASSERT_TRUE(obj) << obj.error();
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(obj->first_name, arr->first_name);
  EXPECT_EQ(obj->role, "reader");
  EXPECT_EQ(arr->phone, "");
  auto reg = lu::read_registration(json::parse(R"({"firstName":"A","lastName":"B","username":"c","password":"d"})"));
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->password, "d");
}

// An absent field and a null one give different errors. An array that is too short names the
// struct and its size, while one that is too long has another wording. Roles are case-sensitive,
// so "Admin" is unknown.
TEST(Records, Errors) {
  struct Case {
    const char* input;
    bool new_user;
    const char* error;
  } cases[] = {
      {R"({"firstName":"A","lastName":"B","username":"c"})", false, "missing field `password`"},
      {R"({"firstName":"A","lastName":"B","username":"c","password":null})", false,
       "invalid type: null, expected a string"},
      {R"({"firstName":"A","lastName":"B","username":5,"password":"p"})", false,
       "invalid type: integer `5`, expected a string"},
      {R"("texte")", false, "invalid type: string \"texte\", expected struct Registration"},
      {R"(null)", true, "invalid type: null, expected struct NewUser"},
      {R"(["A","B"])", false, "invalid length 2, expected struct Registration with 4 elements"},
      {R"(["A","B","c","p","x"])", false, "invalid length 5, expected fewer elements in array"},
      {R"(["A","B","c","p","Admin","",""])", true,
       "unknown variant `Admin`, expected one of `admin`, `technician`, `reader`"},
      {R"({"firstName":"A","lastName":"B","username":"c","password":"p","role":"admin","email":""})", true,
       "missing field `phone`"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.input);
    std::string error = c.new_user ? lu::read_new_user(v).error() : lu::read_registration(v).error();
    EXPECT_EQ(error, c.error) << c.input;
  }
}

}  // namespace

}  // namespace unit_commands_local_users_records
