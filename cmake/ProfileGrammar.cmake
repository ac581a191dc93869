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
# OUT_DIR/profile/profile_parser.h (namespace Profile::generated) and the syntax pass
# OUT_DIR/profile/profile_syntax.h, which recovers as profile/profile.recovery declares; an
# action on_X of profile/actions.h whose X is no rule of the grammar fails the build.
# TARGET names a target to depend on so that the headers exist before anything that includes
# them compiles.
function(profile_generated_parser root generator out_dir target)
  set(grammar ${root}/profile/profile.peg)
  set(recovery ${root}/profile/profile.recovery)
  set(actions ${root}/profile/actions.h)
  set(header ${out_dir}/profile/profile_parser.h)
  set(syntax ${out_dir}/profile/profile_syntax.h)
  add_custom_command(
    OUTPUT ${header} ${syntax}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}/profile
    COMMAND ${generator} ${grammar} ${header} Profile::generated --syntax ${syntax} ${recovery}
            --actions ${actions}
    DEPENDS ${generator} ${grammar} ${recovery} ${actions}
    COMMENT "Generating the profile parser and syntax pass from profile/profile.peg"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${header} ${syntax})
endfunction()
