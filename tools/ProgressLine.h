// ProgressLine.h: the line on stderr that shows how far the work has got, redrawn in place.
#pragma once

#include <FolderPack.h>

#include <chrono>
#include <cstddef>

class CProgressLine {
public:
    // bOn: draw at all (stderr is a terminal and -q was not given). The clock starts now.
    explicit CProgressLine(bool bOn);

    // Redraws the line when a tenth of a second has passed since the last draw (or the start):
    // a check of the clock on every other call, which is called every few hundred KiB.
    void Update(const ZipInterface::Progress& progress) {
        if (!m_bOn) return;
        const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        if (now >= m_next) Draw(progress, now);
    }
    // Blanks the line, so that the next output starts at its beginning; nothing when not drawn.
    void Clear();

private:
    void Draw(const ZipInterface::Progress& progress, std::chrono::steady_clock::time_point now);

    bool m_bOn;
    size_t m_uWidth;   // the drawn line's length, 0 while none is shown
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_next;
};
