// Points the user's documents and cache folders (XDG_DOCUMENTS_DIR, XDG_CACHE_HOME) at folders of a
// test's own temporary folder for the object's life, so no test writes into the real home.
#pragma once

#include "support/TemporaryFolder.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace kelto::morva::test
{

class UserFoldersInTemporary
{
public:
    UserFoldersInTemporary() : documents(point("XDG_DOCUMENTS_DIR", "Documents")), cache(point("XDG_CACHE_HOME", "cache")) {}
    ~UserFoldersInTemporary()
    {
        restore("XDG_CACHE_HOME", cache);
        restore("XDG_DOCUMENTS_DIR", documents);
    }
    UserFoldersInTemporary(const UserFoldersInTemporary&) = delete;
    UserFoldersInTemporary& operator=(const UserFoldersInTemporary&) = delete;

    juce::File root() const { return temporary.get(); }

private:
    std::optional<std::string> point(const char* name, const char* folder)
    {
        const char* before = std::getenv(name);
        std::optional<std::string> kept = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
        setenv(name, temporary.getChildFile(folder).getFullPathName().toRawUTF8(), 1);
        return kept;
    }
    static void restore(const char* name, const std::optional<std::string>& before)
    {
        if (before)
            setenv(name, before->c_str(), 1);
        else
            unsetenv(name);
    }

    test_support::TemporaryFolder temporary { "user-folders" };
    std::optional<std::string> documents;
    std::optional<std::string> cache;
};

} // namespace kelto::morva::test
