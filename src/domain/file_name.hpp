#pragma once
// The rules of the file names the program proposes in save dialogs and writes into users' folders.

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// The longest file name the file systems users keep documents on accept, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;
// The characters a document name proposed from the page's text keeps before its extension is added.
inline constexpr std::size_t kMaxProposedNameChars = 150;

// `name` cut to at most `max_bytes` bytes on a character boundary; an extension (a last dot followed by 1 to
// 16 bytes) is kept whole and the cut falls before it. A name that fits is returned unchanged.
std::string fit_file_name(std::string_view name, std::size_t max_bytes = kMaxFileNameBytes);

// The one rule every proposed or written file name passes last, whatever the command made of it before:
// a control character (U+0000–U+001F, U+007F–U+009F), a format or separator character (Unicode categories
// Cf, Zl, Zp: U+202E would show "\u202Egpj.pdf" as "fdp.jpg", U+2028 breaks the name's line), a path
// separator ("/", "\") and a byte that is not part of valid UTF-8 each become "_"; "." and ".." become "_"
// and "__", since they name folders; then the name is cut with fit_file_name. The result is one path
// component that no file system refuses for its characters or its length, and that shows as it is named.
std::string proposed_file_name(std::string_view name);

// The name an export proposes for what the page sent, once the command replaced the characters its own
// rule refuses: white space trimmed at both ends, leading dots dropped (no hidden file, no folder's name),
// its first `max_chars` characters kept (Unicode scalar values, a stray byte counting as one), `fallback`
// when nothing is left, "." and `extension` added unless the name ends with them (in any ASCII letter case;
// nothing added for an empty extension), then cut with fit_file_name. The one rule still applies after it.
std::string export_file_name(std::string_view name, std::string_view fallback, std::string_view extension,
                             std::size_t max_chars = std::string_view::npos);

}  // namespace qv
