#pragma once
// The errno of the file operation that failed under SQLite, as the program's VFS saw it. SQLite keeps an errno
// for some failures only, and reports a page the disk could not read (EIO) as a corrupt one: the VFS notes the
// system's own answer here, on the thread that ran the statement, and the statement's failure takes it.
//
// The same for a write the VFS refused before it began: the database's folder still owes the flush that makes an
// earlier commit's end durable (owed_flush below).

#include <sqlite3.h>

#include <filesystem>

namespace qv::database::io_failure {

// Noted by the VFS right after a failed read, write, sync, truncation or open.
void note(int system_errno);
// The errno noted since the last call, 0 when none; forgets it.
int take();

// The extended code of a write the VFS refused before it began (owed_flush::journal_may_be_created said no): a
// journal that could not be opened, of a kind of our own. Nothing was written.
inline constexpr int kWriteRefused = SQLITE_CANTOPEN | (100 << 8);

}  // namespace qv::database::io_failure

namespace qv::database::owed_flush {

// Whether a write transaction may begin on a database of `folder`, asked by the VFS before it creates the journal
// (the first change of every write transaction). A commit's end is the removal of its journal, durable only once
// the folder is flushed; a later transaction whose pages reached the file before that flush would, after a power
// cut, meet that journal again and have the next open roll the old pages back over its own. So the folder is
// flushed first: the first time this process writes there (an earlier process may have left it owed) and after
// any commit whose folder flush failed. While that flush fails, no write begins.
bool journal_may_be_created(const std::filesystem::path& folder);

// The journal a write transaction is about to open, created here when it is not there yet and its folder flushed
// at once. SQLite flushes that folder too, at the journal's first sync, but goes on when the flush fails: the
// transaction's pages then reach the file while a power cut can still take the journal's name, and a cut among
// them leaves a torn file with nothing to roll it back. The flush is the first since the journal's creation, so
// it also settles a folder owed its flush.
enum class JournalName {
  Durable,  // the journal is there and its name on the disk: it is opened without being created again
  Refused,  // the folder could not be flushed (the errno noted): no write may begin, the journal made is removed
  NotMade,  // it could not be created (a read-only folder, a full disk): the open meets the same refusal
};
JournalName make_journal_durable(const std::filesystem::path& journal);

}  // namespace qv::database::owed_flush
