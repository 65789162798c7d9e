#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// Every test process gets its own empty home and config folders, so no test ever
// reads or writes the developer's own settings (JUCE's start-up writes under $HOME too).
int main (int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qz-tests-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        return 2;

    const std::filesystem::path home (pattern);
    std::filesystem::create_directories (home / ".config");
    std::filesystem::create_directories (home / ".cache");
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv ("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);

    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
