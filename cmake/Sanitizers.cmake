if(Q7700_SANITIZER STREQUAL "address")
  # float-cast-overflow: a double out of an integer's range (or NaN) cast to it.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(Q7700_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(Q7700_SANITIZER STREQUAL "fuzzer")
  # libFuzzer's coverage on everything; only the fuzz programs link its main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT Q7700_SANITIZER STREQUAL "")
  message(FATAL_ERROR "Q7700_SANITIZER must be empty, address, thread or fuzzer")
endif()
