/*
 * Pins the startup configuration to exact values: the content security policy, the application
 * context built over the embedded assets, and the permission table consulted for window
 * operations. The context test builds one object and reads identity, window, security, assets and
 * updater settings from it, then decodes the updater's public key. The permission test checks the
 * size of the grant list first, then asks for decisions on sample calls. Changing a directive, a
 * default or the number of grants means changing the expected value here too.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <set>

#include "startup/config.hpp"

namespace qv::startup {
namespace unit_startup_config {

namespace {

TEST(Configuration, PolicyHasTheNineDirectivesInOrder) {
  // The adjacent literals join into one string, so the comparison also fixes the order, the "; "
  // between directives and the absence of a semicolon after the last one.
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; "
            "script-src 'self' 'wasm-unsafe-eval'; "
            "style-src 'self' 'unsafe-inline'; "
            "img-src 'self' asset: http://asset.localhost data: blob: https://data.geopf.fr; "
            "connect-src 'self' ipc: http://ipc.localhost https://data.geopf.fr; "
            "worker-src 'self' blob:; "
            "font-src 'self' blob: data:; "
            "object-src 'none'; "
            "frame-src https://www.google.com/maps/embed/");
}

TEST(Configuration, ContextHoldsIdentityWindowUpdaterAndAssets) {
  auto ctx = generated_context(startup::embedded());
  EXPECT_EQ(ctx.package.name, "Quentrovia Studio");
  EXPECT_EQ(ctx.package.version, "1.0.3");
  EXPECT_EQ(kIdentifier, "com.quentrovia.studio");
  EXPECT_EQ(ctx.window.label, "main");
  EXPECT_EQ(ctx.window.url, "index.html");
  EXPECT_EQ(std::make_pair(ctx.window.width, ctx.window.height), std::make_pair(1280, 820));
  EXPECT_EQ(std::make_pair(ctx.window.min_width, ctx.window.min_height), std::make_pair(900, 640));
  EXPECT_TRUE(ctx.window.maximized);
  EXPECT_FALSE(ctx.window.zoom_hotkeys_enabled);
  EXPECT_FALSE(ctx.security.asset_protocol_enabled);
  // Fatal on purpose: the next line dereferences the assets.
  ASSERT_TRUE(ctx.assets);
  EXPECT_TRUE(ctx.assets->serve("/"));

  // The version passed in becomes the last segment of the path.
  EXPECT_EQ(ctx.updater.endpoint_for("1.0.3"), "https://updates.quentrovia.fr/stable/linux/x86_64/1.0.3");
  auto u = ctx.updater.to_json();
  EXPECT_EQ(u["requireSignedVersion"], true);
  EXPECT_EQ(u["allowDowngrades"], false);
  EXPECT_EQ(u["endpoints"].size(), 1u);
  // The public key is a base64 minisign public-key file of two lines.
  ASSERT_EQ(ctx.updater.pubkey.size(), 152u);
  // Base64 turns 4 characters into 3 bytes, so 152 characters give at most 114 and a buffer of the
  // encoded size is large enough. It is not cut to the decoded length; the zero bytes left at its
  // end do not disturb the prefix and substring checks below.
  std::string decoded(ctx.updater.pubkey.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                          reinterpret_cast<const unsigned char*>(ctx.updater.pubkey.data()),
                          static_cast<int>(ctx.updater.pubkey.size()));
  // EVP_DecodeBlock returns -1 on malformed input, which stops the test before the text is
  // examined.
  ASSERT_GT(n, 0);
  EXPECT_TRUE(decoded.starts_with("untrusted comment: minisign public key "));
  EXPECT_NE(decoded.find("\nRWQ"), std::string::npos);
}

TEST(Permissions, OnlyTheGrantedOperationsOfTheMainWindowFromOwnPages) {
  Permissions p;
  EXPECT_EQ(p.granted().size(), 99u);
  // A set drops repeated pairs: with one grant listed twice it would hold 98 entries while the
  // list still counted 99.
  std::set<std::pair<std::string_view, std::string_view>> unique;
  for (const auto& g : p.granted()) unique.insert({g.service, g.operation});
  EXPECT_EQ(unique.size(), 99u);

  struct Case {
    std::string_view window;
    bool local;
    std::string_view op;
    bool allowed;
  };
  // A request passes only when window, origin and operation all fit. The refused rows vary one of
  // them at a time, including a service name without an operation, an empty name and a label
  // differing only in case.
  for (const auto& c : std::initializer_list<Case>{
           {"main", true, "window.is_fullscreen", true},
           {"main", true, "window.set_fullscreen", true},
           {"main", true, "window.set_theme", true},
           {"main", true, "webview.set_webview_zoom", true},
           {"main", true, "window.request_user_attention", true},
           {"main", true, "dialog.message", true},  // yes/no questions go through the message box
           {"main", true, "dialog.open", true},
           {"main", true, "dialog.save", true},
           {"main", true, "event.listen", true},
           {"main", true, "app.register_listener", true},
           {"main", true, "window.set_title", false},
           {"main", true, "window.minimize", false},
           {"main", true, "window.maximize", false},
           {"main", true, "window.close", false},
           {"main", true, "window.set_size", false},
           {"main", true, "webview.print", false},
           {"main", true, "app.exit", false},
           {"main", true, "opener.open_url", false},
           {"main", true, "updater.check", false},
           {"main", true, "log.log", false},
           {"main", true, "notification.notify", false},
           {"main", true, "window", false},
           {"main", true, "", false},
           {"main", false, "window.set_theme", false},  // a remote page is granted nothing
           {"second", true, "window.set_theme", false},  // another window is granted nothing
           {"Main", true, "window.set_theme", false},
       }) {
    // Every row shares this expectation, so the streamed values tell which one failed, and the
    // loop carries on to the rest.
    EXPECT_EQ(p.allows(c.window, c.local, c.op), c.allowed) << c.window << " " << c.local << " " << c.op;
  }
}

}  // namespace
}  // namespace unit_startup_config
}  // namespace qv::startup
