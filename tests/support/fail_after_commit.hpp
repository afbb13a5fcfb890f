#pragma once
// A failing disk after a commit, for the tests of what a command answers once its change is committed.

#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

namespace qv::test {

// From the commit of a transaction that changed `table` (any table when empty) on, every statement of the
// connection is stopped (SQLITE_INTERRUPT), until the injector goes: whatever a command reads after that commit
// fails.
class FailAfterCommit {
 public:
  explicit FailAfterCommit(sqlite3* db, std::string table = {}) : db_(db), table_(std::move(table)) {
    sqlite3_update_hook(db_, &FailAfterCommit::on_update, this);
    sqlite3_commit_hook(db_, &FailAfterCommit::on_commit, this);
    sqlite3_rollback_hook(db_, &FailAfterCommit::on_rollback, this);
    sqlite3_progress_handler(db_, 1, &FailAfterCommit::on_progress, this);
  }
  ~FailAfterCommit() {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    sqlite3_rollback_hook(db_, nullptr, nullptr);
    sqlite3_commit_hook(db_, nullptr, nullptr);
    sqlite3_update_hook(db_, nullptr, nullptr);
  }
  FailAfterCommit(const FailAfterCommit&) = delete;
  FailAfterCommit& operator=(const FailAfterCommit&) = delete;

  // The change committed, and then a statement was stopped.
  bool committed() const { return committed_; }
  bool stopped() const { return stopped_; }
  // The statements running when the first was stopped.
  const std::string& stopped_sql() const { return stopped_sql_; }

 private:
  static void on_update(void* self, int, const char*, const char* table, sqlite3_int64) {
    auto* me = static_cast<FailAfterCommit*>(self);
    if (me->table_.empty() || me->table_ == table) me->pending_ = true;
  }
  static int on_commit(void* self) {
    auto* me = static_cast<FailAfterCommit*>(self);
    if (me->pending_ && !me->committed_) {
      me->committed_ = true;
      // The statements running now: the COMMIT, or a change run outside a transaction that commits itself.
      for (sqlite3_stmt* s = sqlite3_next_stmt(me->db_, nullptr); s != nullptr; s = sqlite3_next_stmt(me->db_, s)) {
        if (sqlite3_stmt_busy(s)) me->committing_.push_back({s, sqlite3_stmt_status(s, SQLITE_STMTSTATUS_RUN, 0), sqlite3_sql(s)});
      }
    }
    return 0;
  }
  static void on_rollback(void* self) { static_cast<FailAfterCommit*>(self)->pending_ = false; }
  static int on_progress(void* self) {
    auto* me = static_cast<FailAfterCommit*>(self);
    if (!me->committed_) return 0;
    // Only a statement run after the commit is stopped: the one that committed (a COMMIT, or a change run outside
    // a transaction) still runs its last steps after the hook.
    bool later = false;
    for (sqlite3_stmt* s = sqlite3_next_stmt(me->db_, nullptr); s != nullptr; s = sqlite3_next_stmt(me->db_, s)) {
      if (!sqlite3_stmt_busy(s)) continue;
      bool committing = false;
      for (const Running& c : me->committing_)
        committing = committing ||
                     (c.stmt == s && sqlite3_stmt_status(s, SQLITE_STMTSTATUS_RUN, 0) == c.run && c.sql == sqlite3_sql(s));
      later = later || !committing;
    }
    if (!later) return 0;
    if (!me->stopped_) {
      me->stopped_ = true;
      // The statements running when the first was stopped, for a failure's message.
      for (sqlite3_stmt* s = sqlite3_next_stmt(me->db_, nullptr); s != nullptr; s = sqlite3_next_stmt(me->db_, s)) {
        if (sqlite3_stmt_busy(s)) me->stopped_sql_ += std::string(sqlite3_sql(s)).substr(0, 120) + "; ";
      }
    }
    return 1;
  }

  // A statement, told from a later one at the same address or a later run of it.
  struct Running {
    sqlite3_stmt* stmt;
    int run;
    std::string sql;
  };

  sqlite3* db_;
  std::string table_;
  bool pending_ = false;
  bool committed_ = false;
  bool stopped_ = false;
  std::string stopped_sql_;
  std::vector<Running> committing_;  // the statements running at the commit
};

}  // namespace qv::test
