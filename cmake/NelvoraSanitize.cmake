# Sanitizer trees: -DNELVORA_SANITIZE=address (AddressSanitizer + UndefinedBehaviorSanitizer) or
# thread (ThreadSanitizer). Every target of the tree is instrumented, programs the tests start
# included, and every test runs under tests/sanitize/run-checked, which fails it on a report from
# any process below it.
set(NELVORA_SANITIZE "" CACHE STRING "Sanitizer tree: address, thread or empty")

if(NELVORA_SANITIZE STREQUAL "address")
  set(nelvora_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(NELVORA_SANITIZE STREQUAL "thread")
  set(nelvora_sanitize_flags -fsanitize=thread)
elseif(NOT NELVORA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "NELVORA_SANITIZE must be address, thread or empty, not '${NELVORA_SANITIZE}'")
endif()

if(nelvora_sanitize_flags)
  add_compile_options(${nelvora_sanitize_flags} -fno-omit-frame-pointer)
  add_link_options(${nelvora_sanitize_flags})
  # The instrumented code draws warnings of its own (false -Wmaybe-uninitialized under ASan at
  # -O1, -Wtsan on every fence in the library headers); the normal tree keeps -Werror for ours.
  add_compile_options(-Wno-error)
  if(NELVORA_SANITIZE STREQUAL "thread")
    add_compile_options(-Wno-tsan)
  endif()
  # These trees exist to run the tests: -O1 keeps the instrumented code quick enough, line tables
  # are all a report needs, and full debug info only slows their build.
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  # Every executable created from here on starts as "run under run-checked"; targets with a
  # wrapper of their own (netns-run) append it to this one.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/sanitize/run-checked)
endif()
