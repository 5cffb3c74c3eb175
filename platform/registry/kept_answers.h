// Answers read from registry roots, kept by name while the roots' change
// counts stay: any write of any process, a flush or a new root moves a
// count, so the next lookup reads again. Reads on hot paths (settings, class
// names) use it to skip the registry walk. An answer may come from one or
// two roots (a setting read from the user's hive, then the machine's): the
// counts of both are taken in one look and both must stay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "registry/registry.h"
#include "types/guid.h"

namespace lumi {

// A key under HKCR\CLSID\{id} (the class key itself: no sub key), as kept
// class answers are looked up: without writing the key's path.
struct ClassKeyRef {
  GUID clsid;
  std::string_view sub_key;
};
// The same, as an answer is kept under it.
struct ClassKeyName {
  GUID clsid;
  std::string sub_key;
  explicit ClassKeyName(const ClassKeyRef& key) : clsid(key.clsid), sub_key(key.sub_key) {}
};
template <typename A, typename B>
bool ClassKeyBefore(const A& a, const B& b) {
  const int order = std::memcmp(&a.clsid, &b.clsid, sizeof(GUID));
  if (order != 0) return order < 0;
  return std::string_view(a.sub_key) < std::string_view(b.sub_key);
}
inline bool operator<(const ClassKeyName& a, const ClassKeyName& b) { return ClassKeyBefore(a, b); }
inline bool operator<(const ClassKeyName& a, const ClassKeyRef& b) { return ClassKeyBefore(a, b); }
inline bool operator<(const ClassKeyRef& a, const ClassKeyName& b) { return ClassKeyBefore(a, b); }

// Answers kept by a key a look-up names with its own type (see ClassKeyRef).
template <typename Key, typename Answer>
class OrderedAnswers {
 public:
  template <typename Name>
  const Answer* Find(const Name& name) const {
    const auto it = answers_.find(name);
    return it == answers_.end() ? nullptr : &it->second;
  }
  template <typename Name>
  void Put(const Name& name, const Answer& answer) {
    const auto it = answers_.find(name);
    if (it != answers_.end()) {
      it->second = answer;
    } else {
      answers_.emplace(Key(name), answer);
    }
  }
  void Clear() { answers_.clear(); }

 private:
  std::map<Key, Answer, std::less<>> answers_;
};

// Answers kept by text name, hashed: a look-up takes the caller's text as it
// stands, the names being kept apart (a deque never moves its strings).
template <typename Answer>
class TextAnswers {
 public:
  const Answer* Find(std::string_view name) const {
    const auto it = answers_.find(name);
    return it == answers_.end() ? nullptr : &it->second;
  }
  void Put(std::string_view name, const Answer& answer) {
    const auto it = answers_.find(name);
    if (it != answers_.end()) {
      it->second = answer;
      return;
    }
    names_.emplace_back(name);
    answers_.emplace(std::string_view(names_.back()), answer);
  }
  void Clear() {
    answers_.clear();
    names_.clear();
  }

 private:
  std::deque<std::string> names_;
  std::unordered_map<std::string_view, Answer> answers_;
};

template <typename Answer, typename Key = std::string>
class KeptRegistryAnswers {
 public:
  static constexpr size_t kMostRoots = 2;

  explicit KeptRegistryAnswers(HKEY root) : roots_{root}, root_count_(1) {}
  KeptRegistryAnswers(HKEY first, HKEY second) : roots_{first, second}, root_count_(2) {}
  KeptRegistryAnswers(const KeptRegistryAnswers&) = delete;
  KeptRegistryAnswers& operator=(const KeptRegistryAnswers&) = delete;

  // What one read holds on to between Find and Keep.
  struct Ticket {
    bool countable = false;
    uint64_t counts[kMostRoots] = {};
    uint64_t clears = 0;
  };

  // The kept answer for `name` when it still holds. Otherwise false, with
  // the ticket the read that follows passes to Keep: the counts are taken
  // before that read, so a write after it is never hidden.
  template <typename Name>
  bool Find(const Name& name, Answer& answer, Ticket& ticket) {
    ticket = Ticket{};
    RegRootCount looks[kMostRoots];
    for (size_t i = 0; i < root_count_; ++i) looks[i].root = roots_[i];
    RegChangeCounts(looks, root_count_);
    ticket.countable = true;
    for (size_t i = 0; i < root_count_; ++i) {
      ticket.countable = ticket.countable && looks[i].known;
      ticket.counts[i] = looks[i].count;
    }
    std::lock_guard<std::mutex> hold(lock_);
    ticket.clears = clears_;
    if (!ticket.countable) return false;
    if (valid_ && SameCounts(ticket)) {
      const Answer* kept = answers_.Find(name);
      if (!kept) return false;
      answer = *kept;
      return true;
    }
    answers_.Clear();
    valid_ = true;
    for (size_t i = 0; i < root_count_; ++i) counts_[i] = ticket.counts[i];
    return false;
  }

  // Keeps what a read after Find answered (in place of what was kept for
  // the name), unless a count moved or the answers were cleared since.
  template <typename Name>
  void Keep(const Name& name, const Answer& answer, const Ticket& ticket) {
    if (!ticket.countable) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (!valid_ || !SameCounts(ticket) || clears_ != ticket.clears) return;
    answers_.Put(name, answer);
  }

  // Drops every answer (for a change the count does not see, such as the
  // key the names are read under).
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    answers_.Clear();
    valid_ = false;
    ++clears_;
  }

 private:
  bool SameCounts(const Ticket& ticket) const {
    for (size_t i = 0; i < root_count_; ++i)
      if (counts_[i] != ticket.counts[i]) return false;
    return true;
  }

  const HKEY roots_[kMostRoots];
  const size_t root_count_;
  std::mutex lock_;
  bool valid_ = false;
  uint64_t counts_[kMostRoots] = {};
  uint64_t clears_ = 0;
  std::conditional_t<std::is_same_v<Key, std::string>, TextAnswers<Answer>, OrderedAnswers<Key, Answer>> answers_;
};

}  // namespace lumi
