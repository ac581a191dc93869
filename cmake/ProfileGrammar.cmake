# The profile grammar lives in profile/profile.peg. profile_grammar_sources() embeds it as
# the constant Profile::profile_grammar in a source file written under OUT_DIR and returns
# that file in the variable named by RESULT.
function(profile_grammar_sources root out_dir result)
  set(grammar ${root}/profile/profile.peg)
  file(READ ${grammar} PROFILE_GRAMMAR_TEXT)
  string(FIND "${PROFILE_GRAMMAR_TEXT}" ")GRAMMAR\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${grammar} holds the text that ends the embedded string")
  endif()
  # configure_file reruns the configuration whenever the grammar file changes.
  configure_file(${root}/cmake/profile_grammar.cpp.in ${out_dir}/profile/profile_grammar.cpp
                 @ONLY)
  set(${result} ${out_dir}/profile/profile_grammar.cpp PARENT_SCOPE)
endfunction()

