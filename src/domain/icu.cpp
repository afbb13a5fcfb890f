#include "domain/icu.hpp"

namespace qv {

const IcuLibrary* icu_library() {
  static LazyApi<IcuLibrary> api(QV_SONAME_ICUUC, "ICU");
  return api.get();
}

bool has_binary_property(char32_t c, UProperty property) {
  const IcuLibrary* icu = icu_library();
  return icu && icu->u_hasBinaryProperty(static_cast<UChar32>(c), property);
}

}  // namespace qv
