# cmake -P script: gathers the ```cpp blocks of the guides given in DOCS (a
# ;-list of Markdown files) into OUTPUT, one namespace per block, so that the
# build compiles every example the guides show. A block is code at namespace
# scope; it sees the whole game API. Its #include lines go to the top of the
# file, so a block shows the headers a game needs beyond the game API.
set(text "")
set(includes "")
set(count 0)
foreach(doc IN LISTS DOCS)
  file(STRINGS ${doc} lines)
  set(inside FALSE)
  set(line_number 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    if(NOT inside AND line MATCHES "^```cpp[ \t]*$")
      set(inside TRUE)
      math(EXPR count "${count} + 1")
      string(APPEND text "namespace doc_example_${count} {\n#line ${line_number} \"${doc}\"\n")
    elseif(inside AND line MATCHES "^```[ \t]*$")
      set(inside FALSE)
      string(APPEND text "}  // namespace doc_example_${count}\n\n")
    elseif(inside AND line MATCHES "^#include ")
      string(APPEND includes "${line}\n")
      string(APPEND text "\n")
    elseif(inside)
      string(APPEND text "${line}\n")
    endif()
  endforeach()
  if(inside)
    message(FATAL_ERROR "${doc}: a ```cpp block is not closed")
  endif()
endforeach()
file(WRITE ${OUTPUT} "// Generated from the guides' C++ examples; edit the guides instead.\n"
  "${includes}\n#include \"zunt_game_api.hpp\"\n\n${text}")
