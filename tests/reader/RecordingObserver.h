// RecordingObserver.h: an observer for the reader tests that keeps what was left out.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "FolderPack.h"

class CRecordingObserver : public ZipInterface::CFolderPackObserver {
public:
    ZipInterface::Answer OnLeftOut(const ZipInterface::LeftOut& leftOut) override {
        m_vecLeftOut.push_back(leftOut);
        return ZipInterface::Answer::Continue;
    }
    // The entries left out for reason.
    std::set<std::string> LeftOutAs(ZipInterface::LeftOutReason reason) const {
        std::set<std::string> setNames;
        for (const ZipInterface::LeftOut& leftOut : m_vecLeftOut)
            if (leftOut.reason == reason) setNames.insert(leftOut.strPath);
        return setNames;
    }

private:
    std::vector<ZipInterface::LeftOut> m_vecLeftOut;
};
