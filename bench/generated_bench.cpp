// The parser generated from profile.peg beside the interpreter on the same profile: matching
// alone (actions that build nothing), with recording actions on every rule, and a parse that
// fails on a syntax error at 90% of the text (with a logger), against a clean parse.
//
// Usage: generated_bench [PROFILE_FILE]   (without a file, a generated profile of about 1 MB)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "bench/read_file.h"
#include "bench/timing.h"
#include "peg/peg.h"
#include "profile/grammar.h"
#include "profile/profile_parser.h"
#include "tests/cpp/peg/recording_actions.h"

namespace {

namespace gen = Profile::generated;

void row(const char* what, const std::string& text, const std::function<bool()>& run) {
  bool ok = false;
  const double s = time_runs([&] { ok = run(); }, 2.0, 3, SIZE_MAX).best;
  std::printf("%-44s %-7s %10.2f ms %10.1f MB/s\n", what, ok ? "parsed" : "failed", s * 1e3,
              text.size() / s / 1e6);
}

// `text` with a line that cannot be parsed inserted at the first line start from 90% on.
std::string broken_at_90(const std::string& text, const std::string& line) {
  size_t at = text.find('\n', text.size() * 9 / 10);
  if (at == std::string::npos) at = text.size();
  std::string out = text;
  out.insert(std::min(at + 1, out.size()), line);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const Input input = profile_input(argc, argv);
  const std::string& text = input.text;
  std::printf("profile (%s, %zu bytes), best of repeated parses\n\n", input.name.c_str(),
              text.size());

  const peg::parser bare(Profile::profile_grammar);
  peg::parser recording(Profile::profile_grammar);
  gen::attach_actions<peg_test::ProfileRecording>(recording);
  peg::Log quiet = [](size_t, size_t, const std::string&, const std::string&) {};

  auto interpreted_bare = [&](const std::string& t) {
    return [&bare, &t] {
      std::any v;
      return bare.parse(t, v);
    };
  };
  auto interpreted_recording = [&](const std::string& t) {
    return [&recording, &t] {
      peg_test::RecordingContext c;
      std::any user = &c, v;
      return recording.parse(t, user, v);
    };
  };
  auto generated_noop = [&](const std::string& t, const peg::Log* log) {
    return [&t, log] {
      peg_test::NoOpActions::context_type c;
      peg_test::NoOpActions::value_type v;
      return gen::parse<peg_test::NoOpActions>(gen::Rule::Document, t, c, v, log);
    };
  };
  auto generated_recording = [&](const std::string& t) {
    return [&t] {
      peg_test::RecordingContext c;
      std::string v;
      return gen::parse<peg_test::ProfileRecording>(gen::Rule::Document, t, c, v, nullptr);
    };
  };

  row("interpreter, no actions", text, interpreted_bare(text));
  row("interpreter, recording actions", text, interpreted_recording(text));
  row("generated, no-op actions", text, generated_noop(text, nullptr));
  row("generated, recording actions", text, generated_recording(text));

  std::printf("\nsyntax error at 90%% (time per parse of the whole text, logger set)\n");
  const std::string generic = broken_at_90(text, "  @ \n");
  const std::string unclosed = broken_at_90(text, "  s: \"open\n");
  row("interpreter, clean", text, [&] {
    peg::parser p = bare;
    p.set_logger(quiet);
    std::any v;
    return p.parse(text, v);
  });
  for (const auto& [what, t] : {std::pair{"generic message", &generic},
                                std::pair{"recovery (unclosed string)", &unclosed}}) {
    std::string label = std::string("interpreter, ") + what;
    row(label.c_str(), *t, [&bare, &quiet, t] {
      peg::parser p = bare;
      p.set_logger(quiet);
      std::any v;
      return p.parse(*t, v);
    });
  }
  row("generated, clean", text, generated_noop(text, &quiet));
  row("generated, generic message", generic, generated_noop(generic, &quiet));
  row("generated, recovery (unclosed string)", unclosed, generated_noop(unclosed, &quiet));
  return 0;
}
