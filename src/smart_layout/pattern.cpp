// User patterns: the rewrite into what the engine reads, compile checks and the cache of compiled forms.
#include "smart_layout/pattern.hpp"

#include <memory>
#include <mutex>
#include <unordered_map>

#include <re2/re2.h>

#include "smart_layout/normalize.hpp"

namespace tolvex::smart_layout {

namespace {

// Evaluation runs on every context change with the same few patterns, so compiled forms are kept:
// two per rule of the largest configuration; past that the cache starts over.
constexpr std::size_t kMaxCachedPatterns = 2 * SMART_LAYOUT_MAX_RULES;

class PatternCache {
 public:
  std::shared_ptr<const RE2> get(std::string_view pattern, PatternCase case_mode) {
    std::string key;
    key.reserve(pattern.size() + 1);
    key += case_mode == PatternCase::Insensitive ? 'i' : 's';
    key.append(pattern);
    {
      std::lock_guard lock(mutex_);
      if (auto it = compiled_.find(key); it != compiled_.end()) return it->second;
    }
    // Compile outside the lock: a pattern near the size limit takes a while.
    auto re = compile(pattern, case_mode);
    std::lock_guard lock(mutex_);
    if (compiled_.size() >= kMaxCachedPatterns) compiled_.clear();
    compiled_.emplace(std::move(key), re);
    return re;
  }

  static std::shared_ptr<const RE2> compile(std::string_view pattern, PatternCase case_mode) {
    // UTF-8 text, but the engine's own \d, \w and \s are ASCII-only: rewrite_pattern gives them
    // their Unicode forms.
    RE2::Options options;
    options.set_log_errors(false);
    options.set_case_sensitive(case_mode == PatternCase::Sensitive);
    std::string rewritten = rewrite_pattern(pattern);
    return std::make_shared<const RE2>(re2::StringPiece(rewritten.data(), rewritten.size()), options);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const RE2>> compiled_;
};

// Never destroyed: the context watcher may still evaluate while the process exits.
PatternCache& cache() {
  static PatternCache* instance = new PatternCache;  // NOLINT(cppcoreguidelines-owning-memory)
  return *instance;
}

// The Unicode forms of the Perl classes. \w is letters, marks, decimal digits, letter numbers and
// connector punctuation; \s is exactly the White_Space characters that trimming removes.
constexpr std::string_view kWordItems = "\\p{L}\\p{Nl}\\p{M}\\p{Nd}\\p{Pc}";
// The other general categories: \W inside a class, where a negated class cannot stand.
constexpr std::string_view kNonWordItems =
    "\\p{No}\\p{Pd}\\p{Ps}\\p{Pe}\\p{Pi}\\p{Pf}\\p{Po}\\p{S}\\p{Z}\\p{C}";
constexpr std::string_view kSpaceItems = "\\t-\\r\\x{85}\\p{Z}";
// Every code point but the White_Space ones: \S inside a class.
constexpr std::string_view kNonSpaceItems =
    "\\x{0}-\\x{8}\\x{E}-\\x{1F}\\x{21}-\\x{84}\\x{86}-\\x{9F}\\x{A1}-\\x{167F}\\x{1681}-\\x{1FFF}"
    "\\x{200B}-\\x{2027}\\x{202A}-\\x{202E}\\x{2030}-\\x{205E}\\x{2060}-\\x{2FFF}\\x{3001}-\\x{10FFFF}";

// The Unicode form of the class escape `\{letter}`, or none for any other escape.
std::optional<std::string> unicode_class(char letter, bool in_class) {
  auto wrap = [&](std::string_view items, bool negated) {
    if (in_class) return std::string(items);
    return std::string(negated ? "[^" : "[") + std::string(items) + "]";
  };
  switch (letter) {
    case 'd':
      return std::string("\\p{Nd}");
    case 'D':
      return std::string("\\P{Nd}");
    case 'w':
      return wrap(kWordItems, false);
    case 'W':
      return in_class ? std::string(kNonWordItems) : wrap(kWordItems, true);
    case 's':
      return wrap(kSpaceItems, false);
    case 'S':
      return in_class ? std::string(kNonSpaceItems) : wrap(kSpaceItems, true);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string rewrite_pattern(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 4);
  bool in_class = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      if (p[i + 1] == 'Q') {  // literal text up to \E (or the end)
        std::size_t end = p.find("\\E", i + 2);
        std::size_t stop = end == std::string_view::npos ? p.size() : end + 2;
        out.append(p.substr(i, stop - i));
        i = stop - 1;
        continue;
      }
      if (auto unicode = unicode_class(p[i + 1], in_class)) {
        out += *unicode;
        ++i;
        continue;
      }
      out += c;
      out += p[++i];
      continue;
    }
    if (in_class) {
      if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {  // [:alpha:] inside a class
        std::size_t end = p.find(":]", i + 2);
        if (end != std::string_view::npos) {
          out.append(p.substr(i, end + 2 - i));
          i = end + 1;
          continue;
        }
      }
      if (c == ']') in_class = false;
      out += c;
      continue;
    }
    if (c == '[') {
      in_class = true;
      out += c;
      if (i + 1 < p.size() && p[i + 1] == '^') out += p[++i];
      if (i + 1 < p.size() && p[i + 1] == ']') out += p[++i];  // a leading ']' is literal
      continue;
    }
    if (c == '(' && p.substr(i + 1, 2) == "?<" && i + 3 < p.size() && p[i + 3] != '=' && p[i + 3] != '!') {
      out += "(?P<";
      i += 2;
      continue;
    }
    out += c;
  }
  return out;
}

std::optional<std::string> pattern_error(std::string_view pattern, PatternCase case_mode) {
  // Checks compile afresh: a configuration being normalised may never be evaluated.
  auto re = PatternCache::compile(pattern, case_mode);
  if (re->ok()) return std::nullopt;
  return re->error();
}

std::optional<bool> pattern_found(std::string_view pattern, std::string_view text, PatternCase case_mode) {
  auto re = cache().get(pattern, case_mode);
  if (!re->ok()) return std::nullopt;
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re);
}

}  // namespace tolvex::smart_layout
