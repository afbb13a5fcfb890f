// The relation-graph walk and query: directions, bounds, ambiguity, mention traces and budgets.

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "knowledge/graph.hpp"
#include "support/knowledge_corpus.hpp"

namespace unit_knowledge_graph {
namespace kn = qv::knowledge;
namespace tk = qv::test::knowledge;

namespace {

// A clock that moves by a fixed step at each monotonic reading: with 60 ms the readings are 0, 60,
// 120. Deadlines then depend on how often the code looks at the clock and not on the speed of the
// machine.
class SteppingClock final : public qv::Clock {
 public:
  explicit SteppingClock(std::chrono::microseconds step) : step_(step) {}
  WallTime wall() const override { return {}; }
  Instant monotonic() const override { return Instant(std::chrono::microseconds(readings_++ * step_.count())); }

 private:
  std::chrono::microseconds step_;
  // Mutable because monotonic() is const yet has to count its own calls.
  mutable std::atomic<long long> readings_{0};
};
// With a zero step time stands still, so tests that use it cannot meet a deadline.
const SteppingClock kFrozen{std::chrono::microseconds(0)};

// A corpus of entities and reviewed assertions, each backed by its own proof.
struct Graph {
  tk::CorpusBuilder builder;
  // Returns the graph itself, like link, so that a corpus can be written as one chain.
  Graph& entity(const std::string& id, const std::string& label, const std::string& installation = "Poste A") {
    builder.entity(tk::entity(id, label, installation));
    return *this;
  }
  // The proof takes the id "p-" plus the link's id, so links never share one as long as their ids
  // differ. text_bytes sets the length of its text, which is what the cost and size limits are
  // measured on.
  Graph& link(const std::string& id, const std::string& source, const std::string& target,
              const std::string& relation = "feeds", std::size_t text_bytes = 20) {
    builder.proof(tk::page_proof("p-" + id, std::string(text_bytes, 't')));
    builder.assertion(tk::assertion(id, source, target, relation, {{"p-" + id}}));
    return *this;
  }
  const kn::CorpusBundle& corpus() { return builder.bundle(); }
};

// The default budgets are far larger than the small graphs need, so a test lowers just the bound
// it is about.
kn::GraphPlan plan(std::set<std::string> relations, kn::Direction direction, std::uint64_t nodes = 100,
                   std::uint64_t edges = 100, std::uint64_t depth = 8) {
  return kn::GraphPlan{std::move(relations), kn::Budget{nodes, edges, depth}, direction};
}

// An empty optional means the input was refused. A walk cut short still returns an answer, with
// complete set to false, and the tests keep the two apart.
std::optional<kn::GraphAnswer> walk(Graph& g, std::vector<std::string> start, const kn::GraphPlan& p,
                                    const qv::Clock& clock = kFrozen) {
  const auto& c = g.corpus();
  return kn::walk_relation_graph(start, p, kn::ScopeFilter::library_only(), c.entities, c.assertions, c.proofs, clock);
}

// Joins the ids in the order of the answer, so comparing with the string also checks the ordering.
std::string edges(const kn::GraphAnswer& a) {
  std::string out;
  for (const auto& e : a.edges) out += (out.empty() ? "" : ",") + e.id;
  return out;
}
std::string entities(const kn::GraphAnswer& a) {
  std::string out;
  for (const auto& e : a.entities) out += (out.empty() ? "" : ",") + e.id;
  return out;
}

}  // namespace

TEST(KnowledgeGraphWalk, DirectionsFollowWhatIsDependedUpon) {
  Graph g;
  g.entity("A", "A1").entity("B", "B1").link("d", "A", "B", "depends_on");
  const std::set<std::string> rel{"depends_on"};
  // "A depends_on B" means that B affects A, so the outgoing walk from B finds the link and the
  // one from A does not, although A is its source. For "feeds" the outgoing walk goes from source
  // to target.
  auto out_b = walk(g, {"B"}, plan(rel, kn::Direction::kOutgoing));
  ASSERT_TRUE(out_b);
  EXPECT_EQ(edges(*out_b), "d");
  EXPECT_EQ(out_b->edges[0].source, "A");  // never swapped in the answer
  EXPECT_EQ(edges(*walk(g, {"A"}, plan(rel, kn::Direction::kOutgoing))), "");
  EXPECT_EQ(edges(*walk(g, {"A"}, plan(rel, kn::Direction::kIncoming))), "d");
  // A is given twice and the link can be reached from both ends, yet it is reported once.
  auto both = walk(g, {"A", "B", "A"}, plan(rel, kn::Direction::kBoth));
  EXPECT_EQ(edges(*both), "d");
  EXPECT_TRUE(both->complete);
  EXPECT_FALSE(both->limitation);
}

TEST(KnowledgeGraphWalk, BoundsCutTheAnswerShortButKeepWalking) {
  Graph g;
  g.entity("A", "A1").entity("B", "B1").entity("C", "C1").entity("D", "D1");
  // The self-link aa needs no further entity, which tells the node limit apart from the edge limit
  // below.
  g.link("ab", "A", "B").link("bc", "B", "C").link("ad", "A", "D").link("aa", "A", "A");
  const std::set<std::string> feeds{"feeds"};

  // One step from A reaches aa, ab and ad, reported in id order and not in the order they were
  // added.
  auto depth1 = walk(g, {"A"}, plan(feeds, kn::Direction::kOutgoing, 100, 100, 1));
  EXPECT_EQ(edges(*depth1), "aa,ab,ad");
  EXPECT_FALSE(depth1->complete);  // bc was justified but too deep
  EXPECT_EQ(*depth1->limitation,
            "Couverture partielle : aucune entité résolue ou limite de parcours/preuves/temps atteinte.");

  // The two edges kept are the first by id, so a lowered limit gives a predictable answer.
  auto two_edges = walk(g, {"A"}, plan(feeds, kn::Direction::kOutgoing, 100, 2));
  EXPECT_EQ(edges(*two_edges), "aa,ab");
  EXPECT_FALSE(two_edges->complete);

  // A alone uses up the node budget. ab and ad would each bring in a second entity and are left
  // out, while aa fits.
  auto one_node = walk(g, {"A"}, plan(feeds, kn::Direction::kOutgoing, 1));
  EXPECT_EQ(edges(*one_node), "aa");
  EXPECT_EQ(entities(*one_node), "A");

  // Entities come out sorted by id, not in discovery order.
  auto all = walk(g, {"C", "A"}, plan(feeds, kn::Direction::kBoth));
  EXPECT_EQ(entities(*all), "A,B,C,D");

  // Refusals of the input.
  EXPECT_FALSE(walk(g, std::vector<std::string>(101, "Z"), plan(feeds, kn::Direction::kBoth)));
  EXPECT_FALSE(walk(g, {"A", "B"}, plan(feeds, kn::Direction::kBoth, 1)));
  // This line and the two after it go just over a ceiling: 1001 nodes, 5001 edges, a depth of 65.
  // The walk over the wide graph below shows that 1000 and 5000 are accepted.
  EXPECT_FALSE(walk(g, {"A"}, plan(feeds, kn::Direction::kBoth, 1001)));
  EXPECT_FALSE(walk(g, {"A"}, plan(feeds, kn::Direction::kBoth, 10, 5001)));
  EXPECT_FALSE(walk(g, {"A"}, plan(feeds, kn::Direction::kBoth, 10, 10, 65)));

  // No visible start entity: an empty, incomplete answer.
  auto nobody = walk(g, {"Z"}, plan(feeds, kn::Direction::kBoth));
  ASSERT_TRUE(nobody);
  EXPECT_TRUE(nobody->entities.empty());
  EXPECT_FALSE(nobody->complete);
}

TEST(KnowledgeGraphWalk, ProofsJustifyAndCost) {
  Graph g;
  g.entity("A", "A1").entity("B", "B1");
  const auto other = kn::Scope::project_scope("o", "p");
  g.builder.proof(tk::page_proof("hidden", "h", other)).proof(tk::page_proof("shown", "s"));
  // The two proof sets are alternatives. The first lies in a project scope that the library filter
  // hides, so the link stands on the second, and the answer must show that proof and not the
  // hidden one.
  g.builder.assertion(tk::assertion("x", "A", "B", "feeds", {{"hidden"}, {"shown"}}));
  auto justified = walk(g, {"A"}, plan({"feeds"}, kn::Direction::kOutgoing));
  ASSERT_EQ(justified->edges.size(), 1u);
  EXPECT_EQ(justified->edges[0].proofs[0].id, "shown");

  // A proof cost beyond the budget stops the walk there.
  Graph big;
  big.entity("A", "A1").entity("B", "B1");
  big.builder.proof(tk::page_proof("q", std::string(8000, 'x')));
  // 2,000 sets of one 8,000-byte proof: 2,000 × 10,048 units, beyond the 16,777,216 of the walk.
  kn::Assertion heavy = tk::assertion("heavy", "A", "B", "feeds", std::vector<std::vector<std::string>>(2000, {"q"}));
  big.builder.assertion(heavy);
  auto stopped = walk(big, {"A"}, plan({"feeds"}, kn::Direction::kOutgoing));
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->edges.empty());
  EXPECT_FALSE(stopped->complete);

