// The discussion context and the rewriting of follow-up questions.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "knowledge/discussion.hpp"

namespace unit_knowledge_discussion {
namespace kn = qv::knowledge;

namespace {

// Folds a result into one string so that a single EXPECT_EQ covers success and failure alike: the
// error's message, "ok" for a void success, or the value itself. A wrong outcome then shows as
// readable text in the failure output.
template <class T>
std::string answer(const kn::KnowledgeResult<T>& r) {
  if (!r) return r.error().message();
  // The discarded branch matters here: for a void result, returning *r as a string would not
  // compile, so a plain if could not be used.
  if constexpr (std::is_void_v<T>) return "ok";
  else return *r;
}

// Builds a history in the order given, oldest question first as the tests write it. Each turn gets
// the same non-empty answer and the document list stays empty, so the questions alone decide the
// outcome.
kn::Discussion turns(std::vector<std::string> questions) {
  kn::Discussion d;
  for (auto& q : questions) d.turns.push_back({std::move(q), "réponse"});
  return d;
}

}  // namespace

// Each row replaces the equipment name of the base by the one in the follow-up and drops the
// closing punctuation: CV12 gives way to CV14 and " ?" goes. "Et les autres ?" names nothing, so
// CV12 is just removed. Two names in the base are ambiguous and none leaves nothing to replace. In
// the follow-up, "CV-14" counts as a name, but "cv14" and "CV/14" do not.
TEST(KnowledgeDiscussion, RewriteTable) {
  struct Case {
    const char* base;
    const char* follow_up;
    const char* expected;
  };
  const Case cases[] = {
      {"Quelle est la tension du CV12 ?", "Et le CV14 ?", "Quelle est la tension du CV14"},
      {"Quelle est la tension du CV12 ?", "Et les autres ?", "Quelle est la tension du"},
      {"Quelle est la tension du CV12 et du CV14 ?", "Et le CV16 ?",
       "Plusieurs sujets possibles : précisez l’équipement concerné."},
      {"Tension du CV12 OU du CV14", "Et le CV16 ?", "Plusieurs sujets possibles : précisez l’équipement concerné."},
      {"Quelle est la tension ?", "Et le CV14 ?",
       "Précisez l’équipement ou le passage concerné par cette question de suivi."},
      {"Quelle est la tension du CV12 ?", "et le cv14 ?",
       "Précisez l’équipement ou le passage concerné par cette question de suivi."},
      {"Quelle est la tension du CV12 ?", "Et le CV/14 ?",
       "Précisez l’équipement ou le passage concerné par cette question de suivi."},
      {"Tension du CV12 !?", "Et le CV-14 ?", "Tension du CV-14"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(kn::resolve_follow_up_question(c.base, c.follow_up)), c.expected) << c.base;
  // The base is 8 + 190 + 10 = 208 bytes. With CV14000000 put in and " ?" dropped, the rewritten
  // text would still be 212 bytes, so the length is refused although the names themselves are
  // usable.
  const std::string long_base = "Tension " + std::string(190, 'x') + " du CV12 ?";
  EXPECT_EQ(answer(kn::resolve_follow_up_question(long_base, "Et le CV14000000 ?")),
            "Reformulez la question avec un contexte plus court.");
}

TEST(KnowledgeDiscussion, FollowUpsAndQuestions) {
  // Case and leading spaces do not matter, and both the straight and the typographic apostrophe
  // are recognised.
  for (const char* yes : {"ET LE CV14", "   Et le CV14", "qu'en est-il du CV14", "Qu’en est-il du CV14", "Les autres ?"})
    EXPECT_TRUE(kn::is_follow_up_question(yes)) << yes;
  // "Etat" begins with the letters of "et" but is another word, and a bare "et" has nothing after
  // it to follow up on.
  for (const char* no : {"Etat du CV14", "Quelle tension ?", "et"}) EXPECT_FALSE(kn::is_follow_up_question(no)) << no;

  // The wanted text keeps the wording of the first turn, because the turn in between is itself a
  // follow-up and has no subject wording of its own.
  EXPECT_EQ(answer(kn::check_question("Et le CV16 ?", turns({"Tension du CV12 ?", "Et le CV14 ?"}))),
            "Tension du CV16");
  // A history holding nothing but a follow-up offers no base, so the question is refused rather
  // than passed on unresolved.
  EXPECT_EQ(answer(kn::check_question("Et le CV16 ?", turns({"Et le CV12 ?"}))),
            "Précisez le sujet : aucun échange récent utilisable.");
  // A question that stands alone does not need a usable history; it comes back trimmed.
  EXPECT_EQ(answer(kn::check_question("  Tension du relais  ", turns({"Et le CV12 ?"}))), "Tension du relais");
  EXPECT_EQ(answer(kn::check_question(std::string(200, 'q'), {})), std::string(200, 'q'));
  EXPECT_EQ(answer(kn::check_question(std::string(199, 'q') + " ", {})), std::string(199, 'q'));
  // The length is measured before trimming: 200 letters and a space make 201 bytes and are
  // refused, while 199 letters and a space make 200 and pass.
  EXPECT_EQ(answer(kn::check_question(std::string(200, 'q') + " ", {})), "Question limitée à 200 octets");
  // A blank question is refused with the same message as one that is too long.
  EXPECT_EQ(answer(kn::check_question("   ", {})), "Question limitée à 200 octets");
}

TEST(KnowledgeDiscussion, ContextLimits) {
  kn::Discussion full;
  // Six turns of 200 + 800 bytes make exactly 6000, so this context sits on every turn limit at
  // once and any extra byte or turn must tip it over.
  for (int i = 0; i < 6; ++i) full.turns.push_back({std::string(200, 'q'), std::string(800, 'a')});
  EXPECT_EQ(answer(kn::check_discussion_context(full)), "ok");
  auto seven = full;
  // The seventh turn is refused for the count, which has its own message, distinct from the one
  // for sizes.
  seven.turns.push_back({"q", ""});
  EXPECT_EQ(answer(kn::check_discussion_context(seven)), "Contexte ou sélection trop étendus");
  auto long_question = full;
  long_question.turns[0].question += "q";
  EXPECT_EQ(answer(kn::check_discussion_context(long_question)), "Contexte limité à six échanges et 6000 octets");
  auto long_answer = full;
  long_answer.turns[5].answer += "a";
  EXPECT_EQ(answer(kn::check_discussion_context(long_answer)), "Contexte limité à six échanges et 6000 octets");
  // An empty question is refused, whereas the next check shows that an empty answer is accepted.
  auto empty_question = kn::Discussion{{{"", ""}}, {}};
  EXPECT_EQ(answer(kn::check_discussion_context(empty_question)), "Contexte limité à six échanges et 6000 octets");
  EXPECT_EQ(answer(kn::check_discussion_context(kn::Discussion{{{"q", ""}}, {}})), "ok");

  // Makes a context with one selected document. The defaults are acceptable values, so each call
  // below spoils a single field.
  auto documents = [](std::string hash, std::string version = "", std::string file = "f") {
    return kn::Discussion{{}, {kn::DiscussionDocument{std::move(file), std::move(hash), std::move(version)}}};
  };
  EXPECT_EQ(answer(kn::check_discussion_context(documents(std::string(64, 'A')))), "ok");
  EXPECT_EQ(answer(kn::check_discussion_context(documents(std::string(63, 'a')))), "Sélection documentaire invalide");
  // The length is right at 64, but "g" is not a hexadecimal digit. Upper-case digits are accepted,
  // as the first of these checks shows.
  EXPECT_EQ(answer(kn::check_discussion_context(documents(std::string(63, 'a') + "g"))),
            "Sélection documentaire invalide");
  EXPECT_EQ(answer(kn::check_discussion_context(documents(std::string(64, 'a'), std::string(101, 'v')))),
            "Sélection documentaire invalide");
  EXPECT_EQ(answer(kn::check_discussion_context(documents(std::string(64, 'a'), "", ""))),
            "Sélection documentaire invalide");
  kn::Discussion many;
  // Each of the 21 entries is acceptable by itself, so it is their number that causes the refusal.
  many.documents.assign(21, kn::DiscussionDocument{"f", std::string(64, 'a'), ""});
  EXPECT_EQ(answer(kn::check_discussion_context(many)), "Contexte ou sélection trop étendus");
  // The context is checked before the question.
  EXPECT_EQ(answer(kn::check_question("", seven)), "Contexte ou sélection trop étendus");
}

}  // namespace unit_knowledge_discussion
