#pragma once
// The error value of the knowledge engine's fallible operations: a size or work budget that ran out, or
// a fixed French refusal. Callers never show it as it is: they answer their own message.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace qv::knowledge {

class KnowledgeError {
 public:
  static KnowledgeError budget_exceeded() { return KnowledgeError(true, {}); }
  static KnowledgeError invalid(std::string_view message) { return KnowledgeError(false, std::string(message)); }

  bool is_budget_exceeded() const { return budget_; }
  // "Budget dépassé", or the refusal's own message.
  std::string message() const { return budget_ ? std::string("Budget dépassé") : message_; }

  bool operator==(const KnowledgeError&) const = default;

 private:
  KnowledgeError(bool budget, std::string message) : budget_(budget), message_(std::move(message)) {}
  bool budget_;
  std::string message_;
};

template <class T>
using KnowledgeResult = std::expected<T, KnowledgeError>;

inline std::unexpected<KnowledgeError> refuse(KnowledgeError e) { return std::unexpected(std::move(e)); }

// What a record reader answers: the record, or the JSON reader's message (with " at line L column C" when
// it read text). Callers replace the message with their own before a user sees it.
template <class T>
using Parsed = std::expected<T, std::string>;

}  // namespace qv::knowledge
