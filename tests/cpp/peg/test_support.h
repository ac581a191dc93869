// Helpers shared by the engine tests: a logger that records, and a run on a small stack.
#pragma once

#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "peg/peg.h"

namespace peg_test {

struct Report {
  size_t line;
  size_t column;
  std::string message;
  std::string rule;
  bool operator==(const Report&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << r.line << ":" << r.column << " " << r.message << " (" << r.rule << ")";
}

struct Recorder {
  std::vector<Report> reports;
  peg::Log log() {
    return [this](size_t line, size_t column, const std::string& message, const std::string& rule) {
      reports.push_back({line, column, message, rule});
    };
  }
};

// Runs `fn` on a thread whose stack is `bytes` large; returns false if the thread could not
// be started.
inline bool run_with_stack(size_t bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  int rc = pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn));
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace peg_test
