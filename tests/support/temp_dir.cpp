/*
 * Creates a fresh per-test directory with mkdtemp and removes it recursively on destruction,
 * ignoring any error.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp overwrites the six X's in place, which
    // is why it gets pattern.data().
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zorvo-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ignored);
}
