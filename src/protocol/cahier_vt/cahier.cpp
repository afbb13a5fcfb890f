/*
 * Reads a book out of a command's arguments, from the buffered content when that is an object and
 * otherwise from the parsed JSON, and turns an absent or unreadable book into one error text.
 */
#include "protocol/cahier_vt/cahier.hpp"

#include "domain/json/compile_apart.hpp"

namespace qv::protocol::cahier_vt {

QV_CAHIER_VT_RECORD_IO_DEFINE(cahier_vt, CahierVt)

namespace {

constexpr std::string_view kArgument = "cahier";

std::string argument_error(std::string_view command, std::string_view detail) {
  std::string out = "invalid args `";
  out += kArgument;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += detail;
  return out;
}

}  // namespace

std::expected<CahierVt, std::string> cahier_vt_from_arg(const nlohmann::json& args, std::string_view command,
                                                        const qv::json::Content* buffered_args) {
  // Starts as an error because there is no book yet; `found` is what tells a missing key from a
  // value that was there and did not read.
  ReadResult<CahierVt> book = std::unexpected(ReadError{});
  bool found = false;
  if (buffered_args && buffered_args->type == qv::json::Content::Type::kObject) {
    // The last of a repeated argument key, as the parsed arguments keep it.
    const qv::json::Content* arg = nullptr;
    for (const auto& m : buffered_args->members)
      if (m.key == kArgument) arg = &m.value;
    if (arg) {
      found = true;
      book = qv::json::from_content_ref<CahierVt>(*arg);
    }
  } else if (args.is_object()) {
    auto it = args.find(kArgument);
    if (it != args.end()) {
      found = true;
      book = qv::json::from_value_ref<CahierVt>(*it);
    }
  }
  // Must come before the check of `book`, which still holds the empty starting error when the key
  // was absent.
  if (!found)
    return std::unexpected(
        argument_error(command, "command " + std::string(command) + " missing required key " + std::string(kArgument)));
  if (!book) return std::unexpected(argument_error(command, book.error().message));
  return std::move(*book);
}

}  // namespace qv::protocol::cahier_vt

QV_JSON_COMPILE_APART(qv::protocol::cahier_vt::CahierVt)
