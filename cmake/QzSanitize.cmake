# A test-only build with sanitizers, in a build folder of its own (see tools/test-sanitized.sh):
# -DQZ_SANITIZE=address,undefined (or thread) compiles everything that follows, JUCE included,
# with those checks, and the first report stops the program.
if(QZ_SANITIZE)
    add_compile_options(-fsanitize=${QZ_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${QZ_SANITIZE})
endif()
