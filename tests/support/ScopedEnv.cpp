// ScopedEnv.cpp: setting an environment variable for one scope and putting it back.
#include "support/ScopedEnv.h"

#include <cstdlib>
#include <ctime>
#include "support/PosixCompat.h"

namespace {

// Through PosixCompat on Windows, so that TMPDIR carries TMP along and TZ takes the CRT's form.
void SetOrClear(const std::string& strName, const char* pszValue) {
    if (pszValue) ::setenv(strName.c_str(), pszValue, 1);
    else ::unsetenv(strName.c_str());
    if (strName == "TZ") ::tzset();
}

}  // namespace

CScopedEnv::CScopedEnv(const char* pszName, const char* pszValue) : m_strName(pszName) {
    const char* pszOld = std::getenv(pszName);
    m_bHadOld = pszOld != nullptr;
    if (m_bHadOld) m_strOld = pszOld;
    SetOrClear(m_strName, pszValue);
}

CScopedEnv::~CScopedEnv() { SetOrClear(m_strName, m_bHadOld ? m_strOld.c_str() : nullptr); }
