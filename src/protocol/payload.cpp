/*
 * Turns a kind chosen at run time into the matching alternative of the payload variant, and wraps
 * the qv::json entry points for whole payloads. The read_payload_data overloads each build a
 * source over their input and go through dispatch, which picks the reader instantiated for that
 * kind.
 */
#include "protocol/payload.hpp"

#include "domain/json/compile_apart.hpp"

#include <utility>

namespace qv::protocol {
namespace {

template <std::size_t I, class Source>
ReadResult<Payload> read_alternative(Source& source) {
  // The alternative is emplaced first so that the codec fills the record in place, inside the
  // payload to be returned.
  Payload p;
  auto& alt = p.data.template emplace<I>();
  if (!qv::json::Codec<std::variant_alternative_t<I, PayloadData>>::read(source, alt) || !source.finish()) {
    return std::unexpected(source.error());
  }
  return p;
}

template <class Source, std::size_t... I>
ReadResult<Payload> read_kind(EntityKind kind, Source& source, std::index_sequence<I...>) {
  using Reader = ReadResult<Payload> (*)(Source&);
  // One function per alternative, indexed by the kind's number: kind 2 calls read_alternative<2>,
  // which fills a GeoPlan. The index is not checked, so the kind must be below kEntityKindCount.
  static constexpr Reader kReaders[] = {&read_alternative<I, Source>...};
  return kReaders[static_cast<std::size_t>(kind)](source);
}

template <class Source>
ReadResult<Payload> dispatch(EntityKind kind, Source& source) {
  return read_kind(kind, source, std::make_index_sequence<kEntityKindCount>{});
}

}  // namespace

ReadResult<Payload> payload_from_json(std::string_view text) { return qv::json::from_json<Payload>(text); }

ReadResult<Payload> payload_from_value(nlohmann::json&& value) {
  return qv::json::from_value<Payload>(std::move(value));
}

ReadResult<Payload> read_payload_data(EntityKind kind, qv::json::Content&& data) {
  qv::json::ContentSource<true> source(data);
  auto result = dispatch(kind, source);
  // Reset after a failed read as well, so the caller finds an empty value and not a half-consumed
  // one.
  data = qv::json::Content{};
  return result;
}

ReadResult<Payload> read_payload_data(EntityKind kind, nlohmann::json&& data) {
  qv::json::ValueSource<true> source(data);
  auto result = dispatch(kind, source);
  data = nullptr;
  return result;
}

ReadResult<Payload> read_payload_data(EntityKind kind, std::string_view data_text) {
  qv::json::TextSource source(data_text);
  return dispatch(kind, source);
}

void payload_to_json(std::string& out, const Payload& payload) { qv::json::append_json(out, payload); }

std::string payload_to_json(const Payload& payload) { return qv::json::to_json(payload); }

nlohmann::json payload_to_value(const Payload& payload) { return qv::json::to_value(payload); }

}  // namespace qv::protocol

QV_JSON_COMPILE_APART(qv::protocol::Payload)
