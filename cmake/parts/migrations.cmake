# The schema migrations, embedded in the core in version order (file names begin with the version).
file(GLOB QV_MIGRATION_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/database/schema/migrations/*.sql)
list(SORT QV_MIGRATION_SCRIPTS)
qv_embed_files(qv_core qv::database::embedded_migrations
  ${CMAKE_BINARY_DIR}/generated/database_migrations.cpp ${QV_MIGRATION_SCRIPTS})

# Derived tables kept beside the numbered schema (indexes, lookup tables the writes maintain): created when
# missing at every open, they never change the schema version.
# The replication tables' share lives with them (src/database/sync, then the kinds' own in
# src/database/sync/kinds) and comes after, on the tables those scripts create.
file(GLOB QV_AUXILIARY_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/database/schema/auxiliary/*.sql)
list(SORT QV_AUXILIARY_SCRIPTS)
file(GLOB QV_SYNC_AUXILIARY_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/database/sync/*.sql)
list(SORT QV_SYNC_AUXILIARY_SCRIPTS)
file(GLOB QV_SYNC_KIND_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/database/sync/kinds/*.sql)
list(SORT QV_SYNC_KIND_SCRIPTS)
list(APPEND QV_SYNC_AUXILIARY_SCRIPTS ${QV_SYNC_KIND_SCRIPTS})
list(APPEND QV_AUXILIARY_SCRIPTS ${QV_SYNC_AUXILIARY_SCRIPTS})
qv_embed_files(qv_core qv::database::embedded_auxiliary
  ${CMAKE_BINARY_DIR}/generated/database_auxiliary.cpp ${QV_AUXILIARY_SCRIPTS})
