/*
 * Defines how the knowledge types are read from and written to JSON. Most types only name their
 * members in a json_record list for the generic codecs; Scope and Condition have full codecs
 * because the shape of their other members depends on a tag. Both codecs work on whatever source
 * type they are given, and when the tag comes late they hold earlier values as Content and replay
 * them through a ContentSource. Their writers emit the tag first. At the end, parsed turns a
 * reader result into the type that callers in the knowledge namespace receive.
 */
#pragma once
// The JSON forms of the knowledge records on the strict record reader and writer of domain/json: their
// field lists in declared order, and the codecs of the two shapes the generic codecs do not cover (Scope,
// tagged by "kind" anywhere among its members; Condition, a recursive {"op","args"} in either order).
// Include it only from .cpp files: it brings the whole codec machinery with it.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "domain/json/json.hpp"
#include "knowledge/corpus.hpp"
#include "knowledge/discussion.hpp"
#include "knowledge/graph.hpp"
#include "knowledge/impact.hpp"
#include "knowledge/project.hpp"
#include "knowledge/proof.hpp"

namespace qv::json {

// {"kind":"library"} or {"kind":"project","organization":…,"project":…}: the tag may stand anywhere among
// the members (the others are held aside until it is read); the library ignores the others. The array form
// names the variant first.
template <>
struct Codec<knowledge::Scope> {
  // Positions matter: read_identifier sets an index into this list, and the readers take 0 as the
  // library and the other as a project.
  static constexpr std::array<std::string_view, 2> kKinds{"library", "project"};
  // The index found here also selects the slot in `seen` and `texts`, and project_scope takes slot
  // 0 as the organisation and slot 1 as the project, so this order must not change alone.
  static constexpr std::array<std::string_view, 2> kFields{"organization", "project"};

  // Both form readers assign `v` as their last step, so a failure inside them leaves the caller's
  // value as it was.
  template <class S>
  static bool read(S& s, knowledge::Scope& v) {
    return detail::read_object_or_array(
        s, "internally tagged enum Scope", [&] { return read_object(s, v); }, [&] { return read_array(s, v); });
  }

  // Only the flag decides the form: with library set, organization and project are left out
  // whatever they hold. Proof fingerprints hash this text, so its spacing and member order must
  // stay as they are.
  static void write(Out& o, const knowledge::Scope& v) {
    if (v.library) {
      o.text.append("{\"kind\":\"library\"}");
      return;
    }
    o.text.append("{\"kind\":\"project\",\"organization\":");
    write_string(o.text, v.organization);
    o.text.append(",\"project\":");
    write_string(o.text, v.project);
    o.text.push_back('}');
  }

  // Gives the same members as write; nlohmann::json sorts object keys itself, so the order of
  // assignment has no effect.
  static nlohmann::json to_value(const knowledge::Scope& v) {
    nlohmann::json j = nlohmann::json::object();
    if (v.library) {
      j["kind"] = "library";
    } else {
      j["kind"] = "project";
      j["organization"] = v.organization;
      j["project"] = v.project;
    }
    return j;
  }

 private:
  // Replays one held value as a string. The temporary source keeps its own error, so the message
  // is carried over to `s`, the source the outer reader works on.
  template <class S>
  static bool read_text(S& s, Content& held, std::string& out) {
    ContentSource<true> cs(held);
    if (!Codec<std::string>::read(cs, out)) return s.fail_custom(cs.error().message);
    return true;
  }

