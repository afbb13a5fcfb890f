#pragma once
// Taking a prepared publication to the documentary server: announce, upload of the missing objects in
// acknowledged chunks of 1 MiB, then either the submission for validation or the commit, its check against the
// next library version and the sync that installs the newly signed catalogue.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "commands/references/remote_sync.hpp"
#include "domain/app_error.hpp"
#include "platform/http_client.hpp"

namespace qv::commands::references {

inline constexpr std::uint64_t kPublicationChunk = 1'048'576;

// The sync's surroundings (key, vault, waits between attempts), which the publication uses too.
// `send_chunk` sends one chunk once (a PUT); empty: the HTTP client.
struct PublishSettings {
  SyncSettings sync;
  std::function<std::expected<platform::HttpResponse, platform::HttpError>(const platform::HttpRequest&, const platform::HttpOptions&)>
      send_chunk;
};
PublishSettings default_publish_settings();

Status publish_library_operation(App& app, const std::string& user_id, std::string_view operation_id, bool submit,
                                 const PublishSettings& settings);
// The command road: session for publication, one operation at a time, progress, the failure as the last label.
Status run_publication(App& app, std::string_view operation_id, bool submit, const PublishSettings& settings);

Status reference_remote_submit(App& app, std::string_view operation_id);
Status reference_remote_publish(App& app, std::string_view operation_id);

}  // namespace qv::commands::references
