# Gathers the ```cpp blocks of the guides given in DOCS (a ;-list of Markdown
# files) into one source file each under OUTPUT_DIR (doc_example_<n>.cpp), so
# that the build compiles every example the guides show, each on its own: a
# block that uses a header must include it itself, never lean on another
# block's. A block is code at namespace scope and sees the whole game API; its
# #include lines go to the top of its file. Sets ${RESULT_VARIABLE} to the
# files written. A file is rewritten only when its text changed, so an edit to
# one example recompiles only that one.
function(zunt_extract_doc_snippets docs output_dir result_variable)
  set(files "")
  set(count 0)
  foreach(doc IN LISTS docs)
    file(STRINGS ${doc} lines)
    set(inside FALSE)
    set(line_number 0)
    foreach(line IN LISTS lines)
      math(EXPR line_number "${line_number} + 1")
      if(NOT inside AND line MATCHES "^```cpp[ \t]*$")
        set(inside TRUE)
        math(EXPR count "${count} + 1")
        set(includes "")
        math(EXPR first_line "${line_number} + 1")
        set(text "namespace doc_example {\n#line ${first_line} \"${doc}\"\n")
      elseif(inside AND line MATCHES "^```[ \t]*$")
        set(inside FALSE)
        string(APPEND text "}  // namespace doc_example\n")
        set(file ${output_dir}/doc_example_${count}.cpp)
        string(CONCAT content "// Generated from an example of the guides; edit the guide instead.\n"
          "${includes}#include \"zunt_game_api.hpp\"\n\n${text}")
        set(old "")
        if(EXISTS ${file})
          file(READ ${file} old)
        endif()
        if(NOT old STREQUAL content)
          file(WRITE ${file} "${content}")
        endif()
        list(APPEND files ${file})
      elseif(inside AND line MATCHES "^#include ")
        string(APPEND includes "${line}\n")
        # Keeps the block's line numbers right for the compiler's messages.
        string(APPEND text "\n")
      elseif(inside)
        string(APPEND text "${line}\n")
      endif()
    endforeach()
    if(inside)
      message(FATAL_ERROR "${doc}: a ```cpp block is not closed")
    endif()
  endforeach()
  # Examples that were taken out of the guides leave no file behind.
  file(GLOB stale ${output_dir}/doc_example_*.cpp)
  list(REMOVE_ITEM stale ${files} "")
  if(stale)
    file(REMOVE ${stale})
  endif()
  set(${result_variable} ${files} PARENT_SCOPE)
endfunction()