  template <class S>
  static bool read_object(S& s, knowledge::Scope& v) {
    // -1 means no tag yet, which serves both the duplicate check and the missing check after the
    // loop.
    int kind = -1;
    std::vector<ContentMember> rest;
    bool first = true;
    std::string_view key;
    int r;
    // 1 means another member was found; 0 ends the object, and a negative value is a read failure
    // that leaves through the check after the loop.
    while ((r = s.next_key(key, first)) == 1) {
      if (key == "kind") {
        if (kind >= 0) return s.fail_custom(msg::duplicate_field("kind"));
        if (!s.colon() || !detail::read_identifier(s, kKinds, kind)) return false;
        continue;
      }
      // The key is copied because `key` is overwritten by the next turn of the loop. Names are not
      // checked yet, since whether an unknown one matters depends on a tag that may still follow.
      rest.push_back(ContentMember{std::string(key), Content{}});
      if (!s.colon() || !s.buffer(rest.back().value)) return false;
    }
    if (r < 0) return false;
    if (kind < 0) return s.fail_custom(msg::missing_field("kind"));
    // Held members are dropped unchecked here, so {"organization":5,"kind":"library"} is a library
    // scope although 5 is no string.
    if (kind == 0) {
      v = knowledge::Scope::library_scope();
      return true;
    }
    bool seen[2] = {false, false};
    std::string texts[2];
    // Order of arrival is free: {"project":"p","kind":"project","organization":"o"} leaves "o" in
    // slot 0 and "p" in slot 1. An unknown or repeated name is refused as soon as this loop meets
    // it.
    for (auto& member : rest) {
      const int index = detail::find_word(kFields, member.key);
      if (index < 0) return s.fail_custom(msg::unknown_field(member.key, kFields));
      if (seen[index]) return s.fail_custom(msg::duplicate_field(kFields[static_cast<std::size_t>(index)]));
      seen[index] = true;
      if (!read_text(s, member.value, texts[index])) return false;
    }
    // Runs in declared order, so when both are missing the message names "organization".
    for (std::size_t i = 0; i < 2; ++i)
      if (!seen[i]) return s.fail_custom(msg::missing_field(kFields[i]));
    v = knowledge::Scope::project_scope(std::move(texts[0]), std::move(texts[1]));
    return true;
  }

  // Positions replace names here: ["library"] or ["project","o","p"]. Extra elements after a
  // library tag are refused, unlike extra members in the object form.
  template <class S>
  static bool read_array(S& s, knowledge::Scope& v) {
    bool first = true;
    int r = s.next_element(first);
    if (r < 0) return false;
    if (r == 0) return s.fail_custom(msg::missing_field("kind"));
    int kind = -1;
    if (!detail::read_identifier(s, kKinds, kind)) return false;
    std::vector<Content> rest;
    // The remaining elements are read to the end before they are counted, so a length message
    // carries the full number without the tag: ["project","o"] reports 1 and
    // ["project","o","p","q"] reports 3.
    while ((r = s.next_element(first)) == 1) {
      rest.emplace_back();
      if (!s.buffer(rest.back())) return false;
    }
    if (r < 0) return false;
    if (kind == 0) {
      if (!rest.empty()) return s.fail_custom(msg::invalid_length(rest.size(), "unit variant Scope::Library"));
      v = knowledge::Scope::library_scope();
      return true;
    }
    if (rest.size() < 2)
      return s.fail_custom(msg::invalid_length(rest.size(), "struct variant Scope::Project with 2 elements"));
    if (rest.size() > 2) return s.fail_custom(msg::invalid_length(rest.size(), "fewer elements in array"));
    std::string texts[2];
    for (std::size_t i = 0; i < 2; ++i)
      if (!read_text(s, rest[i], texts[i])) return false;
    v = knowledge::Scope::project_scope(std::move(texts[0]), std::move(texts[1]));
    return true;
  }
};

// {"op": "fact"|"all"|"any"|"not", "args": …} with the two members in either order (arguments met first
// are held until the operation is known), or ["op", args].
template <>
struct Codec<knowledge::Condition> {
  // An operation's place in this list is cast to and from ConditionOp, so the order must follow
  // the enum's values. A new operation needs a word here and a case in write, to_value and
  // read_args.
  static constexpr std::array<std::string_view, 4> kOps{"fact", "all", "any", "not"};
  static constexpr std::array<std::string_view, 2> kMembers{"op", "args"};

  template <class S>
  static bool read(S& s, knowledge::Condition& v) {
    return detail::read_object_or_array(
        s, "adjacently tagged enum Condition", [&] { return read_object(s, v); }, [&] { return read_array(s, v); });
  }

  // Calls itself for nested conditions, so the recursion goes as deep as the condition tree. A
  // "not" over the fact "x" gives {"op":"not","args":{"op":"fact","args":"x"}}.
  static void write(Out& o, const knowledge::Condition& v) {
    o.text.append("{\"op\":\"");
    o.text.append(kOps[static_cast<std::size_t>(v.op)]);
    o.text.append("\",\"args\":");
    switch (v.op) {
      case knowledge::ConditionOp::kFact: write_string(o.text, v.fact); break;
      case knowledge::ConditionOp::kAll:
      case knowledge::ConditionOp::kAny: {
        o.text.push_back('[');
        for (std::size_t i = 0; i < v.args.size(); ++i) {
          if (i) o.text.push_back(',');
          write(o, v.args[i]);
        }
        o.text.push_back(']');
        break;
      }
      case knowledge::ConditionOp::kNot:
        // "not" keeps its operand as the first element of args; without one, null stands in so
        // that the member still has a value and the text stays well-formed JSON.
        if (v.args.empty()) o.text.append("null");
        else write(o, v.args.front());
        break;
    }
    o.text.push_back('}');
  }

