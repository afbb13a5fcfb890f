#include "cloud/cloud_state.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "cloud/errors.hpp"
#include "cloud/vault/housekeeping.hpp"
#include "domain/log.hpp"
#include "platform/files.hpp"

namespace qv {

Cloud::~Cloud() {
  if (client_lock >= 0) ::close(client_lock);
}

}  // namespace qv

namespace qv::cloud {

Status init_cloud_state(Cloud& cloud, std::string_view app_identifier, bool housekeeping) {
  if (!cloud.credentials->set_service_name(credential_service_name(app_identifier))) {
    return fail(cloud_error_from_credential_store("service name already set"));
  }
  if (!housekeeping) return {};
  std::promise<void> done;
  cloud.housekeeping = done.get_future().share();
  std::thread([store = cloud.credentials, done = std::move(done)]() mutable {
    vault_housekeeping(*store);
    done.set_value();
  }).detach();
  return {};
}

Status open_account_files(Cloud& cloud, const std::filesystem::path& data_dir, bool central) {
  cloud.data_dir = data_dir;
  if (auto settings = read_central_settings(data_dir)) {
    cloud.settings = std::move(*settings);
  } else {
    cloud.configured = false;
    log::get(kCloudLogTarget)->error("Configuration centrale ignorée : {}", settings.error().message());
  }
  cloud.profiles_dir = data_dir / "cloud-profiles";
  if (!central) return {};
  if (auto ec = platform::make_private_dir(cloud.profiles_dir)) return fail(cloud_error_from_io(ec));
  const auto lock = cloud.profiles_dir / "client.lock";
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(cloud_error_from_io(std::error_code(errno, std::generic_category())));
  if (cloud.client_lock >= 0) ::close(cloud.client_lock);
  cloud.client_lock = fd;
  return {};
}

void wait_for_housekeeping(const Cloud& cloud) {
  if (cloud.housekeeping.valid()) cloud.housekeeping.wait();
}

}  // namespace qv::cloud
