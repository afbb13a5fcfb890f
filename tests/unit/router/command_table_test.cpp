// The command table: every command of the system is routed by its exact name with its class,
// and every parameter list is well formed.

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "router/router.hpp"

namespace qv::router {
namespace {

// The commands by class, as the application publishes them to the page.
constexpr std::string_view kSyncNames[] = {
    "audit_history", "bootstrap", "current_user", "list_users", "lock_session", "project_delete_summary",
    "company_logo", "delete_company", "import_company_logo", "list_companies", "map_feature_save",
    "map_features_list", "maps_open", "project_knowledge_records", "save_company", "save_project",
    "save_project_record", "maintenance_delete", "maintenance_history", "maintenance_list", "maintenance_save",
    "maintenance_settings_save", "cahier_vt_act", "cahier_vt_collaboration", "cahier_vt_create", "cahier_vt_history",
    "cahier_vt_new_edition", "cahier_vt_photo", "cahier_vt_photo_add", "cahier_vt_purge_summary", "cahier_vt_restore",
    "cahier_vt_save", "cahier_vt_trash", "fa_import_excel", "fa_mail_batch", "fa_mail_draft", "fa_save",
    "fa_settings_save", "cable_delete", "cable_history", "cable_list", "cable_review", "cable_save",
    "cable_settings_save", "cable_type_delete", "cable_type_save", "battery_live_autosave", "battery_live_quit",
    "battery_live_start", "battery_live_stop", "battery_ports", "battery_test_delete", "battery_test_list",
    "battery_test_save", "safety_delete", "safety_list", "safety_save", "mission_acknowledge", "mission_discard",
    "mission_list", "mission_saisie_save", "mission_save", "mission_transmit", "planning_save", "planning_seen",
    "management_delete", "management_file", "management_import", "management_save", "management_search",
    "project_knowledge_documents", "management_collection_cancel", "geo_cache", "geo_delete", "geo_document_ocr",
    "geo_export", "geo_import", "geo_import_document", "geo_index", "geo_source", "geo_xlsx", "project_knowledge_geo",
    "change_reference", "get_reference", "list_references", "reference_library", "reference_remote_cancel",
    "reference_remote_review", "reference_remote_status", "reference_search_blocks", "reference_search_text",
    "procedure_catalog", "procedure_image", "procedure_search", "procedure_session_save", "procedure_session_start",
    "procedure_sessions", "work_sheet_delete", "work_sheet_list", "work_sheet_save", "work_sheet_scan_file",
    "work_sheet_scan_import", "attach_ite_sheet", "calculate_ite", "delete_ite_sheet", "delete_ite_version",
    "get_ite_sheet", "ite_versions", "list_ite_documents", "list_ite_sheets", "print_ite", "read_ite_document",
    "reset_ite_project", "save_ite_sheet", "set_ite_completed", "ns1_change", "ns1_read", "knowledge_graph",
    "knowledge_history", "knowledge_impact", "knowledge_status", "open_document_review_admin",
    "project_knowledge_access", "project_knowledge_prepare", "project_knowledge_search", "project_models",
    "cloud_cancel", "cloud_known_account", "cloud_login_resume", "cloud_recovery_begin",
    "cloud_recovery_confirm_exit", "cloud_recovery_delete", "cloud_recovery_list", "cloud_recovery_write",
    "business_sync_reconcile", "business_sync_resolve", "cloud_company_conflicts", "cloud_recover_companies",
    "updates_defer", "updates_preferences", "updates_profile_ready", "updates_status",
};

constexpr std::string_view kAsyncNames[] = {
    "change_password", "create_admin", "create_user", "login", "storage_clean", "storage_usage",
    "list_project_records", "list_projects", "map_kml_load", "maps_autocomplete", "maps_embed_key", "maps_locate",
    "maps_place", "weather_forecast", "maintenance_export_pdfs", "maintenance_save_pdf", "maintenance_save_xlsx",
    "cahier_vt_list", "cahier_vt_ocr", "cahier_vt_presence", "cahier_vt_purge", "cahier_vt_save_excel",
    "cahier_vt_save_pdf", "fa_export_excel", "fa_list", "fa_save_pdf", "cable_export_pdfs", "cable_save_pdf",
    "battery_test_save_file", "safety_save_pdf", "planning_list", "planning_save_file", "management_download",
    "management_list", "management_ocr", "management_collection", "geo_list", "geo_local_ocr", "geo_reference",
    "geo_save", "attach_reference_pdf", "backup_reference_library", "import_reference_catalog",
    "inspect_reference_pdf", "open_reference", "read_reference_pdf", "ns1_catalogue_sync", "ns1_remote_check",
    "reference_cache_pdf", "reference_remote_cleanup", "reference_remote_credentials", "reference_remote_prepare",
    "reference_remote_publish", "reference_remote_submit", "reference_remote_sync", "procedure_open", "procedure_pin",
    "procedure_remote_search", "procedure_source", "procedure_sync", "procedure_session_export",
    "work_sheet_save_file", "export_ite", "export_ite_document", "maintenance_ite_focus", "maintenance_ite_render",
    "maintenance_merge_pdfs", "open_ite_maintenance", "preview_ite_document", "publish_ite_document", "ns1_export",
    "ns1_symbols_request", "knowledge_sync", "project_models_sync", "glossary_request", "ostrel_cancel",
    "ostrel_explain", "ostrel_report", "ostrel_search", "cloud_check", "cloud_device_unlock", "cloud_login",
    "cloud_password_settings", "cloud_restore", "cloud_save_photo", "cloud_select_organization", "cloud_sessions",
    "cloud_key_export", "cloud_key_restore", "project_team", "project_team_cancel", "project_team_candidates",
    "project_team_request", "business_sync_run", "business_sync_status", "cloud_company_resolve",
    "cloud_sync_companies", "delete_project", "mission_purge", "project_knowledge_remote", "push_register",
    "push_start", "updates_check", "updates_download", "updates_install",
};

TEST(CommandTable, EveryNameIsRoutedWithItsClass) {
  EXPECT_EQ(std::size(kSyncNames), 142u);
  EXPECT_EQ(std::size(kAsyncNames), 105u);
  for (auto name : kSyncNames) {
    const Command* c = find_command(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->name, name);
    EXPECT_FALSE(c->async) << name;
  }
  for (auto name : kAsyncNames) {
    const Command* c = find_command(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->name, name);
    EXPECT_TRUE(c->async) << name;
  }
}

TEST(CommandTable, HoldsExactlyThePublishedNames) {
  std::set<std::string_view> expected(std::begin(kSyncNames), std::end(kSyncNames));
  expected.insert(std::begin(kAsyncNames), std::end(kAsyncNames));
  ASSERT_EQ(expected.size(), 247u);

  std::set<std::string_view> table;
  for (const auto& c : command_table()) {
    EXPECT_TRUE(table.insert(c.name).second) << "duplicate " << c.name;
    EXPECT_GE(c.name.size(), 5u) << c.name;
    EXPECT_LE(c.name.size(), 28u) << c.name;
    EXPECT_NE(c.name.size(), 6u) << c.name;
    auto snake = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_'; };
    EXPECT_TRUE(std::ranges::all_of(c.name, snake)) << c.name;
  }
  EXPECT_EQ(table, expected);
}

TEST(CommandTable, ShortestAndLongestNamesAreFound) {
  EXPECT_NE(find_command("login"), nullptr);
  EXPECT_NE(find_command("management_collection_cancel"), nullptr);
  EXPECT_EQ(std::string_view("management_collection_cancel").size(), 28u);
}

TEST(CommandTable, NearMissesAreUnknown) {
  const std::string_view misses[] = {
      "Login",
      "login ",
      " login",
      "LOGIN",
      "logi",
      "abcdef",
      "",
      "management_collection_cancelx",   // 29 bytes
      "management_collection_cance",     // a prefix of 27 bytes
      "anagement_collection_cancel",
      std::string_view("login\0", 6),
      "maintenance_save\n",
      "fa_saves",
      "fa_sav",
      "management_kollection_cancel",  // differs only in the middle of a long name
      "reference_remote_xancel",
      "maintenance_sbve",
      "maintenance_savE",
  };
  for (auto name : misses) EXPECT_EQ(find_command(name), nullptr) << '"' << name << '"';
  // No name of 6 bytes exists, so any 6-byte text misses.
  for (std::string name : {"abcdef", "fa_lis", "login_", "geo_li"}) EXPECT_EQ(find_command(name), nullptr) << name;
}

TEST(CommandTable, LookupDoesNotDependOnTheNameStorage) {
  // The page's request owns its own copy of the name.
  for (const auto& c : command_table()) {
    std::string copy(c.name);
    EXPECT_EQ(find_command(copy), &c);
  }
}

// Each parameter list reads "state", "app" or "key:kind" with kind s, i, f, b or v, '?' for optional.
TEST(CommandTable, ParameterListsAreWellFormed) {
  for (const auto& c : command_table()) {
    std::string_view spec = c.args;
    std::set<std::string_view> keys;
    std::size_t position = 0;
    while (!spec.empty()) {
      auto comma = spec.find(',');
      auto item = spec.substr(0, comma);
      spec = comma == std::string_view::npos ? std::string_view{} : spec.substr(comma + 1);
      ASSERT_FALSE(item.empty()) << c.name << ": empty parameter";
      if (item == "state" || item == "app") {
        EXPECT_TRUE(keys.insert(item).second) << c.name << ": repeated " << item;
      } else {
        auto colon = item.find(':');
        ASSERT_NE(colon, std::string_view::npos) << c.name << ": " << item;
        auto key = item.substr(0, colon);
        auto kind = item.substr(colon + 1);
        EXPECT_FALSE(key.empty()) << c.name;
        EXPECT_TRUE(std::ranges::all_of(key, [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)); }))
            << c.name << ": key " << key;
        EXPECT_TRUE(kind == "s" || kind == "s?" || kind == "i" || kind == "i?" || kind == "f" || kind == "f?" ||
                    kind == "b" || kind == "b?" || kind == "v" || kind == "v?")
            << c.name << ": kind " << kind;
        EXPECT_TRUE(keys.insert(key).second) << c.name << ": repeated key " << key;
      }
      if (item == "state") {
        EXPECT_EQ(position, 0u) << c.name << ": state comes first";
      }
      ++position;
    }
  }
}

}  // namespace
}  // namespace qv::router
