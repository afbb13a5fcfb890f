#pragma once
// The errno of the file operation that failed under SQLite, as the program's VFS saw it. SQLite keeps an errno
// for some failures only, and reports a page the disk could not read (EIO) as a corrupt one: the VFS notes the
// system's own answer here, on the thread that ran the statement, and the statement's failure takes it.

namespace qv::database::io_failure {

// Noted by the VFS right after a failed read, write, sync, truncation or open.
void note(int system_errno);
// The errno noted since the last call, 0 when none; forgets it.
int take();

}  // namespace qv::database::io_failure
