// ScopedEnv.h: an environment variable set (or cleared) for one scope, its old value put back after.
#pragma once

#include <string>

// Saves the variable's value, or that it was not set, and restores that on destruction. A null
// value clears the variable. TZ is read again by the C runtime (tzset) after each change, so a
// new zone applies at once and the old one is back once the scope ends.
class CScopedEnv {
public:
    CScopedEnv(const char* pszName, const char* pszValue);
    ~CScopedEnv();
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    std::string m_strName;
    bool m_bHadOld = false;
    std::string m_strOld;
};
