// The discussion context and the rewriting of follow-up questions.

#include "knowledge/discussion.hpp"


#include "domain/icu.hpp"
#include "domain/text.hpp"
#include "knowledge/proof.hpp"
#include "knowledge/records_json.hpp"
#include "knowledge/text_rules.hpp"

namespace qv::knowledge {
namespace {

// Turns a follow-up such as "et KM2 ?" into a question that stands alone. check_question validates
// the context, returns an ordinary question trimmed, and otherwise goes back to the latest turn
// that is not a follow-up and replays the later ones through resolve_follow_up_question. The
// rewriting treats the last word of the base question as its subject, which it replaces or
// removes. A step that cannot be resolved refuses the question instead of guessing.
constexpr std::size_t kMaxTurns = 6;
constexpr std::size_t kMaxDocuments = 20;
constexpr std::size_t kQuestionMaxBytes = 200;
constexpr std::size_t kAnswerMaxBytes = 800;
constexpr std::size_t kFileIdMaxBytes = 200;
constexpr std::size_t kVersionMaxBytes = 100;

// Removes every "!", "." and "?" at the end.
std::string_view strip_end_punctuation(std::string_view s) {
  while (!s.empty() && (s.back() == '!' || s.back() == '.' || s.back() == '?')) s.remove_suffix(1);
  return s;
}

// The words of a text split at white space (no empty word).
std::vector<std::string_view> split_words(std::string_view s) {
  // The words are views into `s`, so the text must outlive them.
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t start = 0;
  bool in_word = false;
  while (pos < s.size()) {
    auto d = text::decode_utf8_at(s, pos);
    // An invalid byte counts as one word character; it does not split a word.
    const std::size_t length = d ? d->length : 1;
    const bool space = d && text::is_white_space(d->code);
    if (space) {
      if (in_word) words.push_back(s.substr(start, pos - start));
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      start = pos;
    }
    pos += length;
  }
  // The last word has no white space after it to close it in the loop.
  if (in_word) words.push_back(s.substr(start));
  return words;
}

// Skips invalid bytes, whereas is_named_subject rejects a word that contains one.
bool has_upper(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    auto d = text::decode_utf8_at(s, pos);
    if (!d) {
      ++pos;
      continue;
    }
    if (d->code < 0x80 ? d->code >= U'A' && d->code <= U'Z' : has_binary_property(d->code, UCHAR_UPPERCASE)) return true;
    pos += d->length;
  }
  return false;
}

// A named subject: some upper-case letter, and only letters, digits and "-".
bool is_named_subject(std::string_view word) {
  // "KM1" and "KM-2" qualify; "km1" has no capital and "KM1," fails on the comma.
  if (!has_upper(word)) return false;
  for (std::size_t pos = 0; pos < word.size();) {
    auto d = text::decode_utf8_at(word, pos);
    if (!d || !(d->code == U'-' || is_alphanumeric(d->code))) return false;
    pos += d->length;
  }
  return true;
}

}  // namespace

Parsed<Discussion> discussion_from_value(const nlohmann::json& value) {
  return parsed(json::from_value_ref<Discussion>(value));
}

KnowledgeResult<void> check_discussion_context(const Discussion& d) {
  if (d.turns.size() > kMaxTurns || d.documents.size() > kMaxDocuments)
    return refuse(KnowledgeError::invalid(kContextTooLargeMessage));
  // Limits are in bytes. A turn needs a question, but its answer may be empty, as may a document's
  // version.
  for (const Turn& t : d.turns)
    if (t.question.empty() || t.question.size() > kQuestionMaxBytes || t.answer.size() > kAnswerMaxBytes)
      return refuse(KnowledgeError::invalid(kTurnLimitMessage));
  for (const DiscussionDocument& doc : d.documents)
    if (doc.file_id.empty() || doc.file_id.size() > kFileIdMaxBytes || doc.version.size() > kVersionMaxBytes ||
        !is_hex_digest(doc.source_hash))
      return refuse(KnowledgeError::invalid(kInvalidSelectionMessage));
  return {};
}

