// How fast could any matcher of the compiled profile grammar go? This runs the grammar's
// operator tree (the engine's own compile step) translated to a threaded byte code on a flat
// backtracking stack, the fastest common shape of a PEG matching machine, with no memo, no
// actions, no captures, no recovery and no nesting-aware failure memo, and adds back the
// per-step work the engine's contract requires, one kind at a time:
//   bare             match or fail, nothing else
//   + failures,depth the farthest failure position and the rule nesting count
//   + values         one value per rule match (an empty std::any here), dropped on backtrack
// A figure below the engine's target in the last row means no matcher that keeps the
// contract's values reaches the target on this machine.
//
//   matcher_ceiling [profile-file]   (without a file, the generated profile of about 1 MB)
#include <algorithm>
#include <any>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "peg/grammar.h"
#include "profile/grammar.h"

// GCC 12 reports a false -Wrestrict inside std::string concatenation in the generator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include "profile_generator.h"
#include "read_file.h"
#pragma GCC diagnostic pop

namespace {

using peg::Grammar;
using peg::Node;
using peg::Op;

enum Code : uint8_t {
  Char,        // byte c
  Set,         // byte in set a
  Span,        // bytes in set a, as many as there are
  Span1,       // as Span, at least one
  Literal,     // pool[a, a + b)
  Any,         // one byte
  Call,        // rule b at code a
  Return,      //
  Choice,      // push a backtrack entry resuming at a
  Commit,      // drop the entry, go to a
  LoopCommit,  // update the entry to here, go to a (the loop body); leave an empty round
  BackCommit,  // drop the entry and restore its position, go to a
  FailTwice,   // drop the entry, then fail
  Fail,        //
  Test,        // byte not in set a (or end): go to b without failing
};

struct Instruction {
  Code code;
  uint8_t c = 0;
  uint32_t a = 0;
  uint32_t b = 0;
};

class Translator {
 public:
  explicit Translator(const Grammar& g) : g_(g) {
    std::vector<uint32_t> rule_at;
    for (const peg::RuleInfo& rule : g.rules) {
      rule_at.push_back(here());
      node(rule.expr);
      emit(Return);
    }
    for (size_t at : calls_) code_[at].a = rule_at[code_[at].b];
  }
  std::vector<Instruction> code() && { return std::move(code_); }

 private:
  uint32_t here() const { return static_cast<uint32_t>(code_.size()); }
  size_t emit(Code code, uint32_t a = 0, uint32_t b = 0, uint8_t c = 0) {
    code_.push_back(Instruction{code, c, a, b});
    return code_.size() - 1;
  }
  // Skips `k` at a byte outside its first set, as the engine does; returns the test to patch.
  size_t test(const Node& k) { return k.det ? emit(Test, k.first) : SIZE_MAX; }
  void land(size_t test_at) {
    if (test_at != SIZE_MAX) code_[test_at].b = here();
  }

  void node(uint32_t id) {
    const Node& n = g_.nodes[id];
    switch (n.op) {
      case Op::Empty:
        break;
      case Op::Char:
        emit(Char, 0, 0, n.c);
        break;
      case Op::Literal:
        emit(Literal, n.a, n.b);
        break;
      case Op::Class:
        emit(Set, n.a);
        break;
      case Op::Any:
        emit(Any);
        break;
      case Op::Ref:
        calls_.push_back(emit(Call, 0, n.a));
        break;
      case Op::Seq:
        for (uint32_t i = 0; i < n.b; ++i) node(g_.kids[n.a + i]);
        break;
      case Op::Choice: {
        std::vector<size_t> commits;
        for (uint32_t i = 0; i + 1 < n.b; ++i) {
          const uint32_t k = g_.kids[n.a + i];
          const size_t t = test(g_.nodes[k]);
          const size_t choice = emit(Choice);
          node(k);
          commits.push_back(emit(Commit));
          code_[choice].a = here();
          land(t);
        }
        node(g_.kids[n.a + n.b - 1]);
        for (size_t at : commits) code_[at].a = here();
        break;
      }
      case Op::Opt: {
        const size_t t = test(g_.nodes[n.a]);
        const size_t choice = emit(Choice);
        node(n.a);
        const size_t commit = emit(Commit);
        code_[choice].a = code_[commit].a = here();
        land(t);
        break;
      }
      case Op::Star:
      case Op::Plus: {
        const Node& k = g_.nodes[n.a];
        if (n.run) {
          emit(n.op == Op::Plus ? Span1 : Span, k.a);
          break;
        }
        if (n.op == Op::Plus) node(n.a);
        const size_t t = test(k);
        const size_t choice = emit(Choice);
        const uint32_t body = here();
        node(n.a);
        emit(LoopCommit, body);
        code_[choice].a = here();
        land(t);
        break;
      }
      case Op::And: {
        const size_t choice = emit(Choice);
        node(n.a);
        const size_t back = emit(BackCommit);
        code_[choice].a = here();
        emit(Fail);
        code_[back].a = here();
        break;
      }
      case Op::Not: {
        const size_t choice = emit(Choice);
        node(n.a);
        emit(FailTwice);
        code_[choice].a = here();
        break;
      }
      case Op::Capture:
      case Op::Recover:  // the benchmark input is valid: a recovery never runs
        node(n.a);
        break;
    }
  }

