#pragma once
// The statuses of a queued operation, as the outbox stores them: waiting ("pending", "blocked"), answered by the
// platform (a receipt's status), or replaced by a later change ("superseded"). The rows keep the words; the rules
// read them once into this.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/closed_set.hpp"

namespace qv::database {

enum class OutboxStatus : std::uint8_t { kPending, kBlocked, kAccepted, kConflict, kRejected, kQuarantined, kSuperseded };
inline constexpr std::array<std::string_view, 7> kOutboxStatusWords = {
    "pending", "blocked", "accepted", "conflict", "rejected", "quarantined", "superseded"};

constexpr std::optional<OutboxStatus> outbox_status(std::string_view word) {
  return word_in<OutboxStatus>(word, kOutboxStatusWords);
}

}  // namespace qv::database
