/*
 * Words a failed write for the user when its errno points to a full disk or an unwritable folder,
 * and leaves the base message alone for any other errno.
 */
#include "domain/file_cause.hpp"

#include <cerrno>

#include "domain/messages.hpp"

namespace qv {

std::string file_cause_text(int system_errno, const std::filesystem::path& file, FileFolder folder) {
  switch (system_errno) {
    case ENOSPC:
    case EDQUOT: return std::string(kDiskFullMessage);
    case EROFS:
    case EACCES:
    case EPERM: {
      // The message names the folder, not the file; a bare file name has no parent and is shown
      // itself.
      const std::filesystem::path where = file.has_parent_path() ? file.parent_path() : file;
      return std::string(folder == FileFolder::Data ? kReadOnlyHead : kChosenReadOnlyHead) + "« " + where.string() +
             " »" + std::string(kReadOnlyTail);
    }
    default: return {};
  }
}

std::string with_file_cause(std::string_view base, int system_errno, const std::filesystem::path& file,
                            FileFolder folder) {
  std::string cause = file_cause_text(system_errno, file, folder);
  if (cause.empty()) return std::string(base);
  return std::string(base) + " " + cause;
}

}  // namespace qv
