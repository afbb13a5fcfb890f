#pragma once
// Texts a fake or a benchmark keeps to hand back later (a platform's accepted states, the bodies of the
// requests it saw, a replay's replies): in memory, or, for a run whose texts would not fit there (a day of
// whole VT books), in an unnamed temporary file that goes with the store, each text read back when asked.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace qv::fakes {

class KeptTexts {
 public:
  using Ref = std::size_t;

  KeptTexts() = default;
  KeptTexts(const KeptTexts&) = delete;
  KeptTexts& operator=(const KeptTexts&) = delete;
  ~KeptTexts() {
    if (file_ != nullptr) std::fclose(file_);
  }

  // The texts added from now on go to a temporary file (those kept so far stay in memory). False when no
  // file could be had: they then stay in memory.
  bool keep_in_file() {
    if (file_ == nullptr) file_ = std::tmpfile();
    return file_ != nullptr;
  }

  Ref add(std::string_view text) {
    Entry entry;
    if (file_ != nullptr && write_all(text)) {
      entry.offset = end_;
      entry.length = text.size();
      end_ += static_cast<std::int64_t>(text.size());
    } else {
      entry.text = std::string(text);
      entry.length = text.size();
    }
    entries_.push_back(std::move(entry));
    return entries_.size() - 1;
  }

  // The text of `ref`; empty when it cannot be read back (the file's own fault, which `add` did not meet).
  std::string at(Ref ref) const {
    const Entry& entry = entries_.at(ref);
    if (entry.offset < 0) return entry.text;
    std::string out(entry.length, '\0');
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::pread(fileno(file_), out.data() + done, out.size() - done,
                                static_cast<off_t>(entry.offset + static_cast<std::int64_t>(done)));
      if (n <= 0) return std::string();
      done += static_cast<std::size_t>(n);
    }
    return out;
  }

  // The memory of a text no longer asked for (a text in the file stays there until the store goes).
  void forget(Ref ref) { std::string().swap(entries_.at(ref).text); }

 private:
  struct Entry {
    std::string text;  // in memory when offset < 0
    std::int64_t offset = -1;
    std::size_t length = 0;
  };

  bool write_all(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::pwrite(fileno(file_), text.data() + done, text.size() - done,
                                 static_cast<off_t>(end_ + static_cast<std::int64_t>(done)));
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::vector<Entry> entries_;
  std::FILE* file_ = nullptr;
  std::int64_t end_ = 0;
};

}  // namespace qv::fakes
