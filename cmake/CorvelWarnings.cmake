# Shared compile settings for every Corvel target.
# -Wnull-dereference is left out: with g++ 12 at -O2/-O3 it reports false
# positives inside libstdc++ (stream buffers, std::function).
function(corvel_target_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wconversion -Wformat=2)
  if(CORVEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# g++'s SLP vectorizer (seen with g++ 12 at -O2) carries values across a
# coroutine's suspension in the stack of the call that suspended: a lambda
# built after a co_await in a loop got null copies of pointers taken before
# the loop. The presets build with clang; a g++ build, which still works,
# goes without it when optimised (loops are still vectorized).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:-fno-tree-slp-vectorize>)
endif()

if(CORVEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
