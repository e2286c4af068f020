// ProgressLine.cpp: percent, bytes done of the total, and the rate since the start.
#include "ProgressLine.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "Messages.h"

namespace {

const std::chrono::milliseconds REDRAW_INTERVAL(100);

}  // namespace

CProgressLine::CProgressLine(bool bOn)
    : m_bOn(bOn), m_uWidth(0), m_start(std::chrono::steady_clock::now()), m_next(m_start + REDRAW_INTERVAL) {}

void CProgressLine::Draw(const ZipInterface::Progress& progress, std::chrono::steady_clock::time_point now) {
    m_next = now + REDRAW_INTERVAL;
    const double dSeconds = std::chrono::duration<double>(now - m_start).count();
    uint64_t uPercent = 100;
    if (progress.uBytesTotal > 0)
        uPercent = progress.uBytesDone * 100 / progress.uBytesTotal;
    else if (progress.uEntriesTotal > 0)
        uPercent = uint64_t(progress.uEntriesDone) * 100 / progress.uEntriesTotal;
    // Files that grew while being packed would carry the figure past the end.
    if (uPercent > 100) uPercent = 100;
    const uint64_t uRate = dSeconds > 0 ? static_cast<uint64_t>(static_cast<double>(progress.uBytesDone) / dSeconds) : 0;
    const SizeUnit unit = UnitFor(progress.uBytesTotal);
    char szLine[160];
    int nLength = std::snprintf(szLine, sizeof(szLine), "\r%3" PRIu64 "%%  %s / %s  %s/s  %" PRIu32 "/%" PRIu32 " entries",
                                uPercent, SizeText(progress.uBytesDone, unit).c_str(),
                                SizeText(progress.uBytesTotal, unit).c_str(), SizeText(uRate).c_str(),
                                progress.uEntriesDone, progress.uEntriesTotal);
    if (nLength < 0) return;
    size_t uLength = static_cast<size_t>(nLength) < sizeof(szLine) ? static_cast<size_t>(nLength) : sizeof(szLine) - 1;
    // Blanks over what a longer line before left; the '\r' does not count in the width.
    const size_t uWidth = uLength - 1;
    std::string strLine(szLine, uLength);
    if (m_uWidth > uWidth) strLine.append(m_uWidth - uWidth, ' ');
    // One write, so that the terminal never shows half a line.
    std::fwrite(strLine.data(), 1, strLine.size(), stderr);
    std::fflush(stderr);
    if (uWidth > m_uWidth) m_uWidth = uWidth;
}

void CProgressLine::Clear() {
    if (m_uWidth == 0) return;
    std::string strBlank = "\r";
    strBlank.append(m_uWidth, ' ');
    strBlank += '\r';
    std::fwrite(strBlank.data(), 1, strBlank.size(), stderr);
    std::fflush(stderr);
    m_uWidth = 0;
    // Drawn again only after a while, so that lines printed in a row do not make it flicker.
    m_next = std::chrono::steady_clock::now() + REDRAW_INTERVAL;
}
