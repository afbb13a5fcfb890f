#include "commands/maps/kml.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

#include "domain/json/json.hpp"
#include "domain/text.hpp"
#include "platform/files.hpp"
#include "platform/http_client.hpp"
#include "platform/zip_package.hpp"

namespace qv::commands::maps {
namespace {



bool is_map_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The last component of a path as given (separators "/"); none for an empty one, "." or "..".
std::optional<std::string_view> last_component(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

Result<KmlDocument> load_link(const platform::PeerSettings& peers, std::string_view link) {
  auto map_id = parse_shared_map_link(link, peers);
  if (!map_id) return fail(AppError::validation(link_not_recognised_message(peers)));

  platform::HttpRequest request;
  request.url = peers.map_export_base + "/maps/d/kml?" + platform::form_query({{"mid", *map_id}, {"forcekml", "1"}});
  platform::HttpOptions options;
  options.total_timeout = std::chrono::seconds(kDownloadSeconds);
  options.body_limit = kKmlMaxBytes;
  options.ca_file = peers.ca_file;
  options.read_body_for = [](long status) { return status >= 200 && status <= 299; };
  options.redirects = [&peers](std::string_view target, const std::vector<std::string>& requested) {
    return shared_map_redirect_policy(target, requested, peers);
  };

  auto reply = platform::http_perform(request, options);
  if (!reply) {
    switch (reply.error().kind) {
      case platform::HttpError::Kind::Refused:
        return fail(AppError::validation(kConnectionImpossibleMessage));
      case platform::HttpError::Kind::BodyTooLarge:
        return fail(AppError::validation(kMapTooLargeMessage));
      case platform::HttpError::Kind::BodyBroken:
      case platform::HttpError::Kind::Cancelled:
        return fail(AppError::validation(kMapUnreachableMessage));
      case platform::HttpError::Kind::NoReply:
        break;
    }
    return fail(AppError::validation(kMapUnreachableOfflineMessage));
  }
  if (reply->status < 200 || reply->status > 299) return fail(AppError::validation(kMapNotSharedMessage));
  std::string kml = TRY(kml_text_from_bytes(reply->body));
  // A private map answers a sign-in page, not KML.
  if (kml.find("<kml") == std::string::npos) return fail(AppError::validation(kMapNotSharedMessage));
  return KmlDocument{std::move(kml), "Google My Maps · " + *map_id};
}

Result<KmlDocument> load_file(std::string_view path_text) {
  auto name = last_component(path_text);
  std::optional<std::string_view> extension;
  if (name) {
    auto dot = name->rfind('.');
    if (dot != std::string_view::npos && dot != 0) extension = name->substr(dot + 1);
  }
  if (!extension || !text::is_valid_utf8(*extension) ||
      (text::lower_ascii(*extension) != "kml" && text::lower_ascii(*extension) != "kmz"))
    return fail(AppError::validation(kChooseFileMessage));

  // What the path names, through a link: a path that cannot be looked at (a folder on the way without
  // permission included) is not found; a file that is there but cannot be read is unreadable.
  const std::filesystem::path file{std::string(path_text)};
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status)) return fail(AppError::validation(kFileNotFoundMessage));
  // Opened without blocking: a FIFO or a terminal is refused at once instead of holding a worker of the
  // runtime until someone writes to it.
  auto read = platform::read_chosen_file(file, kKmlMaxBytes);
  if (!read) {
    if (read.error() == platform::ChosenFileError::NotFound) return fail(AppError::validation(kFileNotFoundMessage));
    return fail(AppError::validation(kFileUnreadableMessage));
  }
  const std::string_view bytes(reinterpret_cast<const char*>(read->data()), read->size());

  std::string kml = TRY(kml_text_from_bytes(bytes));
  std::string source = text::is_valid_utf8(*name) ? std::string(*name) : std::string("carte.kml");
  return KmlDocument{std::move(kml), std::move(source)};
}

}  // namespace

std::string link_not_recognised_message(const platform::PeerSettings& peers) {
  return "Lien non reconnu : collez le lien d’une carte Google My Maps (" + peers.map_domain + "/maps/d/…?mid=…).";
}

std::optional<std::string> parse_shared_map_link(std::string_view link, const platform::PeerSettings& peers) {
  auto url = platform::parse_url(link);
  if (!url || url->scheme != "https") return std::nullopt;
  if (url->host != peers.map_domain && url->host != "www." + peers.map_domain) return std::nullopt;
  if (!url->path.starts_with("/maps/d/")) return std::nullopt;
  for (const auto& [key, value] : platform::form_decode(url->query)) {
    if (key != "mid") continue;
    if (value.empty() || value.size() > 100) return std::nullopt;
    for (char c : value)
      if (!is_map_id_char(c)) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

bool shared_map_redirect_policy(std::string_view target, const std::vector<std::string>& requested,
                                const platform::PeerSettings& peers) {
  if (requested.size() > kMaxRequestedUrls) return false;
  auto url = platform::parse_url(target);
  if (!url || url->scheme != "https") return false;
  const std::string& host = url->host;
  return host == peers.map_domain || host.ends_with("." + peers.map_domain) ||
         host.ends_with("." + peers.map_user_content_domain);
}

Result<std::string> kml_text_from_bytes(std::string_view bytes) {
  if (bytes.size() > kKmlMaxBytes) return fail(AppError::validation(kMapTooLargeMessage));
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != 'K') {
    if (!text::is_valid_utf8(bytes)) return fail(AppError::validation(kKmlNotUtf8Message));
    return std::string(bytes);
  }

  const auto archive = platform::ZipReader::open(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!archive) return fail(AppError::validation(kKmzUnreadableMessage));

  std::optional<std::uint64_t> best_index;
  std::optional<std::string> best;
  const std::uint64_t entries = archive->entry_count().value_or(0);
  for (std::uint64_t i = 0; i < entries; ++i) {
    const auto name = archive->name(i);
    if (!name || !archive->can_open(i)) continue;
    if (!text::lower_ascii(*name).ends_with(".kml")) continue;
    const bool name_is_doc = *name == "doc.kml";
    const bool best_is_doc = best && *best == "doc.kml";
    if (!best || (name_is_doc && !best_is_doc) || (name_is_doc == best_is_doc && name->size() < best->size())) {
      best = *name;
      best_index = i;
    }
  }
  if (!best_index) return fail(AppError::validation(kNoKmlLayerMessage));

  // The size is judged before the encoding: a text that is only too long must not be called unreadable.
  auto read = archive->read(*best_index, kKmlMaxBytes);
  if (!read) {
    switch (read.error()) {
      case platform::ZipReadError::kTooLarge: return fail(AppError::validation(kKmlTooLargeMessage));
      case platform::ZipReadError::kUnopenable: return fail(AppError::validation(kKmzUnreadableMessage));
      default: return fail(AppError::validation(kKmlNotUtf8Message));
    }
  }
  if (!text::is_valid_utf8(*read)) return fail(AppError::validation(kKmlNotUtf8Message));
  return std::move(*read);
}

Result<KmlDocument> map_kml_load(const platform::PeerSettings& peers, std::string_view source) {
  const std::string_view trimmed = text::trim_white_space(source);
  const bool link = (trimmed.size() >= 7 && trimmed.starts_with("http://")) ||
                    (trimmed.size() >= 8 && trimmed.starts_with("https://"));
  return link ? load_link(peers, trimmed) : load_file(trimmed);
}


}  // namespace qv::commands::maps
