# The knowledge engine: pure text and proof rules over the domain library, with ICU for the Unicode
# properties (Alphabetic, numeric categories) and the full lower-case mapping.

pkg_check_modules(QV_ICU REQUIRED IMPORTED_TARGET icu-uc)
qv_library(qv_knowledge src/knowledge qv_domain PkgConfig::QV_ICU)
qv_lazy_library(qv_knowledge QV_SONAME_ICUUC icuuc PkgConfig::QV_ICU)
target_link_libraries(qv_core PUBLIC qv_knowledge)
