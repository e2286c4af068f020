// RecordingObserver.h: an observer for the tests that keeps what was left out and what failed.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "FolderPack.h"

class CRecordingObserver : public ZipInterface::CFolderPackObserver {
public:
    ZipInterface::Answer OnLeftOut(const ZipInterface::LeftOut& leftOut) override {
        vecLeftOut.push_back(leftOut);
        return ZipInterface::Answer::Continue;
    }
    void OnFailure(const ZipInterface::Failure& failure) override { vecFailures.push_back(failure); }

    // The paths or names left out for reason.
    std::set<std::string> LeftOutAs(ZipInterface::LeftOutReason reason) const {
        std::set<std::string> setNames;
        for (const ZipInterface::LeftOut& leftOut : vecLeftOut)
            if (leftOut.reason == reason) setNames.insert(leftOut.strPath);
        return setNames;
    }

    std::vector<ZipInterface::LeftOut> vecLeftOut;
    std::vector<ZipInterface::Failure> vecFailures;
};
