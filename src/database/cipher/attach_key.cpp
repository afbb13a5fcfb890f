/*
 * Recovers the key of a running ATTACH from its own text: a small tokenizer splits the SQL, the
 * clause is located by the positions of AS and KEY, and the literal after KEY is turned into bytes
 * for a KeySpec. Two keyword tests tell from the raw SQL whether a statement is an ATTACH or a
 * VACUUM INTO. Tokens are views into the SQL they were cut from, so that buffer must stay alive
 * and unwiped until the key has been extracted.
 */
#include "database/cipher/attach_key.hpp"

#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "database/cipher/locked_bytes.hpp"
#include "domain/encoding.hpp"

namespace qv::database::cipher {
namespace {

// One lexical piece of the SQL. The text keeps its quotes, or the x'' wrapping of a blob, and
// literal_key strips them.
struct Token {
  enum class Type : std::uint8_t { Word, String, Blob, Identifier, Punct };
  Type type;
  std::string_view text;
  // Parenthesis nesting, where both the opening and the closing parenthesis carry the inner depth.
  // In "(SELECT 1 AS a) AS b" the first AS has depth 1 and the second 0, so a search at depth 0
  // finds the clause of the statement itself.
  int depth;
};

// Bytes from 0x80 up count as letters, so a UTF-8 name stays one token. The cast matters:
// std::isalnum is undefined for a negative char.
bool word_char(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

// The tokens of the first statement of `sql` (comments and spaces dropped).
std::vector<Token> tokenize(std::string_view sql) {
  std::vector<Token> out;
  int depth = 0;
  std::size_t i = 0;
  const std::size_t n = sql.size();
  while (i < n) {
    char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      auto end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else if ((c == 'x' || c == 'X') && i + 1 < n && sql[i + 1] == '\'') {
      // This branch must come before the word branch, which would otherwise take the x as a word
      // and leave the quoted digits as a string.
      auto end = sql.find('\'', i + 2);
      if (end == std::string_view::npos) break;
      out.push_back({Token::Type::Blob, sql.substr(i, end + 1 - i), depth});
      i = end + 1;
    } else if (c == '\'') {
      std::size_t j = i + 1;
      while (j < n) {
        if (sql[j] == '\'') {
          if (j + 1 < n && sql[j + 1] == '\'') {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // An unclosed literal ends the scan and yields no token, so callers see only what came
      // before it.
      if (j >= n) break;
      out.push_back({Token::Type::String, sql.substr(i, j + 1 - i), depth});
      i = j + 1;
    } else if (c == '"' || c == '`' || c == '[') {
      char close = c == '[' ? ']' : c;
      std::size_t j = i + 1;
      while (j < n) {
        if (sql[j] == close) {
          if (close != ']' && j + 1 < n && sql[j + 1] == close) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      if (j >= n) break;
      out.push_back({Token::Type::Identifier, sql.substr(i, j + 1 - i), depth});
      i = j + 1;
    } else if (word_char(c)) {
      std::size_t j = i;
      while (j < n && (word_char(sql[j]) || sql[j] == '.')) ++j;
      out.push_back({Token::Type::Word, sql.substr(i, j - i), depth});
      i = j;
    } else {
      if (c == ';' && depth == 0) break;
      if (c == '(') ++depth;
      out.push_back({Token::Type::Punct, sql.substr(i, 1), depth});
      if (c == ')') --depth;
      ++i;
    }
  }
  return out;
}

// Matches unquoted words only, ignoring ASCII case: a quoted "KEY" or 'NULL' is never taken for
// the keyword.
bool is_word(const Token& t, const char* word) {
  return t.type == Token::Type::Word && t.text.size() == std::strlen(word) &&
         sqlite3_strnicmp(t.text.data(), word, static_cast<int>(t.text.size())) == 0;
}

// The key text of a literal, in locked memory; false when the literal is not one.
bool literal_key(const Token& t, LockedBytes& out, std::size_t& length) {
  // The writes below are not bounds-checked: out must hold at least as many bytes as the token's
  // text, which no branch exceeds.
  length = 0;
  if (t.type == Token::Type::String) {
    for (std::size_t i = 1; i + 1 < t.text.size(); ++i) {
      out.data()[length++] = static_cast<std::uint8_t>(t.text[i]);
      if (t.text[i] == '\'') ++i;  // a doubled quote stands for one
    }
    return true;
  }
  if (t.type == Token::Type::Blob) {
    // Drops x' and the closing quote: x'6162' leaves 6162, which gives the two bytes 0x61 0x62.
    auto digits = t.text.substr(2, t.text.size() - 3);
    if (digits.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
      int hi = hex_value(digits[i]);
      int lo = hex_value(digits[i + 1]);
      if (hi < 0 || lo < 0) return false;
      out.data()[length++] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
  }
  if (t.type == Token::Type::Identifier) {
    // SQLite reads a name in the KEY clause as the text of the name: KEY "x'…'".
    const char close = t.text.back();
    for (std::size_t i = 1; i + 1 < t.text.size(); ++i) {
      out.data()[length++] = static_cast<std::uint8_t>(t.text[i]);
      if (close != ']' && t.text[i] == close) ++i;
    }
    return true;
  }
  if (t.type == Token::Type::Word) {
    for (char c : t.text) out.data()[length++] = static_cast<std::uint8_t>(c);
    return true;
  }
  return false;
}

}  // namespace

namespace {

// Whether the first keyword of the SQL text is `word` (lower case, `length` letters).
bool starts_with_keyword(const char* sql, const char* word, std::size_t length) {
  if (sql == nullptr) return false;
  std::string_view text(sql);
  // Only the first token matters; a cheap look before tokenizing.
  std::size_t i = 0;
  while (i < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
    } else if (text.compare(i, 2, "--") == 0) {
      auto end = text.find('\n', i);
      i = end == std::string_view::npos ? text.size() : end + 1;
    } else if (text.compare(i, 2, "/*") == 0) {
      auto end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else {
      break;
    }
  }
  // The character after the keyword must not continue a word, so "attached" does not match
  // "attach" while "ATTACH'f'" does.
  return text.size() - i >= length && sqlite3_strnicmp(text.data() + i, word, static_cast<int>(length)) == 0 &&
         (text.size() - i == length || !word_char(text[i + length]));
}

}  // namespace

bool starts_with_attach(const char* sql) { return starts_with_keyword(sql, "attach", 6); }

bool is_vacuum_into(const char* sql) {
  if (!starts_with_keyword(sql, "vacuum", 6)) return false;
  const auto tokens = tokenize(sql);
  if (tokens.empty() || !is_word(tokens[0], "VACUUM")) return false;
  for (std::size_t i = 1; i < tokens.size(); ++i)
    if (tokens[i].depth == 0 && is_word(tokens[i], "INTO")) return true;
  return false;
}

PendingAttach pending_attach_for(sqlite3_stmt* stmt, std::shared_ptr<const KeySpec> main_key) {
  PendingAttach pending;
  pending.active = true;
  pending.stmt = stmt;
  char* expanded = sqlite3_expanded_sql(stmt);
  if (expanded == nullptr) {
    pending.invalid = true;
    return pending;
  }
  const std::size_t expanded_size = std::strlen(expanded);
  auto tokens = tokenize(std::string_view(expanded, expanded_size));
  // ATTACH [DATABASE] file AS name [KEY key]
  std::size_t as = 0;
  while (as < tokens.size() && !(tokens[as].depth == 0 && is_word(tokens[as], "AS"))) ++as;
  // The search starts past the schema name, so in "ATTACH 'f' AS key KEY 'k'" AS is token 2, the
  // name at 3 is skipped and the clause is found at 4.
  std::size_t key = as + 2;
  while (key < tokens.size() && !(tokens[key].depth == 0 && is_word(tokens[key], "KEY"))) ++key;
  if (as >= tokens.size()) {
    pending.invalid = true;
  } else if (key >= tokens.size()) {
    pending.key = std::move(main_key);
  } else if (tokens.size() != key + 2) {
    pending.invalid = true;  // an expression: its value is not known here
  } else if (is_word(tokens[key + 1], "NULL")) {
    // Tested before literal_key, which would accept the bare word as a four-letter key.
    pending.key = nullptr;
  } else {
    // A decoded literal is never longer than the whole statement, so this size covers every form.
    LockedBytes text(expanded_size + 1);
    std::size_t length = 0;
    if (!literal_key(tokens[key + 1], text, length)) {
      pending.invalid = true;
    } else if (length > 0) {
      // Reached only for a non-empty key; KEY '' leaves the pointer null, the same result as KEY
      // NULL.
      pending.key = std::make_shared<const KeySpec>(
          KeySpec::parse({reinterpret_cast<const char*>(text.data()), length}));
    }
  }
  // The expanded text holds the key in the clear, bound values included, so it is overwritten
  // before SQLite's allocator gets it back. The tokens point into it and must not be read from
  // here on.
  wipe(expanded, expanded_size);
  sqlite3_free(expanded);
  return pending;
}

}  // namespace qv::database::cipher
