// The sign-in's loopback listener on the HTTP side start-up hands the account service (libqv_serve.so, opened
// on first use): what the browser receives, byte for byte where it matters, and what the sign-in takes from it.

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "cloud/account/sign_in_listener.hpp"
#include "startup/serve_library.hpp"

namespace unit_cloud_account_sign_in_listener {
namespace {

using qv::cloud::SignInListener;

const std::string kIssuer = "https://connexion.exemple.fr/realms/studio";

// Gives null when the HTTP side cannot be opened, after recording the failure with its text. The
// check is an EXPECT because gtest's ASSERT macros return without a value and so fit only void
// functions; each caller therefore asserts the pointer before using it.
std::unique_ptr<SignInListener> started(const std::string& state) {
  auto http = qv::startup::open_sign_in_http();
  EXPECT_TRUE(http) << (http ? "" : http.error());
  if (!http) return nullptr;
  return SignInListener::start(state, kIssuer, std::move(*http));
}

int port_of(const SignInListener& listener) {
  const std::string uri = listener.redirect_uri();
  return std::stoi(uri.substr(std::string("http://127.0.0.1:").size()));
}

// The refused requests come before the matching one on purpose: they show that a refusal does not
// use up the single return.
TEST(SignInListener, ServesTheMatchingReturnOnceAndRefusesTheRest) {
  auto listener = started("etat-42");
  ASSERT_TRUE(listener);
  EXPECT_TRUE(listener->redirect_uri().starts_with("http://127.0.0.1:"));
  EXPECT_TRUE(listener->redirect_uri().ends_with("/"));
  httplib::Client browser("127.0.0.1", port_of(*listener));

  // State and code are right here, so the path alone causes the 404.
  auto other_path = browser.Get("/autre?state=etat-42&code=c");
  ASSERT_TRUE(other_path);
  EXPECT_EQ(other_path->status, 404);
  EXPECT_EQ(other_path->body, "");
  auto wrong_state = browser.Get("/?state=autre&code=c");
  ASSERT_TRUE(wrong_state);
  EXPECT_EQ(wrong_state->status, 400);
  EXPECT_EQ(wrong_state->body, "");
  auto posted = browser.Post("/?state=etat-42&code=c", "", "text/plain");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 404);

  auto back = browser.Get("/?state=etat-42&code=le-code");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->status, 200);
  EXPECT_EQ(back->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(back->get_header_value("Cache-Control"), "no-store");
  EXPECT_NE(back->body.find("Connexion terminée. Vous pouvez fermer cette page"), std::string::npos);
  // Served once: a second return takes nothing.
  auto again = browser.Get("/?state=etat-42&code=un-autre");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 400);

  // Called after both returns, so the listener must have kept the first: the code is "le-code",
  // not "un-autre".
  auto returned = listener->wait(std::chrono::seconds(5), nullptr);
  ASSERT_TRUE(returned);
  EXPECT_EQ(returned->code, "le-code");
  EXPECT_FALSE(returned->error);
  EXPECT_FALSE(returned->cancelled);
}

TEST(SignInListener, AReturnWithoutCodeIsARefusalAndCancelEndsTheWait) {
  auto refused = started("s1");
  ASSERT_TRUE(refused);
  httplib::Client to_refused("127.0.0.1", port_of(*refused));
  // Only checks that some answer came; the missing code shows in what wait gives back.
  ASSERT_TRUE(to_refused.Get("/?state=s1"));
  auto none = refused->wait(std::chrono::seconds(5), nullptr);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->code);
  EXPECT_EQ(none->error, "no_code");

  auto cancelled = started("s2");
  ASSERT_TRUE(cancelled);
  httplib::Client to_cancelled("127.0.0.1", port_of(*cancelled));
  // A cancel needs no state: this listener was started with "s2" and the request carries none.
  auto page = to_cancelled.Get("/?cancel=1");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_FALSE(page->has_header("Cache-Control"));
  EXPECT_NE(page->body.find("Connexion annulée."), std::string::npos);
  auto ended = cancelled->wait(std::chrono::seconds(5), nullptr);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->cancelled);
}

TEST(SignInListener, StopsListeningWhenDestroyed) {
  auto listener = started("s3");
  ASSERT_TRUE(listener);
  const int port = port_of(*listener);
  // With a zero timeout and no request made, wait gives an empty result, unlike a refusal or a
  // cancel, which both give a value.
  EXPECT_FALSE(listener->wait(std::chrono::seconds(0), nullptr));
  listener.reset();
  httplib::Client late("127.0.0.1", port);
  late.set_connection_timeout(1, 0);
  // An httplib result is false only when no response came at all; a 400 from a live listener would
  // be true and fail this.
  EXPECT_FALSE(late.Get("/?state=s3&code=c"));
}

}  // namespace
}  // namespace unit_cloud_account_sign_in_listener