bool is_follow_up_question(std::string_view text) {
  const std::string lowered = to_lower(text::trim_white_space(text));
  // The space in "et " keeps "Etat de KM1" from being taken for a follow-up. Both the straight and
  // the curly apostrophe are listed because lower-casing does not unify them.
  for (std::string_view prefix : {"et ", "qu'en est-il", "qu’en est-il", "les autres"})
    if (lowered.starts_with(prefix)) return true;
  return false;
}

KnowledgeResult<std::string> resolve_follow_up_question(std::string_view base, std::string_view follow_up) {
  const std::string lowered_base = to_lower(base);
  // With several subjects, replacing the last word would change only one of them. The surrounding
  // spaces keep words that merely contain "et" or "ou" from matching.
  if (lowered_base.find(" ou ") != std::string::npos || lowered_base.find(" et ") != std::string::npos)
    return refuse(KnowledgeError::invalid(kSeveralSubjectsMessage));
  std::vector<std::string_view> words = split_words(strip_end_punctuation(text::trim_white_space(base)));
  const auto follow_words = split_words(strip_end_punctuation(text::trim_white_space(follow_up)));
  const std::string_view named = follow_words.empty() ? std::string_view{} : follow_words.back();
  const bool follow_named = !named.empty() && is_named_subject(named);
  const bool base_subject = !words.empty() && has_upper(strip_end_punctuation(words.back()));
  if (follow_named && base_subject) {
    // "Où est KM1 ?" followed by "et KM2 ?" becomes "Où est KM2"; the final punctuation was
    // stripped before splitting.
    words.back() = named;
  } else if (base_subject && to_lower(text::trim_white_space(follow_up)).find("autres") != std::string::npos) {
    // For "les autres" the subject is dropped and not replaced: "Calibre de KM1" becomes "Calibre
    // de".
    words.pop_back();
  } else {
    return refuse(KnowledgeError::invalid(kFollowUpSubjectMessage));
  }
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out.push_back(' ');
    out.append(words[i]);
  }
  // The new subject may be longer than the one it replaces, so the limit is tested again on the
  // result.
  if (out.size() > kQuestionMaxBytes) return refuse(KnowledgeError::invalid(kRewriteTooLongMessage));
  return out;
}

KnowledgeResult<std::string> check_question(std::string_view question, const Discussion& discussion) {
  if (auto ok = check_discussion_context(discussion); !ok) return refuse(ok.error());
  if (question.size() > kQuestionMaxBytes || !text::is_non_blank(question))
    return refuse(KnowledgeError::invalid(kQuestionLimitMessage));
  if (!is_follow_up_question(question)) return std::string(text::trim_white_space(question));
  // The turn count serves as the "none found" value, tested after the loop; it also covers a
  // discussion without turns.
  std::size_t base_index = discussion.turns.size();
  // Testing i before decrementing lets the unsigned index reach 0 without wrapping.
  for (std::size_t i = discussion.turns.size(); i-- > 0;) {
    if (!is_follow_up_question(discussion.turns[i].question)) {
      base_index = i;
      break;
    }
  }
  if (base_index == discussion.turns.size()) return refuse(KnowledgeError::invalid(kNoSubjectMessage));
  std::string base = discussion.turns[base_index].question;
  // Replays the follow-ups in order, so the new question builds on the latest subject. After "Où
  // est KM1 ?" and "et KM2 ?", the base is "Où est KM2", and "et KM3 ?" then gives "Où est KM3".
  for (std::size_t i = base_index + 1; i < discussion.turns.size(); ++i) {
    auto next = resolve_follow_up_question(base, discussion.turns[i].question);
    if (!next) return next;
    base = std::move(*next);
  }
  return resolve_follow_up_question(base, question);
}

}  // namespace qv::knowledge