  static nlohmann::json to_value(const knowledge::Condition& v) {
    nlohmann::json j = nlohmann::json::object();
    j["op"] = std::string(kOps[static_cast<std::size_t>(v.op)]);
    switch (v.op) {
      case knowledge::ConditionOp::kFact: j["args"] = v.fact; break;
      case knowledge::ConditionOp::kAll:
      case knowledge::ConditionOp::kAny: {
        // Starting from an explicit array makes an empty list come out as [], like the text form;
        // a default nlohmann::json would be null.
        nlohmann::json args = nlohmann::json::array();
        for (const auto& c : v.args) args.push_back(to_value(c));
        j["args"] = std::move(args);
        break;
      }
      case knowledge::ConditionOp::kNot: j["args"] = v.args.empty() ? nlohmann::json() : to_value(v.args.front()); break;
    }
    return j;
  }

 private:
  // Reads the arguments in the shape the operation calls for: a string for "fact", a list for
  // "all" and "any", a single condition for "not". fact and args are cleared first so that a
  // reused condition keeps nothing of an earlier operation.
  template <class S>
  static bool read_args(S& s, knowledge::Condition& v, int op) {
    v.op = static_cast<knowledge::ConditionOp>(op);
    v.fact.clear();
    v.args.clear();
    switch (v.op) {
      case knowledge::ConditionOp::kFact: return Codec<std::string>::read(s, v.fact);
      case knowledge::ConditionOp::kAll:
      case knowledge::ConditionOp::kAny: return Codec<std::vector<knowledge::Condition>>::read(s, v.args);
      // args was just cleared, so the new element is the front one and the operand is read
      // straight into it.
      case knowledge::ConditionOp::kNot: v.args.emplace_back(); return read(s, v.args.front());
    }
    return false;
  }

  // Unlike the Scope reader, this one writes into `v` as it goes, so after a failure `v` may be
  // partly filled and its content should not be used.
  template <class S>
  static bool read_object(S& s, knowledge::Condition& v) {
    int op = -1;
    bool have_args = false;
    Content held;
    bool first = true;
    std::string_view key;
    int r;
    while ((r = s.next_key(key, first)) == 1) {
      if (key == "op") {
        if (op >= 0) return s.fail_custom(msg::duplicate_field("op"));
        if (!s.colon() || !detail::read_identifier(s, kOps, op)) return false;
        // The arguments came first and were held, so they are replayed now:
        // {"args":"x","op":"fact"} holds "x", learns the operation, and ends with fact "x". An
        // error in the replay is raised again on `s`, because it was recorded on `cs`.
        if (have_args) {
          ContentSource<true> cs(held);
          if (!read_args(cs, v, op)) return s.fail_custom(cs.error().message);
        }
      } else if (key == "args") {
        if (have_args) return s.fail_custom(msg::duplicate_field("args"));
        // Set in both orders of arrival, so a second args is refused whether the first was read
        // directly or held.
        have_args = true;
        if (!s.colon()) return false;
        if (op >= 0) {
          if (!read_args(s, v, op)) return false;
        } else if (!s.buffer(held)) {
          return false;
        }
      } else {
        return s.fail_custom(msg::invalid_value(msg::describe_string(key), msg::one_of(kMembers)));
      }
    }
    if (r < 0) return false;
    // An empty object is reported as lacking op, since that check comes first.
    if (op < 0) return s.fail_custom(msg::missing_field("op"));
    if (!have_args) return s.fail_custom(msg::missing_field("args"));
    return true;
  }

