// The encrypted profile database's open and commits, as a program of its own for the power-cut test to run on
// its forgetful page cache: the database's folder is registered with a key (as the account service registers
// a profile's), the database opened as a profile database is, then each line "N" read commits one row
// "save-N" and answers "ok N" once the commit returned ("ok N kept" when the disk reported an error the commit
// got over, "ok N unsecured" when its folder still owes the flush that makes it durable).
//
//   qv_keyed_commit_worker <database>   < numbers   > answers

#include <array>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "database/cipher/profile_key.hpp"
#include "database/schema/database.hpp"
#include "domain/disk_notice.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qv_keyed_commit_worker <database>\n";
    return 2;
  }
  const std::filesystem::path database = argv[1];
  std::array<std::uint8_t, qv::database::ProfileKey::kSize> record{};
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(7 * i + 1);
  if (!qv::database::register_profile_key(database.parent_path(),
                                          std::make_shared<const qv::database::ProfileKey>(record))) {
    return 1;
  }
  auto conn = qv::database::open_database(database);
  if (!conn) {
    std::cerr << conn.error().diagnostic() << "\n";
    return 1;
  }
  std::string n;
  while (std::getline(std::cin, n)) {
    auto tx = conn->transaction();
    if (!tx || !conn->execute("INSERT INTO local_maintenance(name,done_at) VALUES(?1,'t')", "save-" + n) ||
        !tx->commit()) {
      std::cout << "failed " << n << std::endl;
      continue;
    }
    const auto notice = qv::disk_notice::take();
    std::cout << "ok " << n
              << (notice == qv::disk_notice::Notice::Kept        ? " kept"
                  : notice == qv::disk_notice::Notice::Unsecured ? " unsecured"
                                                                 : "")
              << std::endl;
  }
  return 0;
}
