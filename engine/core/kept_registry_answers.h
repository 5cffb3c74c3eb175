// Answers read from one registry root, kept by name while the root's change
// count stays: any write of any process, a flush or a new root moves the
// count, so the next lookup reads again. Reads on hot paths (settings, class
// names) use it to skip the registry walk.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "registry/registry.h"

template <typename Answer>
class KeptRegistryAnswers {
 public:
  explicit KeptRegistryAnswers(HKEY root) : root_(root) {}
  KeptRegistryAnswers(const KeptRegistryAnswers&) = delete;
  KeptRegistryAnswers& operator=(const KeptRegistryAnswers&) = delete;

  // What one read holds on to between Find and Keep.
  struct Ticket {
    bool countable = false;
    uint64_t count = 0;
    uint64_t clears = 0;
  };

  // The kept answer for `name` when it still holds. Otherwise false, with
  // the ticket the read that follows passes to Keep: the count is taken
  // before that read, so a write after it is never hidden.
  bool Find(std::string_view name, Answer& answer, Ticket& ticket) {
    ticket = Ticket{};
    ticket.countable = lumi::RegChangeCount(root_, ticket.count);
    std::lock_guard<std::mutex> hold(lock_);
    ticket.clears = clears_;
    if (!ticket.countable) return false;
    if (valid_ && count_ == ticket.count) {
      const auto it = answers_.find(name);
      if (it == answers_.end()) return false;
      answer = it->second;
      return true;
    }
    answers_.clear();
    valid_ = true;
    count_ = ticket.count;
    return false;
  }

  // Keeps what a read after Find answered, unless the count moved or the
  // answers were cleared since.
  void Keep(std::string_view name, const Answer& answer, const Ticket& ticket) {
    if (!ticket.countable) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (!valid_ || count_ != ticket.count || clears_ != ticket.clears) return;
    answers_.emplace(std::string(name), answer);
  }

  // Drops every answer (for a change the count does not see, such as the
  // key the names are read under).
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    answers_.clear();
    valid_ = false;
    ++clears_;
  }

 private:
  const HKEY root_;
  std::mutex lock_;
  bool valid_ = false;
  uint64_t count_ = 0;
  uint64_t clears_ = 0;
  std::map<std::string, Answer, std::less<>> answers_;
};
