#pragma once
// The answer of every check of the reference catalogue: success (or its value) or one fixed French
// message, a static text. Only the first failing rule is reported, so rule order decides the message.

#include <expected>
#include <string_view>

namespace qv::reference_protocol {

using Message = std::string_view;  // always a static text

template <class T>
using Verdict = std::expected<T, Message>;
using Check = Verdict<void>;

inline std::unexpected<Message> refuse(Message m) { return std::unexpected(m); }

// Ends the calling check with the message of a failed one.
#define QV_CHECK(expr)                              \
  do {                                              \
    if (auto qv_check_ = (expr); !qv_check_)        \
      return std::unexpected(qv_check_.error());    \
  } while (false)

}  // namespace qv::reference_protocol