  const Grammar& g_;
  std::vector<Instruction> code_;
  std::vector<size_t> calls_;
};

constexpr size_t kNoPos = static_cast<size_t>(-1);
constexpr uint32_t kDone = static_cast<uint32_t>(-1);
constexpr size_t kStack = 1 << 16;

struct Entry {
  uint32_t resume;  // code to go on at; a call's rule is the operand of the code before it
  uint32_t mark;    // values below this stay on backtrack
  size_t pos;       // kNoPos: a call
};

// Whether the start rule matches all of `s`.
template <bool Track, bool Values>
bool run(const Grammar& g, const std::vector<Instruction>& code, uint32_t start,
         std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  const uint8_t* sets = g.set_bytes.data();
  std::vector<Entry> stack(kStack);
  std::vector<std::any> values(1024);
  std::vector<uint8_t> ignored;
  for (const peg::Definition& d : g.definitions) ignored.push_back(d.ignored);
  size_t sp = 0, top = 0, farthest = 0, depth = 0, pos = 0;
  const Instruction* base = code.data();
  const Instruction* pc = base + start;
  auto failed_at = [&](size_t at) {
    if constexpr (Track) farthest = std::max(farthest, at);
  };
  auto drop_to = [&](size_t mark) {
    if constexpr (Values)
      while (top > mark) values[--top].reset();
  };
  static const void* const labels[] = {&&char_,       &&set_,    &&span_,        &&span1_,
                                       &&literal_,    &&any_,    &&call_,        &&return_,
                                       &&choice_,     &&commit_, &&loop_commit_, &&back_commit_,
                                       &&fail_twice_, &&fail_,   &&test_};
#define NEXT goto* labels[pc->code]
  stack[sp++] = Entry{kDone, 0, kNoPos};
  NEXT;
char_:
  if (pos < n && s[pos] == pc->c) {
    ++pos, ++pc;
    NEXT;
  }
  failed_at(pos);
  goto fail;
set_:
  if (pos < n && sets[size_t{pc->a} * 256 + s[pos]]) {
    ++pos, ++pc;
    NEXT;
  }
  failed_at(pos);
  goto fail;
span_:
span1_ : {
  const uint8_t* set = sets + size_t{pc->a} * 256;
  const size_t from = pos;
  while (pos < n && set[s[pos]]) ++pos;
  failed_at(pos);
  if (pc->code == Span1 && pos == from) goto fail;
  ++pc;
  NEXT;
}
literal_:
  if (n - pos >= pc->b && std::memcmp(s + pos, g.pool.data() + pc->a, pc->b) == 0) {
    pos += pc->b, ++pc;
    NEXT;
  }
  failed_at(pos);
  goto fail;
any_:
  if (pos < n) {
    ++pos, ++pc;
    NEXT;
  }
  failed_at(pos);
  goto fail;
call_:
  if (sp == kStack) return false;
  if constexpr (Track) {
    if (depth == 600) return false;
    ++depth;
  }
  stack[sp++] = Entry{static_cast<uint32_t>(pc + 1 - base), static_cast<uint32_t>(top), kNoPos};
  pc = base + pc->a;
  NEXT;
return_ : {
  const Entry e = stack[--sp];
  if (e.resume == kDone) return pos == n;
  if constexpr (Track) --depth;
  if constexpr (Values) {
    if (ignored[base[e.resume - 1].b]) {
      drop_to(e.mark);
    } else if (top > e.mark) {
      drop_to(e.mark + 1);
    } else {
      if (top == values.size()) values.resize(2 * top);
      ++top;
    }
  }
  pc = base + e.resume;
  NEXT;
}
choice_:
  if (sp == kStack) return false;
  stack[sp++] = Entry{pc->a, static_cast<uint32_t>(top), pos};
  ++pc;
  NEXT;
commit_:
  --sp;
  pc = base + pc->a;
  NEXT;
loop_commit_:
  if (stack[sp - 1].pos == pos) {  // an empty round ends the loop
    --sp, ++pc;
    NEXT;
  }
  stack[sp - 1].pos = pos;
  stack[sp - 1].mark = static_cast<uint32_t>(top);
  pc = base + pc->a;
  NEXT;
back_commit_:
  pos = stack[--sp].pos;
  pc = base + pc->a;
  NEXT;
fail_twice_:
  --sp;
  goto fail;
test_:
  if (pos < n && sets[size_t{pc->a} * 256 + s[pos]]) {
    ++pc;
    NEXT;
  }
  failed_at(pos);
  pc = base + pc->b;
  NEXT;
fail_:
fail:
  for (;;) {
    const Entry e = stack[--sp];
    drop_to(e.mark);
    if (e.resume == kDone) return false;
    if (e.pos != kNoPos) {
      pos = e.pos;
      pc = base + e.resume;
      NEXT;
    }
    if constexpr (Track) --depth;
  }
#undef NEXT
}

template <bool Track, bool Values>
void time_mode(const char* name, const Grammar& g, const std::vector<Instruction>& code,
               uint32_t start, const std::string& text) {
  double best = 1e30;
  bool ok = false;
  const auto begin = std::chrono::steady_clock::now();
  for (int runs = 0; runs < 5 || std::chrono::steady_clock::now() - begin < std::chrono::seconds(2);
       ++runs) {
    const auto t0 = std::chrono::steady_clock::now();
    ok = run<Track, Values>(g, code, start, text);
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::printf("%-18s %s  best %7.2f ms  %6.1f MB/s\n", name, ok ? "matched" : "FAILED ", best * 1e3,
              text.size() / best / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  std::string text;
  if (argc > 1) {
    text = read_file(argv[1]);
  } else {
    text = generate_profile(1'000'000);
  }
  auto g = peg::compile_grammar(Profile::profile_grammar, nullptr);
  if (!g) return 1;
  std::vector<Instruction> code = Translator(*g).code();
  // Rule 0 (Document) starts at 0.
  std::printf("profile: %zu bytes; %zu instructions of byte code\n", text.size(), code.size());
  time_mode<false, false>("bare", *g, code, 0, text);
  time_mode<true, false>("+ failures,depth", *g, code, 0, text);
  time_mode<true, true>("+ values", *g, code, 0, text);
  return 0;
}