  // The deadline: a clock that moves 60 ms a reading passes 0.1 s at the second examined assertion.
  Graph chain;
  chain.entity("A", "A1").entity("B", "B1").entity("C", "C1").link("ab", "A", "B").link("bc", "B", "C");
  // The first reading is 0 ms and the one for ab 60 ms, still in time. The one for bc is 120 ms,
  // past the limit, so ab is kept and the walk ends there.
  const SteppingClock slow{std::chrono::microseconds(60'000)};
  auto late = walk(chain, {"A"}, plan({"feeds"}, kn::Direction::kOutgoing), slow);
  EXPECT_EQ(edges(*late), "ab");
  EXPECT_FALSE(late->complete);

  // Answer size: 524,288 units, 1024 + text bytes a proof.
  Graph wide;
  wide.entity("A", "A1");
  // Counting from 100 gives every id three digits, so the order by id is also the order of
  // creation.
  for (int i = 0; i < 70; ++i) {
    wide.entity("N" + std::to_string(100 + i), "N");
    wide.link("l" + std::to_string(100 + i), "A", "N" + std::to_string(100 + i), "feeds", 8000);
  }
  // Both budgets are at their ceilings, far above the 70 links, so it is the size of the answer
  // that cuts it: 58 × 9024 = 523,392, and one more proof would make 532,416.
  auto sized = walk(wide, {"A"}, plan({"feeds"}, kn::Direction::kOutgoing, 1000, 5000));
  EXPECT_EQ(sized->edges.size(), 58u);  // 58 × 9024 ≤ 524,288 < 59 × 9024
  EXPECT_FALSE(sized->complete);
}

namespace {

struct Query {
  Graph g;
  // Asks in words. Unlike walk, this also passes the mentions of the corpus, so an entity can be
  // named through a resolved mention as well as by its label.
  std::optional<kn::GraphAnswer> ask(std::string_view q, const qv::Clock& clock = kFrozen) {
    const auto& c = g.corpus();
    return kn::query_relation_graph(q, kn::ScopeFilter::library_only(), c.entities, c.assertions, c.proofs,
                                    c.mentions, clock);
  }
};

}  // namespace

TEST(KnowledgeGraphQuery, WordingGivesDirectionRelationsAndDepth) {
  Query q;
  q.g.entity("cv12", "CV12").entity("p1", "Poste P1").entity("r1", "Relais R1");
  // One link for each of three relations, all touching cv12, so the list of relations in a plan
  // shows whether the wording narrowed it.
  q.g.link("f", "p1", "cv12", "feeds").link("d", "r1", "cv12", "depends_on").link("x", "cv12", "r1", "protects");
  struct Case {
    const char* question;
    kn::Direction direction;
    std::set<std::string> relations;
    std::uint64_t depth;
  };
  // A question with one clear direction walks to depth 32, and one without stays at 8 both ways.
  // "amont" and "aval" together cancel out, which gives the second case. "alimente" also narrows
  // the relations to feeds, whereas the noun "alimentation" changes nothing.
  const Case cases[] = {
      {"Qui alimente CV12 ?", kn::Direction::kIncoming, {"feeds"}, 32},
      {"Quel impact si CV12 tombe ?", kn::Direction::kOutgoing, {"depends_on", "feeds", "protects"}, 32},
      {"CV12", kn::Direction::kBoth, {"depends_on", "feeds", "protects"}, 8},
      {"CV12 en amont et en aval", kn::Direction::kBoth, {"depends_on", "feeds", "protects"}, 8},
      {"L'effet de CV12", kn::Direction::kOutgoing, {"depends_on", "feeds", "protects"}, 32},
      {"alimentation de CV12", kn::Direction::kBoth, {"depends_on", "feeds", "protects"}, 8},
      {"D’où vient CV12", kn::Direction::kIncoming, {"depends_on", "feeds", "protects"}, 32},
  };
  for (const Case& c : cases) {
    auto a = q.ask(c.question);
    ASSERT_TRUE(a && a->plan) << c.question;
    EXPECT_EQ(a->plan->direction, c.direction) << c.question;
    EXPECT_EQ(a->plan->relations, c.relations) << c.question;
    // The node and edge budgets do not depend on the wording; the depth does.
    EXPECT_EQ(a->plan->budget, (kn::Budget{80, 120, c.depth})) << c.question;
  }
  auto feeding = q.ask("Qui alimente CV12 ?");
  // Of the links that touch cv12, this is the one that feeds it; d and x fall outside the
  // relations of the plan.
  EXPECT_EQ(edges(*feeding), "f");
  EXPECT_TRUE(feeding->complete);

  EXPECT_TRUE(q.ask(std::string(8000, 'a')));
  // The limit counts the whole question: 8000 bytes are accepted even though they name nothing,
  // and one more is refused.
  EXPECT_FALSE(q.ask(std::string(8001, 'a')));
}

TEST(KnowledgeGraphQuery, AmbiguousNamingWalksNothing) {
  Query two_ids;
  // The labels differ in case alone, so the question names both entities equally well.
  two_ids.g.entity("a", "Relais CV12").entity("b", "relais cv12");
  auto ambiguous = two_ids.ask("relais CV12 ?");
  ASSERT_TRUE(ambiguous);
  EXPECT_EQ(*ambiguous->limitation,
            "Repère ambigu : préciser l’installation ou le contexte documentaire. Aucun lien technique n’a été parcouru.");
  // The absence of a plan is the sign that nothing was walked. The candidates are still listed so
  // that the user can choose between them.
  EXPECT_FALSE(ambiguous->plan);
  EXPECT_EQ(entities(*ambiguous), "a,b");

  Query installations;
  // The question contains both labels, one being the start of the other. Adding the name of an
  // installation, in any case, keeps the entity that belongs to it and lifts the ambiguity.
  installations.g.entity("a", "CV12", "Poste Nord").entity("b", "CV12 aiguille", "Poste Sud");
  EXPECT_FALSE(installations.ask("CV12 aiguille")->plan);  // both named, in two installations
  auto chosen = installations.ask("CV12 aiguille poste sud");
  ASSERT_TRUE(chosen->plan);
  EXPECT_EQ(entities(*chosen), "b");

  Query many;
  for (int i = 0; i < 25; ++i) many.g.entity("e" + std::to_string(10 + i), "Relais " + std::to_string(10 + i));
  // The question reads "relais 10 11 12 ...", so beyond the first label the words are no longer
  // side by side; they still count as naming each entity.
  std::string question = "relais";
  for (int i = 0; i < 25; ++i) question += " " + std::to_string(10 + i);
  auto crowd = many.ask(question);
  ASSERT_TRUE(crowd);
  // Of the 25 candidates, e10 to e34, the first 20 by id are listed, which ends at e29.
  EXPECT_EQ(crowd->entities.size(), 20u);
  EXPECT_EQ(crowd->entities.front().id, "e10");
  EXPECT_EQ(crowd->entities.back().id, "e29");

  // "CV 12" names the question «CV 12 ?» but not «CV-12 ?».
  Query spaced;
  spaced.g.entity("s", "CV 12");
  EXPECT_EQ(entities(*spaced.ask("CV 12 ?")), "s");
  auto none = spaced.ask("CV-12 ?");
  EXPECT_TRUE(none->entities.empty());
  // Naming nothing is not the same as naming ambiguously: the plan is there, but with no start
  // entity the answer is empty and incomplete.
  EXPECT_TRUE(none->plan);
  EXPECT_FALSE(none->complete);
  EXPECT_EQ(*none->limitation,
            "Couverture partielle : aucune entité résolue ou limite de parcours/preuves/temps atteinte.");
}

TEST(KnowledgeGraphQuery, MentionsNameEntitiesAndAreTraced) {
  Query q;
  q.g.entity("relay", "Relais de voie").entity("post", "Poste P1");
  // RV7 occurs in this proof and in no label, so the question can reach the relay just through the
  // resolution recorded here.
  const auto proof = tk::page_proof("pm", "Le relais RV7 du poste");
  q.g.builder.proof(proof).resolution(tk::resolve(proof, "RV7", "relay"));
  q.g.link("f", "post", "relay");
  auto a = q.ask("Qui alimente RV7 ?");
  ASSERT_TRUE(a);
  EXPECT_EQ(edges(*a), "f");
  ASSERT_EQ(a->resolutions.size(), 1u);
  EXPECT_EQ(*a->resolutions[0].entity_id, "relay");

  // A resolution that no longer fits its proof names nothing.
  q.g.builder.bundle().proofs.at("pm").text = "Le relais RV7 du poste.";
  auto stale = q.ask("Qui alimente RV7 ?");
  EXPECT_TRUE(stale->entities.empty());

  // 150 traces: the first 100 are kept; with an incomplete preparation the later text wins.
  Query traced;
  traced.g.entity("relay", "Relais de voie");
  std::string text;
  // The repeated literal gives one candidate mention each time, and the loop below resolves all of
  // them to the same entity.
  for (int i = 0; i < 150; ++i) text += "RV7 ";
  const auto many = tk::page_proof("pm", text);
  traced.g.builder.proof(many);
  for (const auto& m : kn::candidate_mentions(many))
    traced.g.builder.resolution(kn::Resolution{m, 1, "relay", kn::proof_fingerprint(many), "r", 0});
  traced.g.link("f", "relay", "relay");
  // Each reading moves 200 ms, twice the time allowed, so the time limit is reached as well and
  // two reasons for partial coverage compete for the single limitation field.
  const SteppingClock slow{std::chrono::microseconds(200'000)};
  auto capped = traced.ask("RV7", slow);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->resolutions.size(), 100u);
  EXPECT_FALSE(capped->complete);
  EXPECT_EQ(*capped->limitation, "Trace des mentions limitée à 100 associations ; couverture partielle.");
}

TEST(KnowledgeGraphQuery, AnswerValueHasItsSixKeys) {
  Query q;
  q.g.entity("cv12", "CV12");
  auto a = q.ask("CV12");
  const auto value = kn::graph_answer_to_value(*a);
  std::vector<std::string> keys;
  // nlohmann::json iterates over an object in key order, so the expected list is alphabetical.
  for (const auto& [k, v] : value.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"complete", "edges", "entities", "limitation", "plan", "resolutions"}));
  EXPECT_TRUE(value.at("complete").get<bool>());
  EXPECT_EQ(value.at("entities").dump(),
            R"([{"id":"cv12","installation":"Poste A","kind":"equipment","label":"CV12","scope":{"kind":"library"}}])");
  EXPECT_TRUE(value.at("limitation").is_null());
  // The relations are empty because this corpus has no assertions; the same question lists three
  // in the wording test, where the corpus uses three.
  EXPECT_EQ(value.at("plan").dump(), R"({"budget":{"depth":8,"edges":120,"nodes":80},"direction":"both","relations":[]})");
  // An answer without limitation or plan still writes both keys, as null, so a reader can count on
  // the same six keys.
  kn::GraphAnswer bare;
  const auto nulls = kn::graph_answer_to_value(bare);
  EXPECT_TRUE(nulls.at("limitation").is_null());
  EXPECT_TRUE(nulls.at("plan").is_null());
}

}  // namespace unit_knowledge_graph
