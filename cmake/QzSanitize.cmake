# A test-only build with sanitizers, in a build folder of its own (see tools/test-sanitized.sh):
# -DQZ_SANITIZE=address,undefined (or thread) compiles everything that follows, JUCE included,
# with those checks, and the first report stops the program.
if(QZ_SANITIZE)
    # The checks need no more optimisation than -O1 and line tables for their reports; both
    # keep the build quick.
    foreach(lang C CXX)
        set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG" CACHE STRING "" FORCE)
    endforeach()
    add_compile_options(-fsanitize=${QZ_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${QZ_SANITIZE})
endif()
