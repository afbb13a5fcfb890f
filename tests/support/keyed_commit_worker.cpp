// The encrypted profile database's open and commits, as a program of its own for the power-cut test to run on
// its forgetful page cache: the database's folder is registered with a key (as the account service registers
// a profile's), the database opened as a profile database is, then each line "N" read commits one row
// "save-N" (of more than a page) and answers "ok N" once the commit returned ("ok N kept" when the disk reported an error the commit
// got over, "ok N unsecured" when its folder still owes the flush that makes it durable), "refused N" when the
// write was refused before it began (its folder still owing that flush), "failed N" for any other failure.
//
//   qv_keyed_commit_worker <database>   < numbers   > answers

#include <array>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "database/cipher/profile_key.hpp"
#include "database/schema/database.hpp"
#include "database/sql/io_failure.hpp"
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
    qv::database::DbStatus done = tx ? qv::database::DbStatus{} : qv::database::db_fail(tx.error());
    if (done) {
      // A row of more than a page: the file grows with each commit.
      auto inserted = conn->execute("INSERT INTO local_maintenance(name,done_at) VALUES(?1,?2)", "save-" + n,
                                    std::string(5000, 't'));
      done = inserted ? tx->commit() : qv::database::db_fail(inserted.error());
    }
    if (!done) {
      std::cout << (done.error().extended_code() == qv::database::io_failure::kWriteRefused ? "refused " : "failed ") << n << std::endl;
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
