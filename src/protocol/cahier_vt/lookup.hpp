#pragma once
// Counterparts by `id` between two versions of a list (sheets, reserves, rows): the first item with the
// id, as a linear search finds it, answered from an index built once per list.

#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv::protocol::cahier_vt {

template <class T>
class FirstById {
 public:
  explicit FirstById(const std::vector<T>& list) {
    index_.reserve(list.size());
    for (const T& item : list) index_.try_emplace(std::string_view(item.id), &item);
  }
  const T* find(std::string_view id) const {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string_view, const T*> index_;
};

}  // namespace qv::protocol::cahier_vt
