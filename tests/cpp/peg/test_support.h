// Helpers shared by the engine tests: a logger that records, and a run on a small stack.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <any>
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

// What a traced parse gave (see traced_parse).
struct Traced {
  bool parsed = false;
  std::string value;
  std::vector<Report> reports;
  size_t actions = 0;
};

// Parses `input` with `grammar` where every rule named with one capital letter has an action
// that counts its calls and writes its match as "Name#choice(values)"; `prepare` may then mark
// rules (pure, effect-free) before the parse.
inline Traced traced_parse(const char* grammar, const std::string& input,
                           const std::function<void(peg::parser&)>& prepare) {
  peg::parser p(grammar);
  EXPECT_TRUE(p) << grammar;
  Recorder rec;
  p.set_logger(rec.log());
  Traced out;
  size_t* actions = &out.actions;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string rule(1, letter);
    peg::Definition* d = nullptr;
    try {
      d = &p[rule];
    } catch (const std::out_of_range&) {
      continue;
    }
    d->action = [rule, actions](peg::SemanticValues& vs, std::any&) {
      ++*actions;
      std::string s = rule;
      s.append("#").append(std::to_string(vs.choice())).append("(").append(vs.sv());
      for (std::any& v : vs)
        s.append(",").append(v.has_value() ? std::any_cast<std::string>(v) : "-");
      return std::any(s.append(")"));
    };
  }
  prepare(p);
  std::any v;
  out.parsed = p.parse(input, v);
  if (out.parsed) out.value = std::any_cast<std::string>(v);
  out.reports = rec.reports;
  return out;
}

// Expects a parse that took a shortcut (`quick`: reused matches, remembered failures) to give
// what matching everything again gave (`again`), with no more action calls; returns the calls
// it saved.
inline size_t expect_same_as_matching_again(const Traced& again, const Traced& quick) {
  EXPECT_EQ(quick.parsed, again.parsed);
  EXPECT_EQ(quick.value, again.value);
  EXPECT_EQ(quick.reports, again.reports);
  EXPECT_LE(quick.actions, again.actions);
  return again.actions - quick.actions;
}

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
