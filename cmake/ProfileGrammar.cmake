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

# Runs GENERATOR (the peg_generate target) on profile/profile.peg, writing
# OUT_DIR/profile/profile_parser.h (namespace Profile::generated). TARGET names a target to
# depend on so that the header exists before anything that includes it compiles.
function(profile_generated_parser root generator out_dir target)
  set(grammar ${root}/profile/profile.peg)
  set(header ${out_dir}/profile/profile_parser.h)
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}/profile
    COMMAND ${generator} ${grammar} ${header} Profile::generated
    DEPENDS ${generator} ${grammar}
    COMMENT "Generating the profile parser from profile/profile.peg"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${header})
endfunction()
