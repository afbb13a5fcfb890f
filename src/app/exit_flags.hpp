#pragma once
// The process's two exit flags: an exit was requested (a close of "main" held back for the page to save
// its drafts) and the exit is confirmed (by the page, or by an update installation before its restart).
// Both start false and never go back.

namespace qv {

bool exit_requested();
void mark_exit_requested();

bool exit_confirmed();
void confirm_exit();

}  // namespace qv