  // The operation comes first by position, so its arguments are read directly and nothing has to
  // be held. ["any",[["fact","a"],["fact","b"]]] comes back here once for each inner pair.
  template <class S>
  static bool read_array(S& s, knowledge::Condition& v) {
    bool first = true;
    int r = s.next_element(first);
    if (r < 0) return false;
    if (r == 0) return s.fail_custom(msg::invalid_length(0, "tuple of 2 elements"));
    int op = -1;
    if (!detail::read_identifier(s, kOps, op)) return false;
    r = s.next_element(first);
    if (r < 0) return false;
    if (r == 0) return s.fail_custom(msg::invalid_length(1, "tuple of 2 elements"));
    return read_args(s, v, op);
  }
};

}  // namespace qv::json

namespace qv::knowledge {

// Text limits of the records' identifiers, configurations and facts, the same in every record kind.
inline constexpr std::size_t kIdMaxBytes = 128;
inline constexpr std::size_t kConfigurationMaxBytes = 500;
inline constexpr std::size_t kFactMaxBytes = 200;

// Declared in the class with a deduced return type, so code can use it only after this definition
// has been seen; a .cpp file that reads or writes locators therefore needs this header. constexpr
// makes it inline, which allows the header in several .cpp files.
constexpr auto RecordLocator::json_record() {
  return qv::json::record("RecordLocator", qv::json::field("versionId", &RecordLocator::version_id), qv::json::field("field", &RecordLocator::field),
                qv::json::field("part", &RecordLocator::part), qv::json::field("archivedAt", &RecordLocator::archived_at));
}

// proof_fingerprint hashes the text written from this list, so moving or renaming a field, or
// adding one that is written, changes the fingerprints of proofs.
constexpr auto Proof::json_record() {
  return qv::json::record("Proof", qv::json::field("id", &Proof::id), qv::json::field("scope", &Proof::scope), qv::json::field("fileId", &Proof::file_id),
                qv::json::field("sourceSha", &Proof::source_sha), qv::json::field("documentRevision", &Proof::document_revision),
                qv::json::field("editionId", &Proof::edition_id), qv::json::field("editionRevision", &Proof::edition_revision),
                qv::json::field("extractionRevision", &Proof::extraction_revision), qv::json::field("page", &Proof::page),
                qv::json::field("bounds", &Proof::bounds), qv::json::field("text", &Proof::text), qv::json::field("method", &Proof::method),
                // A 12-element array is a proof without record; an absent record is never written.
                qv::json::field("record", &Proof::record, qv::json::kDefault | qv::json::kOmitDefault));
}

// Here and in the lists below, the order of the entries is the declared order that the text form
// follows, so moving a line changes the written text.
constexpr auto Entity::json_record() {
  return qv::json::record("Entity", qv::json::field("id", &Entity::id), qv::json::field("installation", &Entity::installation),
                qv::json::field("label", &Entity::label), qv::json::field("kind", &Entity::kind), qv::json::field("scope", &Entity::scope));
}

// The quoted names are the external ones: proof_sets travels as "proofSets". Renaming a C++ member
// leaves the JSON unchanged, while renaming the quoted string breaks the match with text already
// written.
constexpr auto Assertion::json_record() {
  return qv::json::record("Assertion", qv::json::field("id", &Assertion::id), qv::json::field("revision", &Assertion::revision),
                qv::json::field("source", &Assertion::source), qv::json::field("target", &Assertion::target),
                qv::json::field("relation", &Assertion::relation), qv::json::field("scope", &Assertion::scope),
                qv::json::field("status", &Assertion::status), qv::json::field("proofSets", &Assertion::proof_sets),
                qv::json::field("reviewedProofs", &Assertion::reviewed_proofs),
                qv::json::field("reviewedContent", &Assertion::reviewed_content),
                qv::json::field("technicalRuleSha", &Assertion::technical_rule_sha),
                qv::json::field("conditions", &Assertion::conditions));
}

constexpr auto Mention::json_record() {
  return qv::json::record("Mention", qv::json::field("id", &Mention::id), qv::json::field("proofId", &Mention::proof_id),
                qv::json::field("start", &Mention::start), qv::json::field("end", &Mention::end), qv::json::field("literal", &Mention::literal));
}

constexpr auto Resolution::json_record() {
  return qv::json::record("Resolution", qv::json::field("mention", &Resolution::mention), qv::json::field("revision", &Resolution::revision),
                qv::json::field("entityId", &Resolution::entity_id), qv::json::field("proofFingerprint", &Resolution::proof_fingerprint),
                qv::json::field("actor", &Resolution::actor), qv::json::field("decidedAt", &Resolution::decided_at));
}

constexpr auto Rule::json_record() {
  return qv::json::record("Rule", qv::json::field("id", &Rule::id), qv::json::field("assertionId", &Rule::assertion_id), qv::json::field("when", &Rule::when),
                qv::json::field("target", &Rule::target), qv::json::field("value", &Rule::value));
}

constexpr auto Model::json_record() {
  return qv::json::record("Model", qv::json::field("id", &Model::id), qv::json::field("revision", &Model::revision),
                qv::json::field("configuration", &Model::configuration), qv::json::field("scope", &Model::scope),
                qv::json::field("facts", &Model::facts), qv::json::field("rules", &Model::rules));
}

constexpr auto Observation::json_record() {
  return qv::json::record("Observation", qv::json::field("fact", &Observation::fact), qv::json::field("value", &Observation::value),
                qv::json::field("observedAt", &Observation::observed_at), qv::json::field("validUntil", &Observation::valid_until),
                qv::json::field("proofId", &Observation::proof_id));
}

constexpr auto Scenario::json_record() {
  return qv::json::record("Scenario", qv::json::field("id", &Scenario::id), qv::json::field("modelRevision", &Scenario::model_revision),
                qv::json::field("configuration", &Scenario::configuration), qv::json::field("at", &Scenario::at),
                qv::json::field("observations", &Scenario::observations), qv::json::field("hypotheses", &Scenario::hypotheses));
}

constexpr auto TraceEntry::json_record() {
  return qv::json::record("TraceEntry", qv::json::field("rule", &TraceEntry::rule), qv::json::field("assertion", &TraceEntry::assertion),
                qv::json::field("target", &TraceEntry::target), qv::json::field("condition", &TraceEntry::condition),
                qv::json::field("proofs", &TraceEntry::proofs));
}

// The record name given here is "ImpactResult", not the name of the C++ type.
constexpr auto Outcome::json_record() {
  return qv::json::record("ImpactResult", qv::json::field("modelId", &Outcome::model_id), qv::json::field("modelRevision", &Outcome::model_revision),
                qv::json::field("configuration", &Outcome::configuration), qv::json::field("scenarioId", &Outcome::scenario_id),
                qv::json::field("at", &Outcome::at), qv::json::field("facts", &Outcome::facts), qv::json::field("hypotheses", &Outcome::hypotheses),
                qv::json::field("trace", &Outcome::trace), qv::json::field("iterations", &Outcome::iterations),
                qv::json::field("complete", &Outcome::complete), qv::json::field("limitations", &Outcome::limitations));
}

// mentions may be missing on reading, as it carries kDefault; without kOmitDefault it is still
// written when empty. Standing last, it can also be left off the end of the array form, like the
// record of a proof.
constexpr auto CorpusBundle::json_record() {
  return qv::json::record("Bundle", qv::json::field("kind", &CorpusBundle::kind), qv::json::field("schema", &CorpusBundle::schema),
                qv::json::field("library", &CorpusBundle::library), qv::json::field("version", &CorpusBundle::version),
                qv::json::field("corpusVersion", &CorpusBundle::corpus_version), qv::json::field("issuedAt", &CorpusBundle::issued_at),
                qv::json::field("expiresAt", &CorpusBundle::expires_at), qv::json::field("entities", &CorpusBundle::entities),
                qv::json::field("assertions", &CorpusBundle::assertions), qv::json::field("proofs", &CorpusBundle::proofs),
                qv::json::field("models", &CorpusBundle::models), qv::json::field("mentions", &CorpusBundle::mentions, qv::json::kDefault));
}

constexpr auto Budget::json_record() {
  return qv::json::record("Budget", qv::json::field("nodes", &Budget::nodes), qv::json::field("edges", &Budget::edges),
                qv::json::field("depth", &Budget::depth));
}

constexpr auto GraphPlan::json_record() {
  return qv::json::record("GraphPlan", qv::json::field("direction", &GraphPlan::direction), qv::json::field("relations", &GraphPlan::relations),
                qv::json::field("budget", &GraphPlan::budget));
}

constexpr auto GraphEdge::json_record() {
  return qv::json::record("GraphEdge", qv::json::field("id", &GraphEdge::id), qv::json::field("source", &GraphEdge::source),
                qv::json::field("target", &GraphEdge::target), qv::json::field("relation", &GraphEdge::relation),
                qv::json::field("conditions", &GraphEdge::conditions), qv::json::field("proofs", &GraphEdge::proofs));
}

constexpr auto Binding::json_record() {
  return qv::json::record("Binding", qv::json::field("id", &Binding::id), qv::json::field("revision", &Binding::revision),
                qv::json::field("scope", &Binding::scope), qv::json::field("installationId", &Binding::installation_id),
                qv::json::field("installationFingerprint", &Binding::installation_fingerprint),
                qv::json::field("modelId", &Binding::model_id), qv::json::field("modelFingerprint", &Binding::model_fingerprint),
                qv::json::field("referenceFingerprint", &Binding::reference_fingerprint),
                qv::json::field("configuration", &Binding::configuration), qv::json::field("validFrom", &Binding::valid_from),
                qv::json::field("validUntil", &Binding::valid_until), qv::json::field("proofIds", &Binding::proof_ids),
                qv::json::field("observations", &Binding::observations), qv::json::field("status", &Binding::status),
                qv::json::field("reviewedContent", &Binding::reviewed_content),
                qv::json::field("reviewedProofs", &Binding::reviewed_proofs), qv::json::field("actor", &Binding::actor),
                qv::json::field("reviewedAt", &Binding::reviewed_at));
}

// Shares the record name "Bundle" with CorpusBundle although the fields differ, so that name alone
// does not tell which of the two was being read.
constexpr auto ProjectBundle::json_record() {
  return qv::json::record("Bundle", qv::json::field("kind", &ProjectBundle::kind), qv::json::field("schema", &ProjectBundle::schema),
                qv::json::field("scope", &ProjectBundle::scope), qv::json::field("version", &ProjectBundle::version),
                qv::json::field("referenceVersion", &ProjectBundle::reference_version),
                qv::json::field("corpusVersion", &ProjectBundle::corpus_version), qv::json::field("issuedAt", &ProjectBundle::issued_at),
                qv::json::field("expiresAt", &ProjectBundle::expires_at), qv::json::field("bindings", &ProjectBundle::bindings),
                qv::json::field("proofs", &ProjectBundle::proofs));
}

constexpr auto BindingOutcome::json_record() {
  return qv::json::record("BindingOutcome", qv::json::field("scope", &BindingOutcome::scope),
                qv::json::field("bindingId", &BindingOutcome::binding_id),
                qv::json::field("bindingRevision", &BindingOutcome::binding_revision),
                qv::json::field("installationId", &BindingOutcome::installation_id),
                qv::json::field("bindingFingerprint", &BindingOutcome::binding_fingerprint),
                qv::json::field("outcome", &BindingOutcome::outcome), qv::json::field("observations", &BindingOutcome::observations),
                qv::json::field("observationProofs", &BindingOutcome::observation_proofs),
                qv::json::field("applicabilityProofs", &BindingOutcome::applicability_proofs),
                qv::json::field("applicabilityEstablished", &BindingOutcome::applicability_established),
                qv::json::field("limitations", &BindingOutcome::limitations));
}

constexpr auto Turn::json_record() {
  return qv::json::record("Turn", qv::json::field("question", &Turn::question), qv::json::field("answer", &Turn::answer));
}

// The digest is called "sourceHash" here but "sourceSha" in a proof; the two names are not
// interchangeable.
constexpr auto DiscussionDocument::json_record() {
  return qv::json::record("Document", qv::json::field("fileId", &DiscussionDocument::file_id),
                qv::json::field("sourceHash", &DiscussionDocument::source_hash), qv::json::field("version", &DiscussionDocument::version));
}

// Both members carry kDefault, so {} is accepted and leaves them at their defaults.
constexpr auto Discussion::json_record() {
  return qv::json::record("Discussion", qv::json::field("turns", &Discussion::turns, qv::json::kDefault),
                qv::json::field("documents", &Discussion::documents, qv::json::kDefault));
}

// A reader's result as the engine answers it: the record, or the reader's message (with its position).
template <class T>
Parsed<T> parsed(json::ReadResult<T>&& r) {
  // `r` has a name and so is an lvalue here; the explicit move hands the record on instead of
  // copying it.
  if (r) return std::move(*r);
  // Only the error's text goes on to the caller; the error object itself ends here.
  return std::unexpected(r.error().text());
}

}  // namespace qv::knowledge
